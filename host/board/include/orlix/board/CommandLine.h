// The command line of orlix-board: its options and its help text.
#pragma once

#include <string>

#include "orlix/board/Session.h"

namespace orlix::board {

// Parses argv; on a bad or --help command line returns false with the text
// to print in message (and help set for --help).
bool ParseSessionOptions(int argc, char** argv, SessionOptions& options, std::string& message, bool& help);
std::string SessionHelp(const std::string& program, const std::string& default_image);

}  // namespace orlix::board
