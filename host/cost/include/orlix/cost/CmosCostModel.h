// What one CMOS access protocol call costs in port and MMIO accesses, as
// the CMOS map is built. The one statement of that cost: the board's counts
// of the built image (orlix-board --count cmos --check) are held to it, and
// the invariant checker holds every host-built call to it.
//
// - An index save reads the LPC bridge's RCBA register while the library's
//   cache is empty; with an RCBA known it makes two read-modify-writes of
//   the alternate access register, each followed by a read of it, and two
//   port reads (0x70, 0x72). With none it touches nothing more.
// - A byte read is a save, an index write, a data read and, when the save
//   succeeded (an RCBA known, and alternate access seen on and then off),
//   two restoring writes.
// - A write is a save, an index and a data write, one byte read per byte of
//   the checksum region it recomputes, two index/data pairs for the
//   checksum and, when the save succeeded, the two restoring writes.
// - A call refused before the map (NULL or foreign This, NULL Value) costs
//   nothing; a key that names no bank costs the save only.
#pragma once

#include <cstddef>

namespace orlix::cmos_cost {

constexpr std::size_t kConfigurationRead = 1;
constexpr std::size_t kAlternateAccessSwitch = 3;  // read, write, read back
constexpr std::size_t kSave = 2 * kAlternateAccessSwitch + 2;
constexpr std::size_t kIndexDataPair = 2;
constexpr std::size_t kRestore = 2;
constexpr std::size_t kChecksumStore = 2 * kIndexDataPair;

// One index save. cache_empty: the library holds no RCBA yet; rcba_known:
// the cache or the register gives a non-zero RCBA.
constexpr std::size_t Save(bool cache_empty, bool rcba_known) {
  return (cache_empty ? kConfigurationRead : 0) + (rcba_known ? kSave : 0);
}

struct CallShape {
  bool reaches_map = true;   // This and Value passed the protocol's checks
  bool write = false;
  bool bank_found = true;    // mode and key name a bank
  bool cache_empty = false;  // on entry
  bool rcba_known = true;    // see Save
  // The save found alternate access on and then off (implies rcba_known);
  // every save of the call fares the same.
  bool save_succeeds = true;
  std::size_t range_bytes = 0;  // bytes of the region a write recomputes
};

constexpr std::size_t Accesses(const CallShape& call) {
  if (!call.reaches_map) return 0;
  const std::size_t first = Save(call.cache_empty, call.rcba_known);
  if (!call.bank_found) return first;
  const std::size_t restore = call.rcba_known && call.save_succeeds ? kRestore : 0;
  if (!call.write) return first + kIndexDataPair + restore;
  // The first save fills the cache when the register gives an RCBA.
  const bool later_empty = call.cache_empty && !call.rcba_known;
  const std::size_t byte_read = Save(later_empty, call.rcba_known) + kIndexDataPair + restore;
  return first + kIndexDataPair + call.range_bytes * byte_read + kChecksumStore + restore;
}

}  // namespace orlix::cmos_cost
