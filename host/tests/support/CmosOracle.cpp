#include "CmosOracle.h"

#include <cstdio>

#include "orlix/cost/CmosCostModel.h"
#include "orlix/model/Rtc.h"

extern "C" {
#include <OrlixCmosLayout.h>
}

#include <CmosToolStatusNames.h>

namespace orlix::test {

static_assert(model::status::kSuccess == EFI_SUCCESS && model::status::kInvalidParameter == EFI_INVALID_PARAMETER &&
              model::status::kUnsupported == EFI_UNSUPPORTED);

namespace {

// The rows' data only: which rule picks a row is this file's own.
constexpr CMOS_CHECKSUM_ENTRY kRows[] = {ORLIX_CMOS_CHECKSUM_ROWS};

std::vector<CmosRegion> RegionsFromRows() {
  std::vector<CmosRegion> regions;
  for (const CMOS_CHECKSUM_ENTRY& row : kRows) {
    regions.push_back({static_cast<unsigned>(row.Bank), row.Type,
                       row.StartOffset, row.EndOffset, row.ChecksumOffset});
  }
  return regions;
}

// Both banks are 128 bytes: the index register's bits 6:0 address the byte,
// bit 7 of port 0x70 is the NMI-disable bit and of 0x72 is ignored.
constexpr uint8_t kByteSelect = model::Rtc::kIndexSelect;
constexpr uint16_t kIndexPort = model::Rtc::kBase + model::Rtc::kRegIndex;
constexpr uint16_t kExtIndexPort = model::Rtc::kBase + model::Rtc::kRegExtIndex;

// The bank a mode and key name, -1 for none. By bank number the key is
// compared at 64 bits with 0 and 1; by index port with 0x70 and 0x72.
int BankNamed(uint32_t mode, uint64_t key) {
  if (mode == 0) {
    if (key == 0) return 0;
    if (key == 1) return 1;
    return -1;
  }
  if (mode == 1) {
    if (key == kIndexPort) return 0;
    if (key == kExtIndexPort) return 1;
    return -1;
  }
  return -1;
}

}  // namespace

const std::vector<CmosRegion>& CmosRegions() {
  static const std::vector<CmosRegion> regions = RegionsFromRows();
  return regions;
}

uint16_t ComputedChecksum(const CmosBankImage& bank, const CmosRegion& region) {
  unsigned sum = 0;
  for (unsigned at = region.first; at <= region.last; ++at) sum += bank[at % kCmosBankSize];
  sum &= 0xFFFF;
  switch (region.type) {
    case CmosChecksumSum:
      return static_cast<uint16_t>(sum);
    case CmosChecksumTwosComplement:
      return static_cast<uint16_t>((0x10000 - sum) & 0xFFFF);
  }
  return static_cast<uint16_t>(sum);
}

uint16_t StoredChecksum(const CmosBankImage& bank, const CmosRegion& region) {
  return static_cast<uint16_t>(bank[region.checksum % kCmosBankSize] << 8 |
                               bank[(region.checksum + 1) % kCmosBankSize]);
}

bool RegionVerifies(const CmosImage& cmos, const CmosRegion& region) {
  const CmosBankImage& bank = cmos.banks[region.bank & 1];
  return ComputedChecksum(bank, region) == StoredChecksum(bank, region);
}

void StoreChecksum(CmosImage& cmos, const CmosRegion& region) {
  CmosBankImage& bank = cmos.banks[region.bank & 1];
  const uint16_t sum = ComputedChecksum(bank, region);
  bank[region.checksum % kCmosBankSize] = static_cast<uint8_t>(sum >> 8);
  bank[(region.checksum + 1) % kCmosBankSize] = static_cast<uint8_t>(sum);
}

std::string StatusName(uint64_t status) {
  if (const char* name = CmosToolStatusName(static_cast<EFI_STATUS>(status))) return name;
  char text[32];
  std::snprintf(text, sizeof text, "status 0x%llx", static_cast<unsigned long long>(status));
  return text;
}

std::string Describe(const CmosCall& call) {
  char text[160];
  const char* self = call.self == CmosThis::kDriver ? "This" : call.self == CmosThis::kNull ? "NULL" : "foreign This";
  if (call.null_value) {
    std::snprintf(text, sizeof text, "%s(%s, mode 0x%x, key 0x%llx, offset 0x%02x, Value NULL)",
                  call.operation == CmosOperation::kWrite ? "Write" : "Read", self, call.mode,
                  static_cast<unsigned long long>(call.key), call.offset);
  } else {
    std::snprintf(text, sizeof text, "%s(%s, mode 0x%x, key 0x%llx, offset 0x%02x, *Value 0x%02x)",
                  call.operation == CmosOperation::kWrite ? "Write" : "Read", self, call.mode,
                  static_cast<unsigned long long>(call.key), call.offset, call.value);
  }
  return text;
}

int RegionForWrite(unsigned bank, uint8_t offset) {
  const uint8_t byte = offset & kByteSelect;
  int last = -1;
  const auto& regions = CmosRegions();
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (regions[i].bank != bank) continue;
    if (regions[i].first <= byte && byte <= regions[i].last) return static_cast<int>(i);
    last = static_cast<int>(i);
  }
  return last;
}

