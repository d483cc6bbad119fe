// Every protocol call through the invariant checker: every offset, both
// lookup modes and unknown ones, keys that name a bank and keys that name
// none, read and write, from several CMOS contents, RCBA states and root
// complex blocks that do not answer as they should; and
// the bit-7 offsets of bank 0, whose byte is the one bits 6:0 address.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CmosChecker.h"
#include "orlix/model/Board.h"

namespace orlix::test {
namespace {

// A small fixed generator, so that the tables are the same on every host.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint8_t Byte() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint8_t>(state_ >> 24);
  }

 private:
  uint64_t state_;
};

struct Start {
  const char* name;
  CmosBoardState state;
};

CmosBoardState WithRandomCmos(uint64_t seed, bool valid_checksums) {
  CmosBoardState state = CmosBoardState::Default();
  Random random(seed);
  for (auto& bank : state.cmos.banks) {
    for (uint8_t& byte : bank) byte = random.Byte();
  }
  for (const CmosRegion& region : CmosRegions()) {
    StoreChecksum(state.cmos, region);
    if (!valid_checksums) state.cmos.banks[region.bank][region.checksum + 1] ^= 0x5A;
  }
  state.index70 = random.Byte();
  state.index72 = random.Byte();
  state.alternate_access = (random.Byte() & 1) != 0;
  return state;
}

std::vector<Start> Starts() {
  std::vector<Start> starts;
  starts.push_back({"clean", CmosBoardState::Default()});
  Start ones{"all-0xFF", CmosBoardState::Default()};
  for (auto& bank : ones.state.cmos.banks) bank.fill(0xFF);
  ones.state.index70 = 0x8D;  // NMI disabled
  ones.state.index72 = 0x80;
  ones.state.alternate_access = true;
  starts.push_back(ones);
  starts.push_back({"random-valid", WithRandomCmos(0x1234567, true)});
  starts.push_back({"random-broken", WithRandomCmos(0x89ABCDE, false)});
  return starts;
}

struct Lookup {
  uint32_t mode;
  uint64_t key;
};

std::vector<Lookup> Lookups() {
  // Keys that name a bank, and keys that name none: the other bank's data
  // ports, one past the banks, an index port with bit 8, bit 32 alone, all
  // ones and a negative bank number.
  const uint64_t keys[] = {0, 1, 0x70, 0x72, 2, 0x71, 0x73, 0x170, uint64_t{1} << 32, ~uint64_t{0},
                           static_cast<uint64_t>(-2)};
  std::vector<Lookup> lookups;
  for (uint32_t mode : {0u, 1u}) {
    for (uint64_t key : keys) lookups.push_back({mode, key});
  }
  for (uint32_t mode : {2u, 0xFFFFFFFFu}) {
    for (uint64_t key : {uint64_t{0}, uint64_t{0x70}}) lookups.push_back({mode, key});
  }
  return lookups;
}

// How the PCH answers the index save: an RCBA, whether its block decodes
// and its alternate access bit takes, and whether the LPC function answers
// configuration cycles at all.
struct Pch {
  uint32_t rcba;
  bool decoding = true;
  bool takes = true;
  bool lpc = true;
};

std::string Describe(const Pch& pch) {
  char text[80];
  std::snprintf(text, sizeof text, "RCBA 0x%x%s%s%s", pch.rcba, pch.decoding ? "" : ", block not decoding",
                pch.takes ? "" : ", AME not taking", pch.lpc ? "" : ", LPC function hidden");
  return text;
}

