#include "orlix/model/RootComplexBlock.h"

namespace orlix::model {

namespace {

bool InGcs(uint64_t at) { return at >= RootComplexBlock::kRegGcs && at < RootComplexBlock::kRegGcs + 4; }
unsigned GcsShift(uint64_t at) { return static_cast<unsigned>(8 * (at - RootComplexBlock::kRegGcs)); }

}  // namespace

uint64_t RootComplexBlock::MmioRead(uint64_t offset, unsigned width) {
  return ReadByBytes(offset, width, [this](uint64_t at) -> uint8_t {
    return InGcs(at) ? static_cast<uint8_t>(gcs_ >> GcsShift(at)) : 0;
  });
}

void RootComplexBlock::MmioWrite(uint64_t offset, unsigned width, uint64_t value) {
  bool hit = false;
  WriteByBytes(offset, width, value, [&](uint64_t at, uint8_t byte) {
    if (!InGcs(at)) return;
    gcs_ = (gcs_ & ~(0xFFu << GcsShift(at))) | (static_cast<uint32_t>(byte) << GcsShift(at));
    hit = true;
  });
  if (hit) ++gcs_writes_;
}

}  // namespace orlix::model
