// CmosTool's command line over arbitrary arguments, run as the shell runs
// it, over a stand-in protocol whose answers come from the input too. After
// every run: no crash; every line printed is one line of printable text; a
// command line that a reading of the usage independent of the tool's parser
// refuses is refused with one error line, a non-zero status and no protocol
// call; one it accepts reaches the protocol with exactly the bank, offset
// and value typed (so no out-of-range number is ever accepted); every
// refusal is one error line and a non-zero status; success prints no error.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "ShellRun.h"

namespace {

orlix::fuzz::CallCounter gRuns("runs");

// Words the tool knows, so that the fuzzer reaches past the first refusal
// without guessing them byte by byte.
constexpr const char* kWords[] = {
    "read", "write", "dump", "verify", "help", "-h", "--help", "-?", "--port", "READ", "Verify", "0", "1",
    "2", "0x70", "0x72", "0x71", "0X7f", "0x80", "0xFF", "0x100", "255", "256", "127", "128",
    "18446744073709551615", "18446744073709551616", "0xFFFFFFFFFFFFFFFF", "0x10000000000000000", "0x", "-1",
    "+1", " 1", "1 ", "0x0x1", "", "00000000000000000000000000255",
};

// The stand-in: two 256-byte banks behind both lookup modes, banks it may
// refuse with a status of the input's choosing, and a record of the calls.
struct StandIn {
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL Protocol;
  std::array<std::array<UINT8, 256>, 2> Banks{};
  bool Refuse[2] = {false, false};
  EFI_STATUS RefuseWith = EFI_UNSUPPORTED;
  struct Call {
    bool Write;
    CMOS_LOOKUP_MODE Mode;
    UINTN Key;
    UINT8 Offset;
    UINT8 Value;
  };
  std::vector<Call> Calls;
};

StandIn* gStandIn;
EFI_STATUS gLocateStatus;
bool gLocateNull;

int BankOf(CMOS_LOOKUP_MODE Mode, UINTN Key) {
  if (Mode == CmosLookupByBank) return Key <= 1 ? static_cast<int>(Key) : -1;
  if (Mode == CmosLookupByIndexPort) return Key == 0x70 ? 0 : Key == 0x72 ? 1 : -1;
  return -1;
}

EFI_STATUS Serve(bool IsWrite, EFI_ORLIX_CMOS_ACCESS_PROTOCOL* This, CMOS_LOOKUP_MODE Mode, UINTN Key,
                 UINT8 Offset, UINT8* Value) {
  FUZZ_CHECK(This == &gStandIn->Protocol, "called with a foreign This");
  FUZZ_CHECK(Value != nullptr, "called with a NULL value");
  gStandIn->Calls.push_back({IsWrite, Mode, Key, Offset, IsWrite ? *Value : static_cast<UINT8>(0)});
  const int bank = BankOf(Mode, Key);
  if (bank < 0) return EFI_UNSUPPORTED;
  if (gStandIn->Refuse[bank]) return gStandIn->RefuseWith;
  if (IsWrite) {
    gStandIn->Banks[bank][Offset] = *Value;
  } else {
    *Value = gStandIn->Banks[bank][Offset];
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Read(EFI_ORLIX_CMOS_ACCESS_PROTOCOL* This, CMOS_LOOKUP_MODE Mode, UINTN Key, UINT8 Offset,
                       UINT8* Value) {
  return Serve(false, This, Mode, Key, Offset, Value);
}

EFI_STATUS EFIAPI Write(EFI_ORLIX_CMOS_ACCESS_PROTOCOL* This, CMOS_LOOKUP_MODE Mode, UINTN Key, UINT8 Offset,
                        UINT8* Value) {
  return Serve(true, This, Mode, Key, Offset, Value);
}

EFI_STATUS Locate(VOID* Context, EFI_ORLIX_CMOS_ACCESS_PROTOCOL** Protocol) {
  *Protocol = gLocateNull ? nullptr : &static_cast<StandIn*>(Context)->Protocol;
  return gLocateStatus;
}

// The usage, read on its own: what a command line asks for, or a refusal.
struct Expected {
  bool Ok = false;
  enum { kHelp, kRead, kWrite, kDump, kVerify } Command = kHelp;
  bool HasBank = false;
  CMOS_LOOKUP_MODE Mode = CmosLookupByBank;
  uint64_t Key = 0;
  uint64_t Offset = 0;
  uint64_t Value = 0;
};

bool SameWord(const std::u16string& arg, const char* word) {
  if (arg.size() != std::strlen(word)) return false;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    char16_t c = arg[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

// "0x"/"0X" and hex digits, or decimal digits; at most max.
bool Number(const std::u16string& arg, uint64_t max, uint64_t* value) {
  std::size_t i = 0;
  unsigned base = 10;
  if (arg.size() >= 2 && arg[0] == u'0' && (arg[1] == u'x' || arg[1] == u'X')) {
    base = 16;
    i = 2;
  }
  if (i == arg.size()) return false;
  unsigned __int128 v = 0;
  for (; i < arg.size(); ++i) {
    const char16_t c = arg[i];
    unsigned d;
    if (c >= u'0' && c <= u'9') {
      d = c - u'0';
    } else if (base == 16 && c >= u'a' && c <= u'f') {
      d = c - u'a' + 10;
    } else if (base == 16 && c >= u'A' && c <= u'F') {
      d = c - u'A' + 10;
    } else {
      return false;
    }
    v = v * base + d;
    if (v > max) v = static_cast<unsigned __int128>(max) + 1;  // stays too big
  }
  if (v > max) return false;
  *value = static_cast<uint64_t>(v);
  return true;
}

Expected Usage(const std::vector<std::u16string>& argv) {
  Expected e;
  if (argv.size() < 2) return e;
  const std::u16string& cmd = argv[1];
  std::size_t next = 2;
  auto bank = [&]() {
    if (next < argv.size() && SameWord(argv[next], "--port")) {
      e.Mode = CmosLookupByIndexPort;
      ++next;
    }
    return next < argv.size() && Number(argv[next++], ~uint64_t{0}, &e.Key);
  };
  auto byte = [&](uint64_t* v) { return next < argv.size() && Number(argv[next++], 0xFF, v); };
  bool ok;
  if (SameWord(cmd, "read")) {
    e.Command = Expected::kRead;
    ok = bank() && byte(&e.Offset);
  } else if (SameWord(cmd, "write")) {
    e.Command = Expected::kWrite;
    ok = bank() && byte(&e.Offset) && byte(&e.Value);
  } else if (SameWord(cmd, "dump") || SameWord(cmd, "verify")) {
    e.Command = SameWord(cmd, "dump") ? Expected::kDump : Expected::kVerify;
    e.HasBank = next < argv.size();
    ok = !e.HasBank || bank();
  } else if (SameWord(cmd, "help") || SameWord(cmd, "-h") || SameWord(cmd, "--help") || SameWord(cmd, "-?")) {
    ok = true;
  } else {
    ok = false;
  }
  e.Ok = ok && next == argv.size();
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);

  StandIn cmos;
  cmos.Protocol.Revision = in.ConsumeIntegralInRange<uint8_t>(0, 15) == 0 ? in.ConsumeIntegral<uint8_t>() % 2
                                                                           : CMOS_ACCESS_PROTOCOL_REVISION;
  cmos.Protocol.Read = Read;
  cmos.Protocol.Write = Write;
  const uint8_t refuse = in.ConsumeIntegral<uint8_t>();
  cmos.Refuse[0] = (refuse & 0x0F) == 1;
  cmos.Refuse[1] = (refuse & 0xF0) == 0x10;
  cmos.RefuseWith = ENCODE_ERROR(in.ConsumeIntegralInRange<uint64_t>(1, 40));
  const uint8_t locate = in.ConsumeIntegral<uint8_t>();
  gLocateStatus = (locate & 0x0F) == 1 ? (ENCODE_ERROR(in.ConsumeIntegralInRange<uint64_t>(1, 40))) : EFI_SUCCESS;
  gLocateNull = (locate & 0xF0) == 0x10;
  gStandIn = &cmos;

  // The arguments: a word the tool knows, or text of the input's own,
  // narrow or wide.
  std::vector<std::u16string> argv{u"CmosTool"};
  const std::size_t argc = in.ConsumeIntegralInRange<std::size_t>(0, 6);
  for (std::size_t i = 0; i < argc && in.remaining_bytes() > 0; ++i) {
    const uint8_t how = in.ConsumeIntegral<uint8_t>();
    std::u16string arg;
    if (how < 0xA0) {
      for (const char* c = kWords[how % (sizeof kWords / sizeof kWords[0])]; *c != '\0'; ++c) arg.push_back(*c);
    } else if (how < 0xF0) {
      for (char c : in.ConsumeRandomLengthString(40)) {
        if (c != '\0') arg.push_back(static_cast<unsigned char>(c));
      }
    } else {
      const std::string raw = in.ConsumeRandomLengthString(80);
      for (std::size_t j = 0; j + 1 < raw.size(); j += 2) {
        const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(raw[j]) | static_cast<uint8_t>(raw[j + 1]) << 8);
        if (c != 0) arg.push_back(c);
      }
    }
    argv.push_back(arg);
  }
  // What the banks hold: the rest of the input.
  for (auto& bank : cmos.Banks) {
    const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(bank.size());
    std::copy(bytes.begin(), bytes.end(), bank.begin());
  }

  std::vector<std::vector<CHAR16>> text;
  std::vector<CHAR16*> pointers;
  for (const std::u16string& a : argv) {
    text.emplace_back(a.begin(), a.end());
    text.back().push_back(0);
  }
  for (auto& t : text) pointers.push_back(t.data());

  ShellRun run{EFI_SUCCESS, {}, {}};
  gRuns.Add();
  run.status = CmosToolRun(pointers.size(), pointers.data(), CMOS_TOOL_LOCATOR{Locate, &cmos},
                           CMOS_TOOL_OUTPUT{ShellRun::Collect, &run});

  for (const auto* lines : {&run.out, &run.err}) {
    for (const std::string& line : *lines) {
      FUZZ_CHECK(line.size() < CMOS_TOOL_LINE::kSize, "a line of %zu characters", line.size());
      for (char c : line) FUZZ_CHECK(c >= 0x20 && c < 0x7F, "unprintable 0x%02x in '%s'", c & 0xFF, line.c_str());
    }
  }

  const Expected e = Usage(argv);
  if (!e.Ok) {
    FUZZ_CHECK(run.status == EFI_INVALID_PARAMETER, "refused command line: status 0x%llx",
               static_cast<unsigned long long>(run.status));
    FUZZ_CHECK(run.err.size() == 1 && run.out.empty(), "refused command line: %zu error lines, %zu lines",
               run.err.size(), run.out.size());
    FUZZ_CHECK(cmos.Calls.empty(), "refused command line reached the protocol");
    return 0;
  }
  FUZZ_CHECK(run.status != EFI_INVALID_PARAMETER || !run.err.empty(), "accepted command line refused silently");
  if (e.Command == Expected::kHelp) {
    FUZZ_CHECK(run.status == EFI_SUCCESS && run.err.empty() && !run.out.empty() && cmos.Calls.empty(), "help");
    return 0;
  }
  const bool located = !EFI_ERROR(gLocateStatus) && !gLocateNull;
  if (!located || cmos.Protocol.Revision < CMOS_ACCESS_PROTOCOL_REVISION) {
    FUZZ_CHECK(EFI_ERROR(run.status) && run.err.size() == 1 && run.out.empty() && cmos.Calls.empty(),
               "no usable protocol: status 0x%llx, %zu error lines", static_cast<unsigned long long>(run.status),
               run.err.size());
    return 0;
  }

  // What reached the protocol is what was typed.
  for (const StandIn::Call& c : cmos.Calls) {
    FUZZ_CHECK(c.Write == (e.Command == Expected::kWrite), "a %s call for this command", c.Write ? "write" : "read");
    if (e.Command == Expected::kRead || e.Command == Expected::kWrite || e.HasBank) {
      FUZZ_CHECK(c.Mode == e.Mode && c.Key == e.Key, "bank (%u, 0x%llx) asked, (%u, 0x%llx) typed", c.Mode,
                 static_cast<unsigned long long>(c.Key), e.Mode, static_cast<unsigned long long>(e.Key));
    }
    if (e.Command == Expected::kRead || e.Command == Expected::kWrite) {
      FUZZ_CHECK(c.Offset == e.Offset, "offset 0x%02x asked, 0x%llx typed", c.Offset,
                 static_cast<unsigned long long>(e.Offset));
    }
    if (e.Command == Expected::kWrite) {
      FUZZ_CHECK(c.Value == e.Value, "value 0x%02x written, 0x%llx typed", c.Value,
                 static_cast<unsigned long long>(e.Value));
    }
  }
  if (e.Command == Expected::kRead || e.Command == Expected::kWrite) {
    FUZZ_CHECK(cmos.Calls.size() == 1, "%zu protocol calls for one byte", cmos.Calls.size());
  }

  if (run.status == EFI_SUCCESS) {
    FUZZ_CHECK(run.err.empty(), "success with %zu error lines", run.err.size());
  } else if (run.status == EFI_CRC_ERROR && e.Command == Expected::kVerify) {
    FUZZ_CHECK(!run.out.empty(), "a bad checksum not shown");
  } else {
    // A refusal: read, write and dump stop at the first with one line (a
    // dump of both banks may have shown the first); verify says one line
    // for each region refused.
    FUZZ_CHECK(!run.err.empty(), "status 0x%llx with no error line", static_cast<unsigned long long>(run.status));
    if (e.Command != Expected::kVerify) {
      FUZZ_CHECK(run.err.size() == 1, "refusal: %zu error lines", run.err.size());
    }
    if (e.Command == Expected::kRead || e.Command == Expected::kWrite) {
      FUZZ_CHECK(run.out.empty(), "refusal: %zu lines besides the error", run.out.size());
    }
  }
  return 0;
}
