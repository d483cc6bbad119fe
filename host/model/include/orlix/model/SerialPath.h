// The board's serial path as the debug build expects it: the Super I/O
// controller on the LPC bus, its configuration ports at 0x370/0x371, and a
// 16550 UART for each of its serial logical devices (COM A: device 2, COM B:
// device 3), all owned by the board. Attached as at reset: the LPC decode
// closed, no logical device active, so nothing answers at 0x370, 0x3F8 or
// 0x2F8 until the decode and the Super I/O are set up.
#pragma once

#include "orlix/model/Board.h"
#include "orlix/model/SuperIo.h"
#include "orlix/model/Uart16550.h"

namespace orlix::model {

struct SerialPath {
  static constexpr uint8_t kComADevice = 2;
  static constexpr uint8_t kComBDevice = 3;
  static constexpr uint16_t kComBBase = 0x2F8;

  SuperIo& super_io;
  Uart16550& com1;  // COM A's UART
  Uart16550& com2;  // COM B's UART
};

SerialPath AttachSerialPath(Board& board);

// Untraced: the path as the console's start-up leaves it on this board, for
// tests that begin after start-up: LPC decode for COM A, COM B and the
// floppy range (0x80 = 0x1010, 0x82 = 0x040B), COM A active at 0x3F8 and
// COM B at 0x2F8.
void OpenSerialPath(Board& board, const SerialPath& path);

}  // namespace orlix::model
