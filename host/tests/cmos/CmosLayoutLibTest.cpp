// The CMOS layout library's rules on the layout's own rows: which bank row
// answers a key, which region a write recomputes, the checksum of each type
// and the order its bytes are stored in. The regions a write recomputes are
// held to the oracle's rule, written apart from the library.
#include <gtest/gtest.h>

#include <cstdint>

#include "CmosOracle.h"

extern "C" {
#include <Library/OrlixCmosLayoutLib.h>
}

namespace orlix::test {
namespace {

constexpr CMOS_BANK_ENTRY kBanks[] = {ORLIX_CMOS_BANK_ROWS};
constexpr CMOS_CHECKSUM_ENTRY kRows[] = {ORLIX_CMOS_CHECKSUM_ROWS};

TEST(CmosLayoutLib, EveryWriteRecomputesTheRegionTheOracleNames) {
  // Every offset of both banks, bit 7 included, and a bank without rows.
  for (uint32_t bank = 0; bank <= 2; ++bank) {
    for (unsigned offset = 0; offset <= 0xFF; ++offset) {
      const CMOS_CHECKSUM_ENTRY* row =
          CmosLayoutChecksumRowForWrite(kRows, ARRAY_SIZE(kRows), bank, static_cast<UINT8>(offset));
      const int index = row == nullptr ? -1 : static_cast<int>(row - kRows);
      ASSERT_EQ(index, RegionForWrite(bank, static_cast<uint8_t>(offset)))
          << "bank " << bank << " offset 0x" << std::hex << offset;
    }
  }
  EXPECT_EQ(CmosLayoutChecksumRowForWrite(kRows, 0, 0, 0x20), nullptr);
}

TEST(CmosLayoutLib, BankRowsAnswerKeysAtTheirFullWidth) {
  const CMOS_BANK_ENTRY negative = {-1, 0x70, 0x71};
  struct {
    const CMOS_BANK_ENTRY* row;
    BOOLEAN by_index_port;
    UINTN key;
    bool answers;
  } const cases[] = {
      {&kBanks[0], FALSE, 0, true},
      {&kBanks[1], FALSE, 1, true},
      {&kBanks[0], TRUE, 0x70, true},
      {&kBanks[1], TRUE, 0x72, true},
      {&kBanks[0], TRUE, 0x71, false},             // a data port is no index port
      {&kBanks[0], TRUE, 0x170, false},            // nor is an index port with bit 8
      {&kBanks[1], FALSE, (UINTN{1} << 32) | 1, false},
      {&kBanks[0], FALSE, 0x70, false},            // a bank number key is no port
      {&negative, FALSE, ~UINTN{0}, true},         // the row's bank sign-extended
      {&negative, FALSE, 0xFFFFFFFF, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CmosLayoutBankMatches(c.row, c.by_index_port, c.key) != FALSE, c.answers)
        << "bank " << c.row->Bank << (c.by_index_port ? " by index port" : " by number") << ", key 0x" << std::hex
        << c.key;
  }
}

TEST(CmosLayoutLib, ChecksumsOfTheWorkedExampleStoredHighByteFirst) {
  struct {
    CMOS_CHECKSUM_TYPE type;
    UINT16 sum;
    UINT16 checksum;
  } const cases[] = {
      {CmosChecksumSum, 0x02A5, 0x02A5},
      {CmosChecksumTwosComplement, 0x02A5, 0xFD5B},
      {CmosChecksumTwosComplement, 0, 0},  // a zero sum's two's complement is zero
  };
  for (const auto& c : cases) {
    UINT16 checksum = 0x1234;
    ASSERT_TRUE(CmosLayoutChecksum(c.type, c.sum, &checksum));
    EXPECT_EQ(checksum, c.checksum);
    EXPECT_EQ(CmosLayoutChecksumOf(c.type, c.sum), c.checksum);
    EXPECT_EQ(CmosLayoutChecksumByte(c.checksum, 0), c.checksum >> 8);
    EXPECT_EQ(CmosLayoutChecksumByte(c.checksum, 1), c.checksum & 0xFF);
    EXPECT_EQ(CmosLayoutStoredChecksum(static_cast<UINT8>(c.checksum >> 8), static_cast<UINT8>(c.checksum)),
              c.checksum);
  }
  // Only the layout's two types are known; another leaves the output alone.
  for (unsigned type = 0; type <= 0xFF; ++type) {
    const bool known = type == CmosChecksumSum || type == CmosChecksumTwosComplement;
    UINT16 checksum = 0x1234;
    EXPECT_EQ(CmosLayoutChecksumKnown(static_cast<CMOS_CHECKSUM_TYPE>(type)) != FALSE, known) << type;
    EXPECT_EQ(CmosLayoutChecksum(static_cast<CMOS_CHECKSUM_TYPE>(type), 0x02A5, &checksum) != FALSE, known) << type;
    if (!known) EXPECT_EQ(checksum, 0x1234) << type;
  }
}

}  // namespace
}  // namespace orlix::test
