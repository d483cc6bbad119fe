// The names and meanings the devices give the accesses they claim, as a bus
// trace shows them: the register an index or a mode bit selects is the one
// named, and describing changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "orlix/model/Board.h"
#include "orlix/model/SerialPath.h"

namespace orlix::model {
namespace {

// Configuration space of bus 0, device 31, function 0: the device number starts at bit 15 of an
// ECAM address.
constexpr uint64_t kLpc = EcamWindow::kDefaultBase + (31u << 15);
constexpr uint64_t kGcs = 0xFED1C000 + RootComplexBlock::kRegGcs;
constexpr uint16_t kCom1 = Uart16550::kCom1;

// One step of a scripted sequence. The expected text is matched as a substring, so a case can
// leave out the parts it does not care about.
struct Case {
  const char* what;
  std::function<void(Board&)> access;  // exactly one traced access
  const char* expected;                // part of its description
};

// Gives each test a board with an opened serial path and collects every description along with the
// access it belongs to. The two vectors grow together, so equal positions match.
class DescribeTest : public ::testing::Test {
 protected:
  DescribeTest() : serial_(AttachSerialPath(board_)) {
    // Opening the path comes before the listener is installed, so its own bus accesses do not show
    // up in texts_.
    OpenSerialPath(board_, serial_);
    board_.ExplainAccesses([this](const Access& a, const std::string& text) {
      accesses_.push_back(a);
      texts_.push_back(text);
    });
  }

  // Runs the cases in order on one board, so each sees the state left by those before it: an index
  // written in one case decides what the next data access is called. Reordering cases can change
  // the expected texts.
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const std::size_t before = texts_.size();
      c.access(board_);
      // Stops Run at once, since with no new description back() would be an earlier case's text
      // or, at the start, an empty vector's. The checks after Run in the test body still execute.
      ASSERT_EQ(texts_.size(), before + 1) << "one description per access";
      // The listener must get the same access that the trace recorded, including the value a read
      // returned.
      EXPECT_EQ(accesses_.back(), board_.Trace().Entries().back());
      EXPECT_NE(texts_.back().find(c.expected), std::string::npos) << texts_.back();
    }
  }

  // Must stay declared before serial_, whose initializer uses it; members are built in declaration
  // order.
  Board board_;
  SerialPath serial_;
  std::vector<Access> accesses_;
  std::vector<std::string> texts_;
};

// Bit 7 of the index at port 0x70 is the NMI mask and the low seven bits select the byte, so 0x8D
// names byte 0x0D with NMI disabled. At port 0x72 bit 7 has no meaning: 0xC0 selects byte 0x40.
// The 16-bit write of 0x5A0E sends 0x0E to the index port and 0x5A to the data port.
TEST_F(DescribeTest, RtcIndexAndDataWithBankNmiBitAndAlternateAccess) {
  Run({
      {"index write", [](Board& b) { b.IoWrite(0x70, 1, 0x8D); }, "RTC bank 0 index: byte 0x0D, NMI disabled"},
      {"data read", [](Board& b) { b.IoRead(0x71, 1); }, "RTC bank 0 data: byte 0x0D"},
      {"index read, AME 0", [](Board& b) { b.IoRead(0x70, 1); }, "not readable with alternate access off"},
      {"AME on", [](Board& b) { b.MmioWrite(kGcs, 4, Board::kDefaultGcs | RootComplexBlock::kAltAccessEnable); },
       "RCBA+0x3410 GCS: AME 1, alternate access on (was off)"},
      {"index read, AME 1", [](Board& b) { b.IoRead(0x70, 1); },
       "RTC bank 0 index, read back (alternate access on): byte 0x0D, NMI disabled"},
      {"AME off", [](Board& b) { b.MmioWrite(kGcs, 4, Board::kDefaultGcs); }, "AME 0, alternate access off (was on)"},
      {"bank 1 index", [](Board& b) { b.IoWrite(0x72, 1, 0xC0); }, "RTC bank 1 index: byte 0x40 (bit 7 selects nothing)"},
      {"bank 1 data", [](Board& b) { b.IoWrite(0x73, 1, 0x12); }, "RTC bank 1 data: byte 0x40"},
      {"index and data in one", [](Board& b) { b.IoWrite(0x70, 2, 0x5A0E); },
       "RTC bank 0 index: byte 0x0E, NMI enabled; RTC bank 0 data: byte 0x0E"},
  });
  // The described writes must also have happened. Byte 0x0E holding 0x5A shows that the index half
  // of the wide write took effect before the data half.
  EXPECT_EQ(board_.Rtc().Bank(1).Peek(0x40), 0x12);
  EXPECT_EQ(board_.Rtc().Bank(0).Peek(0x0E), 0x5A);
}

