// Driver entry and the published protocol.
#include <cstring>

#include "CmosFixture.h"
#include "MdePkgReport.h"

extern "C" {
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace orlix::test {
namespace {

// The protocol header's GUID, as the model's boot services hold it.
const model::Guid kProtocolGuid = [] {
  // The GUID macro is a brace initializer, so it must first fill a typed object before its bytes
  // can be copied. The copy keeps the host's memory layout, which lets the test compare it byte
  // for byte with what was installed.
  const EFI_GUID guid = EFI_ORLIX_CMOS_ACCESS_PROTOCOL_GUID;
  model::Guid bytes;
  std::memcpy(bytes.data(), &guid, bytes.size());
  return bytes;
}();

// Tests of the entry point call StartDriver themselves so that they can check its status and
// effects. Tests of the calls begin with LoadAndLocate, because there is nothing to locate until
// the entry has run.
class CmosProtocol : public CmosFixture {
 protected:
  // A failed lookup is only an EXPECT here and does not end the test, so callers must check the
  // returned pointer for null before using it.
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL* Locate() {
    VOID* interface = nullptr;
    EXPECT_EQ(gBS->LocateProtocol(&gEfiOrlixCmosAccessProtocolGuid, nullptr, &interface), EFI_SUCCESS);
    return static_cast<EFI_ORLIX_CMOS_ACCESS_PROTOCOL*>(interface);
  }
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL* LoadAndLocate() {
    EXPECT_EQ(StartDriver(), EFI_SUCCESS);
    return Locate();
  }
  // BASE_CR only subtracts the field's offset and checks no signature, so this still reaches a
  // record whose signature a test has spoiled. The pointer must be to the Protocol field inside a
  // real record.
  static CMOS_ACCESS_PRIVATE_DATA* Record(EFI_ORLIX_CMOS_ACCESS_PROTOCOL* protocol) {
    return BASE_CR(protocol, CMOS_ACCESS_PRIVATE_DATA, Protocol);
  }
};

TEST_F(CmosProtocol, EntryInstallsAFilledRecordOnANewHandle) {
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  const auto& boot = board_.Boot();
  ASSERT_EQ(boot.Allocations().size(), 1u);
  EXPECT_EQ(boot.Allocations()[0].memory_type, model::kEfiBootServicesData);
  EXPECT_EQ(boot.Allocations()[0].size, sizeof(CMOS_ACCESS_PRIVATE_DATA));
  ASSERT_EQ(boot.Protocols().size(), 1u);
  EXPECT_EQ(boot.Protocols()[0].guid, kProtocolGuid);
  EXPECT_NE(boot.Protocols()[0].handle, 0u);
  // Checked before Locate() below, which makes the same boot service call itself.
  EXPECT_EQ(boot.CallCounts().locate_protocol, 1u);  // the duplicate probe

  EFI_ORLIX_CMOS_ACCESS_PROTOCOL* protocol = Locate();
  ASSERT_NE(protocol, nullptr);
  EXPECT_EQ(protocol->Revision, 1u);
  CMOS_ACCESS_PRIVATE_DATA* record = Record(protocol);
  // Equal addresses show that the published interface lies inside the one pool block, not in a
  // separate or static object.
  EXPECT_EQ(reinterpret_cast<uint64_t>(record), boot.Allocations()[0].address);
  // SIGNATURE_32 puts the first character in the lowest byte: 'O' is 0x4F, 'C' 0x43, 'A' 0x41 and
  // 's' 0x73.
  EXPECT_EQ(record->Signature, 0x7341434Fu);  // 'OCAs'
  EXPECT_EQ(reinterpret_cast<uint64_t>(record->Handle), boot.Protocols()[0].handle);
  EXPECT_TRUE(Assertions().empty());
  EXPECT_TRUE(Trace().Empty());  // entry touches no hardware
}

TEST_F(CmosProtocol, ExhaustedPoolEndsTheEntryWithNothingInstalled) {
  board_.Boot().FailNextAllocations(1);
  EXPECT_EQ(StartDriver(), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(board_.Boot().Protocols().empty());
  EXPECT_EQ(board_.Boot().CallCounts().install_protocol_interface, 0u);
}

TEST_F(CmosProtocol, RefusedInstallReturnsTheFirmwaresStatusAndFreesTheRecord) {
  // Two different refusals, so an entry that returned one fixed error code would fail on one of
  // them.
  for (uint64_t refusal : {model::status::kAccessDenied, model::status::kOutOfResources}) {
    SCOPED_TRACE(refusal);
    // Freed blocks stay in the list, so this is 0 on the first pass and 1 on the second. Each pass
    // adds one block and one free, hence before + 1 for both counts below.
    const std::size_t before = board_.Boot().Allocations().size();
    board_.Boot().FailNextInstalls(1, refusal);
    EXPECT_EQ(StartDriver(), refusal);
    EXPECT_TRUE(board_.Boot().Protocols().empty());
    // No pool is left allocated: the one block taken is the one given back.
    ASSERT_EQ(board_.Boot().Allocations().size(), before + 1);
    EXPECT_TRUE(board_.Boot().Allocations().back().freed);
    EXPECT_EQ(board_.Boot().CallCounts().free_pool, before + 1);
  }
  EXPECT_TRUE(Assertions().empty());
  EXPECT_TRUE(Trace().Empty());
}

TEST_F(CmosProtocol, SecondLoadIsReportedOnceAndGetsItsOwnHandle) {
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  ASSERT_EQ(Assertions().size(), 1u);
  // The report the driver's ASSERT_PROTOCOL_ALREADY_INSTALLED (NULL, ...)
  // makes once LocateProtocol finds the GUID, as this MdePkg words it.
  const MdePkgReport report = ReportIn(
      ORLIX_MDEPKG_EXPANSION(ASSERT_PROTOCOL_ALREADY_INSTALLED (NULL, &gEfiOrlixCmosAccessProtocolGuid)), "LocateProtocol");
  ASSERT_TRUE(report.found);
  EXPECT_EQ(Assertions()[0].text, report.expression);
  EXPECT_EQ(Assertions()[0].FileName(), "OrlixCmosAccessDxe.cpp");
  const auto& installed = board_.Boot().Protocols();
  ASSERT_EQ(installed.size(), 2u);
  EXPECT_NE(installed[0].handle, installed[1].handle);
  EXPECT_NE(installed[0].interface, installed[1].interface);
}

TEST_F(CmosProtocol, WithAssertionsOffTheDuplicateProbeDoesNotRun) {
  // Switched off before the first start, since the zero lookup count below covers both loads.
  host_.SetAssertionsEnabled(false);
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  EXPECT_EQ(board_.Boot().CallCounts().locate_protocol, 0u);
  EXPECT_TRUE(Assertions().empty());
  EXPECT_EQ(board_.Boot().Protocols().size(), 2u);
}

TEST_F(CmosProtocol, NullThisOrValueIsRejectedWithoutTouchingAPort) {
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL* protocol = LoadAndLocate();
  ASSERT_NE(protocol, nullptr);
  UINT8 value = 0;
  // Each call has a single null argument and is otherwise well formed, so the null alone explains
  // the refusal.
  EXPECT_EQ(protocol->Read(protocol, CmosLookupByBank, 0, 0x10, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(protocol->Read(nullptr, CmosLookupByBank, 0, 0x10, &value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(protocol->Write(protocol, CmosLookupByBank, 0, 0x10, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(protocol->Write(nullptr, CmosLookupByBank, 0, 0x10, &value), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Trace().Empty());
  EXPECT_TRUE(Assertions().empty());
}

TEST_F(CmosProtocol, BankNumberAndIndexPortReachTheSameByte) {
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL* protocol = LoadAndLocate();
  ASSERT_NE(protocol, nullptr);
  Bank(1).Poke(0x40, 0x6C);
  UINT8 by_bank = 0, by_port = 0;
  EXPECT_EQ(protocol->Read(protocol, CmosLookupByBank, 1, 0x40, &by_bank), EFI_SUCCESS);
  EXPECT_EQ(protocol->Read(protocol, CmosLookupByIndexPort, 0x72, 0x40, &by_port), EFI_SUCCESS);
  EXPECT_EQ(by_bank, 0x6C);
  EXPECT_EQ(by_port, 0x6C);
  // A marker value: a refused lookup kind must leave the caller's byte as it was.
  UINT8 untouched = 0x5A;
  EXPECT_EQ(protocol->Read(protocol, 2, 0, 0, &untouched), EFI_UNSUPPORTED);
  EXPECT_EQ(untouched, 0x5A);
}

TEST_F(CmosProtocol, WriteThroughTheProtocolKeepsChecksumAndIndexesIncludingNmiDisable) {
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL* protocol = LoadAndLocate();
  ASSERT_NE(protocol, nullptr);
  // 0x8D is index 0x0D with bit 7, NMI disable, set; a restore that dropped that bit would leave
  // 0x0D.
  Rtc().SetIndex70(0x8D);
  Rtc().SetIndex72(0x21);
  UINT8 value = 0x99;
  EXPECT_EQ(protocol->Write(protocol, CmosLookupByIndexPort, 0x72, 0x41, &value), EFI_SUCCESS);
  EXPECT_EQ(Bank(1).Peek(0x41), 0x99);
  // Offset 0x41 lies within 0x40-0x5D, so the write changes the sum. Comparing with a fresh sum
  // makes the bank's earlier contents irrelevant.
  EXPECT_EQ(Bank(1).Word(0x5E), Bank(1).Sum(0x40, 0x5D));
  EXPECT_EQ(Rtc().Index70(), 0x8D);
  EXPECT_EQ(Rtc().Index72(), 0x21);
  EXPECT_FALSE(board_.Rcrb().AlternateAccess());
}

TEST_F(CmosProtocol, BadSignatureIsReportedAndTheCallTouchesNoPort) {
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL* protocol = LoadAndLocate();
  ASSERT_NE(protocol, nullptr);
  // Only the record is spoiled; the protocol pointer stays valid, so the calls get as far as the
  // signature check.
  Record(protocol)->Signature = SIGNATURE_32('b', 'a', 'd', '!');
  UINT8 value = 0x11;
  EXPECT_EQ(protocol->Read(protocol, CmosLookupByBank, 0, 0x10, &value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(protocol->Write(protocol, CmosLookupByBank, 0, 0x10, &value), EFI_INVALID_PARAMETER);
  // One report from the read and one from the write.
  ASSERT_EQ(Assertions().size(), 2u);
  for (const host::Assertion& a : Assertions()) {
    EXPECT_EQ(a.text, "CR has Bad Signature");
    EXPECT_EQ(a.FileName(), "OrlixCmosAccessDxe.cpp");
  }
  EXPECT_EQ(value, 0x11);
  EXPECT_TRUE(Trace().Empty());

  // A NULL Value is refused by the pointer check, before the record is
  // looked at: no report.
  host_.ClearAssertions();
  // The signature is still bad here, so checking the record first would leave a report.
  EXPECT_EQ(protocol->Read(protocol, CmosLookupByBank, 0, 0x10, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(protocol->Write(protocol, CmosLookupByBank, 0, 0x10, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Assertions().empty());

  // With assertions off there is no report, and the record is still refused.
  host_.SetAssertionsEnabled(false);
  host_.ClearAssertions();
  EXPECT_EQ(protocol->Read(protocol, CmosLookupByBank, 0, 0x10, &value), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Assertions().empty());
  // The trace is not reset in this test, so this covers all five refused calls.
  EXPECT_TRUE(Trace().Empty());
}

}  // namespace
}  // namespace orlix::test
