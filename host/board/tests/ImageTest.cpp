// The built image on the emulated board: its start-up, its protocol calls,
// and what it puts on the serial line, byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CmosCases.h"
#include "CmosChecker.h"
#include "DriverRecord.h"
#include "ImageFixture.h"
#include "PackageRegisters.h"
#include "orlix/board/Counts.h"
#include "orlix/board/Session.h"
#include "orlix/model/SuperIo.h"
#include "orlix/model/Uart16550.h"

namespace orlix::board::test {
namespace {

namespace st = model::status;
using model::Access;
using model::AccessKind;

constexpr char kDriverSource[] = "OrlixCmosAccessPkg/Feature/OrlixCmosAccess/OrlixCmosAccessDxe/OrlixCmosAccessDxe.cpp";

bool TouchesRtc(const Access& a) { return a.IsPort() && a.address >= kRtcIndex && a.address <= kRtcExtTarget; }

std::size_t LastIndex(const std::vector<Access>& trace, AccessKind kind, uint64_t address) {
  for (std::size_t i = trace.size(); i-- > 0;) {
    if (trace[i].kind == kind && trace[i].address == address) return i;
  }
  return trace.size();
}

// --- Start-up ---------------------------------------------------------------

TEST_F(ImageTest, ConstructorsRunInAutoGenOrderBeforeTheEntry) {
  LoadedImage image;
  std::string error;
  ASSERT_TRUE(board_.Cpu().Load(artifacts_.image, image, error)) << error;
  // The library globals where the link put them, in the order the
  // constructor sets them. A release link drops those nothing reads then
  // (the image handle; under clang the system table too).
  struct Global {
    const char* name;
    uint64_t value;
  };
  std::string problem;
  const MapFile& map = ImageMap(problem);
  ASSERT_TRUE(problem.empty()) << problem;
  std::vector<std::pair<uint64_t, uint64_t>> watched;  // image address, value
  for (const Global& g : {Global{"gImageHandle", image.handle}, Global{"gST", board_.Cpu().SystemTable()},
                          Global{"gBS", board_.Cpu().BootServicesTable()}}) {
    const auto symbol = map.Find(g.name);
    if (!artifacts_.release || std::string(g.name) == "gBS") {
      ASSERT_TRUE(symbol) << g.name << " missing from the map";
    }
    if (!symbol) continue;
    watched.emplace_back(image.base + symbol->address, g.value);
    board_.Cpu().WatchWrites(image.base + symbol->address, 8);
  }

  const CallResult start = board_.Cpu().Start(image);
  ASSERT_TRUE(start.completed) << start.fault;
  ASSERT_EQ(start.rax, st::kSuccess);
  const auto& writes = board_.Cpu().WatchedWrites();
  ASSERT_EQ(writes.size(), watched.size());
  for (std::size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].address, watched[i].first);
    EXPECT_EQ(writes[i].value, watched[i].second);
    EXPECT_EQ(writes[i].service_calls, 0u);
  }
  EXPECT_TRUE(board_.Cpu().Breakpoints().empty());
  EXPECT_EQ(board_.Serial().Sent(), 0u) << board_.Serial().Bytes();

  if (artifacts_.release) {
    // No debug library constructor: start-up touches no port and no device
    // memory, the serial console's path included, and makes no probe for an
    // earlier instance.
    EXPECT_TRUE(model_.Trace().Empty()) << model_.Trace().Dump();
    const auto& calls = board_.Cpu().ServiceCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "AllocatePool");
    EXPECT_EQ(calls[1].name, "InstallProtocolInterface");
    return;
  }

  // The debug library's constructor first: the serial port is set up (LPC
  // decode first, UART's modem control last) before the boot-services table
  // library records the globals, and those are set before the entry's first
  // boot-service call.
  const auto& trace = model_.Trace().Entries();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.front(), model::PortWrite(0xCF8, 0x8000F880, 4));
  const std::size_t uart_done = LastIndex(trace, AccessKind::kPortWrite, kUartModemControl);
  ASSERT_LT(uart_done, trace.size()) << "the UART was never programmed";

  for (const WatchedWrite& w : writes) EXPECT_GT(w.trace_mark, uart_done);
  const auto& calls = board_.Cpu().ServiceCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].name, "LocateProtocol");
  EXPECT_EQ(calls[1].name, "AllocatePool");
  EXPECT_EQ(calls[2].name, "InstallProtocolInterface");
}

struct RateCase {
  uint8_t rate_byte;
  uint16_t divisor;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << "byte " << int(c.rate_byte) << ", divisor " << c.divisor; }

