/*
 * Builds two UARTs behind a Super I/O on the LPC bus, hands them to the board to own, and can then
 * open the path to them by programming the bridge and the chip.
 */
#include "orlix/model/SerialPath.h"

#include <memory>

namespace orlix::model {

SerialPath AttachSerialPath(Board& board) {
  SuperIo& super_io = board.Own(std::make_unique<SuperIo>());
  Uart16550& com1 = board.Own(std::make_unique<Uart16550>());
  Uart16550& com2 = board.Own(std::make_unique<Uart16550>());
  super_io.AttachUart(SerialPath::kComADevice, com1);
  super_io.AttachUart(SerialPath::kComBDevice, com2);
  board.AttachLpcDevice(super_io);
  return {super_io, com1, com2};
}

void OpenSerialPath(Board& board, const SerialPath& path) {
  // Fields 0 and 1 select 0x3F8 and 0x2F8 in the bridge. The bases given to the Super I/O below
  // must lie in these ranges, or the bridge never passes the ports on.
  constexpr uint16_t kRanges = (0 << LpcBridge::kComAShift) | (1 << LpcBridge::kComBShift) | LpcBridge::kFdd370;
  constexpr uint16_t kEnables =
      LpcBridge::kEnableComA | LpcBridge::kEnableComB | LpcBridge::kEnableFdd | LpcBridge::kEnableKbc;
  board.Lpc().SetIoDecode(kRanges, kEnables);
  path.super_io.SetUpDevice(SerialPath::kComADevice, Uart16550::kCom1, true);
  path.super_io.SetUpDevice(SerialPath::kComBDevice, SerialPath::kComBBase, true);
}

}  // namespace orlix::model
