// The PCH's root complex register block, mapped at RCBA (LPC register 0xF0
// with bit 0 clear), 16 KiB.
//
// Honoured: the 32-bit register at +0x3410 keeps what is written; its bit 4
// (0x10) switches the alternate access mode that the RTC consults.
// Chosen where the hardware is not described: every other bit of that
// register is plain storage; narrower accesses reach its bytes; every other
// offset of the block reads 0 and ignores writes.
//
// Faults a test may set, for boards that are not quite this one:
// - SetDecoding(false): the block does not decode, as when its enable bit is
//   clear. Every read of it returns all ones (of the access's width) and
//   every write vanishes; the register keeps what it held, and so does the
//   mode.
// - SetAlternateAccessTakes(false): bit 4 of +0x3410 keeps what it holds
//   whatever is written to it (SetGcs still sets it); the other bits take.
#pragma once

#include <cstdint>
#include <string>

#include "orlix/model/Bus.h"

namespace orlix::model {

class RootComplexBlock : public MmioDevice {
 public:
  static constexpr uint64_t kSize = 0x4000;
  static constexpr uint64_t kRegGcs = 0x3410;
  static constexpr uint32_t kAltAccessEnable = 0x10;

  uint64_t MmioRead(uint64_t offset, unsigned width) override;
  void MmioWrite(uint64_t offset, unsigned width, uint64_t value) override;
  // "RCBA+0x3410 GCS: AME 1, alternate access on (was off)".
  std::string Describe(const DeviceAccess& access) const override;

  uint32_t Gcs() const { return gcs_; }
  void SetGcs(uint32_t value) { gcs_ = value; }
  bool AlternateAccess() const { return (gcs_ & kAltAccessEnable) != 0; }
  unsigned GcsWrites() const { return gcs_writes_; }

  void SetDecoding(bool decoding) { decoding_ = decoding; }
  bool Decoding() const { return decoding_; }
  void SetAlternateAccessTakes(bool takes) { alternate_access_takes_ = takes; }
  bool AlternateAccessTakes() const { return alternate_access_takes_; }

 private:
  // GCS after a write of byte at at, from gcs.
  uint32_t GcsAfterWrite(uint32_t gcs, uint64_t at, uint8_t byte) const;

  uint32_t gcs_ = 0;
  unsigned gcs_writes_ = 0;
  bool decoding_ = true;
  bool alternate_access_takes_ = true;
};

}  // namespace orlix::model
