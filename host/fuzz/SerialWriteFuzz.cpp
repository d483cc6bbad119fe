// SerialPortWrite over a UART whose line-status, interrupt-identification
// and modem-status answers come from the input, with the console's build
// settings from the input too. After every write: the bytes that reached the
// line are exactly the first N bytes of the buffer, N being the value
// returned; N is never more than the length; every byte goes out in a burst
// that follows a FIFO check showing the FIFOs on and a line-status read
// showing the transmitter empty, and no burst is longer than the configured
// size; with flow control each byte waits for a modem status that lets it
// go; nothing but those UART registers is touched.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "orlix/host/Host.h"
#include "orlix/model/Board.h"
#include "orlix/model/SerialPath.h"
#include "orlix/model/Uart16550.h"

#include "SerialConsole.h"

extern "C" {
#include <Library/SerialPortLib.h>
#include <Register/SerialPortRegs.h>
}

namespace {

using orlix::model::Access;
using orlix::model::AccessKind;

constexpr uint64_t kMmioBase = 0xFE010000;  // the memory-mapped form's UART

orlix::fuzz::CallCounter gWrites("writes");
orlix::model::Board* gBoard;

void DumpTrace() { std::fprintf(stderr, "%s\n", gBoard->Trace().Dump().c_str()); }

// Whether a modem status lets the next byte go, as the settings say.
bool Allows(uint8_t msr, bool detect_cable) {
  const uint8_t both = B_UART_MSR_DSR | B_UART_MSR_CTS;
  return detect_cable ? (msr & both) == both : (msr & both) != B_UART_MSR_DSR;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);

  orlix::model::Board board;
  orlix::model::SerialPath serial = orlix::model::AttachSerialPath(board);
  orlix::model::OpenSerialPath(board, serial);  // as start-up leaves it
  orlix::host::Host host(board);
  orlix::model::Uart16550& uart = serial.com1;
  gBoard = &board;
  orlix::fuzz::gOnFailure = DumpTrace;

  // The console's build settings. The extended FIFO size stays in what the
  // UART's 64-byte FIFO holds (0 is refused at build time).
  const uint8_t fifo_control = in.ConsumeIntegral<uint8_t>();
  const uint32_t extended = in.ConsumeIntegralInRange<uint32_t>(1, 64);
  const bool flow = in.ConsumeBool();
  const bool cable = in.ConsumeBool();
  const bool mmio = in.ConsumeBool();
  gHostPcd_PcdSerialFifoControl = fifo_control;
  gHostPcd_PcdSerialExtendedTxFifoSize = extended;
  gHostPcd_PcdSerialUseHardwareFlowControl = flow;
  gHostPcd_PcdSerialDetectCable = cable;
  uint64_t base = orlix::model::Uart16550::kCom1;
  if (mmio) {
    gHostPcd_PcdSerialUseMmio = 1;
    gHostPcd_PcdSerialRegisterBase = kMmioBase;
    board.AttachMmioDevice(kMmioBase, orlix::model::Uart16550::kSize, uart);
    base = kMmioBase;
  }
  std::size_t burst_limit = 1;
  if ((fifo_control & B_UART_FCR_FIFOE) != 0) burst_limit = (fifo_control & B_UART_FCR_FIFO64) != 0 ? extended : 16;

