/*
 * Keeps a pool allocator and a protocol database, after UEFI boot services, in plain containers.
 * AllocatePool moves a cursor through the arena given by SetArena and logs every request; FreePool
 * only marks a log entry, so freed space is not handed out again. InstallProtocolInterface fills
 * the handle and protocol lists that LocateProtocol and HandleProtocol scan. Each service bumps
 * its call counter before checking anything, so failed calls count too.
 */
#include "orlix/model/BootServices.h"

#include <algorithm>
#include <cstdio>

namespace orlix::model {

// The first three fields are stored lowest byte first, the last eight bytes in order: data1
// 0x12345678 becomes 78 56 34 12.
Guid MakeGuid(uint32_t data1, uint16_t data2, uint16_t data3, std::array<uint8_t, 8> data4) {
  Guid g{};
  for (int i = 0; i < 4; ++i) g[i] = static_cast<uint8_t>(data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) g[4 + i] = static_cast<uint8_t>(data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) g[6 + i] = static_cast<uint8_t>(data3 >> (8 * i));
  for (int i = 0; i < 8; ++i) g[8 + i] = data4[i];
  return g;
}

std::string ToString(const Guid& g) {
  char text[40];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                g[3], g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12],
                g[13], g[14], g[15]);
  return text;
}

void BootServices::SetArena(uint64_t base, uint64_t size, uint64_t guard_gap) {
  arena_base_ = base;
  arena_size_ = size;
  guard_gap_ = guard_gap;
  next_ = base;
}

uint64_t BootServices::AllocatePool(uint32_t memory_type, uint64_t size, uint64_t* address) {
  ++calls_.allocate_pool;
  Allocation record{memory_type, size, 0, status::kSuccess, false};
  const uint64_t align = guard_gap_ ? 16 : 8;
  // Rounds up to the alignment: with no guard gap, 0x1005 becomes 0x1008. A sum that wraps gives a
  // start below next_, which is refused further down.
  uint64_t start = (next_ + align - 1) & ~(align - 1);
  bool injected = fail_next_ > 0 || (fail_from_ != 0 && calls_.allocate_pool >= fail_from_);
  // A pending failure is used up even when address is null.
  if (fail_next_ > 0) --fail_next_;
  if (address == nullptr) {
    record.status = status::kInvalidParameter;
  } else if (injected || arena_size_ == 0 || start < next_ ||
             start - arena_base_ > arena_size_ || size > arena_size_ - (start - arena_base_)) {
    // Comparing size with the room left avoids a sum that could overflow: 0xF0 bytes into a
    // 0x100-byte arena, 0x10 bytes fit and 0x11 do not.
    record.status = status::kOutOfResources;
    *address = 0;
  } else {
    record.address = start;
    next_ = start + size + guard_gap_;
    *address = start;
  }
  allocations_.push_back(record);
  return record.status;
}

uint64_t BootServices::FreePool(uint64_t address) {
  ++calls_.free_pool;
  for (Allocation& a : allocations_) {
    // Failed requests are logged with address 0 and must not match; a record already freed is
    // passed over.
    if (a.address != 0 && a.address == address && !a.freed) {
      a.freed = true;
      return status::kSuccess;
    }
  }
  return status::kInvalidParameter;
}

uint64_t BootServices::InstallProtocolInterface(uint64_t* handle, const Guid& guid,
                                                uint32_t interface_type, uint64_t interface) {
  ++calls_.install_protocol_interface;
  if (handle == nullptr || interface_type != kEfiNativeInterface) return status::kInvalidParameter;
  // Tested before any list changes, so an injected failure creates no handle; a null handle
  // pointer or wrong interface type does not use one up.
  if (fail_installs_ > 0) {
    --fail_installs_;
    return fail_install_status_;
  }
  uint64_t target = *handle;
  if (target != 0) {
    if (std::find(handles_.begin(), handles_.end(), target) == handles_.end()) {
      return status::kInvalidParameter;
    }
    for (const Installed& p : protocols_) {
      if (p.handle == target && p.guid == guid) return status::kInvalidParameter;
    }
  } else {
    target = next_handle_;
    next_handle_ += handle_stride_;
    handles_.push_back(target);
  }
  protocols_.push_back({target, guid, interface});
  *handle = target;
  return status::kSuccess;
}

uint64_t BootServices::LocateProtocol(const Guid& guid, uint64_t registration, uint64_t* interface) {
  ++calls_.locate_protocol;
  if (interface == nullptr) return status::kInvalidParameter;
  // With several installations of one GUID, the earliest wins.
  for (const Installed& p : protocols_) {
    if (p.guid == guid) {
      *interface = p.interface;
      return status::kSuccess;
    }
  }
  *interface = 0;
  return status::kNotFound;
}

uint64_t BootServices::HandleProtocol(uint64_t handle, const Guid& guid, uint64_t* interface) {
  ++calls_.handle_protocol;
  if (interface == nullptr ||
      std::find(handles_.begin(), handles_.end(), handle) == handles_.end()) {
    return status::kInvalidParameter;
  }
  // An unknown handle was refused above with *interface untouched; a known one lacking the
  // protocol gets 0 and kUnsupported.
  for (const Installed& p : protocols_) {
    if (p.handle == handle && p.guid == guid) {
      *interface = p.interface;
      return status::kSuccess;
    }
  }
  *interface = 0;
  return status::kUnsupported;
}

std::vector<uint64_t> BootServices::Handles() const { return handles_; }

std::size_t BootServices::CountInstalled(const Guid& guid) const {
  return static_cast<std::size_t>(std::count_if(protocols_.begin(), protocols_.end(),
                                                [&](const Installed& p) { return p.guid == guid; }));
}

}  // namespace orlix::model
