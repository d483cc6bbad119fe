/*
 * Decides which bus numbers, I/O ports and memory addresses a PCI-to-PCI bridge passes downstream.
 * The setters encode windows into the bridge's configuration registers, and the Forwards methods
 * decode those same registers on each call, so a direct register write takes effect just as a
 * setter does. Bus numbers and address windows are judged independently, but both need the bridge
 * to be operational.
 */
#include "orlix/model/PciBridge.h"

namespace orlix::model {

PciBridge::PciBridge(uint16_t vendor_id, uint16_t device_id) : PciConfigSpace(vendor_id, device_id) {
  Set8(kRegHeaderType, kHeaderType1);
  Set32(0x08, 0x06040000);  // class: PCI-to-PCI bridge
}

bool PciBridge::ForwardsBus(uint8_t bus) const {
  const uint8_t secondary = Get8(kRegSecondaryBus);
  // Secondary bus 0 means unnumbered; without that test a bridge with buses 0 to 2 would claim bus
  // 0 as well.
  return Operational() && secondary != 0 && bus >= secondary && bus <= Get8(kRegSubordinateBus);
}

bool PciBridge::ForwardsIo(uint16_t port) const {
  if (!Operational() || (Command() & kIoDecode) == 0) return false;
  auto end = [this](uint16_t reg, uint16_t upper) {
    const uint8_t low = Get8(reg);
    // The upper half counts only when the low nibble marks the register as 32-bit; otherwise a
    // leftover upper value is ignored.
    const uint32_t high = (low & 0x0F) == kIo32 ? Get16(upper) : 0;
    return (high << 16) | (static_cast<uint32_t>(low & 0xF0) << 8);
  };
  const uint32_t base = end(kRegIoBase, kRegIoBaseUpper);
  // I/O windows have 4 KiB granularity, so the limit covers its whole last block: register 0x30
  // gives 0x3000, then 0x3FFF.
  const uint32_t limit = end(kRegIoLimit, kRegIoLimitUpper) | 0xFFF;
  return port >= base && port <= limit;
}

bool PciBridge::ForwardsMemory(uint64_t address) const {
  if (!Operational() || (Command() & kMemoryDecode) == 0) return false;
  auto in = [address](uint64_t base, uint64_t limit) { return address >= base && address <= limit; };
  const uint64_t base = static_cast<uint64_t>(Get16(kRegMemoryBase) & 0xFFF0) << 16;
  // Granularity here is 1 MiB: base and limit registers both 0xFE20 forward 0xFE200000 to
  // 0xFE2FFFFF. A base above the limit closes the window.
  const uint64_t limit = (static_cast<uint64_t>(Get16(kRegMemoryLimit) & 0xFFF0) << 16) | 0xFFFFF;
  auto prefetch = [this](uint16_t reg, uint16_t upper) {
    const uint16_t low = Get16(reg);
    const uint64_t high = (low & 0x0F) == kPrefetch64 ? Get32(upper) : 0;
    return (high << 32) | (static_cast<uint64_t>(low & 0xFFF0) << 16);
  };
  const uint64_t prefetch_base = prefetch(kRegPrefetchBase, kRegPrefetchBaseUpper);
  const uint64_t prefetch_limit = prefetch(kRegPrefetchLimit, kRegPrefetchLimitUpper) | 0xFFFFF;
  return in(base, limit) || in(prefetch_base, prefetch_limit);
}

void PciBridge::SoftReset() {
  PciConfigSpace::SoftReset();
  Set32(kRegBar0, 0);
  Set32(kRegBar1, 0);
}

void PciBridge::SetBuses(uint8_t primary, uint8_t secondary, uint8_t subordinate) {
  Set8(0x18, primary);
  Set8(kRegSecondaryBus, secondary);
  Set8(kRegSubordinateBus, subordinate);
}

void PciBridge::SetMemoryWindow(uint32_t base, uint32_t limit) {
  Set16(kRegMemoryBase, static_cast<uint16_t>((base >> 16) & 0xFFF0));
  Set16(kRegMemoryLimit, static_cast<uint16_t>((limit >> 16) & 0xFFF0));
}

void PciBridge::SetIoWindow(uint16_t base, uint16_t limit) {
  Set8(kRegIoBase, static_cast<uint8_t>((base >> 8) & 0xF0));
  Set8(kRegIoLimit, static_cast<uint8_t>((limit >> 8) & 0xF0));
  Set16(kRegIoBaseUpper, 0);
  Set16(kRegIoLimitUpper, 0);
}

void PciBridge::SetIoWindow32(uint32_t base, uint32_t limit) {
  Set8(kRegIoBase, static_cast<uint8_t>(((base >> 8) & 0xF0) | kIo32));
  Set8(kRegIoLimit, static_cast<uint8_t>(((limit >> 8) & 0xF0) | kIo32));
  Set16(kRegIoBaseUpper, static_cast<uint16_t>(base >> 16));
  // A window at 0x10000 or above matches no port, since ForwardsIo takes a 16-bit one.
  Set16(kRegIoLimitUpper, static_cast<uint16_t>(limit >> 16));
}

}  // namespace orlix::model
