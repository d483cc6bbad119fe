/*
 * Loads the CMOS access driver on a model board and judges every protocol call made through it.
 * Call snapshots the board and hands the snapshot to Predict, then clears the trace, makes the
 * call and compares the status, value, CMOS, index registers and bus accesses with the prediction.
 * Mismatches gather as text in a Findings object and come back in the CmosCheck, so nothing throws
 * or asserts. The library's RCBA cache is not read directly: rcba_cache_ carries the predicted
 * content from one call to the next and must be emptied whenever the library's is.
 */
#include "CmosChecker.h"

#include <cstdarg>
#include <cstdio>

#include "orlix/host/Host.h"
#include "orlix/model/Board.h"
#include "orlix/model/Uart16550.h"

#include "OrlixCmosAccessDxe.h"
#include "OrlixSbBaseLibInternal.h"

extern "C" {
#include <IndustryStandard/PciExpress21.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Register/PchRtcRegs.h>
#include <Register/SerialPortRegs.h>
}

namespace orlix::test {

namespace {

// Shared by the checkers of the process and raised at the start of Call, so calls that fail for
// want of a protocol count as well.
uint64_t total_calls_checked = 0;

constexpr uint64_t kLpcFunctionSpace = model::kPciConfigSize;
constexpr uint64_t kRcbaBlock = model::RootComplexBlock::kSize;
constexpr uint16_t kUartFirst = V_SIO_COM_A_BASE;
// The last port of the UART's range, inclusive, which is why Call compares against it with <=.
constexpr uint16_t kUartLast = kUartFirst + model::Uart16550::kSize - 1;

// Collects one line per broken property, so that a call which breaks several reports them together
// instead of stopping at the first.
class Findings {
 public:
  // The format attribute counts the implicit this as argument 1, hence 2 and 3. Text beyond 255
  // characters is cut by vsnprintf, never written past the buffer.
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text_ += "  - ";
    text_ += line;
    text_ += "\n";
  }
  bool Empty() const { return text_.empty(); }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

const char* OnOff(bool on) { return on ? "on" : "off"; }

// The LPC function in configuration space, or hidden from it.
void ShowLpc(model::Board& board, bool answers) {
  if (answers) {
    board.Pci().Attach(model::LpcBridge::kAddress, board.Lpc());
  } else {
    board.Pci().Detach(model::LpcBridge::kAddress);
  }
}

// Used both after loading the driver and by Reset. The trace is cleared last so that nothing
// recorded before or during the set-up is left for a later reader.
void ApplyState(model::Board& board, const CmosBoardState& state) {
  for (unsigned bank = 0; bank < 2; ++bank) {
    for (std::size_t i = 0; i < kCmosBankSize; ++i) {
      board.Rtc().Bank(bank).Poke(static_cast<uint8_t>(i), state.cmos.banks[bank][i]);
    }
  }
  board.Lpc().SetRcba(CmosChecker::ClampRcba(state.rcba));
  ShowLpc(board, state.lpc_answers);
  board.Rcrb().SetDecoding(state.rcrb_decoding);
  board.Rcrb().SetAlternateAccessTakes(state.alternate_access_takes);
  // Just the alternate access bit is taken from the state; the other bits of the register keep
  // what the board holds.
  const uint32_t gcs = board.Rcrb().Gcs() & ~uint32_t{B_PCH_RCRB_GCS_AME};
  board.Rcrb().SetGcs(state.alternate_access ? gcs | B_PCH_RCRB_GCS_AME : gcs);
  board.Rtc().SetIndex70(state.index70);
  board.Rtc().SetIndex72(state.index72);
  board.Trace().Clear();
}

// Takes the bytes straight from the model's banks. Going through the RTC ports would move the
// index registers and add trace entries, both of which Call examines after taking its second
// image.
CmosImage ImageOf(model::Board& board) {
  CmosImage image;
  for (unsigned bank = 0; bank < 2; ++bank) image.banks[bank] = board.Rtc().Bank(bank).Bytes();
  return image;
}

// The text in what leads into the expected byte in each message, as in "is 0x12, the oracle's is
// 0x34".
void CompareImages(Findings& failures, const char* what, const CmosImage& got, const CmosImage& want) {
  unsigned listed = 0;
  unsigned differing = 0;
  for (unsigned bank = 0; bank < 2; ++bank) {
    for (std::size_t i = 0; i < kCmosBankSize; ++i) {
      if (got.banks[bank][i] == want.banks[bank][i]) continue;
      ++differing;
      if (listed++ < 6) {
        failures.Add("CMOS bank %u byte 0x%02zx is 0x%02x, %s 0x%02x", bank, i, got.banks[bank][i], what,
                     want.banks[bank][i]);
      }
    }
  }
  if (differing > listed) failures.Add("... %u bytes differ in all", differing);
}

// A checksum takes two neighbouring bytes: one at 0x2E also covers 0x2F. The cast keeps the second
// address to 8 bits, since the addition is done in int.
bool IsChecksumByte(const CmosRegion& region, unsigned bank, uint8_t byte) {
  return region.bank == bank && (byte == region.checksum || byte == static_cast<uint8_t>(region.checksum + 1));
}

}  // namespace

// Fields not assigned here keep their initializers, so the root complex block decodes, the
// alternate access bit takes and the LPC function answers.
CmosBoardState CmosBoardState::Default() {
  CmosBoardState state;
  for (unsigned bank = 0; bank < 2; ++bank) state.cmos.banks[bank] = model::Board::DefaultCmos(bank);
  state.rcba = model::Board::kDefaultRcba;
  state.index70 = model::Board::kDefaultIndex70;
  state.index72 = model::Board::kDefaultIndex72;
  state.alternate_access = (model::Board::kDefaultGcs & B_PCH_RCRB_GCS_AME) != 0;
  return state;
}

// Hidden, as the EDK II types of its fields are in host builds.
struct __attribute__((visibility("hidden"))) CmosChecker::Parts {
  // Declared before host, which is built on it: members are constructed in this order and
  // destroyed in reverse, so the board outlives the host.
  model::Board board;
  host::Host host{board};
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL* protocol = nullptr;
  // A record shaped as the driver's, its map the driver's too, that lacks
  // only the signature.
  CMOS_ACCESS_PRIVATE_DATA foreign{};
  // Empty unless loading failed; Call then returns it as the failure of each call.
  std::string setup_failure;
};

// The driver loads on the board as the model builds it, and the given state is applied afterwards,
// so accesses made while loading don't stay in the trace. Emptying the library's caches first
// matches rcba_cache_, which starts at 0.
CmosChecker::CmosChecker(const CmosBoardState& state) : parts_(std::make_unique<Parts>()) {
  Parts& p = *parts_;
  PchResetBaseCaches();
  const EFI_STATUS status = CmosAccessEntryPoint(static_cast<EFI_HANDLE>(p.host.ImageHandle()),
                                                 static_cast<EFI_SYSTEM_TABLE*>(p.host.SystemTable()));
  VOID* interface = nullptr;
  // The protocol is looked up only if the entry point succeeded. A failure is kept as text because
  // a constructor has no result to return.
  if (EFI_ERROR(status) ||
      EFI_ERROR(gBS->LocateProtocol(&gEfiOrlixCmosAccessProtocolGuid, nullptr, &interface)) || interface == nullptr) {
    p.setup_failure = "the driver did not install its protocol (entry returned " + StatusName(status) + ")";
  } else {
    p.protocol = static_cast<EFI_ORLIX_CMOS_ACCESS_PROTOCOL*>(interface);
    // BASE_CR steps back from the protocol member to the record around it without checking the
    // signature.
    const CMOS_ACCESS_PRIVATE_DATA* record = BASE_CR(p.protocol, CMOS_ACCESS_PRIVATE_DATA, Protocol);
    // Inverting all the bits guarantees a signature different from the driver's, whatever that is.
    // Handle, map and protocol are copied, so the signature alone tells the two records apart.
    p.foreign.Signature = ~record->Signature;
    p.foreign.Handle = record->Handle;
    p.foreign.Map = record->Map;
    p.foreign.Protocol = *p.protocol;
  }
  ApplyState(p.board, state);
}

CmosChecker::~CmosChecker() = default;

model::Board& CmosChecker::Board() { return parts_->board; }

uint64_t CmosChecker::TotalCallsChecked() { return total_calls_checked; }

// Two half-open ranges overlap when each starts before the other ends, so a block that just
// touches the window passes. The sums are 64-bit because a block at 0xFFFFC000 ends at
// 0x100000000, which would wrap to 0 in 32 bits. Bit 0 is masked for the test only: the flip is
// applied to the value as given, so 0xE0000001, if it overlapped, would become 0x60000001.
uint32_t CmosChecker::ClampRcba(uint32_t value) {
  const uint64_t block = value & ~uint32_t{1};
  const uint64_t window = model::EcamWindow::kDefaultBase;
  if (block < window + model::EcamWindow::kSize && block + kRcbaBlock > window) return value ^ 0x80000000u;
  return value;
}

void CmosChecker::SetRcba(uint32_t value) { parts_->board.Lpc().SetRcba(ClampRcba(value)); }

void CmosChecker::SetLpcAnswers(bool answers) { ShowLpc(parts_->board, answers); }

void CmosChecker::Reset(const CmosBoardState& state, bool empty_caches) {
  // The library's cache and the checker's view of it are emptied together; emptying one alone
  // would make the next prediction start from the wrong cache. Without this step a state with
  // another RCBA leaves the old base cached, which is how a stale cache is set up.
  if (empty_caches) {
    PchResetBaseCaches();
    rcba_cache_ = 0;
  }
  ApplyState(parts_->board, state);
}

CmosCheck CmosChecker::Call(const CmosCall& call) {
  Parts& p = *parts_;
  model::Board& board = p.board;
  CmosCheck result;
  ++calls_;
  ++total_calls_checked;
  // Without a protocol there is nothing to call, so the set-up failure is reported and counted as
  // a failed call.
  if (p.protocol == nullptr) {
    result.ok = false;
    result.failure = p.setup_failure + "\n";
    ++failures_;
    return result;
  }

  // Everything the prediction depends on is captured before the call, since the call may change
  // it. The later checks also use it to tell what changed.
  CmosPlatform before;
  before.cmos = ImageOf(board);
  before.index70 = board.Rtc().Index70();
  before.index72 = board.Rtc().Index72();
  before.alternate_access = board.Rcrb().AlternateAccess();
  before.rcba_register = board.Lpc().Rcba();
  before.lpc_answers = board.Pci().At(model::LpcBridge::kAddress) != nullptr;
  before.rcba_cache = rcba_cache_;
  before.rcrb_decoding = board.Rcrb().Decoding();
  before.alternate_access_takes = board.Rcrb().AlternateAccessTakes();
  const CmosOutcome want = Predict(before, call);

  board.Trace().Clear();
  // Assertions accumulate in the host, so the call's own are found by comparing the count before
  // and after.
  const std::size_t assertions_before = p.host.Assertions().size();
  // Passed by address, so a read shows up here. With null_value the driver never sees it, and the
  // result carries call.value back unchanged.
  UINT8 byte = call.value;
  UINT8* value = call.null_value ? nullptr : &byte;
  // Only the This argument varies. The function pointers below are taken from the driver's own
  // protocol, so a null or foreign This still reaches the driver's code.
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL* self = call.self == CmosThis::kDriver ? p.protocol
                                         : call.self == CmosThis::kNull ? nullptr
                                                                        : &p.foreign.Protocol;
  const EFI_STATUS status = call.operation == CmosOperation::kWrite
                                ? p.protocol->Write(self, call.mode, call.key, call.offset, value)
                                : p.protocol->Read(self, call.mode, call.key, call.offset, value);
  result.status = status;
  result.value = byte;
  const bool reported = p.host.Assertions().size() != assertions_before;

  Findings failures;
  if (status != want.status) {
    failures.Add("returned %s, expected %s", StatusName(status).c_str(), StatusName(want.status).c_str());
  }
  if (!call.null_value && byte != want.value) {
    failures.Add("*Value is 0x%02x after the call, expected 0x%02x", byte, want.value);
  }

  // CMOS: the oracle's image, and only the bytes a write may change.
  const CmosImage after = ImageOf(board);
  CompareImages(failures, "the oracle's is", after, want.cmos);
  // False for reads, failed writes and writes for which the oracle names no bank; any changed byte
  // is then a finding.
  const bool wrote = call.operation == CmosOperation::kWrite && status == EFI_SUCCESS && want.bank >= 0;
  for (unsigned bank = 0; bank < 2; ++bank) {
    for (std::size_t i = 0; i < kCmosBankSize; ++i) {
      if (after.banks[bank][i] == before.cmos.banks[bank][i]) continue;
      const uint8_t at = static_cast<uint8_t>(i);
      bool allowed = false;
      if (wrote && bank == static_cast<unsigned>(want.bank)) {
        // The offset is masked because its NMI-disable bit is not part of the byte's address.
        allowed = at == (call.offset & B_RTC_INDEX_SELECT) ||
                  (want.region >= 0 && IsChecksumByte(CmosRegions()[static_cast<std::size_t>(want.region)], bank, at));
      }
      if (!allowed) {
        failures.Add("CMOS bank %u byte 0x%02x changed (0x%02x to 0x%02x), not the written byte or its region's checksum",
                     bank, at, before.cmos.banks[bank][i], after.banks[bank][i]);
      }
    }
  }

  // Checksums: the recomputed region verifies; the others keep verifying.
  if (wrote) {
    const auto& regions = CmosRegions();
    const uint8_t written = call.offset & B_RTC_INDEX_SELECT;
    // The recomputed region must verify even if it did not before the write. Another region is
    // held to it only if it verified before, and is excused when the caller wrote directly into
    // its checksum, which can rightly break the sum.
    for (std::size_t r = 0; r < regions.size(); ++r) {
      const CmosRegion& region = regions[r];
      const bool verifies = RegionVerifies(after, region);
      if (static_cast<int>(r) == want.region) {
        if (!verifies) {
          failures.Add("region %zu (bank %u 0x%02x-0x%02x), recomputed by this write, does not verify", r, region.bank,
                       region.first, region.last);
        }
      } else if (RegionVerifies(before.cmos, region) && !verifies &&
                 !IsChecksumByte(region, static_cast<unsigned>(want.bank), written)) {
        failures.Add("region %zu (bank %u 0x%02x-0x%02x) verified before the write and no longer does", r,
                     region.bank, region.first, region.last);
      }
    }
  }

  // The index registers and the alternate access switch.
  const uint8_t index70 = board.Rtc().Index70();
  const uint8_t index72 = board.Rtc().Index72();
  const bool alternate = board.Rcrb().AlternateAccess();
  if (index70 != want.index70) {
    failures.Add("port 0x70 holds 0x%02x (NMI-disable bit %s), expected 0x%02x (bit %s); it held 0x%02x before", index70,
                 (index70 & B_RTC_INDEX_NMI_DIS) ? "set" : "clear", want.index70,
                 (want.index70 & B_RTC_INDEX_NMI_DIS) ? "set" : "clear", before.index70);
  }
  if (index72 != want.index72) {
    failures.Add("port 0x72 holds 0x%02x, expected 0x%02x; it held 0x%02x before", index72, want.index72,
                 before.index72);
  }
  if (alternate != want.alternate_access) {
    failures.Add("alternate access is %s, expected %s (it was %s before)", OnOff(alternate),
                 OnOff(want.alternate_access), OnOff(before.alternate_access));
  }

  // Where the call reached, and how often.
  const uint64_t lpc = board.EcamBase() + PCI_ECAM_ADDRESS(PCI_BUS_NUMBER_PCH_LPC, PCI_DEVICE_NUMBER_PCH_LPC,
                                                           PCI_FUNCTION_NUMBER_PCH_LPC, 0);
  // Formed from the RCBA the oracle says the driver uses, which after a stale cache need not be
  // the bridge's current one. A base of 0xFED1C000 gives 0xFED1F410.
  const uint64_t gcs = uint64_t{want.driver_rcba} + R_PCH_RCRB_GCS;
  unsigned strays = 0;
  for (const model::Access& access : board.Trace().Entries()) {
    // Memory accesses must lie wholly inside the LPC function's space or be exactly the 4-byte
    // control register; a driver RCBA of 0 allows no access to the latter. UART ports count as
    // documented only if this call reported an assertion.
    bool documented;
    if (access.IsPort()) {
      documented = (access.address >= R_RTC_INDEX && access.address <= R_RTC_EXT_TARGET) ||
                   (reported && access.address >= kUartFirst && access.address <= kUartLast);
    } else {
      documented = (access.address >= lpc && access.address + access.width <= lpc + kLpcFunctionSpace) ||
                   (want.driver_rcba != 0 && access.address == gcs && access.width == 4);
    }
    if (!documented && strays++ < 4) failures.Add("touched %s, outside the documented set", model::ToString(access).c_str());
  }
  // The offset goes out whole: the call's first write to the bank's index
  // port carries bit 7 as the caller gave it (on port 0x70 the NMI-disable
  // bit, until the restore).
  if (want.reaches_map && want.bank >= 0) {
    const uint64_t index_port = want.bank == 0 ? R_RTC_INDEX : R_RTC_EXT_INDEX;
    for (const model::Access& access : board.Trace().Entries()) {
      if (!access.IsPort() || !access.IsWrite() || access.address != index_port) continue;
      if (access.value != call.offset) {
        failures.Add("the offset went out on port 0x%02llx as 0x%02llx, not whole (0x%02x)",
                     static_cast<unsigned long long>(index_port), static_cast<unsigned long long>(access.value),
                     call.offset);
      }
      // Later writes to the same port may carry another value, such as the saved index being put
      // back, so the search ends at the first.
      break;
    }
  }
  // An exact count catches repeated or missing accesses, which the address check above lets
  // through.
  if (board.Trace().Size() != want.accesses) {
    failures.Add("made %zu accesses, the cost model gives %zu", board.Trace().Size(), want.accesses);
  }

  // The library's cache, as the bus shows it: a call that finds the base
  // cached reads no LPC register (the access count above holds the rest).
  if (before.rcba_cache != 0) {
    unsigned lpc_reads = 0;
    for (const model::Access& access : board.Trace().Entries()) {
      if (!access.IsPort() && access.address >= lpc && access.address < lpc + kLpcFunctionSpace) ++lpc_reads;
    }
    if (lpc_reads != 0) {
      failures.Add("read the LPC bridge %u times with the RCBA 0x%08x cached", lpc_reads, before.rcba_cache);
    }
  }
  // Carried over even when the call failed a check, so the next prediction follows the oracle and
  // not the driver's behaviour.
  rcba_cache_ = want.rcba_cache;

  // A call counts as one failure however many findings it has. The heading gives the state before
  // the call, which is needed to reproduce it.
  if (!failures.Empty()) {
    char head[256];
    std::snprintf(head, sizeof head,
                  "%s returned %s; before it: LPC 0xF0 = 0x%08x, RCBA cache 0x%08x, port 0x70 = 0x%02x, "
                  "port 0x72 = 0x%02x, alternate access %s\n",
                  Describe(call).c_str(), StatusName(status).c_str(), before.rcba_register, before.rcba_cache,
                  before.index70, before.index72, OnOff(before.alternate_access));
    result.ok = false;
    result.failure = head + failures.Text();
    ++failures_;
  }
  return result;
}

}  // namespace orlix::test