class UartRateTest : public ImageTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(UartRateTest, UartComesUpAtTheRateTheCmosRateByteSelects) {
  model_.Rtc().Bank(0).Poke(kConsoleRateByte, GetParam().rate_byte);
  model_.Rtc().SetIndex70(0x8D);  // NMI disabled by an earlier stage
  Boot();
  if (artifacts_.release) {
    // A release image has no console: neither the rate byte nor the UART is read.
    EXPECT_TRUE(model_.Trace().Empty()) << model_.Trace().Dump();
    EXPECT_EQ(model_.Rtc().Index70(), 0x8D);
    return;
  }
  // The rate byte's read is not restored: port 0x70 holds its offset, NMI enabled.
  EXPECT_EQ(model_.Rtc().Index70(), kConsoleRateByte);
  EXPECT_EQ(board_.Uart().Divisor(), GetParam().divisor);
  EXPECT_EQ(board_.Uart().LineControl(), 0x03);
  EXPECT_TRUE(board_.Uart().FifosEnabled());
}

INSTANTIATE_TEST_SUITE_P(RateByte, UartRateTest,
                         ::testing::Values(RateCase{0x00, 1}, RateCase{0x02, 2}, RateCase{0x04, 6},
                                           RateCase{0x06, 12}, RateCase{0xFF, 12}, RateCase{0x01, 1}),
                         [](const auto& info) { return "Byte" + std::to_string(info.param.rate_byte); });

// An earlier stage left the UART at 8N1 with the divisor the rate byte
// selects, but its FIFOs off: the console sets it up in full, so that the
// reports of the boot reach the line.
TEST_F(ImageTest, UartLeftAtOurRateWithItsFifosOffIsSetUpAndReportsReachTheLine) {
  board_.Uart().Program(0x03, 1, 0x00);
  model_.Lpc().SetRcba(0);
  const RcbaReports expected = ExpectedRcbaReports(artifacts_);
  Boot();
  if (artifacts_.release) {
    // No console: the UART stays as it was left.
    EXPECT_FALSE(board_.Uart().FifosEnabled());
  } else {
    EXPECT_TRUE(board_.Uart().FifosEnabled());
    EXPECT_EQ(board_.Uart().FifoControl(), 0x01);
    EXPECT_EQ(model_.Trace().Count([](const Access& a) {
      return a.kind == AccessKind::kPortWrite && a.address == kUartBase + model::Uart16550::kRegFifoControl;
    }), 2u);
  }
  board_.Serial().Clear();
  Protocol().Read(0, 0, 0x20);
  EXPECT_EQ(board_.Serial().Bytes(), expected.rcba + expected.efi_error);
}

TEST_F(ImageTest, ProtocolIsInstalledOnceOnANewHandleWithRevisionOne) {
  const EmulatedBoard::Boot boot = Boot();
  ASSERT_EQ(boot.start.rax, st::kSuccess);
  const model::BootServices& bs = model_.Boot();
  ASSERT_EQ(bs.CountInstalled(CmosAccessProtocolGuid()), 1u);
  const auto& installed = bs.Protocols().front();
  EXPECT_NE(installed.handle, 0u);
  EXPECT_NE(installed.handle, boot.image.handle);
  EXPECT_EQ(bs.Handles(), std::vector<uint64_t>{installed.handle});

  // The record came from one pool block of boot-services data, and the
  // interface lies inside it.
  ASSERT_EQ(bs.Allocations().size(), 1u);
  const auto& block = bs.Allocations().front();
  EXPECT_EQ(block.memory_type, model::kEfiBootServicesData);
  EXPECT_GE(installed.interface, block.address);
  EXPECT_LE(installed.interface + kProtocolSize, block.address + block.size);

  // A consumer finds it through the firmware's LocateProtocol.
  Machine& cpu = board_.Cpu();
  const model::Guid guid = CmosAccessProtocolGuid();
  const uint64_t guid_at = cpu.Scratch(guid.size());
  const uint64_t found_at = cpu.Scratch(8);
  cpu.WriteMemory(guid_at, guid.data(), guid.size());
  const CallResult locate = cpu.Call(cpu.BootService("LocateProtocol"), {guid_at, 0, found_at});
  ASSERT_TRUE(locate.completed) << locate.fault;
  EXPECT_EQ(locate.rax, st::kSuccess);
  EXPECT_EQ(cpu.Read64(found_at), installed.interface);
  EXPECT_EQ(Protocol().Revision(), 1u);
}

// --- Calls through the image ------------------------------------------------

class ProtocolCallTest : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    Boot();
    protocol_ = std::make_unique<CmosProtocol>(Protocol());
    // A caller that runs with NMI disabled and bank 1 indexed elsewhere.
    model_.Rtc().SetIndex70(0x8D);
    model_.Rtc().SetIndex72(0x33);
    model_.Trace().Clear();
  }

  std::unique_ptr<CmosProtocol> protocol_;
};

