// CmosTool over the driver itself, on the model board: what the tool reads
// back and recomputes must agree with what the driver wrote and kept, and
// verify must only read.

#include <string>
#include <vector>

#include "CmosFixture.h"
#include "ShellRun.h"

extern "C" {
#include <Library/IoLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace orlix::test {
namespace {

// The context is the boot services table, as the tool's entry passes it.
EFI_STATUS
LocateInstalled (
  VOID                            *Context,
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL  **Protocol
  )
{
  return static_cast<EFI_BOOT_SERVICES *>(Context)->LocateProtocol (
                                                      &gEfiOrlixCmosAccessProtocolGuid,
                                                      nullptr,
                                                      reinterpret_cast<VOID **>(Protocol)
                                                      );
}

class CmosToolOnDriver : public CmosFixture {
protected:
  // Zeroed banks, so that the expected sums are the written bytes alone.
  void
  LoadDriver (
    )
  {
    Bank (0).Fill (0);
    Bank (1).Fill (0);
    ASSERT_EQ (
      CmosAccessEntryPoint (static_cast<EFI_HANDLE>(host_.ImageHandle()), static_cast<EFI_SYSTEM_TABLE *>(host_.SystemTable())),
      EFI_SUCCESS
      );
  }

  ShellRun
  Tool (
    std::initializer_list<const char *>  Words
    )
  {
    return RunCmosTool (Args (Words), CMOS_TOOL_LOCATOR { LocateInstalled, gBS });
  }
};

TEST_F (CmosToolOnDriver, VerifyFindsEveryRegionTheDriverKeptOk) {
  LoadDriver ();

  EXPECT_EQ (Tool ({ "write", "0", "0x20", "0x5A" }).Status, EFI_SUCCESS);
  EXPECT_EQ (Tool ({ "write", "--port", "0x70", "0x45", "0xA5" }).Status, EFI_SUCCESS);
  EXPECT_EQ (Tool ({ "write", "0", "0x65", "0x3C" }).Status, EFI_SUCCESS);
  EXPECT_EQ (Tool ({ "write", "--port", "0x72", "0x50", "0x11" }).Status, EFI_SUCCESS);

  // The board holds what the driver stored, big-endian.
  EXPECT_EQ (Bank (0).Word (0x2E), 0x005A);
  EXPECT_EQ (Bank (0).Word (0x6D), (UINT16)(0x10000 - 0xA5));
  EXPECT_EQ (Bank (1).Word (0x5E), 0x0011);

  ShellRun  R = Tool ({ "verify" });

  EXPECT_EQ (R.Status, EFI_SUCCESS);
  EXPECT_EQ (R.Out, (std::vector<std::string> {
    "region 0: bank 0 0x10-0x2D, sum at 0x2E/0x2F: stored 0x005A computed 0x005A OK",
    "region 1: bank 0 0x40-0x5A, two's complement at 0x6D/0x6E: stored 0xFF5B computed 0xFF5B OK",
    "region 2: bank 1 0x40-0x5D, sum at 0x5E/0x5F: stored 0x0011 computed 0x0011 OK",
    "verify: all 3 regions OK",
  }));
  EXPECT_TRUE (R.Err.empty ());
  EXPECT_TRUE (Assertions ().empty ());

  // A byte changed behind the driver's back shows up, and only in its region.
  Bank (1).Poke (0x41, 0x01);
  R = Tool ({ "verify" });
  EXPECT_EQ (R.Status, EFI_CRC_ERROR);
  ASSERT_EQ (R.Out.size (), 4u);
  EXPECT_EQ (R.Out[2], "region 2: bank 1 0x40-0x5D, sum at 0x5E/0x5F: stored 0x0011 computed 0x0012 BAD");
  EXPECT_EQ (R.Out[3], "verify: 1 of 3 regions BAD");
}

// Bit 7 of a bank-0 offset selects no byte: the tool names the region of
// the byte that bits 6:0 address, the driver keeps that one, verify agrees.
TEST_F (CmosToolOnDriver, WriteWithBitSevenNamesAndKeepsTheRegionOfTheByteItAddresses) {
  LoadDriver ();

  ShellRun  W = Tool ({ "write", "0", "0xA0", "0x5A" });

  EXPECT_EQ (W.Status, EFI_SUCCESS);
  EXPECT_EQ (W.Out, (std::vector<std::string> {
    "bank 0 offset 0xA0 <- 0x5A; checksum of bank 0 0x10-0x2D, sum at 0x2E/0x2F recomputed",
  }));
  EXPECT_EQ (Bank (0).Peek (0x20), 0x5A);
  EXPECT_EQ (Bank (0).Word (0x2E), 0x005A);

  ShellRun  V = Tool ({ "verify" });

  EXPECT_EQ (V.Status, EFI_SUCCESS);
  ASSERT_FALSE (V.Out.empty ());
  EXPECT_EQ (V.Out.back (), "verify: all 3 regions OK");
}

TEST_F (CmosToolOnDriver, VerifyAndDumpOnlyReadAndLeaveTheIndexRegistersAsFound) {
  LoadDriver ();
  Bank (0).Poke (0x2F, 0x77);
  Bank (1).Poke (0x7F, 0xE1);

  // An index value with the NMI-disable bit set, as a caller may leave it.
  IoWrite8 (R_RTC_INDEX, 0x8D);
  IoWrite8 (R_RTC_EXT_INDEX, 0x15);

  const auto  Mark = Trace ().Mark ();
  ShellRun    V    = Tool ({ "verify" });
  ShellRun    D    = Tool ({ "dump" });

  EXPECT_EQ (V.Status, EFI_CRC_ERROR);
  EXPECT_EQ (D.Status, EFI_SUCCESS);
  ASSERT_EQ (D.Out.size (), 20u);
  EXPECT_EQ (D.Out[4], "20:  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 77");
  EXPECT_EQ (D.Out[19], "70:  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 E1");

  const auto  Accesses = Trace ().Since (Mark);

  for (const auto &A : Accesses) {
    if (A.IsPort () && ((A.address == R_RTC_TARGET) || (A.address == R_RTC_EXT_TARGET))) {
      EXPECT_TRUE (A.IsRead ()) << model::ToString (A);
    }
  }

  const auto  Index = Trace ().Ports (R_RTC_INDEX, R_RTC_INDEX);

  ASSERT_FALSE (Index.empty ());
  EXPECT_EQ (Index.back (), model::PortWrite (R_RTC_INDEX, 0x8D));
  EXPECT_EQ (Trace ().Ports (R_RTC_EXT_INDEX, R_RTC_EXT_INDEX).back (), model::PortWrite (R_RTC_EXT_INDEX, 0x15));
  EXPECT_TRUE (Assertions ().empty ());
}

TEST_F (CmosToolOnDriver, TheDriversRefusalsReachTheUserByName) {
  LoadDriver ();

  ShellRun  R = Tool ({ "read", "0x100000000", "0x10" });

  EXPECT_EQ (R.Status, EFI_UNSUPPORTED);
  EXPECT_EQ (R.Err, (std::vector<std::string> {
    "CmosTool: read bank 4294967296 offset 0x10: the driver refused: EFI_UNSUPPORTED",
  }));

  R = Tool ({ "write", "--port", "0x71", "0x10", "1" });
  EXPECT_EQ (R.Status, EFI_UNSUPPORTED);
  EXPECT_EQ (Bank (0).Peek (0x10), 0);
}

TEST_F (CmosToolOnDriver, WithoutTheDriverTheToolSaysSo) {
  ShellRun  R = Tool ({ "read", "0", "0x10" });

  EXPECT_EQ (R.Status, EFI_NOT_FOUND);
  ASSERT_EQ (R.Err.size (), 1u);
  EXPECT_EQ (R.Err[0], "CmosTool: the CMOS access protocol is not installed (EFI_NOT_FOUND); is OrlixCmosAccessDxe loaded?");
  EXPECT_TRUE (Trace ().Empty ());
}

} // namespace
} // namespace orlix::test
