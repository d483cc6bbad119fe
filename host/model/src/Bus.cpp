/*
 * Routes port and memory accesses to the attached device whose range holds the address, and
 * records each one in the trace. Both buses work alike: Find picks a range, the device receives an
 * offset from its base, and values are cut to the access width. An access that no range claims is
 * still traced; a read then yields the full width mask and a write has no effect.
 */
#include "orlix/model/Bus.h"

#include <algorithm>

namespace orlix::model {

void PortBus::Attach(uint16_t base, uint32_t size, PortDevice& device) {
  ranges_.push_back({base, size, &device});
}

void PortBus::Detach(PortDevice& device) {
  // Removes every range of the device, so one attached at several bases disappears from all of
  // them.
  ranges_.erase(std::remove_if(ranges_.begin(), ranges_.end(),
                               [&](const Range& r) { return r.device == &device; }),
                ranges_.end());
}

const PortBus::Range* PortBus::Find(uint16_t port) const {
  // Searched newest first, so where ranges overlap the one attached last answers.
  for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
    if (port >= it->base && static_cast<uint32_t>(port - it->base) < it->size) return &*it;
  }
  return nullptr;
}

PortDevice* PortBus::DeviceAt(uint16_t port) const {
  const Range* r = Find(port);
  return r ? r->device : nullptr;
}

uint32_t PortBus::Read(uint16_t port, unsigned width) {
  // Only the first port picks the device: a 4-byte read at 0x73 goes whole to a device at 0x70 as
  // offset 3, even if its range ends there.
  const Range* r = Find(port);
  uint32_t value = static_cast<uint32_t>(WidthMask(width));
  if (r) value = r->device->PortRead(static_cast<uint16_t>(port - r->base), width) & WidthMask(width);
  trace_.Record({AccessKind::kPortRead, port, static_cast<uint8_t>(width), value});
  return value;
}

void PortBus::Write(uint16_t port, unsigned width, uint32_t value) {
  value &= static_cast<uint32_t>(WidthMask(width));
  // Recorded before the device acts, so accesses it might cause in turn would follow this one in
  // the trace.
  trace_.Record({AccessKind::kPortWrite, port, static_cast<uint8_t>(width), value});
  const Range* r = Find(port);
  if (r) r->device->PortWrite(static_cast<uint16_t>(port - r->base), width, value);
}

void MemoryBus::Attach(uint64_t base, uint64_t size, MmioDevice& device) {
  ranges_.push_back({base, size, &device});
}

void MemoryBus::Detach(MmioDevice& device) {
  ranges_.erase(std::remove_if(ranges_.begin(), ranges_.end(),
                               [&](const Range& r) { return r.device == &device; }),
                ranges_.end());
}

const MemoryBus::Range* MemoryBus::Find(uint64_t address) const {
  for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
    // Subtracting the base, rather than adding the size to it, keeps a range that reaches the top
    // of the address space from wrapping.
    if (address >= it->base && address - it->base < it->size) return &*it;
  }
  return nullptr;
}

MmioDevice* MemoryBus::DeviceAt(uint64_t address) const {
  const Range* r = Find(address);
  return r ? r->device : nullptr;
}

uint64_t MemoryBus::Read(uint64_t address, unsigned width) {
  const Range* r = Find(address);
  uint64_t value = WidthMask(width);
  if (r) value = r->device->MmioRead(address - r->base, width) & WidthMask(width);
  trace_.Record({AccessKind::kMmioRead, address, static_cast<uint8_t>(width), value});
  return value;
}

void MemoryBus::Write(uint64_t address, unsigned width, uint64_t value) {
  value &= WidthMask(width);
  trace_.Record({AccessKind::kMmioWrite, address, static_cast<uint8_t>(width), value});
  const Range* r = Find(address);
  // A device may attach or detach ranges while handling the write, which can invalidate r; do not
  // use it after this call.
  if (r) r->device->MmioWrite(address - r->base, width, value);
}

}  // namespace orlix::model
