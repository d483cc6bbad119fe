/*
 * Models a Super I/O chip that is programmed through an index port and a data port. Low registers
 * are shared, while the rest exist once for each logical device. DecodeLpc offers the chip's own
 * ports and then the attached UARTs, whose bases it reads from the device registers on each
 * lookup, so a data write can move a UART or switch it off at once.
 */
#include "orlix/model/SuperIo.h"

#include "orlix/model/Uart16550.h"

namespace orlix::model {

uint8_t& SuperIo::Cell(uint8_t device, uint8_t reg) {
  // For a shared register the device number is ignored, so the same cell is reached whichever
  // device is selected.
  return reg < kFirstDeviceRegister ? shared_[reg] : devices_[device][reg];
}

uint8_t SuperIo::Register(uint8_t device, uint8_t reg) const {
  return reg < kFirstDeviceRegister ? shared_[reg] : devices_[device][reg];
}

// Sets the cell directly, leaving the index and the log in writes_ alone, unlike a write through
// the data port.
void SuperIo::SetRegister(uint8_t device, uint8_t reg, uint8_t value) { Cell(device, reg) = value; }

void SuperIo::SetUpDevice(uint8_t device, uint16_t base, bool active) {
  SetRegister(device, kRegBaseHigh, static_cast<uint8_t>(base >> 8));
  SetRegister(device, kRegBaseLow, static_cast<uint8_t>(base));
  SetRegister(device, kRegActivate, active ? kActive : 0);
}

// Returns 0 both for an inactive device and for a base of 0, and DecodeLpc takes either as no
// decode.
uint16_t SuperIo::UartBase(uint8_t device) const {
  if ((Register(device, kRegActivate) & kActive) == 0) return 0;
  const auto base = static_cast<uint16_t>((Register(device, kRegBaseHigh) << 8) | Register(device, kRegBaseLow));
  // Rounds down to a multiple of the UART's size: with 8 ports, 0x3FA becomes 0x3F8.
  return static_cast<uint16_t>(base & ~(Uart16550::kSize - 1));
}

Claim<PortDevice, uint16_t> SuperIo::DecodeLpc(uint16_t port) {
  // The chip's own ports are tested first, so a UART programmed on top of them cannot hide the
  // index and data ports. The lower bound is checked before subtracting to keep the difference
  // from going negative.
  if (port >= kBase && static_cast<unsigned>(port - kBase) < kSize) return {this, static_cast<uint16_t>(port - kBase)};
  for (const auto& [device, uart] : uarts_) {
    const uint16_t base = UartBase(device);
    if (base != 0 && port >= base && static_cast<unsigned>(port - base) < Uart16550::kSize) {
      return {uart, static_cast<uint16_t>(port - base)};
    }
  }
  return {};
}

uint8_t SuperIo::ReadByte(uint16_t offset) {
  switch (offset) {
    case kPortIndex:
      return index_;
    case kPortData:
      return Cell(SelectedDevice(), index_);
    default:
      return 0xFF;
  }
}

void SuperIo::WriteByte(uint16_t offset, uint8_t value) {
  switch (offset) {
    case kPortIndex:
      index_ = value;
      break;
    case kPortData:
      // Logged before the store, so a write that changes the selected device is recorded under the
      // device that was selected until then.
      writes_.push_back({SelectedDevice(), index_, value});
      Cell(SelectedDevice(), index_) = value;
      break;
    default:
      break;
  }
}

namespace {

std::string RegisterName(uint8_t reg) {
  std::string text = "register " + HexText(reg);
  switch (reg) {
    case SuperIo::kRegLogicalDevice: return text + " (logical device select)";
    case SuperIo::kRegActivate: return text + " (activate)";
    case SuperIo::kRegBaseHigh: return text + " (I/O base bits 15:8)";
    case SuperIo::kRegBaseLow: return text + " (I/O base bits 7:0)";
    case SuperIo::kRegInterrupt: return text + " (interrupt)";
    default: return text + (reg < SuperIo::kFirstDeviceRegister ? " (shared)" : "");
  }
}

}  // namespace

// The index is passed in rather than read from index_, so that Describe can supply the one an
// earlier byte of the same access would have set.
std::string SuperIo::DescribeByte(uint64_t offset, uint8_t value, bool write, uint8_t index) const {
  switch (offset) {
    case kPortIndex:
      return std::string("Super I/O index") + (write ? "" : ", read back") + ": " + RegisterName(value);
    case kPortData: {
      std::string text = "Super I/O data: ";
      // The device is named only where it matters; shared registers are the same for all of them.
      if (index >= kFirstDeviceRegister) text += "device " + HexText(SelectedDevice()) + " ";
      text += RegisterName(index);
      if (index == kRegLogicalDevice) text += ": device " + HexText(value);
      if (index == kRegActivate) text += (value & 1) != 0 ? ": bit 0 set, active" : ": bit 0 clear, inactive";
      return text;
    }
    default:
      return "past the Super I/O's ports: " + DescribeUnclaimed(write);
  }
}

std::string SuperIo::Describe(const DeviceAccess& access) const {
  // A wider write that sets the index first reaches the register it selects.
  uint8_t index = index_;
  return DescribeByBytes(access, [&](uint64_t at, uint8_t byte) {
    std::string text = DescribeByte(at, byte, access.write, index);
    // Only the local copy moves on, and only for writes, so describing an access leaves the chip's
    // index as it was.
    if (access.write && at == kPortIndex) index = byte;
    return text;
  });
}

uint32_t SuperIo::PortRead(uint16_t offset, unsigned width) {
  return static_cast<uint32_t>(
      ReadByBytes(offset, width, [this](uint64_t at) { return ReadByte(static_cast<uint16_t>(at)); }));
}

void SuperIo::PortWrite(uint16_t offset, unsigned width, uint32_t value) {
  // Bytes go through WriteByte one at a time, so each data byte in a wider write gets its own
  // entry in writes_.
  WriteByBytes(offset, width, value,
               [this](uint64_t at, uint8_t byte) { WriteByte(static_cast<uint16_t>(at), byte); });
}

}  // namespace orlix::model
