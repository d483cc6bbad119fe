#include "orlix/model/SerialPath.h"

#include <memory>

namespace orlix::model {

SerialPath AttachSerialPath(Board& board) {
  SuperIo& super_io = board.Own(std::make_unique<SuperIo>());
  Uart16550& com1 = board.Own(std::make_unique<Uart16550>());
  board.AttachPortDevice(SuperIo::kBase, SuperIo::kSize, super_io);
  board.AttachPortDevice(Uart16550::kCom1, Uart16550::kSize, com1);
  return {super_io, com1};
}

}  // namespace orlix::model
