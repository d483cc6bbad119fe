// Running a helper program from the board and its tests: one shell
// command, what it printed on either stream, and its exit status.
#pragma once

#include <string>

namespace orlix::board {

// s as one shell word.
std::string ShellQuote(const std::string& s);

// Runs command through the shell with standard error joined to standard
// output, appends what it printed to output, and returns its exit status
// (-1 when it could not run or did not exit).
int RunCommand(const std::string& command, std::string& output);

}  // namespace orlix::board