// The address 0x8000F880 is the enable bit, device 31 shifted left by 11, and register 0x80. The
// data port's low two address bits pick the byte within that register, so 0xCFC reaches 0x80 and
// 0xCFE reaches 0x82. The enables value 0x040B has bits 0, 1, 3 and 10 set, giving the four names
// expected.
TEST_F(DescribeTest, LpcRegistersThroughEcamAndTheConfigPorts) {
  Run({
      {"RCBA", [](Board& b) { b.MmioRead(kLpc + LpcBridge::kRegRcba, 4); },
       "ECAM B0:D31:F0 LPC 0xF0 RCBA: root complex block at 0xFED1C000, bit 0 set"},
      {"ACPI base", [](Board& b) { b.MmioRead(kLpc + LpcBridge::kRegAcpiBase, 4); },
       "LPC 0x40 ACPI base: PM/ACPI I/O at 0x00000400, bit 0 set"},
      {"GPIO base", [](Board& b) { b.MmioRead(kLpc + LpcBridge::kRegGpioBase, 4); },
       "LPC 0x48 GPIO base: GPIO I/O at 0x00000500, bit 0 set"},
      {"header field", [](Board& b) { b.MmioRead(kLpc, 4); }, "LPC 0x00 vendor ID, device ID"},
      {"address", [](Board& b) { b.IoWrite(0xCF8, 4, 0x8000F880); }, "PCI config address: B0:D31:F0 0x80, enabled"},
      {"decode ranges", [](Board& b) { b.IoWrite(0xCFC, 2, 0x1010); },
       "PCI config data B0:D31:F0 LPC 0x80 I/O decode ranges: COM A 0x3F8, COM B 0x2F8, LPT 0x378, FDD 0x370"},
      {"enables", [](Board& b) { b.IoWrite(0xCFE, 2, 0x040B); },
       "LPC 0x82 I/O enables: COM A, COM B, FDD, KBC 0x60/0x64"},
      {"absent function", [](Board& b) { b.MmioRead(EcamWindow::kDefaultBase + (28u << 15), 4); },
       "ECAM B0:D28:F0 no function: reads all ones"},
      {"address, bit 31 clear", [](Board& b) { b.IoWrite(0xCF8, 4, 0x0000F880); }, "bit 31 clear: data ports off"},
      {"data, bit 31 clear", [](Board& b) { b.IoRead(0xCFC, 4); }, "address register bit 31 clear, unclaimed: reads all ones"},
      {"narrow address access", [](Board& b) { b.IoRead(0xCF8, 1); }, "only a 32-bit access at 0xCF8 reaches it"},
  });
  // The cases after the enables write, including those with the address enable bit clear, must
  // leave the register alone.
  EXPECT_EQ(board_.Lpc().IoEnables(), 0x040B);
}

