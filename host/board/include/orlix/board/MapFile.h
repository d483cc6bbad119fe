// Symbol addresses from the link map that the EDK II build leaves beside
// the image, as the repository's reader of link maps (scripts/linkmap.py)
// finds them: GNU ld's, lld's and lld-link's maps. Data and
// functions sit in sections of their own. Each address is the symbol's
// offset from the image base: the reader moves an ELF link's addresses to
// where GenFw put their sections.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace orlix::board {

class MapFile {
 public:
  struct Symbol {
    std::string section;  // ".bss", ".data", ".text", ".rodata"
    uint64_t address;
    uint64_t size;
  };

  enum class Status {
    kLoaded,
    kNoMap,   // the module has no map the reader knows (another linker's, or none)
    kFailed,  // the reader could not be run or gave output it did not promise
  };

  Status Load(const std::string& path);
  // What the reader said when Load did not return kLoaded.
  const std::string& Problem() const { return problem_; }
  std::optional<Symbol> Find(const std::string& name) const;
  std::size_t Size() const { return symbols_.size(); }

 private:
  std::map<std::string, Symbol> symbols_;
  std::string problem_;
};

}  // namespace orlix::board
