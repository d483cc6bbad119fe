// The PCH's real-time clock as far as CMOS RAM goes: two banks of 128 bytes
// behind ports 0x70-0x73.
//
// Honoured:
// - 0x70 (index, write-only): bits 6:0 select a byte of bank 0, bit 7 is the
//   NMI-disable bit. While alternate access is on, a read returns the value
//   last written, all 8 bits.
// - 0x71: the bank-0 byte selected through 0x70, read and write.
// - 0x72 (extended index): selects a byte of bank 1; a read returns the
//   current index.
// - 0x73: the bank-1 byte selected through 0x72, read and write.
//
// Chosen where the hardware is not described:
// - A read of 0x70 with alternate access off returns 0xFF (nothing drives
//   it), and changes nothing.
// - 0x72 keeps and returns all 8 bits as written, with alternate access on
//   or off; bits 6:0 select the bank-1 byte and bit 7 is ignored for the
//   selection, so offsets 0x80-0xFF of bank 1 alias 0x00-0x7F. Likewise
//   bank 0 is 128 bytes and bit 7 of 0x70 never selects a byte.
// - Both banks are plain storage: bank-0 bytes 0x00-0x0D are not clock
//   registers here, nothing ticks, nothing is read-only.
// - Data-port accesses never move an index.
// - A 16- or 32-bit access is split into byte accesses to consecutive ports,
//   lowest first; lanes beyond 0x73 read all ones and vanish.
// - NMI is not modelled beyond keeping bit 7.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orlix/model/Bus.h"

namespace orlix::model {

class RootComplexBlock;

class CmosBank {
 public:
  static constexpr std::size_t kSize = 128;

  CmosBank() { bytes_.fill(0); }

  // Untraced access for tests.
  uint8_t Peek(uint8_t offset) const { return bytes_[offset % kSize]; }
  void Poke(uint8_t offset, uint8_t value) { bytes_[offset % kSize] = value; }
  void Fill(uint8_t value) { bytes_.fill(value); }
  const std::array<uint8_t, kSize>& Bytes() const { return bytes_; }
  // Sum of bytes [first, last] modulo 2^16.
  uint16_t Sum(uint8_t first, uint8_t last) const;
  // The checksum stored at offset, offset + 1, in the layout's byte order.
  uint16_t Word(uint8_t offset) const;

 private:
  std::array<uint8_t, kSize> bytes_;
};

class Rtc : public PortDevice {
 public:
  static constexpr uint16_t kBase = 0x70;
  static constexpr uint32_t kSize = 4;
  // Offsets from kBase.
  static constexpr uint16_t kRegIndex = 0;
  static constexpr uint16_t kRegData = 1;
  static constexpr uint16_t kRegExtIndex = 2;
  static constexpr uint16_t kRegExtData = 3;
  static constexpr uint8_t kIndexSelect = 0x7F;
  static constexpr uint8_t kNmiDisable = 0x80;
  static constexpr uint8_t kUndrivenRead = 0xFF;

  // alternate_access gives the mode switch; with none the mode is off.
  explicit Rtc(const RootComplexBlock* alternate_access = nullptr)
      : alternate_access_(alternate_access) {}
  bool AlternateAccess() const;

  uint32_t PortRead(uint16_t offset, unsigned width) override;
  void PortWrite(uint16_t offset, unsigned width, uint32_t value) override;
  // "RTC bank 0 index: byte 0x0D, NMI disabled", "RTC bank 1 data: byte 0x40".
  std::string Describe(const DeviceAccess& access) const override;

  CmosBank& Bank(unsigned bank) { return banks_[bank & 1]; }
  const CmosBank& Bank(unsigned bank) const { return banks_[bank & 1]; }

  // Current index register values (untraced).
  uint8_t Index70() const { return index70_; }
  uint8_t Index72() const { return index72_; }
  void SetIndex70(uint8_t value) { index70_ = value; }
  void SetIndex72(uint8_t value) { index72_ = value; }
  bool NmiDisabled() const { return (index70_ & kNmiDisable) != 0; }

 private:
  uint8_t ReadByte(uint16_t offset);
  void WriteByte(uint16_t offset, uint8_t value);
  std::string DescribeByte(uint64_t offset, uint8_t value, bool write, uint8_t index70, uint8_t index72) const;

  const RootComplexBlock* alternate_access_;
  std::array<CmosBank, 2> banks_;
  uint8_t index70_ = 0;
  uint8_t index72_ = 0;
};

}  // namespace orlix::model
