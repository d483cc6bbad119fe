// The boot services the driver relies on, independent of any address space:
// addresses, handles and interfaces are plain 64-bit values. The host shim
// gives the pool an arena of host memory, the emulated board a guest range.
//
// Honoured: AllocatePool returns memory from the arena or fails with
// OUT_OF_RESOURCES; InstallProtocolInterface creates a new handle when the
// handle it is given is 0; LocateProtocol returns the first interface
// installed for a GUID; HandleProtocol finds an interface on one handle.
// Chosen: pool blocks are 8-byte aligned (16 with a guard gap) and never
// reused; the memory type is recorded, not enforced; pool memory is not
// zeroed (the model never touches the arena's memory; the host shim fills
// it with 0xAF so that a field left unwritten shows);
// installing a GUID twice on one handle is INVALID_PARAMETER; LocateProtocol
// with nothing found sets the interface to 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlix::model {

// UEFI status values (64-bit, error bit 63).
namespace status {
constexpr uint64_t kError = 1ull << 63;
constexpr uint64_t kSuccess = 0;
constexpr uint64_t kInvalidParameter = kError | 2;
constexpr uint64_t kUnsupported = kError | 3;
constexpr uint64_t kDeviceError = kError | 7;
constexpr uint64_t kOutOfResources = kError | 9;
constexpr uint64_t kNotFound = kError | 14;
constexpr uint64_t kAccessDenied = kError | 15;
constexpr bool IsError(uint64_t s) { return (s & kError) != 0; }
}  // namespace status

using Guid = std::array<uint8_t, 16>;  // in memory order, as EFI_GUID lies

// Builds the in-memory bytes of {Data1, Data2, Data3, {Data4}}.
Guid MakeGuid(uint32_t data1, uint16_t data2, uint16_t data3, std::array<uint8_t, 8> data4);
std::string ToString(const Guid& guid);

constexpr uint32_t kEfiBootServicesData = 4;
constexpr uint32_t kEfiNativeInterface = 0;

class BootServices {
 public:
  BootServices() = default;
  BootServices(uint64_t arena_base, uint64_t arena_size) { SetArena(arena_base, arena_size); }

  // Pool. guard_gap bytes stay unallocated after each block, so that an
  // overrun lands outside any block (the host shim poisons them).
  void SetArena(uint64_t base, uint64_t size, uint64_t guard_gap = 0);
  uint64_t ArenaBase() const { return arena_base_; }
  uint64_t ArenaSize() const { return arena_size_; }

  uint64_t AllocatePool(uint32_t memory_type, uint64_t size, uint64_t* address);
  uint64_t FreePool(uint64_t address);

  struct Allocation {
    uint32_t memory_type;
    uint64_t size;
    uint64_t address;  // 0 when it failed
    uint64_t status;
    bool freed;
  };
  const std::vector<Allocation>& Allocations() const { return allocations_; }

  // Exhaustion injection: the next n allocations fail; allocations from the
  // nth call on (1-based, counting every AllocatePool call so far) fail.
  void FailNextAllocations(unsigned n) { fail_next_ = n; }
  void FailAllocationsFrom(uint64_t nth) { fail_from_ = nth; }

  // Handle and protocol database.
  uint64_t InstallProtocolInterface(uint64_t* handle, const Guid& guid, uint32_t interface_type,
                                    uint64_t interface);
  uint64_t LocateProtocol(const Guid& guid, uint64_t registration, uint64_t* interface);
  uint64_t HandleProtocol(uint64_t handle, const Guid& guid, uint64_t* interface);

  // The next n installs fail with the given status, and change nothing.
  void FailNextInstalls(unsigned n, uint64_t with_status) {
    fail_installs_ = n;
    fail_install_status_ = with_status;
  }

  struct Installed {
    uint64_t handle;
    Guid guid;
    uint64_t interface;
  };
  const std::vector<Installed>& Protocols() const { return protocols_; }
  std::vector<uint64_t> Handles() const;
  std::size_t CountInstalled(const Guid& guid) const;

  struct Calls {
    unsigned allocate_pool = 0;
    unsigned free_pool = 0;
    unsigned install_protocol_interface = 0;
    unsigned locate_protocol = 0;
    unsigned handle_protocol = 0;
  };
  const Calls& CallCounts() const { return calls_; }

 private:
  uint64_t arena_base_ = 0;
  uint64_t arena_size_ = 0;
  uint64_t guard_gap_ = 0;
  uint64_t next_ = 0;
  std::vector<Allocation> allocations_;
  unsigned fail_next_ = 0;
  uint64_t fail_from_ = 0;

  std::vector<Installed> protocols_;
  std::vector<uint64_t> handles_;
  uint64_t next_handle_ = 0x7E000000;
  uint64_t handle_stride_ = 0x10;
  unsigned fail_installs_ = 0;
  uint64_t fail_install_status_ = status::kOutOfResources;

  Calls calls_;
};

}  // namespace orlix::model
