// The board as the CMOS tests need it: the default Wellsburg-like board,
// the host session over it, the library's base caches emptied, and the
// access sequences the tests expect, spelled once.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "orlix/host/Host.h"
#include "orlix/model/Board.h"

#include "TestSupport.h"

#include "OrlixCmosAccessDxe.h"

extern "C" {
#include <IndustryStandard/PciExpress21.h>
#include <Library/OrlixSbBaseLib.h>
#include <Register/PchRtcRegs.h>
}

#include "OrlixSbBaseLibInternal.h"

namespace orlix::test {


// Where the default board answers: its PCI Express window (the platform's
// setting, checked by the model drift tests) and its root complex block.
constexpr uint64_t kEcamBase = model::EcamWindow::kDefaultBase;
constexpr uint64_t kLpcConfig =
    kEcamBase + PCI_ECAM_ADDRESS(PCI_BUS_NUMBER_PCH_LPC, PCI_DEVICE_NUMBER_PCH_LPC, PCI_FUNCTION_NUMBER_PCH_LPC, 0);
constexpr uint64_t kEcamRcba = kLpcConfig + model::LpcBridge::kRegRcba;
constexpr uint64_t kRcrb = model::Board::kDefaultRcba & ~uint64_t{B_PCH_LPC_BASE_FLAG};
constexpr uint64_t kGcs = kRcrb + R_PCH_RCRB_GCS;
constexpr uint32_t kGcsValue = model::Board::kDefaultGcs;  // alternate access off

class CmosFixture : public ::testing::Test {
 protected:
  CmosFixture() : host_(board_) {
    PchResetBaseCaches();
  }

  // The driver's entry point, run as the firmware starts the image.
  EFI_STATUS StartDriver() {
    return CmosAccessEntryPoint(static_cast<EFI_HANDLE>(host_.ImageHandle()),
                                static_cast<EFI_SYSTEM_TABLE*>(host_.SystemTable()));
  }
  // The driver started over zeroed banks, so that the sums a test expects
  // are the bytes it wrote alone.
  void StartDriverOverZeroedBanks() {
    Bank(0).Fill(0);
    Bank(1).Fill(0);
    ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  }

  model::Trace& Trace() { return board_.Trace(); }
  model::Rtc& Rtc() { return board_.Rtc(); }
  model::CmosBank& Bank(unsigned n) { return board_.Rtc().Bank(n); }
  const std::vector<host::Assertion>& Assertions() const { return host_.Assertions(); }

  // The accesses of one index save: RCBA from the LPC bridge when the cache
  // is empty, alternate access on around the read of 0x70, off for 0x72.
  static Accesses SaveSequence(bool reads_rcba, uint8_t index70, uint8_t index72,
                               uint32_t gcs = kGcsValue) {
    const uint32_t on = gcs | B_PCH_RCRB_GCS_AME;
    const uint32_t off = gcs & ~uint32_t{B_PCH_RCRB_GCS_AME};
    Accesses a;
    if (reads_rcba) a.push_back(model::MmioRead(kEcamRcba, model::Board::kDefaultRcba));
    a.insert(a.end(), {model::MmioRead(kGcs, gcs), model::MmioWrite(kGcs, on), model::MmioRead(kGcs, on),
                       model::PortRead(R_RTC_INDEX, index70), model::MmioRead(kGcs, on),
                       model::MmioWrite(kGcs, off), model::MmioRead(kGcs, off),
                       model::PortRead(R_RTC_EXT_INDEX, index72)});
    return a;
  }

  static Accesses RestoreSequence(uint8_t index70, uint8_t index72) {
    return {model::PortWrite(R_RTC_INDEX, index70), model::PortWrite(R_RTC_EXT_INDEX, index72)};
  }

  model::Board board_;
  host::Host host_;
};

// The map the driver's record carries.
inline CMOS_MAP BuiltInMap() {
  return CMOS_MAP{mCmosBankTable, ARRAY_SIZE(mCmosBankTable), mCmosChecksumTable,
                  ARRAY_SIZE(mCmosChecksumTable)};
}

}  // namespace orlix::test
