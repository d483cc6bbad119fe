// The consumer session orlix-board runs on an emulated board, and the
// options it runs with (CommandLine.h reads them from the command line).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace orlix::board {

struct SessionOptions {
  std::string image;
  std::string cmos_file;             // empty: the board's default contents
  std::optional<uint32_t> rcba;      // LPC register 0xF0
  std::optional<uint8_t> rate_byte;  // CMOS bank 0 offset 0x6F
  bool second_load = false;
  std::string tool_image;                     // empty: CmosTool.efi beside the image
  std::vector<std::vector<std::string>> tools;  // CmosTool runs, arguments each
  bool trace = false;      // list every port and MMIO access, explained
  std::string trace_file;  // the list goes here; empty: with the session's output
  bool cost = false;       // a table of each call's instructions, stack and accesses
  bool facts = false;      // print the package's facts (Facts.h) instead of a session
  // Instead of a session, the accesses of single calls, each on a board of
  // its own (Counts.h): the protocol's, the serial console's.
  bool count_cmos = false;
  bool count_serial = false;
  bool check = false;     // hold the counts to the cost model
  std::string map_file;   // the image's link map; empty: the one of its cell (Counts.h)
};

// Boots the image on a board set up per options and runs the consumer
// session, printing as it goes. Returns the process exit status.
int RunSession(const SessionOptions& options, std::ostream& out);

}  // namespace orlix::board
