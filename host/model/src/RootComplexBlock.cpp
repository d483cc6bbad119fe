/*
 * Models a register block in which only GCS has storage: other offsets read 0 and ignore writes.
 * While the block is not decoding, it reads all ones and loses writes. Accesses are handled byte
 * by byte, and GcsAfterWrite alone decides how a byte merges, so a real write and the preview in
 * Describe give the same result.
 */
#include "orlix/model/RootComplexBlock.h"

namespace orlix::model {

namespace {

bool InGcs(uint64_t at) { return at >= RootComplexBlock::kRegGcs && at < RootComplexBlock::kRegGcs + 4; }
unsigned GcsShift(uint64_t at) { return static_cast<unsigned>(8 * (at - RootComplexBlock::kRegGcs)); }

}  // namespace

// Replaces one byte lane of GCS: a byte at GCS+1 has lane 0xFF00. If alternate access does not
// take, its enable bit is cut out of both the cleared and the written bits and so keeps its old
// value.
uint32_t RootComplexBlock::GcsAfterWrite(uint32_t gcs, uint64_t at, uint8_t byte) const {
  const uint32_t lane = 0xFFu << GcsShift(at);
  const uint32_t kept = alternate_access_takes_ ? 0 : kAltAccessEnable;
  const uint32_t written = static_cast<uint32_t>(byte) << GcsShift(at);
  return (gcs & ~(lane & ~kept)) | (written & lane & ~kept);
}

uint64_t RootComplexBlock::MmioRead(uint64_t offset, unsigned width) {
  return ReadByBytes(offset, width, [this](uint64_t at) -> uint8_t {
    if (!decoding_) return 0xFF;
    return InGcs(at) ? static_cast<uint8_t>(gcs_ >> GcsShift(at)) : 0;
  });
}

void RootComplexBlock::MmioWrite(uint64_t offset, unsigned width, uint64_t value) {
  if (!decoding_) return;
  bool hit = false;
  WriteByBytes(offset, width, value, [&](uint64_t at, uint8_t byte) {
    if (!InGcs(at)) return;
    gcs_ = GcsAfterWrite(gcs_, at, byte);
    hit = true;
  });
  // Counts accesses, not bytes: a dword write to GCS adds one, and a write that misses GCS adds
  // none.
  if (hit) ++gcs_writes_;
}

std::string RootComplexBlock::Describe(const DeviceAccess& access) const {
  const uint64_t end = access.offset + access.width;
  if (!decoding_) {
    return "RCBA+" + HexText(access.offset, 4) + ": block not decoding, " +
           (access.write ? "write lost" : "reads all ones");
  }
  // An access that only partly overlaps GCS goes on to the text below, as its bytes in the
  // register still count.
  if (end <= kRegGcs || access.offset >= kRegGcs + 4) {
    return "RCBA+" + HexText(access.offset, 4) + ": not modelled, " + (access.write ? "ignored" : "reads 0");
  }
  std::string text = "RCBA+" + HexText(kRegGcs, 4) + " GCS";
  if (access.offset != kRegGcs || access.width != 4) text += " (bytes " + std::to_string(access.offset - kRegGcs) + "+)";
  // The value as GCS would hold it, lanes outside the access as they are.
  uint32_t gcs = gcs_;
  WriteByBytes(access.offset, access.width, access.value, [&](uint64_t at, uint8_t byte) {
    if (InGcs(at)) gcs = GcsAfterWrite(gcs, at, byte);
  });
  const bool ame = (gcs & kAltAccessEnable) != 0;
  text += std::string(": AME ") + (ame ? "1, alternate access on" : "0, alternate access off");
  // The stored register has not been touched, so AlternateAccess still gives the state before the
  // write.
  if (access.write && ame != AlternateAccess()) text += AlternateAccess() ? " (was on)" : " (was off)";
  if (access.write && !alternate_access_takes_) text += " (AME does not take)";
  return text;
}

}  // namespace orlix::model
