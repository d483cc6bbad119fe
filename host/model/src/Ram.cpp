/*
 * Backs memory with a byte array, going byte by byte so that an access crossing the end reads 0xFF
 * there and loses only the bytes beyond it.
 */
#include "orlix/model/Ram.h"

namespace orlix::model {

uint64_t Ram::MmioRead(uint64_t offset, unsigned width) {
  return ReadByBytes(offset, width, [this](uint64_t at) -> uint8_t { return at < bytes_.size() ? bytes_[at] : 0xFF; });
}

void Ram::MmioWrite(uint64_t offset, unsigned width, uint64_t value) {
  // Counts accesses, not bytes, including those wholly out of range.
  ++writes_;
  WriteByBytes(offset, width, value, [this](uint64_t at, uint8_t byte) {
    if (at < bytes_.size()) bytes_[at] = byte;
  });
}

std::string Ram::Describe(const DeviceAccess& access) const { return "RAM +" + HexText(access.offset, 4); }

}  // namespace orlix::model