TEST_F(ProtocolCallTest, InterfaceWithoutTheRecordSignatureIsReportedAndRefused) {
  // Reported twice (read, write) where assertions are built in; refused alike.
  std::string reports;
  if (!artifacts_.release) {
    const ReportedSource source = SourceInReports(artifacts_, kDriverSource);
    ASSERT_FALSE(source.reported.empty());
    const unsigned line = LineOf(source.path, "CMOS_ACCESS_PRIVATE_FROM_THIS (This)");
    ASSERT_NE(line, 0u);
    const std::string report = Report(source.reported, line, "CR has Bad Signature");
    reports = report + report;
  }

  // A copy of the real record with one signature byte changed.
  const uint64_t record = protocol_->Interface() - kProtocolInRecord;
  std::vector<uint8_t> bytes(kProtocolInRecord + kProtocolSize);
  ASSERT_TRUE(board_.Cpu().ReadMemory(record, bytes.data(), bytes.size()));
  bytes[0] ^= 0x20;
  const uint64_t fake = model_.Boot().ArenaBase() + model_.Boot().ArenaSize() - 0x100;
  ASSERT_TRUE(board_.Cpu().WriteMemory(fake, bytes.data(), bytes.size()));
  board_.Serial().Clear();
  const std::size_t breakpoints = board_.Cpu().Breakpoints().size();

  const auto read = protocol_->ReadWith(fake + kProtocolInRecord, 0, 0, 0x20, false);
  ASSERT_TRUE(read.call.completed) << read.call.fault;
  EXPECT_EQ(read.status, st::kInvalidParameter);
  EXPECT_EQ(read.value, CmosProtocol::kUntouched);
  const auto write = protocol_->WriteWith(fake + kProtocolInRecord, 0, 0, 0x20, 0x11, false);
  EXPECT_EQ(write.status, st::kInvalidParameter);
  EXPECT_EQ(board_.Serial().Bytes(), reports);
  EXPECT_EQ(board_.Cpu().Breakpoints().size() - breakpoints, artifacts_.release ? 0u : 2u);
  EXPECT_TRUE(model_.Trace().Filter(TouchesRtc).empty()) << model_.Trace().Dump();
}

// --- The same on the wire as the host-built driver ---------------------------

// What the index save depends on: the RCBA register, whether the root
// complex block decodes, whether its alternate access bit takes.
struct SaveBoard {
  const char* name;
  uint32_t rcba;
  bool decoding;
  bool takes;
  bool SaveSucceeds() const { return rcba > 1 && decoding && takes; }
  void Apply(model::Board& board) const {
    board.Lpc().SetRcba(rcba);
    board.Rcrb().SetDecoding(decoding);
    board.Rcrb().SetAlternateAccessTakes(takes);
  }
};
void PrintTo(const SaveBoard& b, std::ostream* os) { *os << b.name; }

// The shared case tables through this cell's image and through the
// host-built driver, each on a board of its own in the same state: the same
// port and MMIO accesses in the same order for every call, the same
// statuses, values and CMOS contents, a release image's included. With a
// save that fails a debug image also sends its reports to the UART; the
// UART's ports are left out of that comparison.
class WireTest : public ImageTest, public ::testing::WithParamInterface<SaveBoard> {};

std::vector<orlix::test::ProtocolCallCase> SharedCalls() {
  std::vector<orlix::test::ProtocolCallCase> calls = orlix::test::ProtocolCallCases();
  for (const orlix::test::ChecksumWriteCase& c : orlix::test::ChecksumWriteCases()) {
    calls.push_back({c.name, orlix::test::WriteCall(c)});
  }
  return calls;
}