  // The UART as SerialPortInitialize leaves it, bytes an earlier write left
  // on their way, and the answers it gives.
  uart.Program(0x03, 1);
  uart.SetFifoControl(fifo_control & B_UART_FCR_USED);
  uart.SetByteTime(in.ConsumeIntegralInRange<unsigned>(0, 4));
  uart.SetModemStatus(B_UART_MSR_DSR | B_UART_MSR_CTS);  // in the end the far end is ready
  const std::string earlier =
      in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, uart.FifoDepth() < 3 ? uart.FifoDepth() : 3));
  for (char c : earlier) uart.MmioWrite(R_UART_THR, 1, static_cast<uint8_t>(c));
  uart.QueueInterruptId(in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 8)));
  uart.QueueLineStatus(in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 64)));
  uart.QueueModemStatus(in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 32)));
  const bool null_buffer = in.ConsumeIntegralInRange<uint8_t>(0, 15) == 0;
  std::vector<uint8_t> buffer = in.ConsumeRemainingBytes<uint8_t>();

  board.Trace().Clear();
  gWrites.Add();
  uint8_t none = 0;  // an empty vector's data() may be NULL
  UINT8* const pointer = null_buffer ? nullptr : buffer.empty() ? &none : buffer.data();
  const UINTN sent = SerialPortWrite(pointer, buffer.size());

  if (null_buffer) {
    FUZZ_CHECK(sent == 0, "NULL buffer: returned %zu", static_cast<std::size_t>(sent));
    FUZZ_CHECK(board.Trace().Empty(), "NULL buffer: the UART was touched");
    return 0;
  }
  FUZZ_CHECK(sent <= buffer.size(), "returned %zu for %zu bytes", static_cast<std::size_t>(sent), buffer.size());

  // The trace, register by register.
  bool checked = false;        // a FIFO check passed since the last stop
  bool stopped = false;        // a FIFO check failed: nothing may follow
  bool empty_seen = false;     // transmitter empty seen since the check
  bool allowed = !flow;        // the last modem status lets a byte go
  bool idle_seen = false;      // holding register and transmitter empty
  std::size_t burst = 0;
  std::size_t written = 0;
  const AccessKind read = mmio ? AccessKind::kMmioRead : AccessKind::kPortRead;
  const AccessKind write = mmio ? AccessKind::kMmioWrite : AccessKind::kPortWrite;
  for (const Access& a : board.Trace().Entries()) {
    FUZZ_CHECK(a.address >= base && a.address < base + orlix::model::Uart16550::kSize && a.width == 1,
               "access outside the UART: %s", orlix::model::ToString(a).c_str());
    const uint64_t reg = a.address - base;
    if (a.kind == read && reg == R_UART_IIR) {
      FUZZ_CHECK(!stopped, "a FIFO check after the write stopped");
      if ((a.value & B_UART_IIR_FIFOE) == 0) {
        stopped = true;
        checked = false;
      } else {
        checked = true;
      }
      empty_seen = false;
      burst = 0;
    } else if (a.kind == read && reg == R_UART_LSR) {
      if ((a.value & B_UART_LSR_TEMT) != 0) empty_seen = true;
      idle_seen = (a.value & B_UART_LSR_IDLE) == B_UART_LSR_IDLE;
    } else if (a.kind == read && reg == R_UART_MSR) {
      FUZZ_CHECK(flow, "modem status read with flow control off");
      allowed = Allows(static_cast<uint8_t>(a.value), cable);
    } else if (a.kind == write && reg == R_UART_THR) {
      FUZZ_CHECK(checked && !stopped, "byte %zu sent without a passed FIFO check", written);
      FUZZ_CHECK(empty_seen, "byte %zu sent before the transmitter was seen empty", written);
      FUZZ_CHECK(allowed, "byte %zu sent against the flow control", written);
      FUZZ_CHECK(written < buffer.size() && a.value == buffer[written], "byte %zu is not the buffer's", written);
      ++burst;
      ++written;
      FUZZ_CHECK(burst <= burst_limit, "burst of %zu bytes, configured %zu", burst, burst_limit);
      if (flow) allowed = false;
    } else {
      FUZZ_CHECK(false, "unexpected UART access %s", orlix::model::ToString(a).c_str());
    }
  }
  FUZZ_CHECK(written == sent, "%zu bytes written, %zu returned", written, static_cast<std::size_t>(sent));
  if (buffer.empty()) {
    FUZZ_CHECK(idle_seen && allowed, "zero-length write returned before the line was idle and free");
  } else if (sent < buffer.size()) {
    FUZZ_CHECK(stopped, "short write (%zu of %zu) without a failed FIFO check", static_cast<std::size_t>(sent),
               buffer.size());
  }

  uart.Drain();
  FUZZ_CHECK(uart.Overruns() == 0, "%u bytes lost in the FIFO", uart.Overruns());
  const std::string expected = earlier + std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(sent));
  FUZZ_CHECK(uart.Line() == expected, "the line holds %zu bytes, expected %zu", uart.Line().size(), expected.size());
  return 0;
}
