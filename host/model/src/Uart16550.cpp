#include "orlix/model/Uart16550.h"

namespace orlix::model {

unsigned Uart16550::FifoDepth() const {
  if (!FifosEnabled()) return 1;
  return (fifo_control_ & kFifo64) != 0 ? 64 : 16;
}

uint8_t Uart16550::LineStatus() const {
  uint8_t status = 0;
  if (holding_.empty()) status |= kHoldingEmpty;
  if (holding_.empty() && !shifting_) status |= kTransmitterEmpty;
  return status;
}

void Uart16550::Tick() {
  if (shifting_ && --shift_left_ == 0) {
    line_.push_back(static_cast<char>(shift_register_));
    shifting_ = false;
  }
  if (!shifting_ && !holding_.empty()) {
    shift_register_ = holding_.front();
    holding_.pop_front();
    shifting_ = true;
    shift_left_ = byte_time_;
  }
}

void Uart16550::Drain() {
  if (shifting_) {
    line_.push_back(static_cast<char>(shift_register_));
    shifting_ = false;
  }
  for (uint8_t value : holding_) line_.push_back(static_cast<char>(value));
  holding_.clear();
}

void Uart16550::SetByteTime(unsigned line_status_reads) {
  if (line_status_reads == 0) Drain();
  byte_time_ = line_status_reads;
}

void Uart16550::Transmit(uint8_t value) {
  if (byte_time_ == 0) {
    line_.push_back(static_cast<char>(value));
    return;
  }
  if (holding_.size() >= FifoDepth()) {
    ++overruns_;
    return;
  }
  holding_.push_back(value);
}

uint8_t Uart16550::ReadByte(unsigned offset) {
  const bool latch = (line_control_ & kDivisorLatchAccess) != 0;
  switch (offset) {
    case 0:
      return latch ? static_cast<uint8_t>(divisor_) : 0;
    case 1:
      return latch ? static_cast<uint8_t>(divisor_ >> 8) : interrupt_enable_;
    case 2:
      if (!iir_queue_.empty()) {
        const uint8_t value = iir_queue_.front();
        iir_queue_.pop_front();
        return value;
      }
      if (forced_iir_) return *forced_iir_;
      return static_cast<uint8_t>((FifosEnabled() ? 0xC0 : 0x00) | 0x01);
    case 3:
      return line_control_;
    case 4:
      return modem_control_;
    case 5: {
      if (byte_time_ != 0) Tick();
      const uint8_t status = LineStatus();
      if (lsr_queue_.empty()) return status;
      const uint8_t queued = lsr_queue_.front();
      lsr_queue_.pop_front();
      constexpr uint8_t kRoom = kHoldingEmpty | kTransmitterEmpty;
      return static_cast<uint8_t>((queued & ~kRoom) | (queued & status & kRoom));
    }
    case 6:
      if (!modem_queue_.empty()) {
        const uint8_t value = modem_queue_.front();
        modem_queue_.pop_front();
        return value;
      }
      return modem_status_;
    case 7:
      return scratch_;
    default:
      return 0xFF;
  }
}

void Uart16550::WriteByte(unsigned offset, uint8_t value) {
  const bool latch = (line_control_ & kDivisorLatchAccess) != 0;
  switch (offset) {
    case 0:
      if (latch) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
      } else {
        Transmit(value);
      }
      break;
    case 1:
      if (latch) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
      } else {
        interrupt_enable_ = value;
      }
      break;
    case 2:
      if (((value ^ fifo_control_) & kFifoEnable) != 0 || (value & kClearTransmitFifo) != 0) holding_.clear();
      fifo_control_ = value;
      break;
    case 3:
      line_control_ = value;
      break;
    case 4:
      modem_control_ = value;
      break;
    case 7:
      scratch_ = value;
      break;
    default:
      break;
  }
}

uint32_t Uart16550::PortRead(uint16_t offset, unsigned width) {
  return static_cast<uint32_t>(MmioRead(offset, width));
}

void Uart16550::PortWrite(uint16_t offset, unsigned width, uint32_t value) { MmioWrite(offset, width, value); }

uint64_t Uart16550::MmioRead(uint64_t offset, unsigned width) {
  return ReadByBytes(offset, width, [this](uint64_t at) -> uint8_t {
    return at < kSize ? ReadByte(static_cast<unsigned>(at)) : 0xFF;
  });
}

void Uart16550::MmioWrite(uint64_t offset, unsigned width, uint64_t value) {
  WriteByBytes(offset, width, value, [this](uint64_t at, uint8_t byte) {
    if (at < kSize) WriteByte(static_cast<unsigned>(at), byte);
  });
}

}  // namespace orlix::model