TEST_P(WireTest, ProtocolCallsDoOnTheWireWhatTheHostBuiltDriverDoes) {
  const SaveBoard& b = GetParam();
  orlix::test::CmosBoardState state = orlix::test::CmosBoardState::Default();
  state.rcba = b.rcba;
  state.rcrb_decoding = b.decoding;
  state.alternate_access_takes = b.takes;
  state.index70 = 0x8D;  // a caller that runs with NMI disabled
  state.index72 = 0x33;
  orlix::test::CmosChecker host(state);
  model::Board& reference = host.Board();

  b.Apply(model_);
  Boot();
  CmosProtocol protocol = Protocol();
  model_.Rtc().SetIndex70(state.index70);
  model_.Rtc().SetIndex72(state.index72);
  const bool fault = !b.SaveSucceeds();
  auto on_the_wire = [&](const std::vector<Access>& accesses) {
    std::vector<Access> kept;
    for (const Access& a : accesses) {
      const bool uart = a.IsPort() && a.address >= kUartBase && a.address < kUartBase + 8u;  // a 16550's eight
      if (!(fault && uart)) kept.push_back(a);
    }
    return kept;
  };

  for (const orlix::test::ProtocolCallCase& c : SharedCalls()) {
    SCOPED_TRACE(c.name);
    const orlix::test::CmosCall& call = c.call;
    const bool write = call.operation == orlix::test::CmosOperation::kWrite;
    ASSERT_TRUE(write || call.value == CmosProtocol::kUntouched);
    ASSERT_NE(call.self, orlix::test::CmosThis::kForeign);
    const uint64_t self = call.self == orlix::test::CmosThis::kNull ? 0 : protocol.Interface();
    const std::size_t mark = model_.Trace().Mark();
    const auto r = write ? protocol.WriteWith(self, call.mode, call.key, call.offset, call.value, call.null_value)
                         : protocol.ReadWith(self, call.mode, call.key, call.offset, call.null_value);
    ASSERT_TRUE(r.call.completed) << r.call.fault;
    const orlix::test::CmosCheck expected = host.Call(call);
    EXPECT_TRUE(expected.ok) << expected.failure;
    EXPECT_EQ(r.status, expected.status);
    EXPECT_EQ(r.value, expected.value);
    const std::vector<Access> ours = on_the_wire(model_.Trace().Since(mark));
    const std::vector<Access> theirs = on_the_wire(reference.Trace().Entries());
    EXPECT_EQ(ours, theirs) << "the image:\n" << model::ToString(ours) << "\nthe host-built driver:\n"
                            << model::ToString(theirs);
    for (unsigned bank = 0; bank < 2; ++bank) {
      EXPECT_EQ(model_.Rtc().Bank(bank).Bytes(), reference.Rtc().Bank(bank).Bytes()) << "bank " << bank;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, WireTest,
    ::testing::Values(SaveBoard{"RcbaProgrammed", model::Board::kDefaultRcba, true, true},
                      SaveBoard{"RcbaReads0", 0, true, true},
                      SaveBoard{"BlockNotDecoding", model::Board::kDefaultRcba, false, true},
                      SaveBoard{"AlternateAccessNotTaking", model::Board::kDefaultRcba, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Assertion reports on the serial line -----------------------------------

// Boards on which the index save fails: no RCBA, a root complex block that
// does not decode, an alternate access bit that does not take.
class FailedSaveTest : public ImageTest, public ::testing::WithParamInterface<SaveBoard> {
 protected:
  // The reports of one failed save, in order.
  std::vector<std::string> SaveReports() const {
    const RcbaReports expected = ExpectedRcbaReports(artifacts_);
    if (artifacts_.release) return {};
    if (GetParam().rcba <= 1) return {expected.rcba, expected.efi_error};
    return {expected.alternate_access};
  }
};

TEST_P(FailedSaveTest, EachAccessReportsTheFailedSaveThenBreaksSucceedsAndRestoresNothing) {
  const SaveBoard& c = GetParam();
  const std::vector<std::string> reports = SaveReports();
  std::string one_save;
  for (const std::string& r : reports) one_save += r;
  c.Apply(model_);
  CmosProtocol protocol = BootWithIndexesSet();
  const std::size_t breakpoints = board_.Cpu().Breakpoints().size();
  const auto& bps = board_.Cpu().Breakpoints();
  const auto& serial_at = board_.Serial().AtBreakpoints();
  // One breakpoint right after each report: where the line stood at each.
  auto expect_breaks_after_reports = [&](std::size_t saves, std::size_t first) {
    ASSERT_EQ(bps.size() - first, saves * reports.size());
    ASSERT_EQ(serial_at.size(), bps.size());
    std::size_t at = 0;
    for (std::size_t save = 0, i = first; save < saves; ++save) {
      for (const std::string& r : reports) {
        at += r.size();
        EXPECT_EQ(serial_at[i++], at);
      }
    }
  };

  const auto read = protocol.Read(0, 0, 0x20);
  ASSERT_TRUE(read.call.completed) << read.call.fault;
  EXPECT_EQ(read.status, st::kSuccess);
  EXPECT_EQ(read.value, model_.Rtc().Bank(0).Peek(0x20));
  EXPECT_EQ(board_.Serial().Bytes(), one_save);
  expect_breaks_after_reports(1, breakpoints);
  // Nothing to restore with: the index registers keep what the access left,
  // NMI enabled as the offset has it.
  EXPECT_EQ(model_.Rtc().Index70(), 0x20);
  EXPECT_EQ(model_.Rtc().Index72(), 0x33);

  // A write saves the indexes once for itself and once per byte of region 0.
  board_.Serial().Clear();
  const std::size_t before_write = bps.size();
  const auto write = protocol.Write(0, 0, 0x20, 0x5A);
  EXPECT_EQ(write.status, st::kSuccess);
  std::string thirty_one;
  for (int i = 0; i < 31; ++i) thirty_one += one_save;
  EXPECT_EQ(board_.Serial().Bytes(), thirty_one);
  expect_breaks_after_reports(31, before_write);
  EXPECT_EQ(model_.Rtc().Bank(0).Peek(0x20), 0x5A);
  EXPECT_EQ(model_.Rtc().Bank(0).Word(0x2E), model_.Rtc().Bank(0).Sum(0x10, 0x2D));
  EXPECT_EQ(model_.Rtc().Index70(), 0x2E);
  EXPECT_EQ(model_.Rtc().Index72(), 0x33);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, FailedSaveTest,
    ::testing::Values(SaveBoard{"RcbaReads0", 0, true, true}, SaveBoard{"RcbaReads1", 1, true, true},
                      SaveBoard{"BlockNotDecoding", model::Board::kDefaultRcba, false, true},
                      SaveBoard{"AlternateAccessNotTaking", model::Board::kDefaultRcba, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageTest, DebugMessagesAreFilteredUnlessTheErrorLevelIsPatched) {
  const RcbaReports expected = ExpectedRcbaReports(artifacts_);
  const std::string message = "\r\nASSERT_EFI_ERROR (Status = Device Error)\r\n";

  model_.Lpc().SetRcba(0);
  Boot();
  Protocol().Read(0, 0, 0x20);
  EXPECT_EQ(board_.Serial().Bytes(), expected.rcba + expected.efi_error);

  std::string log;
  const std::vector<uint8_t> patched = PatchedImage({"PcdDebugPrintErrorLevel=0x80000000"}, log);
  if (artifacts_.release) {
    // Nothing in a release image reads the level: the setting is not there.
    EXPECT_TRUE(patched.empty());
    EXPECT_NE(log.find("PcdDebugPrintErrorLevel is not a patchable PCD of this module"), std::string::npos) << log;
    return;
  }
  ASSERT_FALSE(patched.empty()) << log;
  EmulatedBoard other;
  other.Model().Lpc().SetRcba(0);
  const EmulatedBoard::Boot boot = other.LoadAndStart(patched);
  ASSERT_TRUE(boot.start.completed) << boot.start.fault;
  CmosProtocol(other, other.CmosInterface()).Read(0, 0, 0x20);
  EXPECT_EQ(other.Serial().Bytes(), expected.rcba + message + expected.efi_error);
}

TEST_F(ImageTest, SecondLoadReportsTheEarlierInstanceOnceAndInstallsOnANewHandle) {
  // A release image makes no probe for the earlier instance, so no report.
  std::string report;
  if (!artifacts_.release) {
    const ReportedSource source = SourceInReports(artifacts_, kDriverSource);
    ASSERT_FALSE(source.reported.empty());
    const unsigned line = LineOf(source.path, "ASSERT_PROTOCOL_ALREADY_INSTALLED");
    ASSERT_NE(line, 0u);
    report = Report(source.reported, line, artifacts_.texts.already_installed_expression);
  }

  Boot();
  EXPECT_EQ(board_.Serial().Sent(), 0u);
  const EmulatedBoard::Boot second = Boot();
  EXPECT_EQ(second.start.rax, st::kSuccess);
  EXPECT_EQ(board_.Serial().Bytes(), report);
  EXPECT_EQ(board_.Cpu().Breakpoints().size(), artifacts_.release ? 0u : 1u);

  const auto& db = model_.Boot().Protocols();
  ASSERT_EQ(model_.Boot().CountInstalled(CmosAccessProtocolGuid()), 2u);
  EXPECT_NE(db[0].handle, db[1].handle);
  EXPECT_NE(db[0].interface, db[1].interface);
  // Each instance works on its own.
  for (const auto& p : db) {
    const auto r = CmosProtocol(board_, p.interface).Read(1, 0x72, 0x40);
    EXPECT_EQ(r.status, st::kSuccess);
    EXPECT_EQ(r.value, model_.Rtc().Bank(1).Peek(0x40));
  }
}

// The entry's own release of a record the firmware would not publish, as
// this cell's compiler built it.
TEST_F(ImageTest, RefusedInstallReturnsTheFirmwaresStatusAndLeavesNoPoolAllocated) {
  model_.Boot().FailNextInstalls(1, st::kAccessDenied);
  const EmulatedBoard::Boot boot = Boot();
  EXPECT_EQ(boot.start.rax, st::kAccessDenied);
  EXPECT_EQ(model_.Boot().Protocols().size(), 0u);
  ASSERT_EQ(model_.Boot().Allocations().size(), 1u);
  EXPECT_TRUE(model_.Boot().Allocations().front().freed);
  // The record itself goes back: FreePool is the entry's last call.
  const auto& calls = board_.Cpu().ServiceCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().name, "FreePool");
  EXPECT_EQ(calls.back().args[0], model_.Boot().Allocations().front().address);
  EXPECT_EQ(calls.back().status, st::kSuccess);
  EXPECT_EQ(model_.Boot().CallCounts().free_pool, 1u);
  EXPECT_TRUE(board_.Cpu().Breakpoints().empty());
}

// --- The PCI Express window setting -------------------------------------------

TEST_F(ImageTest, PatchedPciExpressBaseMovesWhereTheLpcBridgeIsRead) {
  constexpr uint64_t kMoved = 0xE0000000;
  std::string log;
  const std::vector<uint8_t> patched = PatchedImage({"PcdPciExpressBaseAddress=0xE0000000"}, log);
  ASSERT_FALSE(patched.empty()) << log;
  // The copy differs from the built image in the setting's eight bytes only.
  ASSERT_EQ(patched.size(), artifacts_.image.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < patched.size(); ++i) differing += patched[i] != artifacts_.image[i];
  EXPECT_LE(differing, 8u);

  auto first_lpc_read = [&](model::Board& m) {
    for (const Access& a : m.Trace().Entries()) {
      if (a.kind == AccessKind::kMmioRead && (a.address & 0xFFFFF) == kLpcRcbaInEcam) return a.address;
    }
    return uint64_t{0};
  };

  model_.SetEcamBase(kMoved);
  Boot(patched);
  const auto r = Protocol().Read(0, 0, 0x20);
  EXPECT_EQ(r.status, st::kSuccess);
  EXPECT_EQ(r.value, model_.Rtc().Bank(0).Peek(0x20));
  EXPECT_EQ(first_lpc_read(model_), kMoved + kLpcRcbaInEcam);
  EXPECT_TRUE(model_.Trace().Mmio(0x80000000, 0x8FFFFFFF).empty());

  EmulatedBoard unpatched;
  unpatched.Model().SetEcamBase(kMoved);
  unpatched.LoadAndStart(artifacts_.image);
  CmosProtocol(unpatched, unpatched.CmosInterface()).Read(0, 0, 0x20);
  EXPECT_EQ(first_lpc_read(unpatched.Model()), 0x80000000 + kLpcRcbaInEcam);
}

// --- The main command ----------------------------------------------------------

TEST_F(ImageTest, ConsumerSessionRunsToTheEnd) {
  SessionOptions options;
  options.image = artifacts_.image_path;
  options.second_load = true;
  std::ostringstream out;
  EXPECT_EQ(RunSession(options, out), 0) << out.str();
  EXPECT_NE(out.str().find("(as before)"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find(artifacts_.texts.already_installed_expression) != std::string::npos, !artifacts_.release) << out.str();
}

// --cost: one row for the start-up and one per call, each counted afresh: its
// accesses are the ones the call's own line shows, and the steady read-back
// costs less than the session's first read, which also looks the RCBA up.
TEST_F(ImageTest, CostTableGivesEachCallItsOwnFigures) {
  SessionOptions options;
  options.image = artifacts_.image_path;
  options.cost = true;
  std::ostringstream out;
  ASSERT_EQ(RunSession(options, out), 0) << out.str();
  const std::string text = out.str();
  const std::size_t table = text.find("board: cost of each call");
  ASSERT_NE(table, std::string::npos) << text;

  struct Row {
    std::string what;
    unsigned long instructions, stack, ports, mmio;
  };
  std::vector<Row> rows;
  std::istringstream lines(text.substr(table));
  std::string line;
  std::getline(lines, line);  // the heading
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
    // The call as the session names it, then four figures.
    unsigned long figures[4];
    std::string what = line;
    for (int i = 3; i >= 0; --i) {
      what.erase(what.find_last_not_of(' ') + 1);
      const std::size_t space = what.rfind(' ');
      figures[i] = std::stoul(what.substr(space + 1));
      what.erase(space);
    }
    what.erase(what.find_last_not_of(' ') + 1);
    rows.push_back({what.substr(2), figures[0], figures[1], figures[2], figures[3]});
  }
  ASSERT_EQ(rows.size(), 11u) << text.substr(table);
  EXPECT_EQ(rows[0].what, "start-up");
  std::size_t searched = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_GT(rows[i].instructions, 0u);
    EXPECT_GE(rows[i].stack, 8u);  // at least the return address of a call it makes
    // The call's own line, further on in the session each time.
    const std::size_t at = text.find(rows[i].what, searched);
    ASSERT_LT(at, table);
    const std::size_t bracket = text.find('[', at);
    EXPECT_EQ(text.substr(bracket, text.find(']', bracket) - bracket + 1).rfind(
                  "[" + std::to_string(rows[i].ports) + " port, " + std::to_string(rows[i].mmio) + " MMIO", 0),
              0u);
    searched = at + 1;
  }
  EXPECT_EQ(rows[1].what, rows[9].what);
  EXPECT_LT(rows[9].instructions, rows[1].instructions);
}

// --- What single calls cost (--count) ------------------------------------------

// The number of figures in a count's output; a line that is not "NAME
// ACCESSES" fails the test.
std::size_t Figures(const std::string& text) {
  std::istringstream lines(text);
  std::size_t figures = 0;
  for (std::string line; std::getline(lines, line); ++figures) {
    const std::size_t space = line.find(' ');
    EXPECT_TRUE(space != std::string::npos && space > 0 && space + 1 < line.size() &&
                line.find_first_not_of("0123456789", space + 1) == std::string::npos)
        << line;
  }
  return figures;
}

struct CountRun {
  int status;
  std::string out, err;
};

CountRun Count(const std::string& image, bool serial, const std::string& map = "") {
  SessionOptions options;
  options.image = image;
  (serial ? options.count_serial : options.count_cmos) = true;
  options.check = true;
  options.map_file = map;
  std::ostringstream out, err;
  const int status = RunCounts(options, out, err);
  return {status, out.str(), err.str()};
}

// Every image: five protocol calls, each as the first call and as a later
// one, on boards of their own, cost what the cost model says.
TEST_F(ImageTest, CountsOfSingleProtocolCallsAreTheCostModels) {
  const CountRun run = Count(artifacts_.image_path, false);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Figures(run.out), 10u) << run.out;
}

// The console's set-up from three states of the board, and a 40-byte write
// on two lines; a release image has no console, which the board says
// rather than count.
TEST_F(ImageTest, CountsOfTheSerialConsoleAreTheCostModels) {
  const CountRun run = Count(artifacts_.image_path, true, artifacts_.map_path);
  if (artifacts_.release) {
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("the image has no serial console"), std::string::npos) << run.err;
    return;
  }
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Figures(run.out), 5u) << run.out;
}

// A driver that reads the LPC bridge where nothing answers finds no RCBA:
// each save reads the register again and saves nothing (and a debug build
// reports it on the console), so no call costs what the model says of a
// board with an RCBA, and the check says so of each figure.
TEST_F(ImageTest, CountCheckReportsEachFigureThatIsNotTheCostModels) {
  std::string log;
  const std::vector<uint8_t> patched = PatchedImage({"PcdPciExpressBaseAddress=0xE0000000"}, log);
  ASSERT_FALSE(patched.empty()) << log;
  char path[] = "/tmp/orlix-count-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(patched.data()),
                                              static_cast<std::streamsize>(patched.size()));
  const CountRun run = Count(path, false);
  std::remove(path);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Figures(run.out), 10u) << run.out;
  std::istringstream lines(run.err);
  std::size_t reported = 0;
  for (std::string line; std::getline(lines, line); ++reported) {
    EXPECT_NE(line.find(" accesses, the cost is "), std::string::npos) << line;
  }
  EXPECT_EQ(reported, 10u) << run.err;
  EXPECT_EQ(run.err.rfind("orlix-board: read-first made ", 0), 0u) << run.err;
}

