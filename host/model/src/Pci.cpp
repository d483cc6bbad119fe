#include "orlix/model/Pci.h"

namespace orlix::model {

PciConfigSpace::PciConfigSpace(uint16_t vendor_id, uint16_t device_id) {
  space_.fill(0);
  Set16(0x00, vendor_id);
  Set16(0x02, device_id);
}

uint32_t PciConfigSpace::Get(uint16_t reg, unsigned width) const {
  uint32_t value = 0;
  for (unsigned i = 0; i < width && reg + i < kPciConfigSize; ++i) {
    value |= static_cast<uint32_t>(space_[reg + i]) << (8 * i);
  }
  return value;
}

void PciConfigSpace::Set(uint16_t reg, unsigned width, uint32_t value) {
  for (unsigned i = 0; i < width && reg + i < kPciConfigSize; ++i) {
    space_[reg + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

PciFunction* PciConfig::At(PciAddress address) const {
  auto it = functions_.find(address);
  return it == functions_.end() ? nullptr : it->second;
}

uint32_t PciConfig::Read(PciAddress address, uint16_t reg, unsigned width) {
  PciFunction* f = At(address);
  if (!f || reg + width > kPciConfigSize) return static_cast<uint32_t>(WidthMask(width));
  return f->ConfigRead(reg, width) & static_cast<uint32_t>(WidthMask(width));
}

void PciConfig::Write(PciAddress address, uint16_t reg, unsigned width, uint32_t value) {
  PciFunction* f = At(address);
  if (!f || reg + width > kPciConfigSize) return;
  f->ConfigWrite(reg, width, value & static_cast<uint32_t>(WidthMask(width)));
}

namespace {

void DecodeEcam(uint64_t offset, PciAddress& where, uint16_t& reg) {
  where.bus = static_cast<uint8_t>(offset >> 20);
  where.device = static_cast<uint8_t>((offset >> 15) & 0x1F);
  where.function = static_cast<uint8_t>((offset >> 12) & 0x7);
  reg = static_cast<uint16_t>(offset & 0xFFF);
}

}  // namespace

uint64_t EcamWindow::MmioRead(uint64_t offset, unsigned width) {
  if (width == 8) return MmioRead(offset, 4) | (MmioRead(offset + 4, 4) << 32);
  PciAddress where;
  uint16_t reg;
  DecodeEcam(offset, where, reg);
  return config_.Read(where, reg, width);
}

void EcamWindow::MmioWrite(uint64_t offset, unsigned width, uint64_t value) {
  if (width == 8) {
    MmioWrite(offset, 4, value & 0xFFFFFFFF);
    MmioWrite(offset + 4, 4, value >> 32);
    return;
  }
  PciAddress where;
  uint16_t reg;
  DecodeEcam(offset, where, reg);
  config_.Write(where, reg, width, static_cast<uint32_t>(value));
}

bool LegacyConfigPorts::Decode(uint16_t offset, unsigned width, PciAddress& where,
                               uint16_t& reg) const {
  if (offset < 4 || (address_ & kEnable) == 0 || offset + width > kSize) return false;
  where.bus = static_cast<uint8_t>(address_ >> 16);
  where.device = static_cast<uint8_t>((address_ >> 11) & 0x1F);
  where.function = static_cast<uint8_t>((address_ >> 8) & 0x7);
  reg = static_cast<uint16_t>((address_ & 0xFC) + (offset - 4));
  return true;
}

uint32_t LegacyConfigPorts::PortRead(uint16_t offset, unsigned width) {
  if (offset == 0 && width == 4) return address_;
  PciAddress where;
  uint16_t reg;
  if (!Decode(offset, width, where, reg)) return static_cast<uint32_t>(WidthMask(width));
  return config_.Read(where, reg, width);
}

void LegacyConfigPorts::PortWrite(uint16_t offset, unsigned width, uint32_t value) {
  if (offset == 0 && width == 4) {
    address_ = value;
    return;
  }
  PciAddress where;
  uint16_t reg;
  if (Decode(offset, width, where, reg)) config_.Write(where, reg, width, value);
}

}  // namespace orlix::model
