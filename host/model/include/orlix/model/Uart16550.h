// A 16550-compatible UART, transmit side, at a base in port space or (for
// the memory-mapped form) in memory space: byte registers at stride 1.
//
// Honoured:
// - 0: transmit holding register (write); divisor latch low while line
//   control bit 7 (divisor latch access) is set. 1: divisor latch high under
//   the same bit. 3: line control, all 8 bits as written.
// - 2 read: interrupt identification; bits 7:6 are 11 while the FIFOs are
//   enabled and 00 while they are not, bit 0 is 1 (nothing pending). A test
//   may force the value, or queue values for the next reads.
// - 2 write: FIFO control; bit 0 enables the FIFOs, bit 5 asks for the 64-byte
//   FIFO. 4: modem control, storage. 6: modem status, set by the test (0x10
//   CTS, 0x20 DSR), or queued values for the next reads.
// - 5: line status; 0x20 holding register empty, 0x40 transmitter empty.
// - The line: a byte written to the transmit holding register waits in the
//   holding register (FIFO, when enabled), moves to the shift register and
//   leaves on the line. Time passes only with line-status reads: each read
//   first lets one read's worth of time go by, then reports. A byte moves to
//   the shift register at the first read that finds it empty, then spends
//   ByteTime() further reads there. So after one byte, holding register
//   empty comes first and transmitter empty later, and a wait for the wrong
//   bit shows as too few line-status reads in the trace. Line() is what
//   reached the line, in order; Drain() lets the rest go (untraced), as time
//   after the last call would.
// - A byte written while the holding register (FIFO) is full is lost and
//   counted as an overrun.
// - Break (line control bit 6) holds the line at spacing, and loopback
//   (modem control bit 4) turns the transmitter's output back into the
//   receiver: a byte that leaves the shift register while either is on
//   does not reach Line(); it is counted as silenced.
// - A test may queue line-status answers for the next reads: each such read
//   still lets its time go by, then reports the queued bits, except that
//   bits 5 and 6 (holding register empty, transmitter empty) stay set only
//   where they are true. So a queued answer can make the line look slower
//   or noisy (bits 0-4 and 7 as given), never report room that is not there.
//
// Chosen where the hardware is not described:
// - FIFO depth: 1 with the FIFOs off, 16 when on, 64 when on with FIFO
//   control bit 5 (a 16750-style extension). Changing the enable bit or
//   writing bit 2 empties the transmit FIFO (not the shift register).
// - ByteTime() defaults to 2 reads; 0 makes the line infinitely fast (a byte
//   reaches the line when written, and line status always reads idle).
// - Receive is not modelled: register 0 reads 0 without divisor latch
//   access, line status bit 0 is never set. Interrupt enable (1) and scratch
//   (7) are storage; no interrupt is raised.
// - The divisor and line control are not checked against anything: the
//   bytes reach the line whatever the rate. A wider access is split into byte
//   accesses, lowest first; offsets beyond 7 read all ones and vanish.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "orlix/model/Bus.h"

namespace orlix::model {

class Uart16550 : public PortDevice, public MmioDevice {
 public:
  static constexpr uint32_t kSize = 8;
  static constexpr uint16_t kCom1 = 0x3F8;
  static constexpr uint8_t kRegData = 0;  // transmit holding / receive buffer
  static constexpr uint8_t kRegDivisorLow = 0;
  static constexpr uint8_t kRegInterruptEnable = 1;
  static constexpr uint8_t kRegDivisorHigh = 1;
  static constexpr uint8_t kRegInterruptId = 2;
  static constexpr uint8_t kRegFifoControl = 2;
  static constexpr uint8_t kRegLineControl = 3;
  static constexpr uint8_t kRegModemControl = 4;
  static constexpr uint8_t kRegLineStatus = 5;
  static constexpr uint8_t kRegModemStatus = 6;
  static constexpr uint8_t kRegScratch = 7;
  static constexpr uint8_t kDivisorLatchAccess = 0x80;
  static constexpr uint8_t kHoldingEmpty = 0x20;
  static constexpr uint8_t kTransmitterEmpty = 0x40;
  static constexpr uint8_t kFifoEnable = 0x01;
  static constexpr uint8_t kFifo64 = 0x20;
  static constexpr uint8_t kBreak = 0x40;     // of line control
  static constexpr uint8_t kLoopback = 0x10;  // of modem control
  static constexpr uint8_t kClearTransmitFifo = 0x04;
  static constexpr uint8_t kCts = 0x10;
  static constexpr uint8_t kDsr = 0x20;
  static constexpr unsigned kDefaultByteTime = 2;