// --- An application over the driver ------------------------------------------

TEST_F(ImageTest, CmosToolRunsOverTheDriverWithTheShellsParameters) {
  std::vector<uint8_t> tool;
  ASSERT_TRUE(ReadFile(artifacts_.tool_path, tool)) << artifacts_.tool_path;
  Boot();
  const auto write = board_.StartApplication(tool, {"CmosTool.efi", "write", "--port", "0x72", "0x41", "0x99"});
  ASSERT_TRUE(write.loaded) << write.error;
  ASSERT_TRUE(write.start.completed) << write.start.fault;
  EXPECT_EQ(write.start.rax, st::kSuccess);
  EXPECT_EQ(model_.Rtc().Bank(1).Peek(0x41), 0x99);
  EXPECT_EQ(model_.Rtc().Bank(1).Word(0x5E), model_.Rtc().Bank(1).Sum(0x40, 0x5D));

  const auto verify = board_.StartApplication(tool, {"CmosTool.efi", "verify"});
  ASSERT_TRUE(verify.start.completed) << verify.start.fault;
  EXPECT_EQ(verify.start.rax, st::kSuccess);
  const std::u16string& text = board_.Cpu().TextOutput();
  EXPECT_NE(text.find(u"index port 0x72 offset 0x41 <- 0x99"), std::u16string::npos);
  EXPECT_NE(text.find(u"verify: all 3 regions OK"), std::u16string::npos);
  EXPECT_EQ(board_.Serial().Sent(), 0u) << board_.Serial().Bytes();
  for (const ServiceCall& c : board_.Cpu().ServiceCalls()) EXPECT_TRUE(c.provided) << c.name;
}

