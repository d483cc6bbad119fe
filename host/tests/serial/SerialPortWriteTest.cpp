// Sending: refusals, the flush, bursts behind the FIFO check and the
// transmitter-empty wait, the count returned, and the flow control gate.
#include <algorithm>

#include "SerialFixture.h"

namespace orlix::test {
namespace {

// A UART as SerialPortInitialize leaves it in this build.
class SerialWrite : public SerialFixture {
 protected:
  SerialWrite() {
    AfterStartUp();
    Uart().Program(0x03, 1);
    // Bit 0 turns the FIFOs on, which a 16550 reports in bits 7 and 6 of its interrupt
    // identification register. SerialPortWrite stops when it finds both clear, as FifoCheck below
    // shows, so without this the other tests would send nothing.
    Uart().SetFifoControl(0x01);
  }

  // The cast is there because SerialPortWrite takes a non-const pointer. An empty text still
  // passes a non-null pointer with length 0, so Write("") reaches the flush and not the refusal of
  // a null buffer.
  UINTN Write(const std::string& text) {
    return SerialPortWrite(reinterpret_cast<UINT8*>(const_cast<char*>(text.data())), text.size());
  }

  // The trace of a write cut into bursts: each starts at an interrupt
  // identification read, followed by status reads and then the bytes.
  struct Burst {
    std::size_t status_reads = 0;
    // The line status read last before the bytes. It stays 0 when a burst had no status read, so a
    // test for transmitter-empty then fails.
    uint64_t last_status = 0;
    std::string bytes;
  };
  // A check that was followed by no bytes still makes an entry, with empty bytes. Anything else in
  // the trace, such as a modem status read or a status read before the first check, is a test
  // failure, so this does not suit traces taken with flow control on.
  static std::vector<Burst> Bursts(const Accesses& accesses) {
    std::vector<Burst> bursts;
    for (const Access& a : accesses) {
      if (a.address == kIir && a.IsRead()) {
        bursts.emplace_back();
      } else if (!bursts.empty() && a.address == kLsr && a.IsRead()) {
        // Once a burst has begun, its bytes go out without polling in between; the next access
        // after them has to be the check of another burst.
        EXPECT_TRUE(bursts.back().bytes.empty()) << "status read inside a burst";
        ++bursts.back().status_reads;
        bursts.back().last_status = a.value;
      } else if (!bursts.empty() && a.address == kThr && a.IsWrite()) {
        bursts.back().bytes.push_back(static_cast<char>(a.value));
      } else {
        ADD_FAILURE() << "unexpected " << model::ToString(a);
      }
    }
    return bursts;
  }
};

TEST_F(SerialWrite, NullBufferIsRefusedWithoutTouchingTheUart) {
  // The length is 5, so the zero returned is not just the length handed back.
  EXPECT_EQ(SerialPortWrite(nullptr, 5), 0u);
  EXPECT_TRUE(Trace().Empty());
}

TEST_F(SerialWrite, FortyBytesGoAsSixteenSixteenEightEachAfterFifoCheckAndTransmitterEmpty) {
  const std::string text = Bytes(40);
  EXPECT_EQ(Write(text), 40u);

  const std::vector<Burst> bursts = Bursts(Trace().Entries());
  ASSERT_EQ(bursts.size(), 3u);
  // The FIFO holds 16 bytes here, because bit 5 of the FIFO control value is clear: 40 = 16 + 16 +
  // 8.
  const std::size_t sizes[] = {16, 16, 8};
  std::string sent;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(bursts[i].bytes.size(), sizes[i]);
    EXPECT_EQ(bursts[i].last_status & B_UART_LSR_TEMT, B_UART_LSR_TEMT) << "burst " << i;
    sent += bursts[i].bytes;
  }
  // A later burst waits for the FIFO before it to leave the line entirely:
  // holding-register-empty alone comes reads earlier.
  EXPECT_GT(bursts[1].status_reads, 16 * Uart().ByteTime());
  EXPECT_EQ(sent, text);
  // Write makes no status read after its last byte, so the final eight may still be in the
  // transmitter when it returns. They have to be drained before the line is compared.
  Uart().Drain();
  EXPECT_EQ(Uart().Line(), text);
  EXPECT_EQ(Uart().Overruns(), 0u);
}

struct IirCase {
  uint8_t iir;
  bool sends;
};
// The cast to int makes the stream print a number; a uint8_t would come out as a character.
void PrintTo(const IirCase& c, std::ostream* os) { *os << "iir 0x" << std::hex << int(c.iir); }

class FifoCheck : public SerialWrite, public ::testing::WithParamInterface<IirCase> {};

TEST_P(FifoCheck, OnlyBitsSevenAndSixBothClearStopTheWriteAtTheFirstCheck) {
  Uart().ForceInterruptId(GetParam().iir);
  const std::string text = Bytes(20);
  EXPECT_EQ(Write(text), GetParam().sends ? 20u : 0u);
  Uart().Drain();
  EXPECT_EQ(Uart().Line(), GetParam().sends ? text : "");
  if (!GetParam().sends) {
    // A refused write costs exactly one access, the identification read: no status is polled and
    // no byte is offered.
    EXPECT_EQ(Trace().Entries(), (Accesses{PortRead(kIir, GetParam().iir)}));
  }
}

// 0x3F sets all the bits below 6 and still stops the write, while 0x80 and 0x40 each set one of
// the two upper bits and that is enough to send.
INSTANTIATE_TEST_SUITE_P(Values, FifoCheck,
                         ::testing::Values(IirCase{0x01, false}, IirCase{0x00, false}, IirCase{0x3F, false},
                                           IirCase{0x80, true}, IirCase{0x40, true}, IirCase{0xC1, true}));

TEST_F(SerialWrite, FifosFoundOffAtALaterCheckReturnTheBytesAlreadySent) {
  // One value is used up by each burst's check: two pass and send 16 bytes each, the third reads
  // 0x01 and stops the write, so 32 of the 40 bytes are counted.
  Uart().QueueInterruptId({0xC1, 0xC1, 0x01});
  const std::string text = Bytes(40);
  EXPECT_EQ(Write(text), 32u);
  Uart().Drain();
  EXPECT_EQ(Uart().Line(), text.substr(0, 32));
  EXPECT_EQ(Bursts(Trace().Entries()).size(), 3u);  // the third stops at its check
}

TEST_F(SerialWrite, ZeroLengthWaitsForAnEmptyTransmitterAndReturnsZero) {
  // These go straight into the model and leave no trace entry, which the loop below relies on when
  // it requires status reads alone.
  for (char ch : std::string("abc")) Uart().PortWrite(R_UART_THR, 1, static_cast<uint8_t>(ch));
  EXPECT_EQ(Write(""), 0u);
  const Accesses got = Trace().Entries();
  ASSERT_FALSE(got.empty());
  for (const Access& a : got) EXPECT_EQ(a.address, kLsr);
  // 0x60 is holding register empty (0x20) together with transmitter empty (0x40). The count on the
  // next line shows that the wait ends at the first read with both set.
  EXPECT_EQ(got.back().value, 0x60u);
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const Access& a) { return a.value == 0x60; }), 1);
  EXPECT_EQ(Uart().Line(), "abc");
  EXPECT_EQ(Uart().Pending(), 0u);
}

