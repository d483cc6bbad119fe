// Counts the port accesses of the serial console's two calls on the model
// board and prints each as "NAME ACCESSES". With --check it also compares
// every figure with the cost the console is built to (SerialCostModel.h).
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "orlix/host/Host.h"
#include "orlix/model/Board.h"
#include "orlix/model/SerialPath.h"

#include "orlix/cost/SerialCostModel.h"

extern "C" {
#include <Library/SerialPortLib.h>
#include <Register/SerialPortRegs.h>
}

namespace {

using orlix::model::Board;
using orlix::model::SerialPath;

using namespace orlix::serial_cost;

struct Scenario {
  const char* name;
  unsigned expected;
  std::function<void(Board&, SerialPath&)> prepare;
  std::function<void()> call;
};

void Initialize() { (void)SerialPortInitialize(); }

void Write40() {
  static UINT8 text[40];
  std::memset(text, 'x', sizeof text);
  (void)SerialPortWrite(text, sizeof text);
}

// The Super I/O's COM A as an earlier stage leaves it: active at its base.
void ComAActive(Board&, SerialPath& serial) {
  serial.super_io.SetUpDevice(V_SIO_LDN_COM_A, V_SIO_COM_A_BASE, true);
}

// What SerialPortInitialize leaves: the decode and the Super I/O set up,
// 8N1 at 115200, FIFOs on.
void SetUp(Board& board, SerialPath& serial) {
  orlix::model::OpenSerialPath(board, serial);
  serial.com1.Program(0x03, 1);
  serial.com1.SetFifoControl(0x01);
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
  const unsigned byte_time = orlix::model::Uart16550::kDefaultByteTime;
  const Scenario scenarios[] = {
      {"initialize-set-up", kInitialize + kFifoTest + kLoopbackTest, SetUp, Initialize},
      {"initialize-programming", kInitialize + kProgram, ComAActive, Initialize},
      {"initialize-programming-super-io-too", kInitialize + kPortTable + kProgram, [](Board&, SerialPath&) {},
       Initialize},
      {"write-40-instant-line", WriteCost(40, 0),
       [](Board& b, SerialPath& s) {
         SetUp(b, s);
         s.com1.SetByteTime(0);
       },
       Write40},
      {"write-40-model-line", WriteCost(40, byte_time), SetUp, Write40},
  };
  int mismatches = 0;
  for (const Scenario& s : scenarios) {
    Board board;
    SerialPath serial = orlix::model::AttachSerialPath(board);
    orlix::host::Host host(board);
    s.prepare(board, serial);
    s.call();
    const std::size_t ports = board.Trace().CountPort();
    std::printf("%s %zu\n", s.name, ports);
    if (board.Trace().CountMmio() != 0) {
      std::fprintf(stderr, "serial-access-count: %s made MMIO accesses\n", s.name);
      ++mismatches;
    }
    if (check && ports != s.expected) {
      std::fprintf(stderr, "serial-access-count: %s made %zu port accesses, the cost is %u\n", s.name, ports,
                   s.expected);
      ++mismatches;
    }
  }
  return mismatches == 0 ? 0 : 1;
}
