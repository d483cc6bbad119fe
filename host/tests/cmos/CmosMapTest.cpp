// The CMOS map: bank lookup, byte read and write, checksum maintenance, and
// the index save and restore around every access.
#include <algorithm>
#include <iterator>
#include <string>

#include "CmosCases.h"
#include "CmosFixture.h"

namespace orlix::test {
namespace {

// --- Lookup ---------------------------------------------------------------

struct LookupCase {
  const char* name;
  CMOS_LOOKUP_MODE mode;
  // Held at the full width of the library's key, so that a case such as bit 32 alone reaches the
  // lookup uncut.
  UINTN key;
  EFI_STATUS status;
  // These stay zero in the cases that expect no match; the test then compares the outputs with its
  // own 0xEE filler.
  UINT8 bank = 0, index_port = 0, data_port = 0;  // when found
};
// GoogleTest finds this overload by the parameter's type and prints the case's name in a failure,
// in place of a dump of its bytes.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class CmosLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(CmosLookup, MatchesKeysAtFullWidthAndWritesOutputsOnlyOnAMatch) {
  const LookupCase& c = GetParam();
  const CMOS_MAP map = BuiltInMap();
  // 0xEE is no bank number and no port of the built-in map, so an output written on a miss, or
  // left alone on a match, shows.
  UINT8 bank = 0xEE, index_port = 0xEE, data_port = 0xEE;
  EXPECT_EQ(CmosMapLookup(&map, c.mode, c.key, &bank, &index_port, &data_port), c.status);
  const bool found = c.status == EFI_SUCCESS;
  EXPECT_EQ(bank, found ? c.bank : 0xEE);
  EXPECT_EQ(index_port, found ? c.index_port : 0xEE);
  EXPECT_EQ(data_port, found ? c.data_port : 0xEE);
  // NULL outputs are skipped.
  EXPECT_EQ(CmosMapLookup(&map, c.mode, c.key, nullptr, nullptr, nullptr), c.status);
}

// Several keys would match if they were cut short: 0x100 becomes bank 0 and 0x170 becomes port
// 0x70 in eight bits, and bit 32 with 1 becomes bank 1 in 32 bits. Each must be refused.
INSTANTIATE_TEST_SUITE_P(
    Keys, CmosLookup,
    ::testing::Values(
        LookupCase{"Bank0", CmosLookupByBank, 0, EFI_SUCCESS, 0, 0x70, 0x71},
        LookupCase{"Bank1", CmosLookupByBank, 1, EFI_SUCCESS, 1, 0x72, 0x73},
        LookupCase{"IndexPort70", CmosLookupByIndexPort, 0x70, EFI_SUCCESS, 0, 0x70, 0x71},
        LookupCase{"IndexPort72", CmosLookupByIndexPort, 0x72, EFI_SUCCESS, 1, 0x72, 0x73},
        LookupCase{"DataPortIsNoIndexPort", CmosLookupByIndexPort, 0x71, EFI_UNSUPPORTED},
        LookupCase{"Bank2", CmosLookupByBank, 2, EFI_UNSUPPORTED},
        LookupCase{"AllOnesKey", CmosLookupByBank, ~UINTN{0}, EFI_UNSUPPORTED},
        LookupCase{"Bank0x100", CmosLookupByBank, 0x100, EFI_UNSUPPORTED},
        LookupCase{"BankBit32", CmosLookupByBank, UINTN{1} << 32, EFI_UNSUPPORTED},
        LookupCase{"Bank1Bit32", CmosLookupByBank, (UINTN{1} << 32) | 1, EFI_UNSUPPORTED},
        LookupCase{"IndexPort0x170", CmosLookupByIndexPort, 0x170, EFI_UNSUPPORTED},
        LookupCase{"IndexPortBit32", CmosLookupByIndexPort, (UINTN{1} << 32) | 0x70, EFI_UNSUPPORTED},
        LookupCase{"Mode2", 2, 0, EFI_UNSUPPORTED},
        LookupCase{"ModeAllOnes", 0xFFFFFFFF, 0x70, EFI_UNSUPPORTED}),
    CaseName());

// --- Read -----------------------------------------------------------------

class CmosMap : public CmosFixture {
 protected:
  // Set in the model itself rather than through ports, so the trace is still empty when a test
  // begins. The two values differ, so that a save or restore that swapped the registers would
  // show.
  CmosMap() {
    Rtc().SetIndex70(kIndex70);
    Rtc().SetIndex72(kIndex72);
  }
  // Bit 7 is set, so a restore that dropped it would fail the comparisons with this value.
  static constexpr uint8_t kIndex70 = 0x8D;  // NMI disabled
  static constexpr uint8_t kIndex72 = 0x33;
  const CMOS_MAP map_ = BuiltInMap();
};

struct ReadCase {
  const char* name;
  CMOS_LOOKUP_MODE mode;
  UINTN key;
  // The bank whose byte the test prepares, given apart from the key because the key may be an
  // index port: 0x72 stands for bank 1.
  unsigned bank;
  uint8_t offset, value;
  uint16_t index_port, data_port;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class CmosRead : public CmosMap, public ::testing::WithParamInterface<ReadCase> {};

// Compares the whole trace, so one access too many, one missing or two exchanged fails the test
// even when the value read is right.
TEST_P(CmosRead, SavesAccessesTheBankAndRestoresBothIndexes) {
  const ReadCase& c = GetParam();
  Bank(c.bank).Poke(c.offset, c.value);
  UINT8 value = 0;
  EXPECT_EQ(CmosMapRead(&map_, c.mode, c.key, c.offset, &value), EFI_SUCCESS);
  EXPECT_EQ(value, c.value);
  // The leading true adds the read of the RCBA register, which belongs to the first save only;
  // later saves take the base from the cache and are expected with false.
  Accesses expected = SaveSequence(true, kIndex70, kIndex72);
  Append(expected, {model::PortWrite(c.index_port, c.offset), model::PortRead(c.data_port, c.value)});
  Append(expected, RestoreSequence(kIndex70, kIndex72));
  EXPECT_EQ(Trace().Entries(), expected) << Trace().Dump();
  EXPECT_EQ(Rtc().Index70(), kIndex70);
  EXPECT_EQ(Rtc().Index72(), kIndex72);
  EXPECT_TRUE(Assertions().empty());
}

// One case by bank number and one by index port, so that both lookup modes are carried through to
// real port accesses.
INSTANTIATE_TEST_SUITE_P(
    Banks, CmosRead,
    ::testing::Values(ReadCase{"Bank0ByNumber", CmosLookupByBank, 0, 0, 0x20, 0x5A, 0x70, 0x71},
                      ReadCase{"Bank1ByIndexPort", CmosLookupByIndexPort, 0x72, 1, 0x40, 0xC4, 0x72, 0x73}),
    CaseName());

// Offset 0x8E addresses byte 0x0E, since 0x8E & 0x7F = 0x0E, but port 0x70 receives all eight
// bits. NMI is therefore disabled between the index write and the restore.
TEST_F(CmosMap, OffsetGoesOutWholeSoBitSevenOf70FollowsItUntilTheRestore) {
  Rtc().SetIndex70(0x0D);  // NMI enabled before the call
  Bank(0).Poke(0x0E, 0x77);
  UINT8 value = 0;
  EXPECT_EQ(CmosMapRead(&map_, CmosLookupByBank, 0, 0x8E, &value), EFI_SUCCESS);
  EXPECT_EQ(value, 0x77);  // the model's bank 0 ignores bit 7 of the index
  Accesses expected = SaveSequence(true, 0x0D, kIndex72);
  Append(expected, {model::PortWrite(R_RTC_INDEX, 0x8E), model::PortRead(R_RTC_TARGET, 0x77)});
  Append(expected, RestoreSequence(0x0D, kIndex72));
  EXPECT_EQ(Trace().Entries(), expected) << Trace().Dump();
  // The restore wrote 0x0D, whose bit 7 is clear, so the NMI state from before the call is back.
  EXPECT_FALSE(Rtc().NmiDisabled());
}

// The save comes before the lookup, so its accesses appear although the bank is unknown. No index
// has been written by then, so the call returns without a restore, and the caller's byte keeps its
// 0xA5.
TEST_F(CmosMap, ReadOfAnUnknownBankIsUnsupportedAfterOnlyTheSave) {
  UINT8 value = 0xA5;
  EXPECT_EQ(CmosMapRead(&map_, CmosLookupByBank, 2, 0x10, &value), EFI_UNSUPPORTED);
  EXPECT_EQ(value, 0xA5);
  EXPECT_EQ(Trace().Entries(), SaveSequence(true, kIndex70, kIndex72));
}

// An empty trace shows that the pointers are checked ahead of the save, which would otherwise read
// the RCBA register first.
TEST_F(CmosMap, NullValueOrMapIsRejectedBeforeAnyAccess) {
  UINT8 value = 0;
  EXPECT_EQ(CmosMapRead(&map_, CmosLookupByBank, 0, 0x10, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CmosMapRead(nullptr, CmosLookupByBank, 0, 0x10, &value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CmosMapWrite(&map_, CmosLookupByBank, 0, 0x10, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CmosMapWrite(nullptr, CmosLookupByBank, 0, 0x10, &value), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Trace().Empty());
}

// --- Write and checksums --------------------------------------------------

class CmosWrite : public CmosMap, public ::testing::WithParamInterface<ChecksumWriteCase> {};

TEST_P(CmosWrite, StoresTheByteThenTheChecksumOfItsRegionBigEndian) {
  const ChecksumWriteCase& c = GetParam();
  // Every stored checksum stale, so that the one recomputed shows, and a
  // byte that differs from the one held, so that the write shows.
  for (const CmosRegion& r : CmosRegions()) Bank(r.bank).Poke(r.checksum, static_cast<uint8_t>(~Bank(r.bank).Peek(r.checksum)));
  const uint8_t byte = c.offset & model::Rtc::kIndexSelect;  // the byte the index addresses
  // Were the byte already equal to the new value, a write that never happened would pass
  // unnoticed.
  ASSERT_NE(Bank(c.bank).Peek(byte), c.value);
  CmosImage expected;
  // Taken after the checksums were made stale, so the checksums of the other regions are expected
  // to stay stale: only the region written to may be recomputed.
  for (unsigned bank = 0; bank < 2; ++bank) expected.banks[bank] = Bank(bank).Bytes();
  UINT8 value = c.value;
  EXPECT_EQ(CmosMapWrite(&map_, CmosLookupByBank, c.bank, c.offset, &value), EFI_SUCCESS);

  expected.banks[c.bank][byte] = c.value;
  // Stored after the caller's byte, as the library does it. When the offset is itself a checksum
  // byte, the computed checksum is what must remain.
  StoreChecksum(expected, CmosRegions()[c.region]);
  // Nothing else in either bank changes.
  EXPECT_EQ(Bank(0).Bytes(), expected.banks[0]);
  EXPECT_EQ(Bank(1).Bytes(), expected.banks[1]);
  EXPECT_EQ(Rtc().Index70(), kIndex70);
  EXPECT_EQ(Rtc().Index72(), kIndex72);
  EXPECT_TRUE(Assertions().empty());
}

INSTANTIATE_TEST_SUITE_P(Offsets, CmosWrite, ::testing::ValuesIn(ChecksumWriteCases()), CaseName());

// Clears both summed ranges of bank 0 and gives each two 0xFF bytes, so that writing 0xA7 brings
// either sum to 0x2A5. The first region stores the sum itself, the second its two's complement.
TEST_F(CmosMap, ChecksumsFollowTheWorkedExample) {
  for (unsigned i = 0x10; i <= 0x2D; ++i) Bank(0).Poke(static_cast<uint8_t>(i), 0);
  for (unsigned i = 0x40; i <= 0x5A; ++i) Bank(0).Poke(static_cast<uint8_t>(i), 0);
  Bank(0).Poke(0x10, 0xFF);
  Bank(0).Poke(0x11, 0xFF);
  Bank(0).Poke(0x40, 0xFF);
  Bank(0).Poke(0x41, 0xFF);
  UINT8 value = 0xA7;  // 0xFF + 0xFF + 0xA7 = 0x2A5
  ASSERT_EQ(CmosMapWrite(&map_, CmosLookupByBank, 0, 0x20, &value), EFI_SUCCESS);
  EXPECT_EQ(Bank(0).Peek(0x2E), 0x02);
  EXPECT_EQ(Bank(0).Peek(0x2F), 0xA5);
  ASSERT_EQ(CmosMapWrite(&map_, CmosLookupByBank, 0, 0x45, &value), EFI_SUCCESS);
  // 0x10000 - 0x2A5 = 0xFD5B, with the high byte at the lower offset.
  EXPECT_EQ(Bank(0).Peek(0x6D), 0xFD);
  EXPECT_EQ(Bank(0).Peek(0x6E), 0x5B);
  // A two's complement of a zero sum is zero.
  for (unsigned i = 0x40; i <= 0x5A; ++i) Bank(0).Poke(static_cast<uint8_t>(i), 0);
  value = 0;
  ASSERT_EQ(CmosMapWrite(&map_, CmosLookupByBank, 0, 0x45, &value), EFI_SUCCESS);
  // 0x10000 - 0 does not fit in 16 bits and wraps to 0, so both stored bytes are zero.
  EXPECT_EQ(Bank(0).Word(0x6D), 0u);
}

TEST_F(CmosMap, WriteReadsEachRangeByteWithItsOwnSaveAndRestoreThenLowByteBeforeHigh) {
  UINT8 value = 0x3C;
  ASSERT_EQ(CmosMapWrite(&map_, CmosLookupByIndexPort, 0x70, 0x20, &value), EFI_SUCCESS);
  // Read back after the call to build the expected trace. This test fixes the order of the
  // accesses; the worked example and the CmosWrite cases fix the checksum's value.
  const uint16_t sum = Bank(0).Word(0x2E);

  Accesses expected = SaveSequence(true, kIndex70, kIndex72);
  Append(expected, {model::PortWrite(R_RTC_INDEX, 0x20), model::PortWrite(R_RTC_TARGET, 0x3C)});
  // Each range read saves what is current: the index the byte write left.
  for (unsigned offset = 0x10; offset <= 0x2D; ++offset) {
    // The nested save finds 0x20 in port 0x70, not the caller's 0x8D, and its restore puts 0x20
    // back, so each of the 30 range reads starts from the same state. The RCBA is cached by now,
    // hence false.
    Append(expected, SaveSequence(false, 0x20, kIndex72));
    Append(expected, {model::PortWrite(R_RTC_INDEX, offset), model::PortRead(R_RTC_TARGET, Bank(0).Peek(offset))});
    Append(expected, RestoreSequence(0x20, kIndex72));
  }
  // The two checksum bytes go out without a save or restore of their own; the outer restore that
  // follows covers them.
  Append(expected, {model::PortWrite(R_RTC_INDEX, 0x2F), model::PortWrite(R_RTC_TARGET, sum & 0xFF),
                    model::PortWrite(R_RTC_INDEX, 0x2E), model::PortWrite(R_RTC_TARGET, sum >> 8)});
  // Uses the values saved at the start of the call. Values taken from a nested save would leave
  // 0x20 in port 0x70.
  Append(expected, RestoreSequence(kIndex70, kIndex72));
  EXPECT_EQ(Trace().Entries(), expected) << Trace().Dump();
}

TEST_F(CmosMap, WriteOfAnUnknownBankIsUnsupportedAndWritesNoPort) {
  UINT8 value = 0x11;
  const auto before = Bank(0).Bytes();
  EXPECT_EQ(CmosMapWrite(&map_, CmosLookupByBank, 2, 0x10, &value), EFI_UNSUPPORTED);
  EXPECT_EQ(CmosMapWrite(&map_, 5, 0, 0x10, &value), EFI_UNSUPPORTED);
  // Only port writes are counted, because the save still runs and makes port reads and
  // memory-mapped accesses.
  EXPECT_EQ(Trace().Count(model::AccessKind::kPortWrite), 0u);
  EXPECT_EQ(Bank(0).Bytes(), before);
}

// --- Saves that fail ------------------------------------------------------

// The index save fails: no base is known, or alternate access is not seen
// on and then off. The access still goes ahead and succeeds, nothing is
// restored, and every failed save is reported.
struct FailedSaveCase {
  const char* name;
  uint32_t rcba;
  bool decoding;
  bool takes;
  std::size_t reports_per_save;  // no base: the missing base, then the status
};
void PrintTo(const FailedSaveCase& c, std::ostream* os) { *os << c.name; }

class CmosFailedSave : public CmosMap, public ::testing::WithParamInterface<FailedSaveCase> {
 protected:
  // The board must be set before the first library call: a usable RCBA is cached when first read,
  // and later changes to the register would not be seen.
  CmosFailedSave() {
    const FailedSaveCase& c = GetParam();
    board_.Lpc().SetRcba(c.rcba);
    board_.Rcrb().SetDecoding(c.decoding);
    board_.Rcrb().SetAlternateAccessTakes(c.takes);
  }
  // Bit 0 is a flag that the library clears, so register values 0 and 1 both leave a base of zero,
  // which counts as none.
  bool RcbaKnown() const { return GetParam().rcba > 1; }
  std::size_t GcsAccesses() {
    return Trace().Count([](const Access& a) { return a.IsMmio() && a.address == kGcs; });
  }
};

TEST_P(CmosFailedSave, ReadStillSucceedsAndLeavesTheIndexAsTheAccessLeftIt) {
  Bank(0).Poke(0x30, 0x99);
  // Both offsets address byte 0x30, so 0x99 is expected in each pass; only the index left in port
  // 0x70 differs.
  for (uint8_t offset : {0x30, 0xB0}) {  // bit 7 of the offset is the NMI-disable bit that stays
    SCOPED_TRACE(offset);
    // The previous pass restored nothing, so the starting index has to be set again by hand.
    Rtc().SetIndex70(kIndex70);
    host_.ClearAssertions();
    const std::size_t mark = Trace().Mark();
    UINT8 value = 0;
    EXPECT_EQ(CmosMapRead(&map_, CmosLookupByBank, 0, offset, &value), EFI_SUCCESS);
    EXPECT_EQ(value, 0x99);
    // The save's port reads (0x70 floats: the mode never came on), the access, no restore.
    Accesses ports;
    // Without a base the save gives up before it reads either index port. With one it still reads
    // both, although alternate access fails.
    if (RcbaKnown()) {
      ports = {model::PortRead(R_RTC_INDEX, model::Rtc::kUndrivenRead), model::PortRead(R_RTC_EXT_INDEX, kIndex72)};
    }
    Append(ports, {model::PortWrite(R_RTC_INDEX, offset), model::PortRead(R_RTC_TARGET, 0x99)});
    const Accesses since = Trace().Since(mark);
    Accesses got;
    // Only port accesses are compared here, because what GCS reads back depends on the kind of
    // failure; the GCS accesses are counted after the loop.
    std::copy_if(since.begin(), since.end(), std::back_inserter(got), [](const Access& a) { return a.IsPort(); });
    EXPECT_EQ(got, ports) << Trace().Dump();
    EXPECT_EQ(Rtc().Index70(), offset);
    EXPECT_EQ(Rtc().Index72(), kIndex72);
    EXPECT_EQ(Assertions().size(), GetParam().reports_per_save);
  }
  // Each switch of alternate access is a read, a write and a read back. On and off make 6 accesses
  // per save, and the loop makes 2 saves.
  EXPECT_EQ(GcsAccesses(), RcbaKnown() ? 2u * 6u : 0u);
}

// Even with every save failing, the sum is read and stored. The low byte goes to 0x2F first and
// the high byte to 0x2E, so 0x2E is the index that remains.
TEST_P(CmosFailedSave, WriteKeepsTheChecksumAndReportsEverySave) {
  UINT8 value = 0x3C;
  EXPECT_EQ(CmosMapWrite(&map_, CmosLookupByBank, 0, 0x20, &value), EFI_SUCCESS);
  EXPECT_EQ(Bank(0).Peek(0x20), 0x3C);
  EXPECT_EQ(Bank(0).Word(0x2E), Bank(0).Sum(0x10, 0x2D));
  // One failed save for the write and one per byte of the 30-byte range.
  EXPECT_EQ(Assertions().size(), GetParam().reports_per_save * 31u);
  // Nothing was restored: the last index written stays, and 0x72 was never written.
  EXPECT_EQ(Rtc().Index70(), 0x2E);
  EXPECT_EQ(Rtc().Index72(), kIndex72);
  // An access to bank 0 uses only ports 0x70 and 0x71, so a write to 0x72 could come only from a
  // restore.
  EXPECT_EQ(Trace().Count([](const Access& a) { return a.IsPort() && a.IsWrite() && a.address == R_RTC_EXT_INDEX; }), 0u);
  EXPECT_EQ(GcsAccesses(), RcbaKnown() ? 31u * 6u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, CmosFailedSave,
    ::testing::Values(FailedSaveCase{"RcbaReadsZero", 0, true, true, 2},
                      FailedSaveCase{"RcbaReadsFlagOnly", 1, true, true, 2},
                      FailedSaveCase{"BlockNotDecoding", model::Board::kDefaultRcba, false, true, 1},
                      FailedSaveCase{"AlternateAccessNotTaking", model::Board::kDefaultRcba, true, false, 1}),
    CaseName());

// Offset 0x6D holds the high checksum byte of the range 0x40-0x5A, so 0x42 reaches the port and is
// then replaced. It lies outside the range and does not enter the sum.
TEST_F(CmosMap, CallersByteAtARegionsChecksumIsStoredBeforeTheChecksumOverwritesIt) {
  UINT8 value = 0x42;
  ASSERT_EQ(CmosMapWrite(&map_, CmosLookupByBank, 0, 0x6D, &value), EFI_SUCCESS);
  // The byte goes out right after the call's own save.
  const Accesses after_save = Trace().Since(SaveSequence(true, kIndex70, kIndex72).size());
  ASSERT_GE(after_save.size(), 2u) << Trace().Dump();
  EXPECT_EQ(Accesses(after_save.begin(), after_save.begin() + 2),
            (Accesses{model::PortWrite(R_RTC_INDEX, 0x6D), model::PortWrite(R_RTC_TARGET, 0x42)}));
  // The cast keeps 16 bits, so a range that sums to zero would give 0 and not 0x10000.
  EXPECT_EQ(Bank(0).Word(0x6D), static_cast<uint16_t>(0x10000 - Bank(0).Sum(0x40, 0x5A)));
}

// CmosPortWrite is the bare index and data pair, here for bank 1. It takes a bank number without a
// lookup mode and leaves the index at the offset written.
TEST_F(CmosMap, RawPortWriteHasNoSaveNoChecksumAndRefusesUnknownBanks) {
  UINT8 value = 0x77;
  EXPECT_EQ(CmosPortWrite(&map_, 1, 0x50, &value), EFI_SUCCESS);
  EXPECT_EQ(Trace().Entries(), (Accesses{model::PortWrite(R_RTC_EXT_INDEX, 0x50), model::PortWrite(R_RTC_EXT_TARGET, 0x77)}));
  EXPECT_EQ(CmosPortWrite(&map_, 2, 0x50, &value), EFI_UNSUPPORTED);
  EXPECT_EQ(Trace().Size(), 2u);
}

// Rows the built-in tables never reach, on maps of the tests' own.
class CmosChecksumRows : public CmosMap {
 protected:
  // Keeps the built-in bank ports and replaces only the checksum rows, so a status other than
  // success comes from the rows under test. The map points at the caller's array, which must
  // outlive the call.
  EFI_STATUS WriteWith(const CMOS_CHECKSUM_ENTRY* rows, UINTN count, unsigned bank, uint8_t offset,
                       uint8_t value) {
    const CMOS_MAP map{mCmosBankTable, ARRAY_SIZE(mCmosBankTable), rows, count};
    UINT8 v = value;
    return CmosMapWrite(&map, CmosLookupByBank, bank, offset, &v);
  }
};

// The byte is stored before its checksum row is judged, and a failure does not take it back. A
// caller that sees an error must expect the new byte beside the old checksum.
TEST_F(CmosChecksumRows, UnusableRowsFailAfterTheByteWasWrittenAndTheIndexesStillComeBack) {
  const CMOS_CHECKSUM_ENTRY bank0_only[] = {{0, CmosChecksumSum, 0x10, 0x2D, 0x2E}};
  const CMOS_CHECKSUM_ENTRY reversed[] = {{1, CmosChecksumSum, 0x50, 0x40, 0x5E}};
  // Type 1 is neither the sum nor the two's complement, the two types the library knows.
  const CMOS_CHECKSUM_ENTRY bad_type[] = {{1, 1, 0x40, 0x5D, 0x5E}};
  struct {
    const char* name;
    const CMOS_CHECKSUM_ENTRY* rows;
    EFI_STATUS status;
  } const cases[] = {{"no row for the bank", bank0_only, EFI_NOT_FOUND},
                     {"end before start", reversed, EFI_INVALID_PARAMETER},
                     {"unknown type", bad_type, EFI_UNSUPPORTED}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t checksum = Bank(1).Word(0x5E);
    EXPECT_EQ(WriteWith(c.rows, 1, 1, 0x45, 0x6B), c.status);
    EXPECT_EQ(Bank(1).Peek(0x45), 0x6B);
    EXPECT_EQ(Bank(1).Word(0x5E), checksum);
    // The restore also runs when the checksum update fails; an early return ahead of it would
    // leave 0x45 in port 0x72.
    EXPECT_EQ(Rtc().Index70(), kIndex70);
    EXPECT_EQ(Rtc().Index72(), kIndex72);
    // Clears the byte, so that the next case must write 0x6B again to pass.
    Bank(1).Poke(0x45, 0);
  }
}

// The range includes its end. An eight-bit counter tested with <= 0xFF would wrap from 0xFF to 0
// and never leave the loop.
TEST_F(CmosChecksumRows, RangeEndingAtTheLastOffsetTerminates) {
  const CMOS_CHECKSUM_ENTRY rows[] = {{1, CmosChecksumSum, 0xF0, 0xFF, 0x5E}};
  const CMOS_MAP map{mCmosBankTable, ARRAY_SIZE(mCmosBankTable), rows, 1};
  for (unsigned i = 0x70; i <= 0x7F; ++i) Bank(1).Poke(static_cast<uint8_t>(i), 0x10);
  EXPECT_EQ(CmosSumRange(&map, &rows[0]), 0x100u);  // 0xF0-0xFF alias 0x70-0x7F in the model
  // Sixteen bytes of 0x10 sum to 0x100, and 0x10000 - 0x100 = 0xFF00.
  EXPECT_EQ(CmosNegatedSumRange(&map, &rows[0]), 0xFF00u);
}

// Start and end are equal and both included, so the sum is the one byte, 0x6B. A check that
// demanded start below end would refuse this row.
TEST_F(CmosChecksumRows, RangeOfOneByteIsARealRange) {
  const CMOS_CHECKSUM_ENTRY rows[] = {{1, CmosChecksumSum, 0x45, 0x45, 0x5E}};
  EXPECT_EQ(WriteWith(rows, 1, 1, 0x45, 0x6B), EFI_SUCCESS);
  EXPECT_EQ(Bank(1).Word(0x5E), 0x006Bu);
}

// The high byte belongs at 0xFF and the low byte one further on, which wraps to 0x00 in eight
// bits. Here 0x12 + 0x34 = 0x46 lands at 0x00.
TEST_F(CmosChecksumRows, ChecksumOffsetWrapsAtEightBits) {
  const CMOS_CHECKSUM_ENTRY rows[] = {{1, CmosChecksumSum, 0x40, 0x41, 0xFF}};
  Bank(1).Poke(0x40, 0x12);
  EXPECT_EQ(WriteWith(rows, 1, 1, 0x41, 0x34), EFI_SUCCESS);
  EXPECT_EQ(Bank(1).Peek(0x00), 0x46);  // low byte at 0xFF + 1 = 0x00
  const Accesses writes = Trace().Filter([](const Access& a) {
    return a.kind == model::AccessKind::kPortWrite && a.address == R_RTC_EXT_INDEX;
  });
  // Guards the subtractions below, which would wrap around on a shorter list.
  ASSERT_GE(writes.size(), 4u);
  // Low byte's index, high byte's index, then the restore.
  EXPECT_EQ(writes[writes.size() - 3], model::PortWrite(R_RTC_EXT_INDEX, 0x00));
  EXPECT_EQ(writes[writes.size() - 2], model::PortWrite(R_RTC_EXT_INDEX, 0xFF));
}

// The map has a row for bank 1 but ports for bank 0 only. The update is called directly, because a
// whole write to bank 1 would already be refused at the bank lookup.
TEST_F(CmosChecksumRows, RowOfABankWithoutPortsRefusesBothChecksumBytesAndWritesNoPort) {
  const CMOS_BANK_ENTRY bank0_ports[] = {mCmosBankTable[0]};
  const CMOS_CHECKSUM_ENTRY rows[] = {{1, CmosChecksumSum, 0x40, 0x5D, 0x5E}};
  const CMOS_MAP map{bank0_ports, 1, rows, 1};
  const auto before = Bank(1).Bytes();
  EXPECT_EQ(CmosUpdateChecksum(&map, 1, 0x45), EFI_UNSUPPORTED);
  EXPECT_EQ(Bank(1).Bytes(), before);
  EXPECT_TRUE(Trace()
                  .Filter([](const Access& a) {
                    // Limited to ports 0x70 to 0x73, the index and data ports of both banks, so a
                    // checksum byte sent to the wrong bank would show as well.
                    return a.kind == model::AccessKind::kPortWrite && a.address >= R_RTC_INDEX &&
                           a.address <= R_RTC_EXT_TARGET;
                  })
                  .empty());
}

}  // namespace
}  // namespace orlix::test
