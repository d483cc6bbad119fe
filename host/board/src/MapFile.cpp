#include "orlix/board/MapFile.h"

#include <sys/wait.h>

#include <cstdio>
#include <sstream>

namespace orlix::board {

namespace {

// The reader's exit status for a module without a map it knows.
constexpr int kNoMapStatus = 3;

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

MapFile::Status MapFile::Load(const std::string& path) {
  symbols_.clear();
  problem_.clear();
  const std::string command =
      Quote(ORLIX_PYTHON) + " " + Quote(ORLIX_MAP_READER) + " --symbols --map " + Quote(path) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    problem_ = "cannot run " + command;
    return Status::kFailed;
  }
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  const int code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
      symbols_.clear();
      problem_ = "the map reader printed '" + line + "'";
      return Status::kFailed;
    }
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
