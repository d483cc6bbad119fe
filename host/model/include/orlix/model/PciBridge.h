// A PCI-to-PCI bridge, type 1 configuration header.
//
// Honoured: secondary (0x19) and subordinate (0x1A) bus numbers; the I/O
// window, base 0x1C and limit 0x1D (bits 7:4 = address bits 15:12; bits 3:0
// = 1 when the bridge decodes 32-bit I/O, whose bits 31:16 are at 0x30 and
// 0x32); the memory window, base 0x20 and limit 0x22 (bits 15:4 = address
// bits 31:20); the command register 0x04 (bit 0 I/O, bit 1 memory decode);
// and, where a test places one, a power-management control/status register
// whose bits 1:0 are the power state (0 = D0).
//
// Chosen where the hardware is not described:
// - Every register is plain storage that the test presets, read-only bits
//   (the low nibbles of the windows) included; writes keep all bits.
// - Nothing is routed through the bridge: configuration reaches a function
//   by its (bus, device, function) alone, and a device's I/O or memory decode
//   does not depend on the bridge's windows, bus numbers, command register
//   or power state. The firmware's own checks of those are what tests watch.
// - No capability list: the PCI path names the power-management register's
//   offset directly.
#pragma once

#include <cstdint>

#include "orlix/model/Pci.h"

namespace orlix::model {

class PciBridge : public PciConfigSpace {
 public:
  static constexpr uint16_t kRegCommand = 0x04;
  static constexpr uint16_t kRegSecondaryBus = 0x19;
  static constexpr uint16_t kRegSubordinateBus = 0x1A;
  static constexpr uint16_t kRegIoBase = 0x1C;
  static constexpr uint16_t kRegIoLimit = 0x1D;
  static constexpr uint16_t kRegMemoryBase = 0x20;
  static constexpr uint16_t kRegMemoryLimit = 0x22;
  static constexpr uint16_t kRegIoBaseUpper = 0x30;
  static constexpr uint16_t kRegIoLimitUpper = 0x32;
  static constexpr uint8_t kIo32 = 0x01;

  PciBridge(uint16_t vendor_id = 0x8086, uint16_t device_id = 0x244E);

  void SetBuses(uint8_t primary, uint8_t secondary, uint8_t subordinate);
  // Windows by address; both ends inclusive (limit 0x...FFFFF / 0x...FFF).
  void SetMemoryWindow(uint32_t base, uint32_t limit);
  void SetIoWindow(uint16_t base, uint16_t limit);
  void SetIoWindow32(uint32_t base, uint32_t limit);

  uint16_t Command() const { return Get16(kRegCommand); }
  void SetPmRegister(uint16_t offset, uint8_t power_state);
  uint8_t PowerState() const { return pm_register_ ? static_cast<uint8_t>(Get16(pm_register_) & 3) : 0; }

 private:
  uint16_t pm_register_ = 0;
};

}  // namespace orlix::model