  uint32_t PortRead(uint16_t offset, unsigned width) override;
  void PortWrite(uint16_t offset, unsigned width, uint32_t value) override;
  uint64_t MmioRead(uint64_t offset, unsigned width) override;
  void MmioWrite(uint64_t offset, unsigned width, uint64_t value) override;
  // "UART LCR: 8 data bits, 1 stop bit, no parity, DLAB 1", "UART DLL (DLAB
  // 1): divisor bits 7:0 = 0x01", "UART LSR: holding register empty, ...".
  std::string Describe(const DeviceAccess& access) const override;

  // Register state (untraced), for tests to preset and inspect.
  uint8_t LineControl() const { return line_control_; }
  uint16_t Divisor() const { return divisor_; }
  uint8_t ModemControl() const { return modem_control_; }
  void SetModemControl(uint8_t value) { modem_control_ = value; }
  bool FifosEnabled() const { return (fifo_control_ & kFifoEnable) != 0; }
  uint8_t FifoControl() const { return fifo_control_; }  // as last written
  void SetFifoControl(uint8_t value) { fifo_control_ = value; }
  unsigned FifoDepth() const;

  // What a "UART already set up" looks like: line control, divisor and, as
  // an earlier stage may or may not leave them, the FIFOs (FIFO control as
  // written; on by default).
  void Program(uint8_t line_control, uint16_t divisor, uint8_t fifo_control = kFifoEnable) {
    line_control_ = line_control;
    divisor_ = divisor;
    fifo_control_ = fifo_control;
  }

  void SetModemStatus(uint8_t value) { modem_status_ = value; }
  // The next reads of modem status return these, then SetModemStatus's value.
  void QueueModemStatus(std::initializer_list<uint8_t> values) { modem_queue_.insert(modem_queue_.end(), values); }
  void QueueModemStatus(const std::vector<uint8_t>& values) {
    modem_queue_.insert(modem_queue_.end(), values.begin(), values.end());
  }

  // Interrupt identification: a forced value for every read, or values for
  // the next reads only (then forced or natural again).
  void ForceInterruptId(uint8_t value) { forced_iir_ = value; }
  void QueueInterruptId(std::initializer_list<uint8_t> values) { iir_queue_.insert(iir_queue_.end(), values); }
  void QueueInterruptId(const std::vector<uint8_t>& values) {
    iir_queue_.insert(iir_queue_.end(), values.begin(), values.end());
  }

  // Line status: the next reads report these (see above), then the line's
  // own status again.
  void QueueLineStatus(std::initializer_list<uint8_t> values) { lsr_queue_.insert(lsr_queue_.end(), values); }
  void QueueLineStatus(const std::vector<uint8_t>& values) {
    lsr_queue_.insert(lsr_queue_.end(), values.begin(), values.end());
  }

  unsigned ByteTime() const { return byte_time_; }
  void SetByteTime(unsigned line_status_reads);

  const std::string& Line() const { return line_; }
  void ClearLine() { line_.clear(); }
  std::size_t Pending() const { return holding_.size() + (shifting_ ? 1 : 0); }
  void Drain();
  unsigned Overruns() const { return overruns_; }
  // Bytes that left the shift register under break or loopback.
  unsigned Silenced() const { return silenced_; }

 private:
  uint8_t ReadByte(unsigned offset);
  void WriteByte(unsigned offset, uint8_t value);
  void Transmit(uint8_t value);
  void Tick();
  // A byte leaving the shift register: onto the line, unless break or
  // loopback keeps it off.
  void Emit(uint8_t value);
  uint8_t LineStatus() const;
  std::string DescribeByte(uint64_t offset, uint8_t value, bool write, uint8_t line_control) const;

  uint8_t line_control_ = 0;
  uint16_t divisor_ = 0;
  uint8_t interrupt_enable_ = 0;
  uint8_t fifo_control_ = 0;
  uint8_t modem_control_ = 0;
  uint8_t modem_status_ = 0;
  uint8_t scratch_ = 0;
  std::optional<uint8_t> forced_iir_;
  std::deque<uint8_t> iir_queue_;
  std::deque<uint8_t> modem_queue_;
  std::deque<uint8_t> lsr_queue_;

  unsigned byte_time_ = kDefaultByteTime;
  std::deque<uint8_t> holding_;
  bool shifting_ = false;
  uint8_t shift_register_ = 0;
  unsigned shift_left_ = 0;
  std::string line_;
  unsigned overruns_ = 0;
  unsigned silenced_ = 0;
};

}  // namespace orlix::model