struct BurstCase {
  const char* name;
  uint8_t fifo_control;
  uint32_t extended;
  std::vector<std::size_t> bursts;
};
void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }

class BurstSize : public SerialWrite, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(BurstSize, FollowsFifoControlBitsZeroAndFive) {
  const BurstCase& c = GetParam();
  gHostPcd_PcdSerialFifoControl = c.fifo_control;
  gHostPcd_PcdSerialExtendedTxFifoSize = c.extended;
  // The model gets just the enable bit and the 64-byte bit: 0x07 becomes 0x01. The bits masked off
  // here include the two FIFO resets, which are commands and not settings.
  Uart().SetFifoControl(c.fifo_control & 0x21);
  Uart().ForceInterruptId(0xC1);  // the check passes whatever the FIFOs are
  EXPECT_EQ(Write(Bytes(40)), 40u);
  std::vector<std::size_t> sizes;
  for (const Burst& b : Bursts(Trace().Entries())) sizes.push_back(b.bytes.size());
  EXPECT_EQ(sizes, c.bursts);
}

// Bit 5 matters only while bit 0 is set. With 0x21 the extended size is the limit, so 64 takes all
// 40 bytes at once and 32 gives 32 + 8. With 0x20 the FIFOs are off and the bytes go one to a
// burst.
INSTANTIATE_TEST_SUITE_P(
    Settings, BurstSize,
    ::testing::Values(BurstCase{"FifoOn", 0x01, 64, {16, 16, 8}},
                      BurstCase{"ThisBuild", 0x07, 64, {16, 16, 8}},
                      BurstCase{"Fifo64", 0x21, 64, {40}},
                      BurstCase{"Fifo64Extended32", 0x21, 32, {32, 8}},
                      BurstCase{"FifoOff", 0x20, 64, std::vector<std::size_t>(40, 1)}),
    CaseName());

struct FlowCase {
  bool flow_control;
  bool detect_cable;
  uint8_t modem_status;
  bool allowed;
};
void PrintTo(const FlowCase& c, std::ostream* os) {
  *os << "flow " << c.flow_control << " cable " << c.detect_cable << " msr 0x" << std::hex << int(c.modem_status);
}

class FlowControl : public SerialWrite, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(FlowControl, ModemStatusGateFollowsTheSettings) {
  const FlowCase& c = GetParam();
  gHostPcd_PcdSerialUseHardwareFlowControl = c.flow_control;
  gHostPcd_PcdSerialDetectCable = c.detect_cable;
  Uart().SetModemStatus(c.modem_status);
  EXPECT_EQ(SerialTransmitAllowed(kCom1) != FALSE, c.allowed);
  // The gate takes its answer from a single modem status read, and with flow control off it does
  // not read the register at all.
  EXPECT_EQ(Trace().Size(), c.flow_control ? 1u : 0u);
}

