/*
 * Runs the external map reader on one file and keeps the symbols it prints in a table by name.
 * Load empties the table and the problem text before anything else, so Find answers from the
 * latest Load alone and finds nothing after one that failed.
 */
#include "orlix/board/MapFile.h"

#include <sstream>

#include "orlix/board/Command.h"

namespace orlix::board {

namespace {

// The reader's exit status for a module without a map it knows.
constexpr int kNoMapStatus = 3;

}  // namespace

MapFile::Status MapFile::Load(const std::string& path) {
  symbols_.clear();
  problem_.clear();
  const std::string command =
      ShellQuote(ORLIX_PYTHON) + " " + ShellQuote(ORLIX_MAP_READER) + " " + ShellQuote(path);
  std::string output;
  const int code = RunCommand(command, output);
  if (code != 0) {
    problem_ = output.empty() ? command + " failed" : output.substr(0, output.find_last_not_of('\n') + 1);
    return code == kNoMapStatus ? Status::kNoMap : Status::kFailed;
  }
  // "NAME SECTION ADDRESS SIZE", numbers in hexadecimal.
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name, section, address, size;
    if (!(words >> name >> section >> address >> size) || address.rfind("0x", 0) != 0 ||
        size.rfind("0x", 0) != 0) {
      // Symbols from earlier lines go too, so one malformed line leaves no partial table.
      symbols_.clear();
      problem_ = "the map reader printed '" + line + "'";
      return Status::kFailed;
    }
    // When a name repeats, emplace keeps its first entry. Base 16 accepts the 0x prefix: 0x20
    // becomes 32.
    symbols_.emplace(name, Symbol{section, std::stoull(address, nullptr, 16), std::stoull(size, nullptr, 16)});
  }
  return Status::kLoaded;
}

std::optional<MapFile::Symbol> MapFile::Find(const std::string& name) const {
  auto it = symbols_.find(name);
  if (it == symbols_.end()) return std::nullopt;
  return it->second;
}

}  // namespace orlix::board
