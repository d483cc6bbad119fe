// The serial console: what the UART put on the line, followed as the guest
// runs and handed to a sink (the terminal, a test) as it comes. It listens to
// the CPU: time passes for the UART with the guest's port accesses, and at
// each breakpoint the console notes how far the guest's output had got.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace orlix::model {
class Uart16550;
}

namespace orlix::board {

class Machine;

class SerialConsole {
 public:
  using Sink = std::function<void(const std::string& bytes)>;

  // Follows uart's line through machine's port accesses.
  SerialConsole(Machine& machine, model::Uart16550& uart);

  void SetSink(Sink sink) { sink_ = std::move(sink); }
  // Hands on what reached the line since the last call.
  void Follow();
  // Lets the UART send what it still holds, as time after a call would.
  void Flush();

  // Every byte that reached the line, and how many.
  const std::string& Bytes() const { return bytes_; }
  std::size_t Sent() const { return bytes_.size(); }
  // Clears Bytes(); AtBreakpoints() keeps its entries.
  void Clear();

  // For each breakpoint of the machine, in order: the bytes the UART had
  // accepted by then (on the line since the last Clear, or still in its FIFO).
  const std::vector<std::size_t>& AtBreakpoints() const { return at_breakpoints_; }

 private:
  model::Uart16550& uart_;
  std::size_t seen_ = 0;  // bytes of the UART's line already taken
  std::string bytes_;
  std::vector<std::size_t> at_breakpoints_;
  Sink sink_;
};

}  // namespace orlix::board
