// The model's memory of the world: every access a CPU made to the platform,
// in order. Only the buses write it; tests and tools read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace orlix::model {

enum class AccessKind : uint8_t {
  kPortRead,
  kPortWrite,
  kMmioRead,
  kMmioWrite,
};

struct Access {
  AccessKind kind;
  uint64_t address;  // port number or physical address
  uint8_t width;     // bytes: 1, 2, 4 or 8
  uint64_t value;    // value read or written, zero-extended

  bool IsPort() const { return kind == AccessKind::kPortRead || kind == AccessKind::kPortWrite; }
  bool IsMmio() const { return !IsPort(); }
  bool IsRead() const { return kind == AccessKind::kPortRead || kind == AccessKind::kMmioRead; }
  bool IsWrite() const { return !IsRead(); }
  bool operator==(const Access& other) const {
    return kind == other.kind && address == other.address && width == other.width &&
           value == other.value;
  }
  bool operator!=(const Access& other) const { return !(*this == other); }
};

// Shorthands for building expected traces in tests.
inline Access PortRead(uint64_t port, uint64_t value, uint8_t width = 1) {
  return {AccessKind::kPortRead, port, width, value};
}
inline Access PortWrite(uint64_t port, uint64_t value, uint8_t width = 1) {
  return {AccessKind::kPortWrite, port, width, value};
}
inline Access MmioRead(uint64_t address, uint64_t value, uint8_t width = 4) {
  return {AccessKind::kMmioRead, address, width, value};
}
inline Access MmioWrite(uint64_t address, uint64_t value, uint8_t width = 4) {
  return {AccessKind::kMmioWrite, address, width, value};
}

std::string ToString(const Access& access);
std::string ToString(const std::vector<Access>& accesses);
// Readable test failure messages.
inline void PrintTo(const Access& access, std::ostream* os) { *os << ToString(access); }

template <class Space>
class Bus;

class Trace {
 public:
  const std::vector<Access>& Entries() const { return entries_; }
  std::size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  const Access& operator[](std::size_t i) const { return entries_[i]; }
  void Clear() { entries_.clear(); }

  // Index of the next access to be recorded; a test takes a mark before a
  // call and reads Since(mark) after it.
  std::size_t Mark() const { return entries_.size(); }
  std::vector<Access> Since(std::size_t mark) const;

  std::vector<Access> Filter(const std::function<bool(const Access&)>& keep) const;
  // Port accesses whose port lies in [first, last].
  std::vector<Access> Ports(uint64_t first, uint64_t last) const;
  // MMIO accesses whose address lies in [first, last].
  std::vector<Access> Mmio(uint64_t first, uint64_t last) const;

  std::size_t Count(AccessKind kind) const;
  std::size_t CountPort() const;
  std::size_t CountMmio() const;
  std::size_t Count(const std::function<bool(const Access&)>& match) const;

  std::string Dump() const { return ToString(entries_); }

 private:
  template <class Space>
  friend class Bus;
  void Record(const Access& access) { entries_.push_back(access); }

  std::vector<Access> entries_;
};

}  // namespace orlix::model
