#include "orlix/model/RootComplexBlock.h"

namespace orlix::model {

uint64_t RootComplexBlock::MmioRead(uint64_t offset, unsigned width) {
  uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    uint64_t byte_offset = offset + i;
    if (byte_offset >= kRegGcs && byte_offset < kRegGcs + 4) {
      value |= static_cast<uint64_t>((gcs_ >> (8 * (byte_offset - kRegGcs))) & 0xFF) << (8 * i);
    }
  }
  return value;
}

void RootComplexBlock::MmioWrite(uint64_t offset, unsigned width, uint64_t value) {
  bool hit = false;
  for (unsigned i = 0; i < width; ++i) {
    uint64_t byte_offset = offset + i;
    if (byte_offset >= kRegGcs && byte_offset < kRegGcs + 4) {
      unsigned shift = static_cast<unsigned>(8 * (byte_offset - kRegGcs));
      gcs_ = (gcs_ & ~(0xFFu << shift)) | (static_cast<uint32_t>((value >> (8 * i)) & 0xFF) << shift);
      hit = true;
    }
  }
  if (hit) ++gcs_writes_;
}

}  // namespace orlix::model