TEST_F(ImageTest, SessionTakesTheCmosFileAndRefusesOneOfTheWrongSize) {
  char path[] = "/tmp/orlix-cmos-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::vector<uint8_t> cmos(256, 0);
  cmos[0x20] = 0x7E;          // bank 0
  cmos[128 + 0x40] = 0x3D;    // bank 1
  cmos[kConsoleRateByte] = 0x04;  // 19200 baud
  {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(cmos.data()), 256);
  }
  SessionOptions options;
  options.image = artifacts_.image_path;
  options.cmos_file = path;
  std::ostringstream out;
  EXPECT_EQ(RunSession(options, out), 0) << out.str();
  EXPECT_NE(out.str().find("bank 0 by number -> EFI_SUCCESS, value 0x7E"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("bank 1 by index port -> EFI_SUCCESS, value 0x3D"), std::string::npos) << out.str();
  // Only a console build reads the rate byte.
  EXPECT_EQ(out.str().find("divisor 6 (19200 baud)") != std::string::npos, !artifacts_.release) << out.str();

  {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(cmos.data()), 128);
  }
  std::ostringstream refused;
  EXPECT_EQ(RunSession(options, refused), 2);
  EXPECT_NE(refused.str().find("holds 128 bytes"), std::string::npos) << refused.str();
  std::remove(path);
}

}  // namespace
}  // namespace orlix::board::test