CmosOutcome Predict(const CmosPlatform& before, const CmosCall& call) {
  CmosOutcome out;
  out.cmos = before.cmos;
  out.value = call.value;
  out.index70 = before.index70;
  out.index72 = before.index72;
  out.alternate_access = before.alternate_access;
  out.rcba_cache = before.rcba_cache;

  if (call.null_value || call.self != CmosThis::kDriver) {
    out.status = model::status::kInvalidParameter;
    return out;
  }
  out.reaches_map = true;

  // The index save: the cache, else the register with its flag bit clear;
  // a register that gives 0, or reads all ones because the LPC function is
  // hidden, leaves the cache empty and the save fails. It succeeds only if
  // alternate access is seen on and then off: a stale RCBA or a block that
  // does not decode reads all ones, a bit that does not take reads as it
  // was. A hidden function still decodes its block where 0xF0 puts it.
  const uint32_t block = before.rcba_register & ~uint32_t{1};
  const bool cache_empty = before.rcba_cache == 0;
  out.driver_rcba = cache_empty ? (before.lpc_answers ? block : 0) : before.rcba_cache;
  out.rcba_cache = out.driver_rcba;
  const bool rcba_known = out.driver_rcba != 0;
  const bool reaches_gcs = rcba_known && out.driver_rcba == block && before.rcrb_decoding;
  out.save_succeeds = reaches_gcs && before.alternate_access_takes;
  // The switch ends off wherever it takes.
  if (out.save_succeeds) out.alternate_access = false;

  cmos_cost::CallShape shape;
  shape.write = call.operation == CmosOperation::kWrite;
  shape.cache_empty = cache_empty;
  shape.rcba_known = rcba_known;
  shape.save_succeeds = out.save_succeeds;

  out.bank = BankNamed(call.mode, call.key);
  if (out.bank < 0) {
    out.status = model::status::kUnsupported;
    shape.bank_found = false;
    out.accesses = cmos_cost::Accesses(shape);
    return out;
  }

  const unsigned bank = static_cast<unsigned>(out.bank);
  const uint8_t byte = call.offset & kByteSelect;
  uint8_t last_index = call.offset;
  if (call.operation == CmosOperation::kRead) {
    out.value = before.cmos.banks[bank][byte];
  } else {
    out.cmos.banks[bank][byte] = call.value;
    out.region = RegionForWrite(bank, call.offset);
    if (out.region >= 0) {
      const CmosRegion& region = CmosRegions()[static_cast<std::size_t>(out.region)];
      StoreChecksum(out.cmos, region);
      shape.range_bytes = static_cast<std::size_t>(region.last - region.first + 1);
      last_index = region.checksum;  // the high byte goes last
    }
  }
  out.status = model::status::kSuccess;
  out.accesses = cmos_cost::Accesses(shape);

  if (!out.save_succeeds) {
    // Nothing restored: the bank's index register keeps the last offset the
    // access wrote to it.
    if (bank == 0) {
      out.index70 = last_index;
    } else {
      out.index72 = last_index;
    }
  }
  return out;
}

}  // namespace orlix::test
