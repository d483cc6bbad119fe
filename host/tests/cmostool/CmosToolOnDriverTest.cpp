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

using Lines = std::vector<std::string>;

// The context is the boot services table, as the tool's entry passes it.
EFI_STATUS LocateInstalled(VOID* context, EFI_ORLIX_CMOS_ACCESS_PROTOCOL** protocol) {
  return static_cast<EFI_BOOT_SERVICES*>(context)->LocateProtocol(&gEfiOrlixCmosAccessProtocolGuid, nullptr,
                                                                  reinterpret_cast<VOID**>(protocol));
}

class CmosToolOnDriver : public CmosFixture {
 protected:
  ShellRun RunTool(std::initializer_list<const char*> words) {
    return RunCmosTool(Args(words), CMOS_TOOL_LOCATOR{LocateInstalled, gBS});
  }
};

TEST_F(CmosToolOnDriver, VerifyFindsEveryRegionTheDriverKeptOk) {
  StartDriverOverZeroedBanks();

  EXPECT_EQ(RunTool({"write", "0", "0x20", "0x5A"}).status, EFI_SUCCESS);
  EXPECT_EQ(RunTool({"write", "--port", "0x70", "0x45", "0xA5"}).status, EFI_SUCCESS);
  EXPECT_EQ(RunTool({"write", "0", "0x65", "0x3C"}).status, EFI_SUCCESS);
  EXPECT_EQ(RunTool({"write", "--port", "0x72", "0x50", "0x11"}).status, EFI_SUCCESS);

  // The board holds what the driver stored, big-endian.
  EXPECT_EQ(Bank(0).Word(0x2E), 0x005A);
  EXPECT_EQ(Bank(0).Word(0x6D), static_cast<UINT16>(0x10000 - 0xA5));
  EXPECT_EQ(Bank(1).Word(0x5E), 0x0011);

  ShellRun run = RunTool({"verify"});

  EXPECT_EQ(run.status, EFI_SUCCESS);
  EXPECT_EQ(run.out, (Lines{
                         "region 0: bank 0 0x10-0x2D, sum at 0x2E/0x2F: stored 0x005A computed 0x005A OK",
                         "region 1: bank 0 0x40-0x5A, two's complement at 0x6D/0x6E: stored 0xFF5B computed 0xFF5B OK",
                         "region 2: bank 1 0x40-0x5D, sum at 0x5E/0x5F: stored 0x0011 computed 0x0011 OK",
                         "verify: all 3 regions OK",
                     }));
  EXPECT_TRUE(run.err.empty());
  EXPECT_TRUE(Assertions().empty());

  // A byte changed behind the driver's back shows up, and only in its region.
  Bank(1).Poke(0x41, 0x01);
  run = RunTool({"verify"});
  EXPECT_EQ(run.status, EFI_CRC_ERROR);
  ASSERT_EQ(run.out.size(), 4u);
  EXPECT_EQ(run.out[2], "region 2: bank 1 0x40-0x5D, sum at 0x5E/0x5F: stored 0x0011 computed 0x0012 BAD");
  EXPECT_EQ(run.out[3], "verify: 1 of 3 regions BAD");
}

// Bit 7 of a bank-0 offset selects no byte: the tool names the region of
// the byte that bits 6:0 address, the driver keeps that one, verify agrees.
TEST_F(CmosToolOnDriver, WriteWithBitSevenNamesAndKeepsTheRegionOfTheByteItAddresses) {
  StartDriverOverZeroedBanks();

  const ShellRun write = RunTool({"write", "0", "0xA0", "0x5A"});

  EXPECT_EQ(write.status, EFI_SUCCESS);
  EXPECT_EQ(write.out,
            (Lines{"bank 0 offset 0xA0 <- 0x5A; checksum of bank 0 0x10-0x2D, sum at 0x2E/0x2F recomputed"}));
  EXPECT_EQ(Bank(0).Peek(0x20), 0x5A);
  EXPECT_EQ(Bank(0).Word(0x2E), 0x005A);

  const ShellRun verify = RunTool({"verify"});

  EXPECT_EQ(verify.status, EFI_SUCCESS);
  ASSERT_FALSE(verify.out.empty());
  EXPECT_EQ(verify.out.back(), "verify: all 3 regions OK");
}

TEST_F(CmosToolOnDriver, VerifyAndDumpOnlyReadAndLeaveTheIndexRegistersAsFound) {
  StartDriverOverZeroedBanks();
  Bank(0).Poke(0x2F, 0x77);
  Bank(1).Poke(0x7F, 0xE1);

  // An index value with the NMI-disable bit set, as a caller may leave it.
  IoWrite8(R_RTC_INDEX, 0x8D);
  IoWrite8(R_RTC_EXT_INDEX, 0x15);

  const std::size_t mark = Trace().Mark();
  const ShellRun verify = RunTool({"verify"});
  const ShellRun dump = RunTool({"dump"});

  EXPECT_EQ(verify.status, EFI_CRC_ERROR);
  EXPECT_EQ(dump.status, EFI_SUCCESS);
  ASSERT_EQ(dump.out.size(), 20u);
  EXPECT_EQ(dump.out[4], "20:  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 77");
  EXPECT_EQ(dump.out[19], "70:  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 E1");

  for (const Access& a : Trace().Since(mark)) {
    if (a.IsPort() && (a.address == R_RTC_TARGET || a.address == R_RTC_EXT_TARGET)) {
      EXPECT_TRUE(a.IsRead()) << model::ToString(a);
    }
  }

  const Accesses index = Trace().Ports(R_RTC_INDEX, R_RTC_INDEX);

  ASSERT_FALSE(index.empty());
  EXPECT_EQ(index.back(), model::PortWrite(R_RTC_INDEX, 0x8D));
  EXPECT_EQ(Trace().Ports(R_RTC_EXT_INDEX, R_RTC_EXT_INDEX).back(), model::PortWrite(R_RTC_EXT_INDEX, 0x15));
  EXPECT_TRUE(Assertions().empty());
}

TEST_F(CmosToolOnDriver, TheDriversRefusalsReachTheUserByName) {
  StartDriverOverZeroedBanks();

  ShellRun run = RunTool({"read", "0x100000000", "0x10"});

  EXPECT_EQ(run.status, EFI_UNSUPPORTED);
  EXPECT_EQ(run.err, (Lines{"CmosTool: read bank 4294967296 offset 0x10: the driver refused: EFI_UNSUPPORTED"}));

  run = RunTool({"write", "--port", "0x71", "0x10", "1"});
  EXPECT_EQ(run.status, EFI_UNSUPPORTED);
  EXPECT_EQ(Bank(0).Peek(0x10), 0);
}

TEST_F(CmosToolOnDriver, WithoutTheDriverTheToolSaysSo) {
  const ShellRun run = RunTool({"read", "0", "0x10"});

  EXPECT_EQ(run.status, EFI_NOT_FOUND);
  EXPECT_EQ(run.err, (Lines{"CmosTool: the CMOS access protocol is not installed (EFI_NOT_FOUND); is "
                            "OrlixCmosAccessDxe loaded?"}));
  EXPECT_TRUE(Trace().Empty());
}

}  // namespace
}  // namespace orlix::test
