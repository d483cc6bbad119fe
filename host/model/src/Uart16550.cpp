/*
 * Models a 16550 serial port whose transmitter advances with line status reads instead of real
 * time. A transmitted byte waits in the holding queue, moves to the shift register and finally
 * reaches the output line; with a byte time of 0 it goes straight out. Queued or forced values can
 * override what some status registers report. Port and memory accesses share one byte-wise path,
 * and the describing code only reads state.
 */
#include "orlix/model/Uart16550.h"

namespace orlix::model {

unsigned Uart16550::FifoDepth() const {
  // With FIFOs off there is a single holding byte, whatever the 64-byte bit says.
  if (!FifosEnabled()) return 1;
  return (fifo_control_ & kFifo64) != 0 ? 64 : 16;
}

uint8_t Uart16550::LineStatus() const {
  uint8_t status = 0;
  if (holding_.empty()) status |= kHoldingEmpty;
  // Holding can be empty while the last byte is still shifting out, so this bit comes later than
  // the one above.
  if (holding_.empty() && !shifting_) status |= kTransmitterEmpty;
  return status;
}

void Uart16550::Emit(uint8_t value) {
  // Checked as a byte leaves, not when it was written, so turning on break or loopback also
  // silences bytes already queued.
  if ((line_control_ & kBreak) != 0 || (modem_control_ & kLoopback) != 0) {
    ++silenced_;
    return;
  }
  line_.push_back(static_cast<char>(value));
}

// One step per line status read. With a byte time of 2 and bytes A and B queued, read 1 loads A,
// read 2 counts down, read 3 emits A and loads B, and read 5 emits B.
void Uart16550::Tick() {
  if (shifting_ && --shift_left_ == 0) {
    Emit(shift_register_);
    shifting_ = false;
  }
  // Runs after the emit step so that the next byte starts in the same tick, with no idle gap.
  if (!shifting_ && !holding_.empty()) {
    shift_register_ = holding_.front();
    holding_.pop_front();
    shifting_ = true;
    shift_left_ = byte_time_;
  }
}

void Uart16550::Drain() {
  // The shifting byte is older than the queued ones, so it goes first to keep the output in order.
  if (shifting_) {
    Emit(shift_register_);
    shifting_ = false;
  }
  for (uint8_t value : holding_) Emit(value);
  holding_.clear();
}

void Uart16550::SetByteTime(unsigned line_status_reads) {
  // At byte time 0 nothing calls Tick any more, so bytes still queued would be stuck and later
  // ones would overtake them.
  if (line_status_reads == 0) Drain();
  byte_time_ = line_status_reads;
}

void Uart16550::Transmit(uint8_t value) {
  if (byte_time_ == 0) {
    Emit(value);
    return;
  }
  // A full queue drops the new byte and keeps the old ones. Only Tick empties the queue, so with
  // FIFOs off a second write without a line status read in between is an overrun.
  if (holding_.size() >= FifoDepth()) {
    ++overruns_;
    return;
  }
  holding_.push_back(value);
}

// Reads can change state: line status advances the transmitter, and three of the registers consume
// queued values.
uint8_t Uart16550::ReadByte(unsigned offset) {
  const bool latch = (line_control_ & kDivisorLatchAccess) != 0;
  switch (offset) {
    case kRegData:
      // Nothing is ever received in this model, so the receive buffer reads 0.
      return latch ? static_cast<uint8_t>(divisor_) : 0;
    case kRegInterruptEnable:
      return latch ? static_cast<uint8_t>(divisor_ >> 8) : interrupt_enable_;
    case kRegInterruptId:
      // Queued values come first, then a forced one, then the computed default: 0xC1 with FIFOs
      // on, 0x01 with them off. Bit 0 set means no interrupt is pending.
      if (!iir_queue_.empty()) {
        const uint8_t value = iir_queue_.front();
        iir_queue_.pop_front();
        return value;
      }
      if (forced_iir_) return *forced_iir_;
      return static_cast<uint8_t>((FifosEnabled() ? 0xC0 : 0x00) | 0x01);
    case kRegLineControl:
      return line_control_;
    case kRegModemControl:
      return modem_control_;
    case kRegLineStatus: {
      // Ticks before sampling, so a polling loop sees the progress its own read caused.
      if (byte_time_ != 0) Tick();
      const uint8_t status = LineStatus();
      if (lsr_queue_.empty()) return status;
      const uint8_t queued = lsr_queue_.front();
      lsr_queue_.pop_front();
      constexpr uint8_t kRoom = kHoldingEmpty | kTransmitterEmpty;
      // A queued value may hide transmit room but not invent it. Queued 0x61 while a byte is still
      // shifting (real status 0x20) reads 0x21: data ready passes through, transmitter empty does
      // not.
      return static_cast<uint8_t>((queued & ~kRoom) | (queued & status & kRoom));
    }
    case kRegModemStatus:
      if (!modem_queue_.empty()) {
        const uint8_t value = modem_queue_.front();
        modem_queue_.pop_front();
        return value;
      }
      return modem_status_;
    case kRegScratch:
      return scratch_;
    default:
      return 0xFF;
  }
}

void Uart16550::WriteByte(unsigned offset, uint8_t value) {
  // While the latch bit is set, the first two registers reach the divisor, one half each, and a
  // data write transmits nothing.
  const bool latch = (line_control_ & kDivisorLatchAccess) != 0;
  switch (offset) {
    case kRegData:
      if (latch) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
      } else {
        Transmit(value);
      }
      break;
    case kRegInterruptEnable:
      if (latch) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
      } else {
        interrupt_enable_ = value;
      }
      break;
    case kRegFifoControl:
      // Switching the FIFOs on or off discards waiting bytes, as does an explicit clear; the byte
      // in the shift register still goes out. The comparison needs the old control value, so the
      // store comes after.
      if (((value ^ fifo_control_) & kFifoEnable) != 0 || (value & kClearTransmitFifo) != 0) holding_.clear();
      fifo_control_ = value;
      break;
    case kRegLineControl:
      line_control_ = value;
      break;
    case kRegModemControl:
      modem_control_ = value;
      break;
    case kRegScratch:
      scratch_ = value;
      break;
    default:
      break;
  }
}

