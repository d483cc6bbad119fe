#include "orlix/board/MapFile.h"

#include <fstream>
#include <regex>
#include <vector>

namespace orlix::board {

bool MapFile::Load(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  // " .bss.gBS  0x...20f0  0x8 file", or with a long name the address and
  // size on the next line.
  static const std::regex kInput(R"(^ (\.(?:text|data|bss|rodata))\.(\w+)(?:\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+))?)");
  static const std::regex kNext(R"(^\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+))");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_search(lines[i], m, kInput)) continue;
    std::string address = m[3].str(), size = m[4].str();
    if (address.empty()) {
      std::smatch n;
      if (i + 1 >= lines.size() || !std::regex_search(lines[i + 1], n, kNext)) continue;
      address = n[1].str();
      size = n[2].str();
    }
    symbols_.emplace(m[2].str(), Symbol{m[1].str(), std::stoull(address, nullptr, 16), std::stoull(size, nullptr, 16)});
  }
  return true;
}

std::optional<MapFile::Symbol> MapFile::Find(const std::string& name) const {
  auto it = symbols_.find(name);
  if (it == symbols_.end()) return std::nullopt;
  return it->second;
}

}  // namespace orlix::board
