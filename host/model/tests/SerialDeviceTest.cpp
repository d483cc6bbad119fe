// The serial devices' own promises, the ones the console's tests stand on.
#include <gtest/gtest.h>

#include "orlix/model/Board.h"
#include "orlix/model/PciUart.h"
#include "orlix/model/SerialPath.h"

namespace orlix::model {
namespace {

constexpr uint16_t kCom1 = Uart16550::kCom1;

TEST(UartModel, OneByteLeavesHoldingRegisterFirstAndTheLineLater) {
  Board board;
  Uart16550& uart = AttachSerialPath(board).com1;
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
  Uart16550& uart = AttachSerialPath(board).com1;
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
  Uart16550& uart = AttachSerialPath(board).com1;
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
  Uart16550& uart = AttachSerialPath(board).com1;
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
  Uart16550& uart = AttachSerialPath(board).com1;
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
  PciUart function(board.Ports(), board.Memory(), uart);
  board.AttachPciFunction({1, 0, 0}, function);
  function.SetBar(0, PciUart::BarKind::kIo);
  function.SetPmRegister(0x40, 3);
  const uint64_t config = EcamWindow::kDefaultBase + (1u << 20);

  board.MmioWrite(config + 0x10, 4, 0x2007);
  EXPECT_EQ(function.Bar(0), 0x2001u);  // address above 8 bytes, I/O bit fixed
  board.MmioWrite(config + 0x04, 2, 0x0001);
  EXPECT_FALSE(function.Decoding());  // still in D3
  board.MmioWrite(config + 0x40, 2, 0x0000);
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
  SuperIo& sio = AttachSerialPath(board).super_io;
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

}  // namespace
}  // namespace orlix::model