// In the modem status 0x10 is CTS and 0x20 is DSR. Cable detection has no effect by itself: with
// flow control off even 0x00 is allowed.
INSTANTIATE_TEST_SUITE_P(
    Table, FlowControl,
    ::testing::Values(FlowCase{false, false, 0x20, true}, FlowCase{false, true, 0x00, true},
                      // Without cable detection only DSR set with CTS clear holds back.
                      FlowCase{true, false, 0x00, true}, FlowCase{true, false, 0x10, true},
                      FlowCase{true, false, 0x20, false}, FlowCase{true, false, 0x30, true},
                      // With it, both must be set.
                      FlowCase{true, true, 0x00, false}, FlowCase{true, true, 0x10, false},
                      FlowCase{true, true, 0x20, false}, FlowCase{true, true, 0x30, true},
                      FlowCase{true, true, 0xFF, true}));

TEST_F(SerialWrite, FlowControlWaitsBeforeEveryByteAndInTheFlush) {
  gHostPcd_PcdSerialUseHardwareFlowControl = 1;
  gHostPcd_PcdSerialDetectCable = 1;
  Uart().SetModemStatus(0x30);
  // Queued values are used up one per read, after which the steady 0x30 applies. With cable
  // detection on, 0x20 and 0x10 hold back the first byte until 0x30, and 0x00 holds back the
  // second.
  Uart().QueueModemStatus({0x20, 0x10, 0x30, 0x00, 0x30});
  EXPECT_EQ(Write("hi"), 2u);
  // The FIFO checks and line status reads are left out, so that the order of gate reads and bytes
  // can be compared exactly.
  const Accesses gate = Trace().Filter([](const Access& a) {
    return a.address == kCom1 + R_UART_MSR || a.address == kThr;
  });
  EXPECT_EQ(gate, (Accesses{PortRead(kCom1 + R_UART_MSR, 0x20), PortRead(kCom1 + R_UART_MSR, 0x10),
                            PortRead(kCom1 + R_UART_MSR, 0x30), model::PortWrite(kThr, 'h'),
                            PortRead(kCom1 + R_UART_MSR, 0x00), PortRead(kCom1 + R_UART_MSR, 0x30),
                            model::PortWrite(kThr, 'i')}));

  Uart().QueueModemStatus({0x00});
  const std::size_t mark = Trace().Mark();
  EXPECT_EQ(Write(""), 0u);
  const Accesses flush = Trace().Since(mark);
  ASSERT_GE(flush.size(), 3u);
  // The flush asks the gate last, after its other accesses, and asks again when held back: the
  // queued 0x00 refuses, then the steady 0x30 lets it finish.
  EXPECT_EQ(Accesses(flush.end() - 2, flush.end()),
            (Accesses{PortRead(kCom1 + R_UART_MSR, 0x00), PortRead(kCom1 + R_UART_MSR, 0x30)}));
}

// The rest of the SerialPortLib class: this console only transmits. None
// of it may touch the UART or write through a pointer it is given; a debug
// library that polled for input would otherwise read a byte that is not
// there.
TEST_F(SerialWrite, TheReceiveAndControlFunctionsTouchNothingAndSaySo) {
  // The variables start with recognisable non-zero values, so a write through one of the pointers
  // shows up in the comparisons at the end.
  UINT8 buffer[4] = {0x5A, 0x5A, 0x5A, 0x5A};
  UINT32 control = 0x5A5A5A5A;
  UINT64 rate = 115200;
  UINT32 depth = 16;
  UINT32 timeout = 1000;
  EFI_PARITY_TYPE parity = NoParity;
  UINT8 data_bits = 8;
  EFI_STOP_BITS_TYPE stop_bits = OneStopBit;
  const auto mark = Trace().Mark();

  EXPECT_EQ(SerialPortRead(buffer, sizeof buffer), 0u);
  EXPECT_FALSE(SerialPortPoll());
  EXPECT_EQ(SerialPortSetControl(EFI_SERIAL_DATA_TERMINAL_READY), RETURN_UNSUPPORTED);
  EXPECT_EQ(SerialPortGetControl(&control), RETURN_UNSUPPORTED);
  EXPECT_EQ(SerialPortSetAttributes(&rate, &depth, &timeout, &parity, &data_bits, &stop_bits), RETURN_UNSUPPORTED);

  EXPECT_TRUE(Trace().Since(mark).empty());
  EXPECT_EQ(std::count(buffer, buffer + sizeof buffer, 0x5A), 4);
  EXPECT_EQ(control, 0x5A5A5A5Au);
  EXPECT_EQ(rate, 115200u);
  EXPECT_EQ(depth, 16u);
  EXPECT_EQ(timeout, 1000u);
  EXPECT_EQ(parity, NoParity);
  EXPECT_EQ(data_bits, 8);
  EXPECT_EQ(stop_bits, OneStopBit);
}

}  // namespace
}  // namespace orlix::test
