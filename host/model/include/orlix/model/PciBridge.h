// A PCI-to-PCI bridge, type 1 configuration header.
//
// Honoured:
// - Secondary (0x19) and subordinate (0x1A) bus numbers: configuration
//   cycles for a bus in [secondary, subordinate] pass on (type 1), and reach
//   the functions of the secondary bus there (type 0); others do not.
// - The I/O window, base 0x1C and limit 0x1D (bits 7:4 = address bits
//   15:12; bits 3:0 = 1 when the bridge decodes 32-bit I/O, whose bits 31:16
//   are at 0x30 and 0x32); the memory window, base 0x20 and limit 0x22
//   (bits 15:4 = address bits 31:20); the prefetchable window, 0x24 and 0x26
//   the same way, with bits 63:32 at 0x28 and 0x2C when bits 3:0 say 64-bit.
//   Both ends of a window are inclusive (limit 0x...FFF / 0x...FFFFF); a
//   limit below its base closes the window.
// - The command register 0x04: I/O (bit 0) and memory (bit 1) addresses in
//   the windows pass on only while the bit of their space is set.
// - The power-management register where a test places one (Pci.h): outside
//   D0 the bridge passes nothing on, configuration cycles included; its own
//   registers are always answered. Leaving D3hot with No_Soft_Reset clear
//   puts its command register and BARs back to 0.
//
// Chosen where the hardware is not described:
// - Every register is plain storage that the test presets, read-only bits
//   (the low nibbles of the windows) included; writes keep all bits.
// - The reset from D3hot keeps the bus numbers and windows as an earlier
//   stage set them: the firmware's PCI path reads and checks them but has
//   nothing to set them from.
// - Bridge control (0x3E) is storage: its ISA and VGA enables route nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "orlix/model/Pci.h"

namespace orlix::model {

class PciBridge : public PciConfigSpace {
 public:
  static constexpr uint16_t kRegBar0 = 0x10;
  static constexpr uint16_t kRegBar1 = 0x14;
  static constexpr uint16_t kRegSecondaryBus = 0x19;
  static constexpr uint16_t kRegSubordinateBus = 0x1A;
  static constexpr uint16_t kRegIoBase = 0x1C;
  static constexpr uint16_t kRegIoLimit = 0x1D;
  static constexpr uint16_t kRegMemoryBase = 0x20;
  static constexpr uint16_t kRegMemoryLimit = 0x22;
  static constexpr uint16_t kRegPrefetchBase = 0x24;
  static constexpr uint16_t kRegPrefetchLimit = 0x26;
  static constexpr uint16_t kRegPrefetchBaseUpper = 0x28;
  static constexpr uint16_t kRegPrefetchLimitUpper = 0x2C;
  static constexpr uint16_t kRegIoBaseUpper = 0x30;
  static constexpr uint16_t kRegIoLimitUpper = 0x32;
  static constexpr uint8_t kIo32 = 0x01;
  static constexpr uint8_t kPrefetch64 = 0x01;

  PciBridge(uint16_t vendor_id = 0x8086, uint16_t device_id = 0x244E);

  std::optional<uint8_t> SecondaryBus() const override { return Get8(kRegSecondaryBus); }
  bool ForwardsBus(uint8_t bus) const override;
  bool ForwardsIo(uint16_t port) const override;
  bool ForwardsMemory(uint64_t address) const override;

  void SetBuses(uint8_t primary, uint8_t secondary, uint8_t subordinate);
  // Windows by address; both ends inclusive (limit 0x...FFFFF / 0x...FFF).
  void SetMemoryWindow(uint32_t base, uint32_t limit);
  void SetIoWindow(uint16_t base, uint16_t limit);
  void SetIoWindow32(uint32_t base, uint32_t limit);

 protected:
  void SoftReset() override;
};

}  // namespace orlix::model
