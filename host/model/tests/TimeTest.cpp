// The board's time: the local APIC timer that lets it pass, the MSR that
// names the APIC, and a PCI function's recovery from D3hot, which takes it.
#include <gtest/gtest.h>

#include "orlix/model/Board.h"
#include "orlix/model/PciBridge.h"

namespace orlix::model {
namespace {

constexpr uint64_t kApic = LocalApic::kBase;

TEST(LocalApicModel, TheMsrNamesAnEnabledXApicAndItsTimerCountsDownAsItIsRead) {
  Board board;
  const uint64_t msr = board.ReadMsr(LocalApic::kMsrApicBase);
  EXPECT_EQ(msr & 0xFFFFFF000ull, kApic);
  EXPECT_NE(msr & LocalApic::kMsrGlobalEnable, 0u);
  EXPECT_EQ(msr & (1u << 10), 0u);  // xAPIC, not x2APIC
  EXPECT_EQ(board.ReadMsr(0x10), 0u);
  EXPECT_NE(board.MmioRead(kApic + LocalApic::kRegSpuriousVector, 4) & LocalApic::kSoftwareEnable, 0u);
  EXPECT_EQ(board.MmioRead(kApic + LocalApic::kRegDivide, 4), LocalApic::kDivideBy1);

  // Only the count's reads move time on, each by the same step.
  EXPECT_EQ(board.Clock().Now(), 0u);
  const uint64_t ticks = LocalApic::kCountReadNs * LocalApic::kBusClockHz / 1'000'000'000u;
  const auto first = static_cast<uint32_t>(board.MmioRead(kApic + LocalApic::kRegCurrentCount, 4));
  const auto second = static_cast<uint32_t>(board.MmioRead(kApic + LocalApic::kRegCurrentCount, 4));
  EXPECT_EQ(first, 0xFFFFFFFFu - ticks);
  EXPECT_EQ(first - second, ticks);
  EXPECT_EQ(board.Clock().Now(), 2 * LocalApic::kCountReadNs);

  // Divide by 2 halves the rate; a new initial count starts again from it;
  // a count of 0 stops the timer.
  board.MmioWrite(kApic + LocalApic::kRegDivide, 4, 0);
  board.MmioWrite(kApic + LocalApic::kRegInitialCount, 4, 1000000);
  EXPECT_EQ(board.MmioRead(kApic + LocalApic::kRegCurrentCount, 4), 1000000u - ticks / 2);
  board.MmioWrite(kApic + LocalApic::kRegInitialCount, 4, 0);
  EXPECT_EQ(board.MmioRead(kApic + LocalApic::kRegCurrentCount, 4), 0u);
}

TEST(PciRecoveryModel, AFunctionLeavingD3hotAnswersNothingForTenMillisecondsAndCountsWhatCameEarly) {
  Board board;
  PciBridge bridge;
  board.AttachPciFunction({0, 28, 0}, bridge);
  bridge.SetBuses(0, 1, 1);
  constexpr uint16_t kPm = 0x50;
  const uint64_t config = EcamWindow::kDefaultBase + (28u << 15);
  for (uint8_t from : {PciConfigSpace::kD3hot, uint8_t{2}}) {
    SCOPED_TRACE(static_cast<int>(from));
    bridge.SetPmRegister(kPm, from, true);
    const unsigned early = bridge.EarlyAccesses();
    board.MmioWrite(config + kPm, 2, PciConfigSpace::kD0);
    EXPECT_EQ(bridge.PowerState(), PciConfigSpace::kD0);
    const bool recovers = from == PciConfigSpace::kD3hot;
    EXPECT_EQ(bridge.Recovering(), recovers);
    EXPECT_EQ(board.Pci().Reaches(1), !recovers);  // a recovering bridge forwards nothing
    EXPECT_EQ(board.MmioRead(config + PciBridge::kRegSecondaryBus, 1), recovers ? 0xFFu : 1u);
    board.MmioWrite(config + 0x04, 2, 0x0001);
    EXPECT_EQ(bridge.Command(), recovers ? 0 : 1);
    EXPECT_EQ(bridge.EarlyAccesses() - early, recovers ? 2u : 0u);

    board.Clock().Advance(PciConfigSpace::kD3hotRecoveryNs - 1);
    EXPECT_EQ(bridge.Recovering(), recovers);
    board.Clock().Advance(1);
    EXPECT_FALSE(bridge.Recovering());
    EXPECT_EQ(board.MmioRead(config + PciBridge::kRegSecondaryBus, 1), 1u);
    EXPECT_TRUE(board.Pci().Reaches(1));
    bridge.Set16(0x04, 0);
  }
}

}  // namespace
}  // namespace orlix::model