// Register 0x07 selects the logical device that later register numbers belong to, so the select
// case has to precede the ones naming device 0x02. The 16-bit write of 0x0360 carries index 0x60
// in its low byte and data 0x03 in its high byte.
TEST_F(DescribeTest, SuperIoIndexAndTheDeviceRegisterItAddresses) {
  Run({
      {"index", [](Board& b) { b.IoWrite(0x370, 1, 0x07); }, "Super I/O index: register 0x07 (logical device select)"},
      {"select", [](Board& b) { b.IoWrite(0x371, 1, 0x02); }, "Super I/O data: register 0x07 (logical device select): device 0x02"},
      {"index", [](Board& b) { b.IoWrite(0x370, 1, 0x30); }, "register 0x30 (activate)"},
      {"activate", [](Board& b) { b.IoWrite(0x371, 1, 0x01); }, "device 0x02 register 0x30 (activate): bit 0 set, active"},
      {"index and data in one", [](Board& b) { b.IoWrite(0x370, 2, 0x0360); },
       "Super I/O index: register 0x60 (I/O base bits 15:8); Super I/O data: device 0x02 register 0x60"},
  });
  // The data half went to device 2, register 0x60: the upper half of an I/O base such as 0x3F8.
  EXPECT_EQ(serial_.super_io.Register(2, 0x60), 0x03);
}

// The first line control write sets the latch bit, so offsets 0 and 1 name the divisor halves; the
// second, 0x1B, clears it, and the same offsets then name the transmit and interrupt enable
// registers.
TEST_F(DescribeTest, UartRegistersFollowTheDivisorLatchBit) {
  // Sets only the levels and no change bits, so the modem status case lists just the two lines.
  serial_.com1.SetModemStatus(Uart16550::kCts | Uart16550::kDsr);
  Run({
      {"LCR, DLAB 1", [](Board& b) { b.IoWrite(kCom1 + 3, 1, 0x83); }, "UART LCR: 8 data bits, 1 stop bit, no parity, DLAB 1"},
      {"DLL", [](Board& b) { b.IoWrite(kCom1 + 0, 1, 0x0C); }, "UART DLL (DLAB 1): divisor bits 7:0"},
      {"DLM", [](Board& b) { b.IoWrite(kCom1 + 1, 1, 0x00); }, "UART DLM (DLAB 1): divisor bits 15:8"},
      {"LCR, DLAB 0", [](Board& b) { b.IoWrite(kCom1 + 3, 1, 0x1B); }, "UART LCR: 8 data bits, 1 stop bit, even parity, DLAB 0"},
      {"THR", [](Board& b) { b.IoWrite(kCom1 + 0, 1, 'A'); }, "UART THR: transmit 'A'"},
      {"IER", [](Board& b) { b.IoWrite(kCom1 + 1, 1, 0x00); }, "UART IER: no interrupts"},
      {"FCR", [](Board& b) { b.IoWrite(kCom1 + 2, 1, 0xC7); },
       "UART FCR: FIFOs on, clear receive FIFO, clear transmit FIFO, receive trigger 14"},
      {"IIR", [](Board& b) { b.IoRead(kCom1 + 2, 1); }, "UART IIR: FIFOs enabled, no interrupt pending"},
      {"MCR", [](Board& b) { b.IoWrite(kCom1 + 4, 1, 0x0B); }, "UART MCR: DTR, RTS, OUT2"},
      {"LSR", [](Board& b) { b.IoRead(kCom1 + 5, 1); }, "UART LSR: holding register empty, transmitter empty"},
      {"MSR", [](Board& b) { b.IoRead(kCom1 + 6, 1); }, "UART MSR: CTS, DSR"},
      {"SCR", [](Board& b) { b.IoWrite(kCom1 + 7, 1, 0x55); }, "UART SCR: scratch"},
  });
  // 0x0C in the low half and 0x00 in the high half. The later writes to the same two offsets, made
  // with the latch off, must not alter it.
  EXPECT_EQ(serial_.com1.Divisor(), 12);
}

// Separates two kinds of no answer: an address nobody claims reads all ones, while an unmodelled
// register inside the root complex block is claimed and reads 0.
TEST_F(DescribeTest, UnclaimedAddressesSayWhatTheyDo) {
  Run({
      {"port in no LPC range", [](Board& b) { b.IoRead(0x2E8, 1); }, "unclaimed: reads all ones"},
      {"memory", [](Board& b) { b.MmioWrite(0xF0000000, 4, 1); }, "unclaimed: the write goes nowhere"},
      {"root complex block elsewhere", [](Board& b) { b.MmioRead(0xFED1C000 + 0x100, 4); },
       "RCBA+0x0100: not modelled, reads 0"},
  });
}

