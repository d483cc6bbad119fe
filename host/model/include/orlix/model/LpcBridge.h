// The PCH's LPC bridge, bus 0 device 31 function 0.
//
// Honoured: registers 0x40 (PM/ACPI I/O base), 0x48 (GPIO base) and 0xF0
// (root complex base, RCBA) hold whatever value a test sets, 0 and 1
// included; bit 0 of each is a flag that the model does not interpret.
// Registers 0x80 (16-bit I/O decode ranges) and 0x82 (16-bit I/O enables)
// keep what is written to them and count the writes.
//
// Chosen where the hardware is not described: the rest of the space is
// plain storage; vendor 0x8086, device 0x8D44. No decode is enforced: the
// model delivers port accesses to Super I/O and UARTs whatever 0x80/0x82
// hold; a test that cares reads the captured values. A write to 0xF0 moves
// the root complex block (the board listens through SetRcbaListener).
//
// Descriptions decode 0x40, 0x48 and 0xF0 (base and flag bit), 0x80 (the
// ranges each field selects) and 0x82 (the ranges enabled), by their names
// in the PCH's documentation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "orlix/model/Pci.h"

namespace orlix::model {

class LpcBridge : public PciConfigSpace {
 public:
  static constexpr PciAddress kAddress{0, 31, 0};
  static constexpr uint16_t kRegAcpiBase = 0x40;
  static constexpr uint16_t kRegGpioBase = 0x48;
  static constexpr uint16_t kRegRcba = 0xF0;
  // The block is 16 KiB aligned: bits 13:1 of 0xF0 are reserved and read 0,
  // whatever is written or set there.
  static constexpr uint32_t kRcbaReserved = 0x00003FFE;
  static constexpr uint16_t kRegIoDecode = 0x80;
  static constexpr uint16_t kRegIoEnables = 0x82;

  LpcBridge();

  void ConfigWrite(uint16_t reg, unsigned width, uint32_t value) override;
  // "0xF0 RCBA: root complex block at 0xFED1C000, bit 0 set".
  std::string Describe(const DeviceAccess& access) const override;

  // Settable base registers (untraced).
  void SetAcpiBase(uint32_t value) { Set32(kRegAcpiBase, value); }
  void SetGpioBase(uint32_t value) { Set32(kRegGpioBase, value); }
  void SetRcba(uint32_t value);
  uint32_t Rcba() const { return Get32(kRegRcba); }

  // Captured decode set-up.
  uint16_t IoDecodeRanges() const { return Get16(kRegIoDecode); }
  uint16_t IoEnables() const { return Get16(kRegIoEnables); }
  unsigned IoDecodeWrites() const { return io_decode_writes_; }
  unsigned IoEnableWrites() const { return io_enable_writes_; }

  void SetRcbaListener(std::function<void(uint32_t)> listener) { rcba_listener_ = std::move(listener); }

 private:
  unsigned io_decode_writes_ = 0;
  unsigned io_enable_writes_ = 0;
  std::function<void(uint32_t)> rcba_listener_;
};

}  // namespace orlix::model
