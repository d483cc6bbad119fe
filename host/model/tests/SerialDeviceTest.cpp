// The serial devices' own promises, the ones the console's tests stand on.
#include <gtest/gtest.h>

#include "orlix/model/Board.h"
#include "orlix/model/PciUart.h"
#include "orlix/model/SerialPath.h"

namespace orlix::model {
namespace {

constexpr uint16_t kCom1 = Uart16550::kCom1;

// COM A's UART on a board whose serial path is set up as start-up leaves it.
Uart16550& OpenComA(Board& board) {
  const SerialPath path = AttachSerialPath(board);
  OpenSerialPath(board, path);
  return path.com1;
}

TEST(UartModel, OneByteLeavesHoldingRegisterFirstAndTheLineLater) {
  Board board;
  Uart16550& uart = OpenComA(board);
  EXPECT_EQ(board.IoRead(kCom1 + 5, 1), 0x60u);
  board.IoWrite(kCom1, 1, 'x');
  std::vector<uint32_t> status;
  for (unsigned i = 0; i < 1 + uart.ByteTime(); ++i) status.push_back(board.IoRead(kCom1 + 5, 1));
  // Holding register empty at the first read, transmitter empty only when
  // the byte has reached the line.
  EXPECT_EQ(status.front(), 0x20u);
  EXPECT_EQ(status.back(), 0x60u);
  for (std::size_t i = 1; i + 1 < status.size(); ++i) EXPECT_EQ(status[i], 0x20u);
  EXPECT_EQ(uart.Line(), "x");
}

TEST(UartModel, BytesBeyondTheFifoAreLostAndCounted) {
  Board board;
  Uart16550& uart = OpenComA(board);
  for (int i = 0; i < 2; ++i) board.IoWrite(kCom1, 1, 'a' + i);  // FIFOs off: one holding register
  EXPECT_EQ(uart.Overruns(), 1u);
  uart.Drain();
  EXPECT_EQ(uart.Line(), "a");

  board.IoWrite(kCom1 + 2, 1, 0x01);
  for (int i = 0; i < 17; ++i) board.IoWrite(kCom1, 1, 'A' + i);
  EXPECT_EQ(uart.Overruns(), 2u);
  uart.Drain();
  EXPECT_EQ(uart.Line(), "a" + std::string("ABCDEFGHIJKLMNOP"));
}

TEST(UartModel, InterruptIdFollowsFifoEnableUnlessForcedOrQueued) {
  Board board;
  Uart16550& uart = OpenComA(board);
  EXPECT_EQ(board.IoRead(kCom1 + 2, 1), 0x01u);
  board.IoWrite(kCom1 + 2, 1, 0x07);
  EXPECT_EQ(board.IoRead(kCom1 + 2, 1), 0xC1u);
  uart.QueueInterruptId({0x01});
  EXPECT_EQ(board.IoRead(kCom1 + 2, 1), 0x01u);
  EXPECT_EQ(board.IoRead(kCom1 + 2, 1), 0xC1u);
  uart.ForceInterruptId(0x80);
  EXPECT_EQ(board.IoRead(kCom1 + 2, 1), 0x80u);
}

TEST(UartModel, QueuedLineStatusCanHoldRoomBackButNeverInventIt) {
  Board board;
  Uart16550& uart = OpenComA(board);
  // Idle line: room bits pass only where queued; other bits as queued.
  uart.QueueLineStatus({0x00, 0x9F, 0xFF});
  EXPECT_EQ(board.IoRead(kCom1 + 5, 1), 0x00u);
  EXPECT_EQ(board.IoRead(kCom1 + 5, 1), 0x9Fu);
  EXPECT_EQ(board.IoRead(kCom1 + 5, 1), 0xFFu);
  // A byte on its way: the queued "all empty" shows only what is true, and
  // time still passes with each queued read.
  board.IoWrite(kCom1, 1, 'x');
  uart.QueueLineStatus(std::vector<uint8_t>(1 + uart.ByteTime(), 0x60));
  EXPECT_EQ(board.IoRead(kCom1 + 5, 1), 0x20u);
  for (unsigned i = 0; i < uart.ByteTime(); ++i) board.IoRead(kCom1 + 5, 1);
  EXPECT_EQ(uart.Line(), "x");
  EXPECT_EQ(board.IoRead(kCom1 + 5, 1), 0x60u);  // the queue is used up
}

TEST(UartModel, DivisorLatchSitsBehindLineControlBitSeven) {
  Board board;
  Uart16550& uart = OpenComA(board);
  board.IoWrite(kCom1 + 3, 1, 0x83);
  board.IoWrite(kCom1 + 1, 1, 0x01);
  board.IoWrite(kCom1 + 0, 1, 0x80);
  EXPECT_EQ(board.IoRead(kCom1 + 1, 1), 0x01u);
  board.IoWrite(kCom1 + 3, 1, 0x03);
  EXPECT_EQ(uart.Divisor(), 0x0180);
  EXPECT_EQ(board.IoRead(kCom1 + 1, 1), 0x00u);  // interrupt enable now
  EXPECT_EQ(uart.Line(), "");
}

TEST(PciUartModel, UartAnswersAtItsBarOnlyWithDecodeOnInD0) {
  Board board;
  Uart16550 uart;
  PciUart function(uart);
  board.AttachPciFunction({0, 1, 0}, function);
  function.SetBar(0, PciUart::BarKind::kIo);
  function.SetPmRegister(0x40, 3, true);  // No_Soft_Reset: D0 keeps the set-up
  const uint64_t config = EcamWindow::kDefaultBase + (1u << 15);

  board.MmioWrite(config + 0x10, 4, 0x2007);
  EXPECT_EQ(function.Bar(0), 0x2001u);  // address above 8 bytes, I/O bit fixed
  board.MmioWrite(config + 0x04, 2, 0x0001);
  EXPECT_FALSE(function.Decoding());  // still in D3
  board.MmioWrite(config + 0x40, 2, 0x0000);
  EXPECT_FALSE(function.Decoding());  // recovering from D3hot
  board.Clock().Advance(PciConfigSpace::kD3hotRecoveryNs);
  EXPECT_TRUE(function.Decoding());
  EXPECT_EQ(board.IoRead(0x2005, 1), 0x60u);
  board.MmioWrite(config + 0x04, 2, 0x0002);  // memory decode is not this BAR's
  EXPECT_EQ(board.IoRead(0x2005, 1), 0xFFu);

  function.SetBar(1, PciUart::BarKind::kAbsent);
  board.MmioWrite(config + 0x14, 4, 0xFFFFFFFF);
  EXPECT_EQ(function.Bar(1), 0u);
}

TEST(SuperIoModel, DeviceRegistersFollowTheSelectedLogicalDevice) {
  Board board;
  const SerialPath path = AttachSerialPath(board);
  OpenSerialPath(board, path);
  SuperIo& sio = path.super_io;
  for (uint8_t ldn : {2, 3}) {
    board.IoWrite(0x370, 1, 0x07);
    board.IoWrite(0x371, 1, ldn);
    board.IoWrite(0x370, 1, 0x30);
    board.IoWrite(0x371, 1, ldn * 0x10);
  }
  EXPECT_EQ(sio.Activate(2), 0x20);
  EXPECT_EQ(sio.Activate(3), 0x30);
  EXPECT_EQ(sio.SelectedDevice(), 3);
  EXPECT_EQ(board.IoRead(0x371, 1), 0x30u);
  EXPECT_EQ(sio.Writes().size(), 4u);
  EXPECT_EQ(sio.Writes()[1], (SuperIo::Write{2, 0x30, 0x20}));
}

// Which UART, if any, answers at COM A's and COM B's usual bases, by the
// LPC bridge's decode and the Super I/O's logical devices.
struct ComCase {
  const char* name;
  uint16_t ranges, enables;  // LPC 0x80, 0x82
  uint16_t base2;            // logical device 2's base, 0: inactive
  uint16_t base3;            // logical device 3's
  int at_3f8, at_2f8;        // 0 nothing, 1 COM A's UART, 2 COM B's
};
void PrintTo(const ComCase& c, std::ostream* os) { *os << c.name; }

class ComDecode : public ::testing::TestWithParam<ComCase> {};

TEST_P(ComDecode, AUartAnswersOnlyWhereLpcDecodesAndAnActiveLogicalDevicesBasePutsIt) {
  const ComCase& c = GetParam();
  Board board;
  const SerialPath path = AttachSerialPath(board);
  board.Lpc().SetIoDecode(c.ranges, c.enables);
  path.super_io.SetUpDevice(2, c.base2 ? c.base2 : 0x3F8, c.base2 != 0);
  path.super_io.SetUpDevice(3, c.base3 ? c.base3 : 0x2F8, c.base3 != 0);
  Uart16550* uarts[] = {nullptr, &path.com1, &path.com2};
  for (auto [port, expected] : {std::pair{uint16_t{0x3F8}, c.at_3f8}, std::pair{uint16_t{0x2F8}, c.at_2f8}}) {
    SCOPED_TRACE(port);
    const std::size_t mark = board.Trace().Mark();
    const uint32_t status = board.IoRead(port + 5, 1);
    board.IoWrite(port, 1, 'x');
    // The trace shows a floating read where nothing answers.
    EXPECT_EQ(board.Trace().Since(mark)[0], PortRead(port + 5, expected ? 0x60 : 0xFF));
    EXPECT_EQ(status, expected ? 0x60u : 0xFFu);
    for (int u = 1; u <= 2; ++u) {
      uarts[u]->Drain();
      EXPECT_EQ(uarts[u]->Line(), u == expected ? "x" : "") << "UART " << u;
      uarts[u]->ClearLine();
    }
  }
}

constexpr uint16_t kBoth = 0x1010;  // COM A 0x3F8, COM B 0x2F8, floppy 0x370
INSTANTIATE_TEST_SUITE_P(
    Cases, ComDecode,
    ::testing::Values(ComCase{"AsStartUpLeavesIt", kBoth, 0x040B, 0x3F8, 0x2F8, 1, 2},
                      ComCase{"DecodeClosed", kBoth, 0x0000, 0x3F8, 0x2F8, 0, 0},
                      ComCase{"OnlyComBDecoded", kBoth, 0x0002, 0x3F8, 0x2F8, 0, 2},
                      ComCase{"LogicalDevicesInactive", kBoth, 0x040B, 0, 0, 0, 0},
                      ComCase{"DeviceThreeAtComA", kBoth, 0x0003, 0, 0x3F8, 2, 0},
                      ComCase{"BasesSwapped", kBoth, 0x0003, 0x2F8, 0x3F8, 2, 1},
                      ComCase{"BothAtComALowerDeviceAnswers", kBoth, 0x0003, 0x3F8, 0x3F8, 1, 0},
                      ComCase{"DeviceTwoElsewhere", kBoth, 0x0003, 0x3E8, 0, 0, 0},
                      ComCase{"ComARangeMovedTo2F8", 0x0011, 0x0001, 0x3F8, 0x2F8, 0, 2}),
    [](const ::testing::TestParamInfo<ComCase>& info) { return std::string(info.param.name); });

TEST(LpcModel, SuperIoConfigurationPortsNeedTheFloppyRangeAt370) {
  struct Case {
    uint16_t ranges, enables;
    bool reached;
  };
  for (const Case& c : {Case{0x1000, 0x0008, true}, Case{0x1000, 0x0003, false}, Case{0x0000, 0x0008, false}}) {
    Board board;
    const SerialPath path = AttachSerialPath(board);
    board.Lpc().SetIoDecode(c.ranges, c.enables);
    board.IoWrite(0x370, 1, 0x30);
    EXPECT_EQ(board.IoRead(0x370, 1), c.reached ? 0x30u : 0xFFu) << std::hex << c.ranges << " " << c.enables;
    EXPECT_EQ(path.super_io.Index(), c.reached ? 0x30 : 0x00);
  }
}

TEST(LpcModel, DecodeWrittenThroughTheConfigurationPortsOpensTheRangesAtOnce) {
  Board board;
  const SerialPath path = AttachSerialPath(board);
  EXPECT_EQ(board.IoRead(0x370, 1), 0xFFu);
  board.IoWrite(0xCF8, 4, 0x8000F880);
  board.IoWrite(0xCFC, 4, 0x040B1010);
  board.IoWrite(0x370, 1, 0x07);
  EXPECT_EQ(board.IoRead(0x370, 1), 0x07u);
  EXPECT_EQ(board.IoRead(kCom1 + 5, 1), 0xFFu);  // no logical device active yet
  path.super_io.SetUpDevice(2, kCom1, true);
  EXPECT_EQ(board.IoRead(kCom1 + 5, 1), 0x60u);
}

}  // namespace
}  // namespace orlix::model