TEST_F(DescribeTest, PortsTheLpcDecodeOrTheSuperIoLeavesOutSayWhy) {
  // Leaves COM A as the one decoded range, so the COM B and floppy accesses stop at the LPC bridge
  // and not for want of a device.
  board_.Lpc().SetIoDecode(0x1010, LpcBridge::kEnableComA);
  // COM A is still decoded, but the logical device behind it is inactive, which must produce a
  // different reason from a closed range.
  serial_.super_io.SetUpDevice(2, kCom1, false);
  PciConfigSpace stray(0x1234, 0x5678);
  // A function exists on bus 1, yet no bridge leads there, so the text must say it was not reached
  // rather than that it is absent.
  board_.AttachPciFunction({1, 0, 0}, stray);
  Run({
      {"COM B range, decode off", [](Board& b) { b.IoRead(0x2FD, 1); },
       "LPC COM B range 0x2F8-0x2FF, decode off (0x82 bit 1 clear): reads all ones"},
      {"floppy range, decode off", [](Board& b) { b.IoWrite(0x370, 1, 0x07); },
       "LPC FDD range 0x370-0x375, decode off (0x82 bit 3 clear): the write is lost"},
      {"COM A range, logical device inactive", [](Board& b) { b.IoRead(kCom1, 1); },
       "LPC COM A range 0x3F8-0x3FF, no LPC device answers: reads all ones"},
      {"function behind no bridge", [](Board& b) { b.MmioRead(EcamWindow::kDefaultBase + (1u << 20), 4); },
       "ECAM B1:D0:F0 not reached: no bridge in D0 forwards bus 1: reads all ones"},
  });
}

// The faults a test may set on the root complex block show in what its
// accesses do and in what they are said to do.
TEST_F(DescribeTest, RootComplexBlockThatDoesNotAnswerAsItShould) {
  board_.Rcrb().SetAlternateAccessTakes(false);
  Run({
      {"AME does not take", [](Board& b) { b.MmioWrite(kGcs, 4, 0x00000571); },
       "RCBA+0x3410 GCS: AME 0, alternate access off (AME does not take)"},
  });
  // The write was 0x571; only bit 4, the alternate access enable, was refused, which leaves 0x561.
  EXPECT_EQ(board_.Rcrb().Gcs(), 0x00000561u);  // the other bits take
  // Clears the first fault so that the following cases show the decoding fault alone.
  board_.Rcrb().SetAlternateAccessTakes(true);

  board_.Rcrb().SetDecoding(false);
  Run({
      {"read, not decoding", [](Board& b) { b.MmioRead(kGcs, 4); }, "RCBA+0x3410: block not decoding, reads all ones"},
      {"write, not decoding", [](Board& b) { b.MmioWrite(kGcs, 4, 0x00000471); },
       "RCBA+0x3410: block not decoding, write lost"},
  });
  // The write was the last access, so the read sits one before it.
  EXPECT_EQ(accesses_[accesses_.size() - 2].value, 0xFFFFFFFFu);
  // The lost write of 0x471 must leave the register as it was. That value has bit 4 set, so had it
  // arrived, alternate access would now be on, which the next check rules out.
  EXPECT_EQ(board_.Rcrb().Gcs(), 0x00000561u);
  EXPECT_FALSE(board_.Rtc().AlternateAccess());
}

TEST(DescribeModel, NothingIsDescribedUnlessSomeoneListens) {
  Board board;
  std::size_t described = 0;
  board.ExplainAccesses([&](const Access&, const std::string&) { ++described; });
  board.IoWrite(0x70, 1, 0x0D);
  // An empty function removes the listener. Tracing does not depend on it, so both writes are in
  // the trace though only the first was described.
  board.ExplainAccesses({});
  board.IoWrite(0x70, 1, 0x0E);
  EXPECT_EQ(described, 1u);
  EXPECT_EQ(board.Trace().Size(), 2u);
}

}  // namespace
}  // namespace orlix::model
