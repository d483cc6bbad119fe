// Port space and memory space. Devices claim address ranges; a device sees
// the offset of an access from the start of its range.
//
// Chosen where the hardware is not described: an access that no device
// claims reads all ones (of its width) and a write to it vanishes; both are
// still traced. An access is delivered whole to the device that claims its
// first byte. Ranges must not overlap; the newest attachment wins if they do.
#pragma once

#include <cstdint>
#include <vector>

#include "orlix/model/Trace.h"

namespace orlix::model {

constexpr uint64_t WidthMask(unsigned width) {
  return width >= 8 ? ~uint64_t{0} : ((uint64_t{1} << (8 * width)) - 1);
}

// A wider access taken as byte accesses to consecutive offsets, lowest
// first, for devices whose registers are bytes.
template <class ReadByte>
uint64_t ReadByBytes(uint64_t offset, unsigned width, ReadByte read_byte) {
  uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) value |= static_cast<uint64_t>(read_byte(offset + i)) << (8 * i);
  return value;
}

template <class WriteByte>
void WriteByBytes(uint64_t offset, unsigned width, uint64_t value, WriteByte write_byte) {
  for (unsigned i = 0; i < width; ++i) write_byte(offset + i, static_cast<uint8_t>(value >> (8 * i)));
}

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  // width is 1, 2 or 4 bytes; offset is from the start of the claimed range.
  virtual uint32_t PortRead(uint16_t offset, unsigned width) = 0;
  virtual void PortWrite(uint16_t offset, unsigned width, uint32_t value) = 0;
};

class MmioDevice {
 public:
  virtual ~MmioDevice() = default;
  // width is 1, 2, 4 or 8 bytes; offset is from the start of the claimed range.
  virtual uint64_t MmioRead(uint64_t offset, unsigned width) = 0;
  virtual void MmioWrite(uint64_t offset, unsigned width, uint64_t value) = 0;
};

class PortBus {
 public:
  explicit PortBus(Trace& trace) : trace_(trace) {}

  void Attach(uint16_t base, uint32_t size, PortDevice& device);
  void Detach(PortDevice& device);
  PortDevice* DeviceAt(uint16_t port) const;

  // The CPU's IN and OUT: traced.
  uint32_t Read(uint16_t port, unsigned width);
  void Write(uint16_t port, unsigned width, uint32_t value);

  struct Range {
    uint16_t base;
    uint32_t size;
    PortDevice* device;
  };
  const std::vector<Range>& Ranges() const { return ranges_; }

 private:
  const Range* Find(uint16_t port) const;

  Trace& trace_;
  std::vector<Range> ranges_;
};

class MemoryBus {
 public:
  explicit MemoryBus(Trace& trace) : trace_(trace) {}

  void Attach(uint64_t base, uint64_t size, MmioDevice& device);
  void Detach(MmioDevice& device);
  MmioDevice* DeviceAt(uint64_t address) const;
  bool Claimed(uint64_t address) const { return DeviceAt(address) != nullptr; }

  // The CPU's loads and stores to device memory: traced.
  uint64_t Read(uint64_t address, unsigned width);
  void Write(uint64_t address, unsigned width, uint64_t value);

  struct Range {
    uint64_t base;
    uint64_t size;
    MmioDevice* device;
  };
  const std::vector<Range>& Ranges() const { return ranges_; }

 private:
  const Range* Find(uint64_t address) const;

  Trace& trace_;
  std::vector<Range> ranges_;
};

}  // namespace orlix::model
