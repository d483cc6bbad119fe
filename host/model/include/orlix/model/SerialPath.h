// The board's serial path as the debug build expects it: the Super I/O
// controller at 0x370/0x371 and a 16550 UART at COM1 (0x3F8), both owned by
// the board. COM B (0x2F8) has no UART: its accesses read all ones.
#pragma once

#include "orlix/model/Board.h"
#include "orlix/model/SuperIo.h"
#include "orlix/model/Uart16550.h"

namespace orlix::model {

struct SerialPath {
  SuperIo& super_io;
  Uart16550& com1;
};

SerialPath AttachSerialPath(Board& board);

}  // namespace orlix::model
