// Bringing the UART up: the latched divisor read, the rate byte in CMOS,
// the decision to reprogram, the idle wait and the programming writes.
#include <algorithm>

#include "SerialFixture.h"

namespace orlix::test {
namespace {

const Access kRateIndexWrite = PortWrite(R_RTC_INDEX, R_CMOS_CONSOLE_RATE);

// The reads that find a UART at our line and rate already set up: the FIFO
// test, then the loopback test.
Accesses SetUpTests(int iir = 0xC1, uint8_t mcr = 0) {
  return {PortRead(kIir, static_cast<uint8_t>(iir)), PortRead(kCom1 + R_UART_MCR, mcr)};
}

using PortInitialize = SerialFixture;

struct RateCase {
  uint8_t cmos;
  uint16_t divisor;
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << "cmos 0x" << std::hex << int(c.cmos); }

class RateSelector : public SerialFixture, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RateSelector, FreshUartIsProgrammedWithTheDivisorOfBitsTwoToOne) {
  const RateCase& c = GetParam();
  SioAlreadySetUp();
  SetRateByte(c.cmos);

  EXPECT_EQ(SerialPortInitialize(), RETURN_SUCCESS);

  const Accesses expected = Concat({DivisorReadSequence(0x00, 0x0000),
                                    {kRateIndexWrite, PortRead(R_RTC_TARGET, c.cmos)},
                                    {PortRead(kLsr, 0x60)},
                                    ProgramSequence(c.divisor)});
  EXPECT_EQ(AfterPlatform(), expected) << Trace().Dump();
  EXPECT_EQ(Uart().Divisor(), c.divisor);
  EXPECT_EQ(Uart().LineControl(), 0x03);
  EXPECT_EQ(Uart().FifoControl(), 0x01);  // 0x07 AND 0x21
  EXPECT_EQ(Uart().ModemControl(), 0x00);
  // The rate byte's index stays in port 0x70, NMI-disable bit clear.
  EXPECT_EQ(board_.Rtc().Index70(), R_CMOS_CONSOLE_RATE);
}

INSTANTIATE_TEST_SUITE_P(Cmos6F, RateSelector,
                         ::testing::Values(RateCase{0x00, 1}, RateCase{0x02, 2}, RateCase{0x04, 6},
                                           RateCase{0x06, 12}, RateCase{0xFF, 12}, RateCase{0x01, 1},
                                           RateCase{0xF9, 1}, RateCase{0x0A, 2}));

TEST_F(PortInitialize, LineControlSettingReachesTheUartAsBitsFiveToZeroOnly) {
  // Divisor latch access and break set in the setting: neither may reach
  // the UART, or what follows would land in the divisor latch.
  gHostPcd_PcdSerialLineControl = 0xC3;
  SioAlreadySetUp();
  EXPECT_EQ(SerialPortInitialize(), RETURN_SUCCESS);
  EXPECT_EQ(Uart().LineControl(), 0x03);
  EXPECT_EQ(Uart().Divisor(), 1);
}

TEST_F(PortInitialize, UartAtOurLineAndRateWithFifosOffIsSetUpInFullFifoControlIncluded) {
  // As an earlier stage may leave it: 8N1 at our divisor, FIFOs never enabled.
  SioAlreadySetUp();
  Uart().Program(0x03, 1, 0x00);
  SetRateByte(0x00);

  EXPECT_EQ(SerialPortInitialize(), RETURN_SUCCESS);

  const Accesses expected = Concat({DivisorReadSequence(0x03, 1),
                                    {kRateIndexWrite, PortRead(R_RTC_TARGET, 0x00)},
                                    {PortRead(kIir, 0x01), PortRead(kLsr, 0x60)},
                                    ProgramSequence(1)});
  EXPECT_EQ(AfterPlatform(), expected) << Trace().Dump();
  EXPECT_TRUE(Uart().FifosEnabled());

  // Set up now: a second call finds it so.
  const std::size_t mark = Trace().Mark();
  EXPECT_EQ(SerialPortInitialize(), RETURN_SUCCESS);
  EXPECT_EQ(UartPart(AfterPlatform(mark)), Concat({DivisorReadSequence(0x03, 1), SetUpTests()}));
}

TEST_F(PortInitialize, UartAlreadyAtTheRateIsOnlyReadLatchToggledAndCmosRead) {
  SioAlreadySetUp();
  Uart().Program(0x03, 1);
  Uart().SetFifoControl(0x01);
  board_.Rtc().SetIndex70(0x8D);  // NMI disabled before; the rate read enables it
  SetRateByte(0x00);

  EXPECT_EQ(SerialPortInitialize(), RETURN_SUCCESS);

  const Accesses expected = Concat(
      {DivisorReadSequence(0x03, 1), {kRateIndexWrite, PortRead(R_RTC_TARGET, 0x00)}, SetUpTests()});
  EXPECT_EQ(AfterPlatform(), expected) << Trace().Dump();
  EXPECT_EQ(Uart().LineControl(), 0x03);
  EXPECT_EQ(Uart().Divisor(), 1);
  EXPECT_EQ(board_.Rtc().Index70(), 0x6F);

  // Idempotent: a second call finds the same and changes nothing.
  const std::size_t mark = Trace().Mark();
  EXPECT_EQ(SerialPortInitialize(), RETURN_SUCCESS);
  EXPECT_EQ(AfterPlatform(mark), expected);
}

struct ReprogramCase {
  const char* name;
  uint8_t lcr;
  uint16_t divisor;
  uint8_t cmos;
  bool reprograms;
  uint16_t divisor_after;  // what the rate byte selects
  int iir = -1;            // what interrupt identification reads, when forced
  uint8_t mcr = 0;         // modem control as left
};
void PrintTo(const ReprogramCase& c, std::ostream* os) { *os << c.name; }

class Reprogram : public SerialFixture, public ::testing::WithParamInterface<ReprogramCase> {};

TEST_P(Reprogram, LineControlBitsFiveToZeroAndTheDivisorDecide) {
  const ReprogramCase& c = GetParam();
  SioAlreadySetUp();
  Uart().Program(c.lcr, c.divisor);  // FIFOs on
  Uart().SetModemControl(c.mcr);
  if (c.iir >= 0) Uart().ForceInterruptId(static_cast<uint8_t>(c.iir));
  SetRateByte(c.cmos);

  EXPECT_EQ(SerialPortInitialize(), RETURN_SUCCESS);

  const Accesses got = UartPart(AfterPlatform());
  const std::size_t reads = DivisorReadSequence(c.lcr, c.divisor).size();
  ASSERT_GE(got.size(), reads);
  EXPECT_EQ(Accesses(got.begin(), got.begin() + reads), DivisorReadSequence(c.lcr, c.divisor));
  if (c.reprograms) {
    const Accesses program = ProgramSequence(c.divisor_after);
    ASSERT_GE(got.size(), reads + program.size());
    EXPECT_EQ(Accesses(got.end() - static_cast<std::ptrdiff_t>(program.size()), got.end()), program);
  } else {
    // The FIFO and loopback tests last, and nothing written.
    EXPECT_EQ(Accesses(got.begin() + reads, got.end()), SetUpTests(c.iir >= 0 ? c.iir : 0xC1, c.mcr));
  }
  EXPECT_EQ(Uart().Divisor(), c.divisor_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reprogram,
    ::testing::Values(ReprogramCase{"SameRateAndLine", 0x03, 1, 0x00, false, 1},
                      ReprogramCase{"CmosNow9600", 0x03, 1, 0x06, true, 12},
                      ReprogramCase{"DivisorHighByteDiffers", 0x03, 0x0101, 0x00, true, 1},
                      ReprogramCase{"SevenDataBits", 0x02, 1, 0x00, true, 1},
                      // A line held at spacing, or looped back, sends nothing that
                      // arrives: set up in full, which clears both.
                      ReprogramCase{"BreakOn", 0x43, 12, 0x06, true, 12},
                      ReprogramCase{"LoopbackOn", 0x03, 1, 0x00, true, 1, -1, 0x10},
                      // The other modem control bits are not the console's.
                      ReprogramCase{"ModemControlOutputsOn", 0x03, 1, 0x00, false, 1, -1, 0x0B},
                      // Only both FIFO bits of interrupt identification count as on.
                      ReprogramCase{"FifoBitsBothSetWithAnInterruptPending", 0x03, 1, 0x00, false, 1, 0xC4},
                      ReprogramCase{"FifoBit7Only", 0x03, 1, 0x00, true, 1, 0x81},
                      ReprogramCase{"FifoBit6Only", 0x03, 1, 0x00, true, 1, 0x41},
                      ReprogramCase{"FifosOff", 0x03, 1, 0x00, true, 1, 0x01}),
    CaseName());

// An earlier stage left the UART at our line, rate and FIFOs, but with the
// line held in break or looped back: what the console sends must reach the
// line all the same.
TEST_F(PortInitialize, UartLeftInBreakOrLoopbackIsSetUpSoThatWhatIsSentArrives) {
  struct {
    const char* name;
    uint8_t lcr, mcr;
  } const cases[] = {{"break", 0x43, 0x00}, {"loopback", 0x03, 0x10}, {"both", 0x43, 0x1B}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SioAlreadySetUp();
    Uart().Program(c.lcr, 1);
    Uart().SetModemControl(c.mcr);
    SetRateByte(0x00);
    Uart().ClearLine();

    EXPECT_EQ(SerialPortInitialize(), RETURN_SUCCESS);
    EXPECT_EQ(Uart().LineControl(), 0x03);
    EXPECT_EQ(Uart().ModemControl(), 0x00);
    EXPECT_EQ(SerialPortWrite(reinterpret_cast<UINT8*>(const_cast<char*>("ok\r\n")), 4), 4u);
    Uart().Drain();
    EXPECT_EQ(Uart().Line(), "ok\r\n");
    EXPECT_EQ(Uart().Silenced(), 0u);
  }
}

TEST_F(PortInitialize, ReprogrammingWaitsUntilHoldingAndShiftRegistersAreBothEmpty) {
  SioAlreadySetUp();
  Uart().SetFifoControl(0x01);
  // Bytes still in the FIFO from an earlier stage.
  for (char ch : std::string("OK\r\n")) Uart().PortWrite(R_UART_THR, 1, static_cast<uint8_t>(ch));

  EXPECT_EQ(SerialPortInitialize(), RETURN_SUCCESS);

  const Accesses got = UartPart(AfterPlatform());
  const auto divisor_read = static_cast<std::ptrdiff_t>(DivisorReadSequence(0x00, 0).size());
  ASSERT_GT(got.size(), static_cast<std::size_t>(divisor_read));
  const auto first_write =
      std::find_if(got.begin() + divisor_read, got.end(), [](const Access& a) { return a.IsWrite(); });
  ASSERT_NE(first_write, got.end());
  ASSERT_GT(first_write - got.begin(), divisor_read + 1);
  // Everything between the divisor read and the first write is a status
  // read; only the last of them shows both bits.
  for (auto it = got.begin() + divisor_read; it != first_write; ++it) {
    EXPECT_EQ(it->address, kLsr);
    EXPECT_EQ(it->value == 0x60, it + 1 == first_write) << model::ToString(got);
  }
  EXPECT_EQ(*first_write, PortWrite(kCom1 + R_UART_LCR, 0x80));
  EXPECT_EQ(Uart().Line(), "OK\r\n");  // all out before the rate changed
}

}  // namespace
}  // namespace orlix::test
