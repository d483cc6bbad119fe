// PCH base addresses, the alternate access switch and the saving of the RTC
// index registers.
#include <algorithm>
#include <string>
#include <vector>

#include "CmosFixture.h"
#include "MdePkgReport.h"
#include "orlix/model/Ram.h"

extern "C" {
#include <Library/DebugLib.h>
}

namespace orlix::test {
namespace {

using PchBase = CmosFixture;

// Registers by the board's numbers, not the library's, so that a wrong
// number in the library shows.
using model::LpcBridge;

// The report of the library's ASSERT_EFI_ERROR (Status), as the MdePkg the
// test is built against words it.
const MdePkgReport kEfiErrorReport = ReportIn(ORLIX_MDEPKG_EXPANSION(ASSERT_EFI_ERROR (Status)));

TEST_F(PchBase, RcbaIsReadOnceWithBitZeroClearedThenServedFromTheCache) {
  UINT32 rcba = 0;
  EXPECT_EQ(PchGetBaseAddress(&rcba, PchBaseRcba), EFI_SUCCESS);
  EXPECT_EQ(rcba, kRcrb);
  EXPECT_EQ(Trace().Entries(), (Accesses{model::MmioRead(kEcamRcba, model::Board::kDefaultRcba)}));

  board_.Lpc().SetRcba(0xFEC00001);  // a cached base never follows the register
  rcba = 0;
  EXPECT_EQ(PchGetBaseAddress(&rcba, PchBaseRcba), EFI_SUCCESS);
  EXPECT_EQ(rcba, kRcrb);
  EXPECT_EQ(Trace().Size(), 1u);
  EXPECT_TRUE(Assertions().empty());
}

struct BaseCase {
  const char* name;
  PCH_BASE_TYPE type;
  uint16_t reg;
  const char* assertion;
};
void PrintTo(const BaseCase& c, std::ostream* os) { *os << c.name; }

class PchBaseTypes : public CmosFixture, public ::testing::WithParamInterface<BaseCase> {};

TEST_P(PchBaseTypes, ReadsItsRegisterThroughEcamAndClearsTheFlag) {
  const BaseCase& c = GetParam();
  board_.Lpc().Set32(c.reg, 0x0000A5A1);
  UINT32 base = 0;
  EXPECT_EQ(PchGetBaseAddress(&base, c.type), EFI_SUCCESS);
  EXPECT_EQ(base, 0x0000A5A0u);
  EXPECT_EQ(Trace().Entries(), (Accesses{model::MmioRead(kLpcConfig + c.reg, 0x0000A5A1)}));
}

TEST_P(PchBaseTypes, RegisterReadingZeroOrOneIsReadAgainAndAssertedAtEveryCall) {
  const BaseCase& c = GetParam();
  for (uint32_t value : {0u, 1u}) {
    board_.Lpc().Set32(c.reg, value);
    for (int call = 0; call < 2; ++call) {
      UINT32 base = 0xDEADBEEF;
      const std::size_t mark = Trace().Mark();
      host_.ClearAssertions();
      EXPECT_EQ(PchGetBaseAddress(&base, c.type), EFI_DEVICE_ERROR);
      EXPECT_EQ(base, 0u);
      EXPECT_EQ(Trace().Since(mark), (Accesses{model::MmioRead(kLpcConfig + c.reg, value)}));
      ASSERT_EQ(Assertions().size(), 1u);
      EXPECT_EQ(Assertions()[0].text, c.assertion);
      EXPECT_EQ(Assertions()[0].FileName(), "OrlixSbBaseLib.cpp");
    }
  }
}

const BaseCase kBaseCases[] = {{"Rcba", PchBaseRcba, LpcBridge::kRegRcba, "PchRcba != 0"},
                               {"Gpio", PchBaseGpio, LpcBridge::kRegGpioBase, "PchGpioBase != 0"},
                               {"PmAcpi", PchBasePmAcpi, LpcBridge::kRegAcpiBase, "PchPmAcpiBase != 0"}};

INSTANTIATE_TEST_SUITE_P(AllTypes, PchBaseTypes, ::testing::ValuesIn(kBaseCases), CaseName());

// Each base has its own register and its own cache, whatever order they are
// asked in and whichever of them the board leaves unset: a lookup of one
// never fills, serves or clears another's, and the RTC index save after
// them finds the RCBA the board gives.
TEST_F(PchBase, EachBaseKeepsItsOwnCacheWhateverTheOrderOfRequests) {
  struct Base {
    PCH_BASE_TYPE type;
    uint16_t reg;
    uint32_t value;
  };
  const Base bases[] = {{PchBaseRcba, LpcBridge::kRegRcba, model::Board::kDefaultRcba},
                        {PchBaseGpio, LpcBridge::kRegGpioBase, 0x0000A501},
                        {PchBasePmAcpi, LpcBridge::kRegAcpiBase, 0x00001801}};
  std::vector<int> order = {0, 1, 2};
  do {
    for (int unset = -1; unset < 3; ++unset) {  // the base whose register reads 1
      SCOPED_TRACE(::testing::Message() << "order " << order[0] << order[1] << order[2] << ", unset " << unset);
      PchResetBaseCaches();
      for (int i = 0; i < 3; ++i) board_.Lpc().Set32(bases[i].reg, i == unset ? 1 : bases[i].value);
      board_.Lpc().SetRcba(unset == 0 ? 1 : bases[0].value);
      const std::size_t mark = Trace().Mark();
      for (int pass = 0; pass < 2; ++pass) {
        for (int i : order) {
          UINT32 base = 0xDEADBEEF;
          const EFI_STATUS status = PchGetBaseAddress(&base, bases[i].type);
          EXPECT_EQ(status, i == unset ? EFI_DEVICE_ERROR : EFI_SUCCESS) << "base " << i;
          EXPECT_EQ(base, i == unset ? 0u : bases[i].value & ~1u) << "base " << i;
        }
      }
      const Accesses since = Trace().Since(mark);
      for (int i = 0; i < 3; ++i) {
        // Each register is read by its own first lookup only, so the second
        // pass is served from its own cache; one that gives no base is read
        // at each.
        const uint64_t address = kLpcConfig + bases[i].reg;
        const auto reads = std::count_if(since.begin(), since.end(), [&](const Access& a) { return a.address == address; });
        EXPECT_EQ(reads, i == unset ? 2 : 1) << "reads of register 0x" << std::hex << bases[i].reg;
      }
      EXPECT_EQ(since.size(), unset < 0 ? 3u : 4u) << Trace().Dump();

      Rtc().SetIndex70(0x8D);
      UINT8 saved70 = 0, saved72 = 0;
      EXPECT_EQ(PchSaveRtcIndexes(&saved70, &saved72), unset == 0 ? EFI_UNSUPPORTED : EFI_SUCCESS);
      if (unset != 0) {
        EXPECT_EQ(saved70, 0x8D);
      }
      EXPECT_FALSE(board_.Rcrb().AlternateAccess());
      host_.ClearAssertions();
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

constexpr char kParameterAssertion[] = "(Data32 != ((void *) 0)) && (PchBaseType < PchBaseMax)";

TEST_F(PchBase, InvalidTypesAreUnsupportedAndOnlyNonNegativeOnesAsserted) {
  struct {
    PCH_BASE_TYPE type;
    bool asserted;
  } const cases[] = {{PchBaseMax, true}, {7, true}, {-1, false}, {INT32_MIN, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    host_.ClearAssertions();
    UINT32 base = 0xDEADBEEF;
    EXPECT_EQ(PchGetBaseAddress(&base, c.type), EFI_UNSUPPORTED);
    EXPECT_EQ(base, 0u);
    ASSERT_EQ(Assertions().size(), c.asserted ? 1u : 0u);
    if (c.asserted) {
      EXPECT_EQ(Assertions()[0].text, kParameterAssertion);
    }
  }
  EXPECT_TRUE(Trace().Empty());
}

TEST_F(PchBase, NullOutPointerIsAssertedAndRejected) {
  EXPECT_EQ(PchGetBaseAddress(nullptr, PchBaseRcba), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Assertions().size(), 1u);
  EXPECT_EQ(Assertions()[0].text, kParameterAssertion);
  EXPECT_TRUE(Trace().Empty());
}

TEST_F(PchBase, AssertionsDisabledRunNoAssertionCode) {
  host_.SetAssertionsEnabled(false);
  board_.Lpc().SetRcba(0);
  UINT32 base = 0;
  EXPECT_EQ(PchGetBaseAddress(&base, PchBaseMax), EFI_UNSUPPORTED);
  EXPECT_EQ(PchGetBaseAddress(&base, PchBaseRcba), EFI_DEVICE_ERROR);
  EXPECT_TRUE(Assertions().empty());
}

TEST_F(PchBase, AlternateAccessMasksAreOneReadModifyWriteThenARead) {
  struct {
    uint8_t enable;
    uint32_t before;
    uint32_t after;
  } const cases[] = {
      {1, 0x461, 0x471}, {1, 0x471, 0x471}, {0, 0x471, 0x461},
      {0, 0x461, 0x461}, {2, 0x471, 0x471}, {0xFF, 0x461, 0x461},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.enable));
    board_.Rcrb().SetGcs(c.before);
    const std::size_t mark = Trace().Mark();
    EXPECT_EQ(PchSetAlternateAccess(kRcrb, c.enable), c.after);
    EXPECT_EQ(Trace().Since(mark), (Accesses{model::MmioRead(kGcs, c.before), model::MmioWrite(kGcs, c.after),
                                             model::MmioRead(kGcs, c.after)}));
  }
}

TEST_F(PchBase, AlternateAccessRegisterAddressIsFormedAtFullWidth) {
  PchSetAlternateAccess(0xFFFFF000, 1);
  ASSERT_EQ(Trace().Size(), 3u);
  for (const Access& a : Trace().Entries()) EXPECT_EQ(a.address, 0x100002410u);
}

TEST_F(PchBase, SaveReads70UnderAlternateAccessAnd72WithItOff) {
  Rtc().SetIndex70(0x8D);  // NMI disabled: bit 7 must come back
  Rtc().SetIndex72(0x5C);
  board_.Rcrb().SetGcs(kGcsValue | B_PCH_RCRB_GCS_AME);  // left on by someone
  UINT8 saved70 = 0, saved72 = 0;
  EXPECT_EQ(PchSaveRtcIndexes(&saved70, &saved72), EFI_SUCCESS);
  EXPECT_EQ(saved70, 0x8D);
  EXPECT_EQ(saved72, 0x5C);
  EXPECT_EQ(Trace().Entries(), SaveSequence(true, 0x8D, 0x5C, kGcsValue | B_PCH_RCRB_GCS_AME))
      << Trace().Dump();
  EXPECT_FALSE(board_.Rcrb().AlternateAccess());
  EXPECT_TRUE(Assertions().empty());

  const std::size_t mark = Trace().Mark();
  EXPECT_EQ(PchSaveRtcIndexes(&saved70, &saved72), EFI_SUCCESS);
  EXPECT_EQ(Trace().Since(mark), SaveSequence(false, 0x8D, 0x5C));
}

// Boards on which the capture cannot be trusted: alternate access must be
// seen on after the switch on and off after the switch off. The accesses
// are those of a good board, value for value as the board answers.
struct SaveFaultCase {
  const char* name;
  bool decoding;
  bool takes;
  uint32_t gcs;            // on entry
  uint32_t seen_on, seen_off;  // GCS as read back after each switch
  uint8_t read70;          // what port 0x70 gives under the switch
};
void PrintTo(const SaveFaultCase& c, std::ostream* os) { *os << c.name; }

class PchSaveFaults : public CmosFixture, public ::testing::WithParamInterface<SaveFaultCase> {};

TEST_P(PchSaveFaults, SaveIsADeviceErrorReportedOnceWithTheAccessesOfAGoodBoard) {
  const SaveFaultCase& c = GetParam();
  Rtc().SetIndex70(0x8D);
  Rtc().SetIndex72(0x5C);
  board_.Rcrb().SetGcs(c.gcs);
  board_.Rcrb().SetDecoding(c.decoding);
  board_.Rcrb().SetAlternateAccessTakes(c.takes);
  UINT8 saved70 = 0, saved72 = 0;
  EXPECT_EQ(PchSaveRtcIndexes(&saved70, &saved72), EFI_DEVICE_ERROR);
  const uint32_t first = c.decoding ? c.gcs : 0xFFFFFFFF;
  EXPECT_EQ(Trace().Entries(),
            (Accesses{model::MmioRead(kEcamRcba, model::Board::kDefaultRcba), model::MmioRead(kGcs, first),
                      model::MmioWrite(kGcs, first | B_PCH_RCRB_GCS_AME), model::MmioRead(kGcs, c.seen_on),
                      model::PortRead(R_RTC_INDEX, c.read70), model::MmioRead(kGcs, c.seen_on),
                      model::MmioWrite(kGcs, c.seen_on & ~uint32_t{B_PCH_RCRB_GCS_AME}),
                      model::MmioRead(kGcs, c.seen_off), model::PortRead(R_RTC_EXT_INDEX, 0x5C)}))
      << Trace().Dump();
  ASSERT_EQ(Assertions().size(), 1u);
  EXPECT_EQ(Assertions()[0].text, kEfiErrorReport.expression);
  EXPECT_EQ(Assertions()[0].FileName(), "OrlixSbBaseLib.cpp");
  // Nothing restored here: the ports hold what they held.
  EXPECT_EQ(Rtc().Index70(), 0x8D);
  EXPECT_EQ(Rtc().Index72(), 0x5C);

  host_.ClearAssertions();
  host_.SetAssertionsEnabled(false);
  EXPECT_EQ(PchSaveRtcIndexes(&saved70, &saved72), EFI_DEVICE_ERROR);
  EXPECT_TRUE(Assertions().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Boards, PchSaveFaults,
    ::testing::Values(
        // Every read all ones: the bit shows on, and never off.
        SaveFaultCase{"BlockNotDecoding", false, true, kGcsValue, 0xFFFFFFFF, 0xFFFFFFFF, model::Rtc::kUndrivenRead},
        // The bit stays clear: never on, so port 0x70 floats.
        SaveFaultCase{"BitStaysClear", true, false, kGcsValue, kGcsValue, kGcsValue, model::Rtc::kUndrivenRead},
        // The bit stays set: port 0x70 reads back, but the mode never goes off.
        SaveFaultCase{"BitStaysSet", true, false, kGcsValue | B_PCH_RCRB_GCS_AME, kGcsValue | B_PCH_RCRB_GCS_AME,
                      kGcsValue | B_PCH_RCRB_GCS_AME, 0x8D}),
    CaseName());

TEST_F(PchBase, SaveWithNullPointerTouchesNothingAndAssertsNothing) {
  UINT8 saved = 0;
  EXPECT_EQ(PchSaveRtcIndexes(nullptr, &saved), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PchSaveRtcIndexes(&saved, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Trace().Empty());
  EXPECT_TRUE(Assertions().empty());
}

TEST_F(PchBase, SaveWithoutRcbaIsUnsupportedLeavesTheRegisterAloneAndReportsEachTime) {
  for (uint32_t value : {0u, 1u}) {
    board_.Lpc().SetRcba(value);
    host_.ClearAssertions();
    const std::size_t mark = Trace().Mark();
    UINT8 saved70 = 0xEE, saved72 = 0xEE;
    EXPECT_EQ(PchSaveRtcIndexes(&saved70, &saved72), EFI_UNSUPPORTED);
    EXPECT_EQ(Trace().Since(mark), (Accesses{model::MmioRead(kEcamRcba, value)}));
    EXPECT_EQ(board_.Rcrb().GcsWrites(), 0u);
    ASSERT_EQ(Assertions().size(), 2u);
    EXPECT_EQ(Assertions()[0].text, "PchRcba != 0");
    EXPECT_EQ(Assertions()[1].text, kEfiErrorReport.expression);
    EXPECT_EQ(Assertions()[1].FileName(), "OrlixSbBaseLib.cpp");
    // The status message before the report is filtered out in this build.
    ASSERT_FALSE(host_.Messages().empty());
    EXPECT_EQ(host_.Messages().back().format, "\nASSERT_EFI_ERROR (Status = %r)\n");
    EXPECT_EQ(host_.Messages().back().level, 0x80000000u);
    EXPECT_FALSE(host_.Messages().back().printed);
  }
}

// Boards on which nothing answers the LPC bridge's registers: the function
// hidden or absent, the PCI Express window somewhere else, or the window's
// size ending before the bridge (MdePkg's PciExpressLib then reads nothing
// and gives all ones). show() puts the board right again.
struct UnansweredCase {
  const char* name;
  void (*hide)(model::Board&);
  void (*show)(model::Board&);
  bool window_read;  // whether the library reaches the window at all
};
void PrintTo(const UnansweredCase& c, std::ostream* os) { *os << c.name; }

const UnansweredCase kUnanswered[] = {
    {"LpcFunctionAbsent", [](model::Board& b) { b.Pci().Detach(LpcBridge::kAddress); },
     [](model::Board& b) { b.Pci().Attach(LpcBridge::kAddress, b.Lpc()); }, true},
    {"WindowElsewhere", [](model::Board& b) { b.SetEcamBase(0xE0000000); },
     [](model::Board& b) { b.SetEcamBase(kEcamBase); }, true},
    {"WindowEndsBeforeTheBridge", [](model::Board&) { gHostPcd_PcdPciExpressBaseSize = kLpcConfig - kEcamBase; },
     [](model::Board&) { gHostPcd_PcdPciExpressBaseSize = ORLIX_HOST_BUILD_VALUE_PcdPciExpressBaseSize; }, false},
};

class PchBaseUnanswered : public CmosFixture,
                          public ::testing::WithParamInterface<std::tuple<BaseCase, UnansweredCase>> {};

TEST_P(PchBaseUnanswered, AllOnesIsNoBaseReadAgainAtEveryCallUntilTheBridgeAnswers) {
  const auto& [c, board] = GetParam();
  board_.Lpc().Set32(c.reg, 0x0000A5A1);
  board.hide(board_);
  for (int call = 0; call < 2; ++call) {
    UINT32 base = 0xDEADBEEF;
    const std::size_t mark = Trace().Mark();
    host_.ClearAssertions();
    EXPECT_EQ(PchGetBaseAddress(&base, c.type), EFI_DEVICE_ERROR);
    EXPECT_EQ(base, 0u);
    EXPECT_EQ(Trace().Since(mark),
              board.window_read ? Accesses{model::MmioRead(kLpcConfig + c.reg, 0xFFFFFFFF)} : Accesses{});
    ASSERT_EQ(Assertions().size(), 1u);
    EXPECT_EQ(Assertions()[0].text, c.assertion);
  }

  board.show(board_);
  UINT32 base = 0;
  EXPECT_EQ(PchGetBaseAddress(&base, c.type), EFI_SUCCESS);
  EXPECT_EQ(base, 0x0000A5A0u);
}

INSTANTIATE_TEST_SUITE_P(Boards, PchBaseUnanswered,
                         ::testing::Combine(::testing::ValuesIn(kBaseCases), ::testing::ValuesIn(kUnanswered)),
                         [](const ::testing::TestParamInfo<std::tuple<BaseCase, UnansweredCase>>& info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// An RCBA of all ones would put the control register at 0x1_0000_340E,
// above 4 GiB and misaligned: with RAM there, a save would clear a bit of
// it and take the bit's read-back for the mode.
class PchSaveUnanswered : public CmosFixture, public ::testing::WithParamInterface<UnansweredCase> {
 protected:
  static constexpr uint64_t kAbove4G = 1ull << 32;
  model::Ram& ram_ = board_.Own(std::make_unique<model::Ram>(0x4000));
};

TEST_P(PchSaveUnanswered, SaveFailsAsForNoRcbaTouchesNoMemoryAndTakesTheBaseProgrammedLater) {
  const UnansweredCase& board = GetParam();
  ram_.Fill(0xFF);
  board_.AttachMmioDevice(kAbove4G, ram_.Bytes().size(), ram_);
  board.hide(board_);
  for (int call = 0; call < 2; ++call) {
    host_.ClearAssertions();
    const std::size_t mark = Trace().Mark();
    UINT8 saved70 = 0xEE, saved72 = 0xEE;
    EXPECT_EQ(PchSaveRtcIndexes(&saved70, &saved72), EFI_UNSUPPORTED);
    EXPECT_EQ(Trace().Since(mark),
              board.window_read ? Accesses{model::MmioRead(kEcamRcba, 0xFFFFFFFF)} : Accesses{});
    ASSERT_EQ(Assertions().size(), 2u) << "one misaligned access is reported per access";
    EXPECT_EQ(Assertions()[0].text, "PchRcba != 0");
    EXPECT_EQ(Assertions()[1].text, kEfiErrorReport.expression);
  }
  EXPECT_EQ(ram_.Writes(), 0u);
  EXPECT_EQ(board_.Rcrb().GcsWrites(), 0u);

  // The platform programs another base, and the bridge answers.
  board.show(board_);
  board_.Lpc().SetRcba(0xFEC04001);
  host_.ClearAssertions();
  Rtc().SetIndex70(0x8D);
  UINT8 saved70 = 0, saved72 = 0;
  EXPECT_EQ(PchSaveRtcIndexes(&saved70, &saved72), EFI_SUCCESS);
  EXPECT_EQ(saved70, 0x8D);
  EXPECT_EQ(board_.Rcrb().GcsWrites(), 2u);
  EXPECT_TRUE(Assertions().empty());

  // The base is kept from then on: the next save reads no LPC register and
  // goes straight to GCS in the new block.
  const std::size_t mark = Trace().Mark();
  EXPECT_EQ(PchSaveRtcIndexes(&saved70, &saved72), EFI_SUCCESS);
  const auto since = Trace().Since(mark);
  ASSERT_FALSE(since.empty());
  EXPECT_EQ(since.front().address, 0xFEC04000u + R_PCH_RCRB_GCS);
  for (const model::Access& access : since) EXPECT_NE(access.address, kEcamRcba) << model::ToString(access);
}

INSTANTIATE_TEST_SUITE_P(Boards, PchSaveUnanswered, ::testing::ValuesIn(kUnanswered), CaseName());

// A write saves once for itself and once per byte of its region: with the
// bridge absent each save reports as for no RCBA, two reports, and nothing
// else; the byte and its checksum are written.
TEST_F(PchBase, WriteWithTheBridgeAbsentReportsEachSaveAsForNoRcbaAndKeepsTheChecksum) {
  board_.Pci().Detach(LpcBridge::kAddress);
  const CMOS_MAP map = BuiltInMap();
  UINT8 value = 0x5A;
  EXPECT_EQ(CmosMapWrite(&map, CmosLookupByBank, 0, 0x20, &value), EFI_SUCCESS);
  EXPECT_EQ(Assertions().size(), 2u * 31);
  for (std::size_t i = 0; i < Assertions().size(); ++i) {
    EXPECT_EQ(Assertions()[i].text, i % 2 == 0 ? std::string("PchRcba != 0") : kEfiErrorReport.expression) << i;
  }
  EXPECT_EQ(Bank(0).Peek(0x20), 0x5A);
  EXPECT_EQ(Bank(0).Word(0x2E), Bank(0).Sum(0x10, 0x2D));
  for (const Access& a : Trace().Entries()) EXPECT_FALSE(a.IsMmio() && a.address >= (1ull << 32)) << model::ToString(a);
}

}  // namespace
}  // namespace orlix::test
