// Port space and memory space. Devices claim address ranges; a device sees
// the offset of an access from the start of its range.
//
// Chosen where the hardware is not described: an access that no device
// claims reads all ones (of its width) and a write to it vanishes; both are
// still traced. An access is delivered whole to the device that claims its
// first byte. Ranges must not overlap; the newest attachment wins if they do.
//
// Decoders: an address no attached range holds goes to the bus's decoder,
// when one is set (SetDecoder): the platform's decode behind the CPU (the LPC
// bridge's ranges, the PCI bus), which finds the device that answers there
// as the registers stand at the moment of the access.
//
// Explained accesses: while a listener is set (ExplainTo), every traced
// access is handed to it with the description of the device that claims it
// (Describe.h), or the bus's own for an address nobody claims.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orlix/model/Describe.h"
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
  // The register an access reaches and what its value means there.
  virtual std::string Describe(const DeviceAccess& access) const = 0;
};

class MmioDevice {
 public:
  virtual ~MmioDevice() = default;
  // width is 1, 2, 4 or 8 bytes; offset is from the start of the claimed range.
  virtual uint64_t MmioRead(uint64_t offset, unsigned width) = 0;
  virtual void MmioWrite(uint64_t offset, unsigned width, uint64_t value) = 0;
  // The register an access reaches and what its value means there.
  virtual std::string Describe(const DeviceAccess& access) const = 0;
};

// What an access to an address no device claims does.
std::string DescribeUnclaimed(bool write);

// A device an access reaches, and the offset it sees there.
template <class Device, class Address>
struct Claim {
  Device* device = nullptr;
  Address offset = 0;
};

// The decode behind a bus, asked for each access that no attached range
// holds.
template <class Device, class Address>
class Decoder {
 public:
  virtual ~Decoder() = default;
  // The device that answers address now; none when nothing decodes it.
  virtual Claim<Device, Address> Decode(Address address) const = 0;
  // What an access that nothing decodes does there, for a reader of the
  // bus ("LPC COM A range 0x3F8-0x3FF, decode off: reads all ones").
  virtual std::string DescribeUndecoded(Address address, bool write) const = 0;
};

// Receives each access as it is traced, with its description.
using AccessExplainer = std::function<void(const Access& access, const std::string& description)>;

// The bus of one address space. Space gives its address and value types,
// its device class and the kinds its accesses are traced as.
template <class Space>
class Bus {
 public:
  using Address = typename Space::Address;
  using Value = typename Space::Value;
  using Device = typename Space::Device;
  using Target = model::Claim<Device, Address>;

  explicit Bus(Trace& trace) : trace_(trace) {}

  void Attach(Address base, uint64_t size, Device& device) { ranges_.push_back({base, size, &device}); }
  void Detach(Device& device) {
    ranges_.erase(std::remove_if(ranges_.begin(), ranges_.end(), [&](const Range& r) { return r.device == &device; }),
                  ranges_.end());
  }
  void SetDecoder(const Decoder<Device, Address>* decoder) { decoder_ = decoder; }

  // The CPU's accesses (IN/OUT, or loads and stores to device memory):
  // traced, and explained while a listener is set. A read is described after
  // the device answered it, a write before the device takes it.
  Value Read(Address address, unsigned width) {
    const Target t = Find(address);
    Value value = static_cast<Value>(WidthMask(width));
    if (t.device) value = static_cast<Value>(Space::Read(*t.device, t.offset, width) & WidthMask(width));
    const Access access{Space::kRead, address, static_cast<uint8_t>(width), value};
    trace_.Record(access);
    Explain(t, access);
    return value;
  }
  void Write(Address address, unsigned width, Value value) {
    value &= static_cast<Value>(WidthMask(width));
    const Access access{Space::kWrite, address, static_cast<uint8_t>(width), value};
    trace_.Record(access);
    const Target t = Find(address);
    Explain(t, access);
    if (t.device) Space::Write(*t.device, t.offset, width, value);
  }

  void ExplainTo(AccessExplainer listener) { explainer_ = std::move(listener); }

  struct Range {
    Address base;
    uint64_t size;
    Device* device;
  };
  const std::vector<Range>& Ranges() const { return ranges_; }

 private:
  void Explain(const Target& t, const Access& access) const {
    if (!explainer_) return;
    const auto address = static_cast<Address>(access.address);
    if (t.device) {
      explainer_(access, t.device->Describe({t.offset, access.width, access.value, access.IsWrite()}));
    } else {
      explainer_(access, decoder_ ? decoder_->DescribeUndecoded(address, access.IsWrite())
                                  : DescribeUnclaimed(access.IsWrite()));
    }
  }
  Target Find(Address address) const {
    for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
      if (address >= it->base && static_cast<uint64_t>(address - it->base) < it->size) {
        return {it->device, static_cast<Address>(address - it->base)};
      }
    }
    return decoder_ ? decoder_->Decode(address) : Target{};
  }

  Trace& trace_;
  std::vector<Range> ranges_;
  const Decoder<Device, Address>* decoder_ = nullptr;
  AccessExplainer explainer_;
};

struct PortSpace {
  using Address = uint16_t;
  using Value = uint32_t;
  using Device = PortDevice;
  static constexpr AccessKind kRead = AccessKind::kPortRead;
  static constexpr AccessKind kWrite = AccessKind::kPortWrite;
  static Value Read(Device& d, Address offset, unsigned width) { return d.PortRead(offset, width); }
  static void Write(Device& d, Address offset, unsigned width, Value v) { d.PortWrite(offset, width, v); }
};

struct MemorySpace {
  using Address = uint64_t;
  using Value = uint64_t;
  using Device = MmioDevice;
  static constexpr AccessKind kRead = AccessKind::kMmioRead;
  static constexpr AccessKind kWrite = AccessKind::kMmioWrite;
  static Value Read(Device& d, Address offset, unsigned width) { return d.MmioRead(offset, width); }
  static void Write(Device& d, Address offset, unsigned width, Value v) { d.MmioWrite(offset, width, v); }
};

using PortBus = Bus<PortSpace>;
using MemoryBus = Bus<MemorySpace>;

}  // namespace orlix::model
