// What a CMOS access protocol call must do, worked out without the driver:
// two 128-byte banks, the three checksum-guarded regions (their rows come
// from the layout header; the rules here are written on their own), the
// lookup and write rules, the index save and its restore, and the cost.
//
// This header includes no EDK II header and no test framework, so that any
// host C++17 compiler (g++, clang with libFuzzer) takes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orlix/model/BootServices.h"

namespace orlix::test {

constexpr std::size_t kCmosBankSize = 128;
using CmosBankImage = std::array<uint8_t, kCmosBankSize>;

struct CmosImage {
  std::array<CmosBankImage, 2> banks{};
  bool operator==(const CmosImage& other) const { return banks == other.banks; }
  bool operator!=(const CmosImage& other) const { return !(*this == other); }
};

// One checksum-guarded region: bytes [first, last] of bank, their 16-bit
// sum, or what its type makes of it, stored big-endian at checksum and
// checksum + 1.
struct CmosRegion {
  unsigned bank;
  uint8_t type;  // the layout header's CMOS_CHECKSUM_TYPE
  uint8_t first;
  uint8_t last;
  uint8_t checksum;
};

// The regions in table order.
const std::vector<CmosRegion>& CmosRegions();
uint16_t ComputedChecksum(const CmosBankImage& bank, const CmosRegion& region);
uint16_t StoredChecksum(const CmosBankImage& bank, const CmosRegion& region);
bool RegionVerifies(const CmosImage& cmos, const CmosRegion& region);
// Stores the region's computed checksum.
void StoreChecksum(CmosImage& cmos, const CmosRegion& region);

// A status's name, from CmosTool's table; the statuses themselves go by the
// model's names (model::status).
std::string StatusName(uint64_t status);

enum class CmosOperation : uint8_t { kRead, kWrite };
// Which This the caller passes: the driver's interface, NULL, or a pointer
// to a record that does not carry the driver's signature.
enum class CmosThis : uint8_t { kDriver, kNull, kForeign };

struct CmosCall {
  CmosOperation operation = CmosOperation::kRead;
  uint32_t mode = 0;        // any 32-bit value; 0 by bank, 1 by index port
  uint64_t key = 0;         // any 64-bit value
  uint8_t offset = 0;
  uint8_t value = 0;        // the byte to write; for a read, what *Value holds before
  bool null_value = false;  // Value is NULL
  CmosThis self = CmosThis::kDriver;
};
std::string Describe(const CmosCall& call);

// The platform before a call, as far as the call can see or change it.
struct CmosPlatform {
  CmosImage cmos;
  uint8_t index70 = 0;
  uint8_t index72 = 0;
  bool alternate_access = false;  // bit 4 of RCBA + 0x3410
  uint32_t rcba_register = 0;     // LPC bridge 0xF0 as it holds it, where the block is
  bool lpc_answers = true;        // false: the LPC function is hidden, 0xF0 reads all ones
  uint32_t rcba_cache = 0;        // the library's RCBA cache, 0: empty
  bool rcrb_decoding = true;      // the root complex block answers (else all ones)
  bool alternate_access_takes = true;  // a write of bit 4 of RCBA + 0x3410 takes
};

struct CmosOutcome {
  uint64_t status = model::status::kSuccess;
  uint8_t value = 0;      // the byte at Value after the call
  CmosImage cmos;
  int bank = -1;          // the bank the call named, -1: none
  int region = -1;        // index in CmosRegions() of the region a write recomputed
  bool reaches_map = false;  // This and Value passed the protocol's checks
  // The RCBA the library uses (cache, else register with bit 0 clear), 0:
  // none, so the save fails and nothing is restored.
  uint32_t driver_rcba = 0;
  // The save succeeds, so the call restores what it saved: an RCBA is known,
  // it is where the root complex block is (a cache filled before the
  // register moved is stale and reaches nothing, which reads all ones), the
  // block decodes and the alternate access bit takes.
  bool save_succeeds = false;
  // Index registers and alternate access after the call.
  uint8_t index70 = 0;
  uint8_t index72 = 0;
  bool alternate_access = false;
  uint32_t rcba_cache = 0;  // the library's cache after the call
  std::size_t accesses = 0;
};

// The region a write of bank at offset recomputes (index in CmosRegions()),
// -1 when the bank has none.
int RegionForWrite(unsigned bank, uint8_t offset);

CmosOutcome Predict(const CmosPlatform& before, const CmosCall& call);

}  // namespace orlix::test