namespace {

// For example, 0x1B gives 8 data bits, 1 stop bit and even parity: the low bits 3 add to 5, bit 3
// turns parity on, and bits 5:4 pick entry 1.
std::string LineControlText(uint8_t value) {
  static const char* const kParity[] = {"odd parity", "even parity", "mark parity", "space parity"};
  const unsigned bits = 5 + (value & 3u);
  std::string text = std::to_string(bits) + " data bits, ";
  text += (value & 0x04) == 0 ? "1 stop bit" : (bits == 5 ? "1.5 stop bits" : "2 stop bits");
  text += ", ";
  text += (value & 0x08) == 0 ? "no parity" : kParity[(value >> 4) & 3u];
  if ((value & 0x40) != 0) text += ", break";
  return text + ((value & Uart16550::kDivisorLatchAccess) != 0 ? ", DLAB 1 (divisor latch)" : ", DLAB 0");
}

std::string Printable(uint8_t value) {
  if (value >= 0x20 && value < 0x7F) return std::string(" '") + static_cast<char>(value) + "'";
  if (value == '\r') return " CR";
  if (value == '\n') return " LF";
  // Other bytes add nothing, leaving just the word "transmit".
  return "";
}

}  // namespace

std::string Uart16550::DescribeByte(uint64_t offset, uint8_t value, bool write, uint8_t line_control) const {
  const bool latch = (line_control & kDivisorLatchAccess) != 0;
  switch (offset) {
    case kRegData:
      if (latch) return "UART DLL (DLAB 1): divisor bits 7:0";
      return write ? "UART THR: transmit" + Printable(value) : "UART RBR: receive buffer, nothing received";
    case kRegInterruptEnable:
      if (latch) return "UART DLM (DLAB 1): divisor bits 15:8";
      return "UART IER: " + SetBits(value, {{0x01, "received data"},
                                              {0x02, "holding register empty"},
                                              {0x04, "line status"},
                                              {0x08, "modem status"}},
                                     "no interrupts");
    case kRegInterruptId:
      // This offset is the FIFO control register on writes and interrupt identification on reads.
      // Writing 0xC7 reads as FIFOs on, both FIFOs cleared, receive trigger 14.
      if (write) {
        static const char* const kTrigger[] = {"1", "4", "8", "14"};
        if ((value & kFifoEnable) == 0) return "UART FCR: FIFOs off";
        return "UART FCR: FIFOs on" +
               AlsoSet(value, {{0x02, "clear receive FIFO"},
                               {kClearTransmitFifo, "clear transmit FIFO"},
                               {0x08, "DMA mode 1"},
                               {kFifo64, "64-byte FIFO"}}) +
               ", receive trigger " + kTrigger[value >> 6];
      } else {
        const unsigned fifo = value >> 6;
        std::string text = std::string("UART IIR: ") +
                           (fifo == 3 ? "FIFOs enabled" : fifo == 0 ? "FIFOs off" : "FIFO bits 7:6 = " + std::to_string(fifo));
        return text + ((value & 1) != 0 ? ", no interrupt pending"
                                        : ", interrupt pending, identification " + std::to_string((value >> 1) & 7u));
      }
    case kRegLineControl:
      return "UART LCR: " + LineControlText(value);
    case kRegModemControl:
      return "UART MCR: " + SetBits(value, {{0x01, "DTR"},
                                              {0x02, "RTS"},
                                              {0x04, "OUT1"},
                                              {0x08, "OUT2"},
                                              {0x10, "loopback"},
                                              {0x20, "auto flow control"}},
                                     "all lines off");
    case kRegLineStatus:
      // The two transmit bits are spelled out whether set or clear; the rest appear only when set.
      return std::string("UART LSR: ") +
             ((value & kHoldingEmpty) != 0 ? "holding register empty" : "holding register full") +
             ((value & kTransmitterEmpty) != 0 ? ", transmitter empty" : ", transmitter busy") +
             AlsoSet(value, {{0x01, "data ready"},
                             {0x02, "overrun"},
                             {0x04, "parity error"},
                             {0x08, "framing error"},
                             {0x10, "break"},
                             {0x80, "receive FIFO error"}});
    case kRegModemStatus:
      return "UART MSR: " + SetBits(value, {{kCts, "CTS"},
                                              {kDsr, "DSR"},
                                              {0x40, "RI"},
                                              {0x80, "DCD"},
                                              {0x01, "CTS changed"},
                                              {0x02, "DSR changed"},
                                              {0x04, "RI ended"},
                                              {0x08, "DCD changed"}},
                                     "no modem line asserted");
    case kRegScratch:
      return "UART SCR: scratch";
    default:
      return "past the UART's registers: " + DescribeUnclaimed(write);
  }
}

