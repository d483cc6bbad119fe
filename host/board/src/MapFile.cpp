#include "orlix/board/MapFile.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace orlix::board {

bool MapFile::Load(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  // " .bss.gBS  0x...20f0  0x8 file", or with a long name the address and
  // size on the next line.
  auto numbers = [](const std::string& text, uint64_t& address, uint64_t& size) {
    std::istringstream in(text);
    std::string a, b;
    if (!(in >> a >> b) || a.rfind("0x", 0) != 0 || b.rfind("0x", 0) != 0) return false;
    address = std::stoull(a, nullptr, 16);
    size = std::stoull(b, nullptr, 16);
    return true;
  };
  static const char* const kSections[] = {".text.", ".data.", ".bss.", ".rodata."};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.size() < 2 || line[0] != ' ' || line[1] != '.') continue;
    const std::size_t end = line.find_first_of(" \t", 1);
    const std::string input = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    for (const char* prefix : kSections) {
      const std::string p = prefix;
      if (input.rfind(p, 0) != 0 || input.size() == p.size()) continue;
      uint64_t address = 0, size = 0;
      const bool same_line = end != std::string::npos && numbers(line.substr(end), address, size);
      if (!same_line && !(i + 1 < lines.size() && numbers(lines[i + 1], address, size))) break;
      symbols_.emplace(input.substr(p.size()), Symbol{p.substr(0, p.size() - 1), address, size});
      break;
    }
  }
  return true;
}

std::optional<MapFile::Symbol> MapFile::Find(const std::string& name) const {
  auto it = symbols_.find(name);
  if (it == symbols_.end()) return std::nullopt;
  return it->second;
}

}  // namespace orlix::board
