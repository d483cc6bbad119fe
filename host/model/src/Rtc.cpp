#include "orlix/model/Rtc.h"

#include "orlix/model/RootComplexBlock.h"

namespace orlix::model {

void CmosBank::Fill(uint8_t first, const std::vector<uint8_t>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    Poke(static_cast<uint8_t>(first + i), values[i]);
  }
}

uint16_t CmosBank::Sum(uint8_t first, uint8_t last) const {
  uint16_t sum = 0;
  for (unsigned offset = first; offset <= last; ++offset) {
    sum = static_cast<uint16_t>(sum + Peek(static_cast<uint8_t>(offset)));
  }
  return sum;
}

bool Rtc::AlternateAccess() const {
  return alternate_access_ != nullptr && alternate_access_->AlternateAccess();
}

uint8_t Rtc::ReadByte(uint16_t offset) {
  switch (offset) {
    case 0:
      return AlternateAccess() ? index70_ : kUndrivenRead;
    case 1:
      return banks_[0].Peek(index70_ & kIndexSelect);
    case 2:
      return index72_;
    case 3:
      return banks_[1].Peek(index72_ & kIndexSelect);
    default:
      return 0xFF;
  }
}

void Rtc::WriteByte(uint16_t offset, uint8_t value) {
  switch (offset) {
    case 0:
      index70_ = value;
      break;
    case 1:
      banks_[0].Poke(index70_ & kIndexSelect, value);
      break;
    case 2:
      index72_ = value;
      break;
    case 3:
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

}  // namespace orlix::model