namespace orlix::board::test {
namespace {

// --- Images that are not whole ----------------------------------------------

// A copy of the image cut short: at 600 bytes (the headers, but no section),
// at the end of the headers, and one byte short of the end of its last
// section's file data (lld-link may leave bytes after it that no section
// holds). Each is refused with one line before anything of it runs, and the
// whole image still loads after.
TEST_F(ImageTest, ImageCutShortIsRefusedBeforeItRuns) {
  const std::vector<uint8_t>& whole = artifacts_.image;
  ASSERT_GT(whole.size(), 0x100u);
  uint32_t pe = 0, headers = 0;
  uint16_t sections = 0, optional_size = 0;
  std::memcpy(&pe, whole.data() + 0x3C, 4);
  std::memcpy(&sections, whole.data() + pe + 6, 2);
  std::memcpy(&optional_size, whole.data() + pe + 20, 2);
  std::memcpy(&headers, whole.data() + pe + 24 + 60, 4);  // SizeOfHeaders
  ASSERT_LT(headers, whole.size());
  std::size_t data_end = 0;
  for (uint16_t i = 0; i < sections; ++i) {
    uint32_t raw_size = 0, raw_at = 0;  // SizeOfRawData, PointerToRawData
    const std::size_t header = pe + 24 + optional_size + 40u * i;
    std::memcpy(&raw_size, whole.data() + header + 16, 4);
    std::memcpy(&raw_at, whole.data() + header + 20, 4);
    data_end = std::max<std::size_t>(data_end, std::size_t{raw_at} + raw_size);
  }
  ASSERT_LE(data_end, whole.size());
  const std::size_t mark = model_.Trace().Mark();
  const std::size_t calls = board_.Cpu().ServiceCalls().size();
  for (std::size_t cut : {std::size_t{600}, std::size_t{headers}, data_end - 1}) {
    ASSERT_LT(cut, whole.size());
    const std::vector<uint8_t> file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    LoadedImage image;
    std::string error;
    EXPECT_FALSE(board_.Cpu().Load(file, image, error)) << "cut at " << cut;
    EXPECT_NE(error.find("past the end of the file"), std::string::npos) << "cut at " << cut << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  EXPECT_EQ(board_.Cpu().ServiceCalls().size(), calls);
  EXPECT_TRUE(model_.Trace().Since(mark).empty());

  LoadedImage image;
  std::string error;
  ASSERT_TRUE(board_.Cpu().Load(whole, image, error)) << error;
  const CallResult start = board_.Cpu().Start(image);
  EXPECT_TRUE(start.completed) << start.fault;
  EXPECT_EQ(start.rax, st::kSuccess);
}

// A fixup of the relocations themselves: the loader reads each entry after
// the fixups before it, so what it would apply is not what was checked. The
// first relocation of CmosTool's image (the driver's has none) made to patch
// the first block's own header is refused, and the whole image still loads
// after.
TEST_F(ImageTest, RelocationThatRewritesTheRelocationsIsRefused) {
  std::vector<uint8_t> tool;
  ASSERT_TRUE(ReadFile(ORLIX_TOOL_IMAGE, tool)) << ORLIX_TOOL_IMAGE;
  std::vector<uint8_t> file = tool;
  auto u16 = [&](std::size_t at) { uint16_t v; std::memcpy(&v, file.data() + at, 2); return v; };
  auto u32 = [&](std::size_t at) { uint32_t v; std::memcpy(&v, file.data() + at, 4); return v; };
  const uint32_t pe = u32(0x3C);
  const std::size_t optional = pe + 24;
  const uint32_t reloc_rva = u32(optional + 112 + 5 * 8);
  ASSERT_GT(u32(optional + 112 + 5 * 8 + 4), 10u) << "the image has no relocations";
  // The relocations' file offset, through the section that holds them.
  std::size_t reloc_at = 0;
  const std::size_t table = optional + u16(pe + 20);
  for (unsigned i = 0; i < u16(pe + 6); ++i) {
    const std::size_t section = table + 40 * i;
    const uint32_t va = u32(section + 12), raw_size = u32(section + 16), raw = u32(section + 20);
    if (reloc_rva >= va && reloc_rva < va + raw_size) reloc_at = raw + (reloc_rva - va);
  }
  ASSERT_NE(reloc_at, 0u);
  const uint32_t page = reloc_rva & ~0xFFFu;
  const uint16_t entry = static_cast<uint16_t>(0xA000 | (reloc_rva & 0xFFF));  // 64-bit fixup of the block header
  std::memcpy(file.data() + reloc_at, &page, 4);
  std::memcpy(file.data() + reloc_at + 8, &entry, 2);

  LoadedImage image;
  std::string error;
  EXPECT_FALSE(board_.Cpu().Load(file, image, error));
  EXPECT_NE(error.find("rewrites the relocations"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;

  ASSERT_TRUE(board_.Cpu().Load(tool, image, error)) << error;
}

}  // namespace
}  // namespace orlix::board::test
