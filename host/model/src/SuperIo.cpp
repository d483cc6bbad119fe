#include "orlix/model/SuperIo.h"

namespace orlix::model {

uint8_t& SuperIo::Cell(uint8_t device, uint8_t reg) {
  return reg < kFirstDeviceRegister ? shared_[reg] : devices_[device][reg];
}

uint8_t SuperIo::Register(uint8_t device, uint8_t reg) const {
  return reg < kFirstDeviceRegister ? shared_[reg] : devices_[device][reg];
}

void SuperIo::SetRegister(uint8_t device, uint8_t reg, uint8_t value) { Cell(device, reg) = value; }

uint8_t SuperIo::ReadByte(uint16_t offset) {
  switch (offset) {
    case 0:
      return index_;
    case 1:
      return Cell(SelectedDevice(), index_);
    default:
      return 0xFF;
  }
}

void SuperIo::WriteByte(uint16_t offset, uint8_t value) {
  switch (offset) {
    case 0:
      index_ = value;
      break;
    case 1:
      writes_.push_back({SelectedDevice(), index_, value});
      Cell(SelectedDevice(), index_) = value;
      break;
    default:
      break;
  }
}

uint32_t SuperIo::PortRead(uint16_t offset, unsigned width) {
  return static_cast<uint32_t>(
      ReadByBytes(offset, width, [this](uint64_t at) { return ReadByte(static_cast<uint16_t>(at)); }));
}

void SuperIo::PortWrite(uint16_t offset, unsigned width, uint32_t value) {
  WriteByBytes(offset, width, value,
               [this](uint64_t at, uint8_t byte) { WriteByte(static_cast<uint16_t>(at), byte); });
}

}  // namespace orlix::model
