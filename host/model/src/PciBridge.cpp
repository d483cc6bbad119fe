#include "orlix/model/PciBridge.h"

namespace orlix::model {

PciBridge::PciBridge(uint16_t vendor_id, uint16_t device_id) : PciConfigSpace(vendor_id, device_id) {
  Set8(kRegHeaderType, kHeaderType1);
  Set32(0x08, 0x06040000);  // class: PCI-to-PCI bridge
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
  Set16(kRegIoLimitUpper, static_cast<uint16_t>(limit >> 16));
}

void PciBridge::SetPmRegister(uint16_t offset, uint8_t power_state) {
  pm_register_ = offset;
  Set16(offset, static_cast<uint16_t>((Get16(offset) & ~3u) | (power_state & 3u)));
}

}  // namespace orlix::model