std::string Uart16550::Describe(const DeviceAccess& access) const {
  // A copy, so that describing a line control write does not alter the live register.
  uint8_t line_control = line_control_;
  return DescribeByBytes(access, [&](uint64_t at, uint8_t byte) {
    std::string text = DescribeByte(at, byte, access.write, line_control);
    if (access.write && at == kRegLineControl) line_control = byte;
    return text;
  });
}

uint32_t Uart16550::PortRead(uint16_t offset, unsigned width) {
  // Sharing the memory path keeps both kinds of access identical in effect.
  return static_cast<uint32_t>(MmioRead(offset, width));
}

void Uart16550::PortWrite(uint16_t offset, unsigned width, uint32_t value) { MmioWrite(offset, width, value); }

uint64_t Uart16550::MmioRead(uint64_t offset, unsigned width) {
  // A wide read has the side effects of every register it covers: 4 bytes from offset 4 include
  // line status and so tick the transmitter.
  return ReadByBytes(offset, width, [this](uint64_t at) -> uint8_t {
    return at < kSize ? ReadByte(static_cast<unsigned>(at)) : 0xFF;
  });
}

void Uart16550::MmioWrite(uint64_t offset, unsigned width, uint64_t value) {
  WriteByBytes(offset, width, value, [this](uint64_t at, uint8_t byte) {
    // The range check precedes the narrowing cast, so a large offset cannot alias a real register.
    if (at < kSize) WriteByte(static_cast<unsigned>(at), byte);
  });
}

}  // namespace orlix::model
