// Plain memory in the board's address space, for tests that need something
// to answer where a fault would make the firmware reach (above 4 GiB, say).
//
// Honoured: every byte keeps what was last written to it, 0 at first;
// accesses of any width are little-endian. Chosen: writes are counted, so
// that a test sees a store that left the bytes as they were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orlix/model/Bus.h"

namespace orlix::model {

class Ram : public MmioDevice {
 public:
  explicit Ram(uint64_t size) : bytes_(size, 0) {}

  uint64_t MmioRead(uint64_t offset, unsigned width) override;
  void MmioWrite(uint64_t offset, unsigned width, uint64_t value) override;
  // "RAM +0x340E".
  std::string Describe(const DeviceAccess& access) const override;

  // Untraced.
  void Fill(uint8_t value) { bytes_.assign(bytes_.size(), value); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  unsigned Writes() const { return writes_; }

 private:
  std::vector<uint8_t> bytes_;
  unsigned writes_ = 0;
};

}  // namespace orlix::model
