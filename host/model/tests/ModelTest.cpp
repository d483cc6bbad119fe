// The model's own promises, the ones the driver's tests stand on.
#include <gtest/gtest.h>

#include "orlix/model/Board.h"

namespace orlix::model {
namespace {

constexpr uint64_t kGcs = 0xFED1C000 + RootComplexBlock::kRegGcs;

// The index is latched in full whichever mode is active; alternate access only decides whether a
// read of port 0x70 shows it. Switching the mode on and off again must therefore not disturb the
// stored 0x8E.
TEST(RtcModel, Port70ReadsBackAllBitsOnlyUnderAlternateAccess) {
  Board board;
  board.IoWrite(0x70, 1, 0x8E);
  EXPECT_EQ(board.IoRead(0x70, 1), Rtc::kUndrivenRead);
  board.MmioWrite(kGcs, 4, Board::kDefaultGcs | RootComplexBlock::kAltAccessEnable);
  EXPECT_EQ(board.IoRead(0x70, 1), 0x8Eu);
  board.MmioWrite(kGcs, 4, Board::kDefaultGcs);
  EXPECT_EQ(board.IoRead(0x70, 1), Rtc::kUndrivenRead);
  EXPECT_EQ(board.Rtc().Index70(), 0x8E);
}

// Index 0x8E reaches byte 0x0E of bank 0 and 0x90 reaches byte 0x10 of bank 1, so bit 7 never
// takes part in the selection.
TEST(RtcModel, IndexSelectsBankByteWithBitSevenIgnored) {
  Board board;
  board.Rtc().Bank(0).Poke(0x0E, 0x5A);
  board.Rtc().Bank(1).Poke(0x10, 0xC3);
  board.IoWrite(0x70, 1, 0x8E);
  EXPECT_EQ(board.IoRead(0x71, 1), 0x5Au);
  board.IoWrite(0x72, 1, 0x90);
  EXPECT_EQ(board.IoRead(0x73, 1), 0xC3u);
  // Unlike port 0x70, port 0x72 reads back without alternate access, and it returns bit 7 as
  // written.
  EXPECT_EQ(board.IoRead(0x72, 1), 0x90u);
  board.IoWrite(0x73, 1, 0x11);
  EXPECT_EQ(board.Rtc().Bank(1).Peek(0x10), 0x11);
  EXPECT_EQ(board.Rtc().Index72(), 0x90);
}

TEST(PciModel, EcamAndLegacyPortsReachTheSameLpcBridge) {
  Board board;
  const uint64_t lpc = EcamWindow::kDefaultBase + (31u << 15);
  EXPECT_EQ(board.MmioRead(lpc + 0xF0, 4), Board::kDefaultRcba);
  EXPECT_EQ(board.MmioRead(lpc + 0x00, 2), 0x8086u);
  board.IoWrite(0xCF8, 4, 0x8000F880);
  // One 32-bit write covers two registers: the low half, 0x1010, lands in the decode ranges at
  // 0x80 and the high half, 0x040B, in the enables at 0x82. It must count as a single decode
  // write.
  board.IoWrite(0xCFC, 4, 0x040B1010);
  EXPECT_EQ(board.Lpc().IoDecodeRanges(), 0x1010);
  EXPECT_EQ(board.Lpc().IoEnables(), 0x040B);
  EXPECT_EQ(board.Lpc().IoDecodeWrites(), 1u);
  EXPECT_EQ(board.IoRead(0xCF8, 4), 0x8000F880u);
  // Reads back through ECAM what was written through the ports, which shows that both reach one
  // set of registers.
  EXPECT_EQ(board.MmioRead(lpc + 0x80, 4), 0x040B1010u);
  // Absent function and disabled legacy cycle read all ones.
  EXPECT_EQ(board.MmioRead(EcamWindow::kDefaultBase + (1u << 20), 4), 0xFFFFFFFFu);
  board.IoWrite(0xCF8, 4, 0x0000F880);
  EXPECT_EQ(board.IoRead(0xCFC, 4), 0xFFFFFFFFu);
}

TEST(PciModel, EcamBaseMoves) {
  Board board;
  board.SetEcamBase(0xE0000000);
  EXPECT_EQ(board.MmioRead(0xE0000000 + (31u << 15) + 0xF0, 4), Board::kDefaultRcba);
  // Once the window has moved, this address lies outside it and nothing answers.
  EXPECT_EQ(board.MmioRead(0x80000000 + (31u << 15) + 0xF0, 4), 0xFFFFFFFFu);
}

TEST(RootComplexModel, FollowsLpcRcbaAndVanishesWhenItReadsZeroOrOne) {
  Board board;
  EXPECT_EQ(board.MmioRead(kGcs, 4), Board::kDefaultGcs);
  // Bit 0 is the enable and is not part of the address, so the block moves to 0xFED00000.
  board.Lpc().SetRcba(0xFED00001);
  EXPECT_EQ(board.RcrbBase(), 0xFED00000u);
  EXPECT_EQ(board.MmioRead(0xFED00000 + RootComplexBlock::kRegGcs, 4), Board::kDefaultGcs);
  // Bits 13:1 are reserved: the block stays 16 KiB aligned.
  board.Lpc().SetRcba(0xFED1FFFF);
  // Bits 31:14 and bit 0 survive: 0xFED1FFFF becomes 0xFED1C000 plus 1.
  EXPECT_EQ(board.Lpc().Rcba(), 0xFED1C001u);
  EXPECT_EQ(board.RcrbBase(), 0xFED1C000u);
  // With 1 the enable bit is set but the address is 0, and that must count as no block just as 0
  // does.
  for (uint32_t v : {0u, 1u}) {
    board.Lpc().SetRcba(v);
    EXPECT_EQ(board.RcrbBase(), 0u);
    EXPECT_EQ(board.MmioRead(kGcs, 4), 0xFFFFFFFFu);
  }
}

// All ones is cut to the width of the access: 0xFF for one byte, 0xFFFF for two and 64 set bits
// for eight. The trace holds reads and writes together in the order they were made.
TEST(BusModel, UnclaimedAccessesReadAllOnesAndAreTraced) {
  Board board;
  EXPECT_EQ(board.IoRead(0x80, 1), 0xFFu);
  EXPECT_EQ(board.IoRead(0x500, 2), 0xFFFFu);
  board.IoWrite(0x80, 1, 0x12);
  EXPECT_EQ(board.MmioRead(0x1000, 8), ~uint64_t{0});
  const std::vector<Access> expected = {PortRead(0x80, 0xFF), PortRead(0x500, 0xFFFF, 2),
                                        PortWrite(0x80, 0x12), MmioRead(0x1000, ~uint64_t{0}, 8)};
  EXPECT_EQ(board.Trace().Entries(), expected) << board.Trace().Dump();
}

TEST(BoardModel, DefaultCmosCarriesCorrectChecksums) {
  Board board;
  const CmosBank& b0 = board.Rtc().Bank(0);
  const CmosBank& b1 = board.Rtc().Bank(1);
  EXPECT_EQ(b0.Word(0x2E), b0.Sum(0x10, 0x2D));
  // This checksum is stored negated, so that sum and word add up to 0 in 16 bits: a sum of 0x0123
  // needs 0xFEDD. The other two store the plain sum.
  EXPECT_EQ(b0.Word(0x6D), static_cast<uint16_t>(0x10000 - b0.Sum(0x40, 0x5A)));
  EXPECT_EQ(b1.Word(0x5E), b1.Sum(0x40, 0x5D));
  EXPECT_EQ(b0.Peek(0x6F) & 0x06, 0);
}

TEST(BootServicesModel, PoolAllocatesAlignedAndFailsOnInjection) {
  BootServices bs(0x100000, 0x100);
  uint64_t a = 0, b = 0, c = 0;
  EXPECT_EQ(bs.AllocatePool(kEfiBootServicesData, 13, &a), status::kSuccess);
  EXPECT_EQ(bs.AllocatePool(kEfiBootServicesData, 8, &b), status::kSuccess);
  EXPECT_EQ(a, 0x100000u);
  // The first block ends at 0x10000D, and the next start is rounded up to 0x100010.
  EXPECT_EQ(b, 0x100010u);
  bs.FailNextAllocations(1);
  EXPECT_EQ(bs.AllocatePool(kEfiBootServicesData, 8, &c), status::kOutOfResources);
  EXPECT_EQ(bs.AllocatePool(kEfiBootServicesData, 8, &c), status::kSuccess);
  // Counts calls from the construction of the object, failed ones included. Four have been made,
  // so the fifth still succeeds and the sixth and later ones fail.
  bs.FailAllocationsFrom(6);
  EXPECT_EQ(bs.AllocatePool(kEfiBootServicesData, 8, &c), status::kSuccess);
  EXPECT_EQ(bs.AllocatePool(kEfiBootServicesData, 8, &c), status::kOutOfResources);
  EXPECT_EQ(bs.AllocatePool(kEfiBootServicesData, 0x1000, &c), status::kOutOfResources);
  // Refused calls count as well: four successes and three failures.
  EXPECT_EQ(bs.CallCounts().allocate_pool, 7u);
}

TEST(BootServicesModel, ArenaExhaustionFails) {
  BootServices bs(0x2000, 0x40);
  uint64_t a = 0;
  EXPECT_EQ(bs.AllocatePool(kEfiBootServicesData, 0x40, &a), status::kSuccess);
  // The first request used the arena to its last byte, so even one more byte cannot fit.
  EXPECT_EQ(bs.AllocatePool(kEfiBootServicesData, 1, &a), status::kOutOfResources);
  // A failed call sets the output to 0, so the address from the earlier success does not linger.
  EXPECT_EQ(a, 0u);
}

TEST(BootServicesModel, InstallCreatesHandlesAndLocateFindsTheFirst) {
  BootServices bs;
  const Guid g = MakeGuid(0x0A1B2C3D, 0x4E5F, 0x0607, {0x08, 0x19, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x7F});
  EXPECT_EQ(ToString(g), "0A1B2C3D-4E5F-0607-0819-2A3B4C5D6E7F");
  uint64_t found = 0xDEAD;
  EXPECT_EQ(bs.LocateProtocol(g, 0, &found), status::kNotFound);
  uint64_t h1 = 0, h2 = 0;
  // A handle of 0 asks for a new one, which is written back through the pointer.
  EXPECT_EQ(bs.InstallProtocolInterface(&h1, g, kEfiNativeInterface, 0x1111), status::kSuccess);
  EXPECT_EQ(bs.InstallProtocolInterface(&h2, g, kEfiNativeInterface, 0x2222), status::kSuccess);
  EXPECT_NE(h1, 0u);
  EXPECT_NE(h1, h2);
  // The same protocol cannot be installed twice on one handle; the 0x1111 found below shows that
  // the first interface stayed in place.
  EXPECT_EQ(bs.InstallProtocolInterface(&h1, g, kEfiNativeInterface, 0x3333), status::kInvalidParameter);
  EXPECT_EQ(bs.LocateProtocol(g, 0, &found), status::kSuccess);
  EXPECT_EQ(found, 0x1111u);
  // HandleProtocol looks on the given handle, whereas LocateProtocol returned the earliest
  // installation.
  EXPECT_EQ(bs.HandleProtocol(h2, g, &found), status::kSuccess);
  EXPECT_EQ(found, 0x2222u);
  uint64_t h3 = 0;
  bs.FailNextInstalls(1, status::kAccessDenied);
  EXPECT_EQ(bs.InstallProtocolInterface(&h3, g, kEfiNativeInterface, 0x4444), status::kAccessDenied);
  EXPECT_EQ(h3, 0u);
  // Neither the duplicate nor the injected failure left an entry behind.
  EXPECT_EQ(bs.CountInstalled(g), 2u);
}

}  // namespace
}  // namespace orlix::model
