// Symbol addresses from the GNU ld map that the EDK II build leaves beside
// the image. Data and functions sit in sections of their own
// (.data.<name>, .bss.<name>, .text.<name>), and the image keeps the link
// addresses as relative addresses, so a symbol's map address is its offset
// from the image base.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace orlix::board {

class MapFile {
 public:
  struct Symbol {
    std::string section;  // ".bss", ".data", ".text", ...
    uint64_t address;
    uint64_t size;
  };

  // False when the file cannot be read.
  bool Load(const std::string& path);
  std::optional<Symbol> Find(const std::string& name) const;
  std::size_t Size() const { return symbols_.size(); }

 private:
  std::map<std::string, Symbol> symbols_;
};

}  // namespace orlix::board
