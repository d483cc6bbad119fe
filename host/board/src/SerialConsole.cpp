/*
 * Collects what the UART puts on its line: the machine's port and breakpoint listeners call
 * Follow, which stores the bytes past seen_ and hands them to the sink.
 */
#include "orlix/board/SerialConsole.h"

#include "orlix/board/Machine.h"
#include "orlix/model/Uart16550.h"

namespace orlix::board {

SerialConsole::SerialConsole(Machine& machine, model::Uart16550& uart) : uart_(uart) {
  machine.SetPortListener([this](uint16_t) { Follow(); });
  machine.AddBreakpointListener([this](const Breakpoint&) {
    Follow();
    // Bytes still pending in the UART were written before the breakpoint, so they count towards
    // its position.
    at_breakpoints_.push_back(Sent() + uart_.Pending());
  });
}

void SerialConsole::Follow() {
  const std::string& line = uart_.Line();
  if (line.size() < seen_) seen_ = 0;  // someone cleared the line
  if (line.size() == seen_) return;
  const std::string fresh = line.substr(seen_);
  seen_ = line.size();
  bytes_ += fresh;
  if (sink_) sink_(fresh);
}

void SerialConsole::Flush() {
  uart_.Drain();
  Follow();
}

void SerialConsole::Clear() {
  Follow();
  bytes_.clear();
}

}  // namespace orlix::board