TEST(CmosInvariants, EveryOffsetModeKeyAndOperationFromEveryStart) {
  const uint64_t checked_before = CmosChecker::TotalCallsChecked();
  const Pch pchs[] = {{model::Board::kDefaultRcba}, {0}, {1}, {model::Board::kDefaultRcba, false},
                      {model::Board::kDefaultRcba, true, false}, {model::Board::kDefaultRcba, true, true, false}};
  for (const Start& start : Starts()) {
    for (const Pch& pch : pchs) {
      CmosBoardState state = start.state;
      state.rcba = pch.rcba;
      state.rcrb_decoding = pch.decoding;
      state.alternate_access_takes = pch.takes;
      state.lpc_answers = pch.lpc;
      CmosChecker checker(state);
      unsigned failures = 0;
      for (CmosOperation operation : {CmosOperation::kRead, CmosOperation::kWrite}) {
        for (const Lookup& lookup : Lookups()) {
          for (unsigned offset = 0; offset <= 0xFF; ++offset) {
            // Half the calls find the RCBA cache empty, half filled.
            checker.Reset(state, offset % 2 == 0);
            CmosCall call;
            call.operation = operation;
            call.mode = lookup.mode;
            call.key = lookup.key;
            call.offset = static_cast<uint8_t>(offset);
            // Not the byte the call addresses, so that a write shows (bit 1
            // of an index port picks its bank).
            const uint64_t bank = (lookup.mode == 1 ? lookup.key >> 1 : lookup.key) & 1;
            call.value = static_cast<uint8_t>(~state.cmos.banks[bank][offset & model::Rtc::kIndexSelect]);
            const CmosCheck check = checker.Call(call);
            if (!check.ok && failures++ < 5) {
              ADD_FAILURE() << start.name << ", " << Describe(pch) << ": " << check.failure;
            }
          }
        }
      }
      // The refusals before the map: NULL Value, NULL This, a foreign This.
      for (CmosOperation operation : {CmosOperation::kRead, CmosOperation::kWrite}) {
        for (unsigned form = 0; form < 3; ++form) {
          checker.Reset(state);
          CmosCall call;
          call.operation = operation;
          call.offset = 0x20;
          call.null_value = form == 0;
          call.self = form == 1 ? CmosThis::kNull : form == 2 ? CmosThis::kForeign : CmosThis::kDriver;
          const CmosCheck check = checker.Call(call);
          if (!check.ok && failures++ < 5) ADD_FAILURE() << start.name << ": " << check.failure;
        }
      }
      EXPECT_EQ(failures, 0u) << start.name << ", " << Describe(pch);
    }
  }
  const uint64_t checked = CmosChecker::TotalCallsChecked() - checked_before;
  std::printf("cmos invariants: %llu calls checked\n", static_cast<unsigned long long>(checked));
  ::testing::Test::RecordProperty("calls_checked", std::to_string(checked));
}

// Long random call sequences on one board, with the RCBA register moved,
// cleared or restored now and then between calls: the library's cache keeps
// what it first read, and every invariant holds after every call.
TEST(CmosInvariants, RandomCallSequencesWithRcbaChangesBetweenCalls) {
  const uint64_t checked_before = CmosChecker::TotalCallsChecked();
  const uint64_t keys[] = {0, 1, 0x70, 0x72, 0x71, 2, ~uint64_t{0}, uint64_t{1} << 32};
  const uint32_t rcbas[] = {model::Board::kDefaultRcba, 0, 1, 0xFEC00001, 0xFED1C000};
  for (uint64_t seed = 1; seed <= 24; ++seed) {
    Random random(seed * 0x9E3779B97F4A7C15ull);
    CmosBoardState state = WithRandomCmos(seed, seed % 3 != 0);
    state.rcba = rcbas[seed % 5];
    CmosChecker checker(state);
    unsigned failures = 0;
    for (unsigned n = 0; n < 1500; ++n) {
      const uint8_t pick = random.Byte();
      if (pick < 4) checker.SetRcba(rcbas[random.Byte() % 5]);
      CmosCall call;
      call.operation = (random.Byte() & 1) != 0 ? CmosOperation::kWrite : CmosOperation::kRead;
      call.mode = random.Byte() < 240 ? random.Byte() & 1 : random.Byte();
      call.key = keys[random.Byte() % 8];
      call.offset = random.Byte();
      call.value = random.Byte();
      call.null_value = random.Byte() < 4;
      const uint8_t self = random.Byte();
      call.self = self < 4 ? CmosThis::kNull : self < 8 ? CmosThis::kForeign : CmosThis::kDriver;
      const CmosCheck check = checker.Call(call);
      if (!check.ok && failures++ < 3) ADD_FAILURE() << "seed " << seed << ", call " << n << ": " << check.failure;
    }
    EXPECT_EQ(failures, 0u) << "seed " << seed;
  }
  const uint64_t checked = CmosChecker::TotalCallsChecked() - checked_before;
  std::printf("cmos invariants: %llu calls checked in sequences\n", static_cast<unsigned long long>(checked));
  ::testing::Test::RecordProperty("calls_checked", std::to_string(checked));
}

}  // namespace
}  // namespace orlix::test
