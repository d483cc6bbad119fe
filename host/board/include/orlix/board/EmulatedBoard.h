// The board as the image tests and the session use it: the platform model
// with its serial devices, the CPU in front of it, the serial console, and
// the CMOS access protocol called the way a consumer driver calls it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orlix/board/Machine.h"
#include "orlix/board/SerialConsole.h"
#include "orlix/model/Board.h"
#include "orlix/model/SerialPath.h"

namespace orlix::board {

model::Guid CmosAccessProtocolGuid();

class EmulatedBoard {
 public:
  EmulatedBoard();
  ~EmulatedBoard();

  model::Board& Model() { return model_; }
  Machine& Cpu() { return machine_; }
  SerialConsole& Serial() { return *serial_; }
  model::Uart16550& Uart() { return path_.com1; }
  model::SuperIo& SuperIo() { return path_.super_io; }
  // The Super I/O and both UARTs, as the model attached them.
  const model::SerialPath& SerialDevices() const { return path_; }

  struct Boot {
    bool loaded = false;
    std::string error;  // why it was not loaded
    LoadedImage image;
    CallResult start;   // the entry point's run; start.rax is its status
  };
  // Loads an image and calls its entry; the UART's remaining bytes are let
  // out afterwards.
  Boot LoadAndStart(const std::vector<uint8_t>& file);
  // Loads an application and starts it as the shell would, with argv.
  Boot StartApplication(const std::vector<uint8_t>& file, const std::vector<std::string>& argv);
  // Calls a guest function, then lets the UART's remaining bytes out.
  CallResult Call(uint64_t function, const std::vector<uint64_t>& args);

  // The interface LocateProtocol finds for the CMOS access protocol, 0 if none.
  uint64_t CmosInterface();

 private:
  model::Board model_;
  Machine machine_{model_};
  model::SerialPath path_ = model::AttachSerialPath(model_);
  std::unique_ptr<SerialConsole> serial_;
};

// The protocol's Read and Write, called through the image.
class CmosProtocol {
 public:
  static constexpr uint8_t kUntouched = 0xA5;  // what *Value holds before a read

  CmosProtocol(EmulatedBoard& board, uint64_t interface) : board_(board), interface_(interface) {}

  uint64_t Interface() const { return interface_; }
  uint64_t Revision();
  uint64_t ReadFunction();
  uint64_t WriteFunction();

  struct Result {
    CallResult call;
    uint64_t status = 0;
    uint8_t value = 0;  // *Value after the call
  };
  Result Read(uint32_t mode, uint64_t key, uint8_t offset);
  Result Write(uint32_t mode, uint64_t key, uint8_t offset, uint8_t value);
  // The same calls with a chosen This and, optionally, a NULL Value.
  Result ReadWith(uint64_t self, uint32_t mode, uint64_t key, uint8_t offset, bool null_value);
  Result WriteWith(uint64_t self, uint32_t mode, uint64_t key, uint8_t offset, uint8_t value, bool null_value);

 private:
  Result Invoke(uint64_t function, uint64_t self, uint32_t mode, uint64_t key, uint8_t offset, uint8_t value,
                bool null_value);

  EmulatedBoard& board_;
  uint64_t interface_;
};

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes);

}  // namespace orlix::board
