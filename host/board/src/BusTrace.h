// The session's bus trace: every port and MMIO access the guest makes, one
// line each, as a firmware engineer reads a bus analyser ("out 0x70 <- 0x8D
// RTC bank 0 index: byte 0x0D, NMI disabled"). The register names and what
// the values mean come from the platform model's devices. The accesses are
// printed in groups, each under the step of the session that made it, with
// the boot-service calls and breakpoints in between where they happened.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "orlix/model/Board.h"

namespace orlix::board {

class Machine;

// "out 0x70 <- 0x8D", padded, then the description. The value has as many
// hexadecimal digits as the access has bytes, twice over.
std::string TraceLine(const model::Access& access, const std::string& description);

class BusTrace {
 public:
  // Describes every access of board from now on.
  BusTrace(model::Board& board, const Machine& cpu);
  ~BusTrace();
  BusTrace(const BusTrace&) = delete;
  BusTrace& operator=(const BusTrace&) = delete;

  // Prints, under "== heading (N accesses)", every access since the last
  // group. An empty group prints only when always is set.
  void PrintGroup(std::ostream& out, const std::string& heading, bool always = true);

 private:
  struct Entry {
    std::size_t position;  // in the model's trace
    std::string line;
  };
  // The service calls and breakpoints that came before position.
  void PrintEventsBefore(std::ostream& out, std::size_t position);

  model::Board& board_;
  const Machine& cpu_;
  std::vector<Entry> entries_;
  std::size_t printed_ = 0;
  std::size_t services_printed_ = 0;
  std::size_t breakpoints_printed_ = 0;
};

}  // namespace orlix::board
