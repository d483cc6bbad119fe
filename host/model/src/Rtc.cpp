/*
 * Models the RTC's two CMOS banks, each reached by writing an index register and then using its
 * data register. Port accesses are split into bytes, and the index last written stays in force
 * until replaced. The Describe methods put the same accesses into words without touching the
 * registers or banks.
 */
#include "orlix/model/Rtc.h"

#include "orlix/model/RootComplexBlock.h"

// The stored checksum's byte order is the package's own.
extern "C" {
#include <Library/OrlixCmosLayoutLib.h>
}

namespace orlix::model {

// Both ends are included. The counter is wider than a byte so that a last offset of 0xFF still
// ends the loop, and even 256 bytes of 0xFF add up to 65280, which fits the result.
uint16_t CmosBank::Sum(uint8_t first, uint8_t last) const {
  uint16_t sum = 0;
  for (unsigned offset = first; offset <= last; ++offset) {
    sum = static_cast<uint16_t>(sum + Peek(static_cast<uint8_t>(offset)));
  }
  return sum;
}

uint16_t CmosBank::Word(uint8_t offset) const {
  // The second offset wraps within a byte, so a word at 0xFF takes its other half from 0x00.
  return CmosLayoutStoredChecksum(Peek(offset), Peek(static_cast<uint8_t>(offset + 1)));
}

bool Rtc::AlternateAccess() const {
  // With no block attached, alternate access counts as off.
  return alternate_access_ != nullptr && alternate_access_->AlternateAccess();
}

uint8_t Rtc::ReadByte(uint16_t offset) {
  switch (offset) {
    case kRegIndex:
      // The bank 0 index reads back only under alternate access, unlike the bank 1 index.
      return AlternateAccess() ? index70_ : kUndrivenRead;
    case kRegData:
      return banks_[0].Peek(index70_ & kIndexSelect);
    case kRegExtIndex:
      return index72_;
    case kRegExtData:
      return banks_[1].Peek(index72_ & kIndexSelect);
    default:
      return 0xFF;
  }
}

void Rtc::WriteByte(uint16_t offset, uint8_t value) {
  switch (offset) {
    case kRegIndex:
      // The whole byte is kept, including the NMI bit; the mask is applied only when a data access
      // selects a byte.
      index70_ = value;
      break;
    case kRegData:
      banks_[0].Poke(index70_ & kIndexSelect, value);
      break;
    case kRegExtIndex:
      index72_ = value;
      break;
    case kRegExtData:
      banks_[1].Poke(index72_ & kIndexSelect, value);
      break;
    default:
      break;
  }
}

uint32_t Rtc::PortRead(uint16_t offset, unsigned width) {
  return static_cast<uint32_t>(
      ReadByBytes(offset, width, [this](uint64_t at) { return ReadByte(static_cast<uint16_t>(at)); }));
}

void Rtc::PortWrite(uint16_t offset, unsigned width, uint32_t value) {
  WriteByBytes(offset, width, value,
               [this](uint64_t at, uint8_t byte) { WriteByte(static_cast<uint16_t>(at), byte); });
}

std::string Rtc::DescribeByte(uint64_t offset, uint8_t value, bool write, uint8_t index70,
                              uint8_t index72) const {
  auto byte = [](uint8_t index) { return "byte " + HexText(index & kIndexSelect); };
  switch (offset) {
    case kRegIndex:
      if (!write && !AlternateAccess()) return "RTC bank 0 index: not readable with alternate access off, nothing drives it";
      return std::string("RTC bank 0 index") + (write ? "" : ", read back (alternate access on)") + ": " + byte(value) +
             ((value & kNmiDisable) != 0 ? ", NMI disabled" : ", NMI enabled");
    case kRegData:
      return "RTC bank 0 data: " + byte(index70);
    case kRegExtIndex:
      return std::string("RTC bank 1 index") + (write ? "" : ", read back") + ": " + byte(value) +
             ((value & ~kIndexSelect) != 0 ? " (bit 7 selects nothing)" : "");
    case kRegExtData:
      return "RTC bank 1 data: " + byte(index72);
    default:
      return "past the RTC's ports: " + DescribeUnclaimed(write);
  }
}

// Copies stand in for the index registers, so describing an access leaves the device as it was.
std::string Rtc::Describe(const DeviceAccess& access) const {
  // A wider write that sets an index first reaches the byte it selects.
  uint8_t index70 = index70_, index72 = index72_;
  return DescribeByBytes(access, [&](uint64_t at, uint8_t byte) {
    std::string text = DescribeByte(at, byte, access.write, index70, index72);
    // Updated after the text is built, so it affects only the bytes that follow.
    if (access.write && at == kRegIndex) index70 = byte;
    if (access.write && at == kRegExtIndex) index72 = byte;
    return text;
  });
}

}  // namespace orlix::model
