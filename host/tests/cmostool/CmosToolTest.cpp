// CmosTool's logic on the host: number and argument parsing, the checksum
// recomputation behind verify, and what each command prints and returns
// over a stand-in protocol instance.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <CmosToolStatusNames.h>
#include "ShellRun.h"

namespace {

using Lines = std::vector<std::string>;

// FakeInstance points at FakeCmos while FakeCmos holds a FakeInstance by value, so one of the two
// has to be declared ahead of its definition.
struct FakeCmos;

// The interface the tool is handed, and the stand-in it belongs to: the
// protocol functions find their stand-in from This.
struct FakeInstance {
  // Has to stay the first member: Serve receives only the address of this field and casts it back
  // to the whole FakeInstance.
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL protocol;
  // Set by the FakeCmos constructor and again by RunTool, because a copied FakeCmos carries over
  // the pointer to the object it was copied from.
  FakeCmos* self;
};

// Serve's cast from the protocol's address to the FakeInstance holds only while both share one
// address. A field put before the protocol would make Serve read self from the wrong place, so
// that stops the build here.
static_assert(std::is_standard_layout<FakeInstance>::value && offsetof(FakeInstance, protocol) == 0,
              "This is the instance");

// A stand-in for the driver: two plain 256-byte banks behind the protocol's
// two lookup modes, a record of every call, and banks it can be told to
// refuse. It keeps no checksums: tests store what they need.
struct FakeCmos {
  // One protocol call exactly as the tool made it: the key is kept raw, before BankOf turns it
  // into a bank, so tests can tell access by bank number from access by index port.
  struct Call {
    bool write;
    CMOS_LOOKUP_MODE mode;
    UINTN key;
    UINT8 offset;
    // The byte to be written; 0 for a read, whose result is not recorded.
    UINT8 value;
  };

  FakeInstance instance;
  std::array<std::array<UINT8, 256>, 2> banks{};
  bool refuse[2] = {false, false};
  // What a refused call returns.
  EFI_STATUS refusal = EFI_UNSUPPORTED;
  std::vector<Call> calls;

  // A copy does not run this constructor, so its self still names the source object until RunTool
  // sets it.
  FakeCmos() {
    instance.protocol.Revision = CMOS_ACCESS_PROTOCOL_REVISION;
    instance.protocol.Read = Read;
    instance.protocol.Write = Write;
    instance.self = this;
  }

  // Gives 0 or 1, or -1 when the key names no bank in that mode: by port, 0x72 is bank 1 but 0x71
  // is -1. The key is compared at full width before the cast, so 0x100000000 is refused and not
  // cut down to bank 0.
  static int BankOf(CMOS_LOOKUP_MODE mode, UINTN key) {
    if (mode == CmosLookupByBank) return key <= 1 ? static_cast<int>(key) : -1;
    if (mode == CmosLookupByIndexPort) return key == 0x70 ? 0 : key == 0x72 ? 1 : -1;
    return -1;
  }

  // Both protocol functions: the call is recorded, then the byte moves
  // unless the key names no bank or the bank is refused.
  static EFI_STATUS Serve(bool is_write, EFI_ORLIX_CMOS_ACCESS_PROTOCOL* self, CMOS_LOOKUP_MODE mode, UINTN key,
                          UINT8 offset, UINT8* value) {
    FakeCmos* fake = reinterpret_cast<FakeInstance*>(self)->self;
    const int bank = BankOf(mode, key);
    EXPECT_EQ(self, &fake->instance.protocol);
    fake->calls.push_back({is_write, mode, key, offset, is_write ? *value : static_cast<UINT8>(0)});
    if (bank < 0 || fake->refuse[bank]) return fake->refusal;
    if (is_write) {
      fake->banks[bank][offset] = *value;
    } else {
      *value = fake->banks[bank][offset];
    }
    return EFI_SUCCESS;
  }

  // Static and EFIAPI, to match the function pointer type of the protocol's member; the same goes
  // for Write.
  static EFI_STATUS EFIAPI Read(EFI_ORLIX_CMOS_ACCESS_PROTOCOL* self, CMOS_LOOKUP_MODE mode, UINTN key, UINT8 offset,
                                UINT8* value) {
    return Serve(false, self, mode, key, offset, value);
  }

  static EFI_STATUS EFIAPI Write(EFI_ORLIX_CMOS_ACCESS_PROTOCOL* self, CMOS_LOOKUP_MODE mode, UINTN key, UINT8 offset,
                                 UINT8* value) {
    return Serve(true, self, mode, key, offset, value);
  }

  // Stores a region's checksum big-endian, as the driver would.
  void Store(int bank, UINT8 at, UINT16 checksum) {
    // High byte first: 0xFF5B stored at 0x6D leaves 0xFF at 0x6D and 0x5B at 0x6E.
    banks[bank][at] = static_cast<UINT8>(checksum >> 8);
    // The cast keeps the index inside the bank: at + 1 is computed as an int, and for 0xFF it
    // would be 256, one past the array.
    banks[bank][static_cast<UINT8>(at + 1)] = static_cast<UINT8>(checksum);
  }
};

// One run over the stand-in, with the number of protocol look-ups it made.
struct ToolRun : ShellRun {
  int locates;
};

// What the tool's locator is given: the stand-in, whether it counts as
// installed, and how often it was looked for.
struct Installation {
  // May be null, which together with installed makes Locate succeed and hand out a null interface.
  FakeCmos* fake;
  bool installed;
  int locates;
};

// The look-up is counted before its outcome is decided, so failed ones count as well. When nothing
// is installed, the output pointer is left unwritten.
EFI_STATUS Locate(VOID* context, EFI_ORLIX_CMOS_ACCESS_PROTOCOL** protocol) {
  auto* at = static_cast<Installation*>(context);
  at->locates++;
  if (!at->installed) return EFI_NOT_FOUND;
  // No stand-in: installed without an interface.
  *protocol = at->fake != nullptr ? &at->fake->instance.protocol : nullptr;
  return EFI_SUCCESS;
}

// Each run gets its own Installation, so locates starts from 0, while the banks, refusals and
// recorded calls in fake carry over from run to run.
ToolRun RunTool(FakeCmos& fake, const Args& args, bool installed = true) {
  Installation at{&fake, installed, 0};
  // The stand-in may have been copied since it was made.
  fake.instance.self = &fake;
  // The first initializer fills the ShellRun base by running the tool; the real count is copied in
  // afterwards, once Locate has updated it through the context pointer.
  ToolRun run{RunCmosTool(args, CMOS_TOOL_LOCATOR{Locate, &at}), 0};
  run.locates = at.locates;
  return run;
}

// ---------------------------------------------------------------------------

struct NumberCase {
  const char* text;
  CMOS_TOOL_NUMBER result;
  // Compared only when result is CmosToolNumberOk; the other rows carry 0 as a filler.
  UINTN value;
};

// Only the prefix selects the base, so a leading zero stays decimal. The limits are tried on both
// sides: 18446744073709551615 is the largest 64-bit value and one more is too big. A bad character
// outweighs overflow: twenty nines followed by x is malformed, not too big.
TEST(CmosToolNumbers, HexWithPrefixDecimalOtherwiseNothingElse) {
  const NumberCase cases[] = {
      {"0", CmosToolNumberOk, 0},
      {"255", CmosToolNumberOk, 255},
      {"010", CmosToolNumberOk, 10},  // decimal, not octal
      {"0x0", CmosToolNumberOk, 0},
      {"0xff", CmosToolNumberOk, 0xFF},
      {"0XaB", CmosToolNumberOk, 0xAB},
      {"0x00000000000000072", CmosToolNumberOk, 0x72},
      {"18446744073709551615", CmosToolNumberOk, 0xFFFFFFFFFFFFFFFFull},
      {"0xFFFFFFFFFFFFFFFF", CmosToolNumberOk, 0xFFFFFFFFFFFFFFFFull},
      {"18446744073709551616", CmosToolNumberTooBig, 0},
      {"0x10000000000000000", CmosToolNumberTooBig, 0},
      {"99999999999999999999x", CmosToolNumberMalformed, 0},
      {"", CmosToolNumberMalformed, 0},
      {"0x", CmosToolNumberMalformed, 0},
      {"-1", CmosToolNumberMalformed, 0},
      {"+1", CmosToolNumberMalformed, 0},
      {" 1", CmosToolNumberMalformed, 0},
      {"1 ", CmosToolNumberMalformed, 0},
      {"12a", CmosToolNumberMalformed, 0},
      {"0xG", CmosToolNumberMalformed, 0},
      {"x10", CmosToolNumberMalformed, 0},
      {"1h", CmosToolNumberMalformed, 0},
  };

  for (const NumberCase& c : cases) {
    // Kept in a local so that the characters outlive the pointer passed to the parser.
    auto text = Args::Wide(c.text);
    // A marker that none of the rows expects as a result: if it is still there after a failed
    // parse, the parser left its output alone.
    UINTN value = 0x5555;
    EXPECT_EQ(CmosToolParseNumber(text.data(), &value), c.result) << "'" << c.text << "'";
    EXPECT_EQ(value, c.result == CmosToolNumberOk ? c.value : 0x5555) << "'" << c.text << "'";
  }
}

struct ParseCase {
  Args line;
  CMOS_TOOL_COMMAND command;
  // TRUE only in the dump and verify rows that name a bank, where it is optional. The read and
  // write rows must name one and still expect FALSE.
  BOOLEAN has_bank;
  CMOS_LOOKUP_MODE mode;
  UINTN key;
  UINT8 offset;
  UINT8 value;
};

// Command words and --port match in either case, and numbers may be hex or decimal: port 112 is
// 0x70. Fields a command does not take are expected at 0 and CmosLookupByBank, so nothing stale
// reaches the command.
TEST(CmosToolArguments, CommandsAndBanksInBothForms) {
  // clang-format off
  const ParseCase cases[] = {
    {{"read", "0", "0x20"},                  CmosToolRead,   FALSE, CmosLookupByBank,      0,         0x20, 0},
    {{"READ", "--PORT", "0x72", "64"},       CmosToolRead,   FALSE, CmosLookupByIndexPort, 0x72,      64,   0},
    {{"write", "1", "0x40", "0xff"},         CmosToolWrite,  FALSE, CmosLookupByBank,      1,         0x40, 0xFF},
    {{"write", "--port", "112", "255", "0"}, CmosToolWrite,  FALSE, CmosLookupByIndexPort, 0x70,      0xFF, 0},
    // Which banks exist is the driver's to say: any 64-bit key goes through.
    {{"read", "0xFFFFFFFFFFFFFFFF", "0"},    CmosToolRead,   FALSE, CmosLookupByBank,      MAX_UINTN, 0,    0},
    {{"dump"},                               CmosToolDump,   FALSE, CmosLookupByBank,      0,         0,    0},
    {{"dump", "1"},                          CmosToolDump,   TRUE,  CmosLookupByBank,      1,         0,    0},
    {{"dump", "--port", "0x70"},             CmosToolDump,   TRUE,  CmosLookupByIndexPort, 0x70,      0,    0},
    {{"verify"},                             CmosToolVerify, FALSE, CmosLookupByBank,      0,         0,    0},
    {{"Verify", "0"},                        CmosToolVerify, TRUE,  CmosLookupByBank,      0,         0,    0},
    {{"help"},                               CmosToolHelp,   FALSE, CmosLookupByBank,      0,         0,    0},
    {{"-?"},                                 CmosToolHelp,   FALSE, CmosLookupByBank,      0,         0,    0},
  };
  // clang-format on

  for (const ParseCase& c : cases) {
    CMOS_TOOL_REQUEST request;
    CMOS_TOOL_LINE error;
    ASSERT_EQ(CmosToolParse(c.line.Argc(), c.line.Argv(), &request, &error), EFI_SUCCESS) << error.Text;
    EXPECT_EQ(request.Command, c.command);
    EXPECT_EQ(request.HasBank, c.has_bank);
    EXPECT_EQ(request.Bank.Mode, c.mode);
    EXPECT_EQ(request.Bank.Key, c.key);
    EXPECT_EQ(request.Offset, c.offset);
    EXPECT_EQ(request.Value, c.value);
    EXPECT_STREQ(error.Text, "");
  }
}

// The complaint names the command, the argument's role and the text as typed; after --port the
// role changes from BANK to INDEXPORT. A well-formed number that does not fit is reported as out
// of range: OFFSET 256 must not be cut to 0. The byte 0xE9 comes back as a question mark.
TEST(CmosToolArguments, EveryMistakeGetsItsOwnOneLineComplaint) {
  const struct {
    Args line;
    const char* error;
  } cases[] = {
      {{}, "CmosTool: missing command (CmosTool help lists them)"},
      {{"frobnicate"}, "CmosTool: unknown command 'frobnicate' (CmosTool help lists them)"},
      {{"read"}, "CmosTool: read: missing BANK"},
      {{"read", "0"}, "CmosTool: read: missing OFFSET"},
      {{"read", "--port"}, "CmosTool: read: missing INDEXPORT"},
      {{"write", "0", "0x20"}, "CmosTool: write: missing VALUE"},
      {{"read", "0", "256"}, "CmosTool: read: OFFSET '256' is out of range (0-0xFF)"},
      {{"read", "0", "0x100"}, "CmosTool: read: OFFSET '0x100' is out of range (0-0xFF)"},
      {{"write", "0", "1", "0x1FF"}, "CmosTool: write: VALUE '0x1FF' is out of range (0-0xFF)"},
      {{"read", "18446744073709551616", "0"},
       "CmosTool: read: BANK '18446744073709551616' is out of range (0-0xFFFFFFFFFFFFFFFF)"},
      {{"read", "zero", "0"}, "CmosTool: read: BANK 'zero' is not a number (hex 0x.. or decimal)"},
      {{"dump", "--port", "0x7g"}, "CmosTool: dump: INDEXPORT '0x7g' is not a number (hex 0x.. or decimal)"},
      {{"read", "0", "1", "2"}, "CmosTool: read: unexpected argument '2'"},
      {{"verify", "0", "1"}, "CmosTool: verify: unexpected argument '1'"},
      {{"help", "me"}, "CmosTool: help: unexpected argument 'me'"},
      {{"read", "0", "0x2\xe9"}, "CmosTool: read: OFFSET '0x2?' is not a number (hex 0x.. or decimal)"},
  };

  for (const auto& c : cases) {
    CMOS_TOOL_REQUEST request;
    CMOS_TOOL_LINE error;
    EXPECT_EQ(CmosToolParse(c.line.Argc(), c.line.Argv(), &request, &error), EFI_INVALID_PARAMETER) << c.error;
    EXPECT_STREQ(error.Text, c.error);
  }
}

TEST(CmosToolChecksums, SumAndTwosComplementOfTheWorkedExample) {
  // 0x2A5 in three bytes: 0xFF + 0xFF + 0xA7.
  const UINT8 bytes[] = {0xFF, 0xFF, 0xA7};
  BOOLEAN supported;

  // 255 + 255 + 167 = 677 = 0x2A5, which takes more than one byte, so a sum kept in 8 bits would
  // fail here.
  EXPECT_EQ(CmosToolChecksum(CmosChecksumSum, bytes, 3, &supported), 0x02A5);
  EXPECT_TRUE(supported);
  // The complement is taken over 16 bits: 0x10000 - 0x2A5 = 0xFD5B.
  EXPECT_EQ(CmosToolChecksum(CmosChecksumTwosComplement, bytes, 3, &supported), 0xFD5B);
  EXPECT_TRUE(supported);

  const UINT8 zeros[4] = {};
  // 0x10000 - 0 does not fit in 16 bits and has to wrap to 0.
  EXPECT_EQ(CmosToolChecksum(CmosChecksumTwosComplement, zeros, 4, &supported), 0);

  // Any other type is no checksum of ours.
  EXPECT_EQ(CmosToolChecksum(1, bytes, 3, &supported), 0);
  // The returned 0 is also a valid checksum, as the zeros above show, so only this flag tells an
  // unknown type from a real result.
  EXPECT_FALSE(supported);
}

// Bank 0 shows both rules: 0x2D, the last byte of the first range, selects the region summed at
// 0x2E, while 0x05 lies in no range and falls to the bank's last region, at 0x6D. A checksum byte
// is not part of its own range, so 0x2E goes to 0x6D as well. Banks 2 and -1 have no region at
// all.
TEST(CmosToolChecksums, WriteRecomputesTheFirstRegionHoldingTheByteElseTheBanksLast) {
  const struct {
    INT32 bank;
    UINT8 offset;
    UINT8 checksum_offset;  // 0: no region
  } cases[] = {
      {0, 0x10, 0x2E}, {0, 0x2D, 0x2E}, {0, 0x20, 0x2E}, {0, 0x45, 0x6D}, {0, 0x05, 0x6D}, {0, 0x2E, 0x6D},
      {0, 0x6D, 0x6D}, {0, 0xFF, 0x6D}, {1, 0x10, 0x5E}, {1, 0x5D, 0x5E}, {2, 0x10, 0},    {-1, 0x10, 0},
  };

  for (const auto& c : cases) {
    const CMOS_CHECKSUM_ENTRY* region = CmosToolRegionForWrite(c.bank, c.offset);
    // A null region is mapped to 0, the table's mark for no region, before anything is read
    // through the pointer.
    EXPECT_EQ(region == NULL ? 0 : region->ChecksumOffset, c.checksum_offset)
        << "bank " << c.bank << " offset " << int(c.offset);
  }
}

// ---------------------------------------------------------------------------

// Bank 0 with both regions' checksums right, bank 1 with its region's wrong.
FakeCmos LaidOutCmos() {
  FakeCmos fake;
  fake.banks[0][0x20] = 0x5A;
  // 0x2D is the last byte of the range, so the sum 0x5A + 0x01 = 0x5B comes out only if the end is
  // included.
  fake.banks[0][0x2D] = 0x01;
  fake.Store(0, 0x2E, 0x005B);
  // The only nonzero byte of the second range, so its two's complement is 0x10000 - 0xA5 = 0xFF5B.
  fake.banks[0][0x45] = 0xA5;
  fake.Store(0, 0x6D, 0xFF5B);
  // Makes the stored checksum 0xFFFF, while the 30 range bytes add up to 30 * 0xFF = 0x1DE2, so
  // this region cannot verify.
  fake.banks[1].fill(0xFF);
  return fake;
}

TEST(CmosToolVerify, ReportsEachRegionAndFailsOnABadOne) {
  FakeCmos fake = LaidOutCmos();
  const ToolRun run = RunTool(fake, {"verify"});

  // One bad region decides the status, yet the good ones are still listed and the summary counts
  // them all.
  EXPECT_EQ(run.status, EFI_CRC_ERROR);
  EXPECT_EQ(run.out, (Lines{
                         "region 0: bank 0 0x10-0x2D, sum at 0x2E/0x2F: stored 0x005B computed 0x005B OK",
                         "region 1: bank 0 0x40-0x5A, two's complement at 0x6D/0x6E: stored 0xFF5B computed 0xFF5B OK",
                         "region 2: bank 1 0x40-0x5D, sum at 0x5E/0x5F: stored 0xFFFF computed 0x1DE2 BAD",
                         "verify: 1 of 3 regions BAD",
                     }));
  EXPECT_TRUE(run.err.empty());
  // Only reads: verify never writes CMOS.
  for (const auto& call : fake.calls) EXPECT_FALSE(call.write);
}

TEST(CmosToolVerify, ChecksOnlyTheNamedBankReadingItAsItWasNamed) {
  FakeCmos fake = LaidOutCmos();
  // Port 0x70 reaches bank 0 alone, so the wrong checksum in bank 1 does not affect the result.
  ToolRun run = RunTool(fake, {"verify", "--port", "0x70"});

  EXPECT_EQ(run.status, EFI_SUCCESS);
  ASSERT_EQ(run.out.size(), 3u);
  EXPECT_EQ(run.out[2], "verify: all 2 regions OK");
  // 30 + 27 range bytes and two checksum bytes per region, all by port.
  EXPECT_EQ(fake.calls.size(), 30u + 2 + 27 + 2);
  for (const auto& call : fake.calls) {
    EXPECT_EQ(call.mode, CmosLookupByIndexPort);
    EXPECT_EQ(call.key, 0x70u);
  }

  // The layout has no region for bank 3, so there is nothing to check. The status is the same as
  // for a missing protocol; the message tells the two apart.
  run = RunTool(fake, {"verify", "3"});
  EXPECT_EQ(run.status, EFI_NOT_FOUND);
  EXPECT_EQ(run.err, (Lines{"CmosTool: verify: bank 3 holds no checksum region"}));
}

TEST(CmosToolVerify, ARefusedBankIsNamedAndTheOtherRegionsStillChecked) {
  FakeCmos fake = LaidOutCmos();
  fake.refuse[1] = true;
  ToolRun run = RunTool(fake, {"verify"});

  // The refused region gets its complaint on the error stream and no line of its own in the
  // output, which leaves two region lines and the summary. It still counts as BAD there.
  EXPECT_EQ(run.status, EFI_UNSUPPORTED);
  EXPECT_EQ(run.err, (Lines{"CmosTool: verify: region 2: bank 1 offset 0x40: the driver refused: EFI_UNSUPPORTED"}));
  ASSERT_EQ(run.out.size(), 3u);
  EXPECT_EQ(run.out[2], "verify: 1 of 3 regions BAD");

  // The first failure is the result: a bad region before the refused one.
  fake.banks[0][0x20] ^= 0x01;
  // Flipping the bit turns 0x5A into 0x5B, so region 0 now sums to 0x5C against the stored 0x5B.
  // Bank 1 is still refused, which makes two bad regions, and the earlier checksum error outranks
  // the refusal.
  run = RunTool(fake, {"verify"});
  EXPECT_EQ(run.status, EFI_CRC_ERROR);
  ASSERT_EQ(run.out.size(), 3u);
  EXPECT_EQ(run.out[2], "verify: 2 of 3 regions BAD");
}

TEST(CmosToolCommands, ReadAndWriteGoThroughTheProtocolAsNamed) {
  FakeCmos fake = LaidOutCmos();

  ToolRun run = RunTool(fake, {"read", "--port", "0x70", "0x20"});
  EXPECT_EQ(run.status, EFI_SUCCESS);
  EXPECT_EQ(run.out, (Lines{"index port 0x70 offset 0x20 = 0x5A"}));

  // Drops the call recorded by the read above, so that the count below covers the write alone.
  fake.calls.clear();
  // Offset 0x65 lies outside both of bank 0's ranges, so the tool names the bank's last region.
  // The decimal 60 is 0x3C.
  run = RunTool(fake, {"write", "0", "0x65", "60"});
  EXPECT_EQ(run.status, EFI_SUCCESS);
  EXPECT_EQ(run.out, (Lines{"bank 0 offset 0x65 <- 0x3C; checksum of bank 0 0x40-0x5A, two's complement at "
                            "0x6D/0x6E recomputed"}));
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_TRUE(fake.calls[0].write);
  EXPECT_EQ(fake.calls[0].mode, CmosLookupByBank);
  EXPECT_EQ(fake.calls[0].key, 0u);
  EXPECT_EQ(fake.calls[0].offset, 0x65);
  EXPECT_EQ(fake.calls[0].value, 0x3C);
}

TEST(CmosToolCommands, RefusalsAndAMissingProtocolFailWithTheirStatus) {
  FakeCmos fake;

  // Bank 2 parses well and is turned down only by the protocol, whose status becomes the tool's
  // own.
  ToolRun run = RunTool(fake, {"read", "2", "0"});
  EXPECT_EQ(run.status, EFI_UNSUPPORTED);
  EXPECT_TRUE(run.out.empty());
  EXPECT_EQ(run.err, (Lines{"CmosTool: read bank 2 offset 0x00: the driver refused: EFI_UNSUPPORTED"}));

  run = RunTool(fake, {"write", "--port", "0x71", "0", "1"});
  EXPECT_EQ(run.status, EFI_UNSUPPORTED);
  EXPECT_EQ(run.err, (Lines{"CmosTool: write index port 0x71 offset 0x00: the driver refused: EFI_UNSUPPORTED"}));

  run = RunTool(fake, {"dump", "0"}, false);
  EXPECT_EQ(run.status, EFI_NOT_FOUND);
  EXPECT_EQ(run.err, (Lines{"CmosTool: the CMOS access protocol is not installed (EFI_NOT_FOUND); is "
                            "OrlixCmosAccessDxe loaded?"}));

  // Found, but with no interface: not there either.
  Installation empty{nullptr, true, 0};
  // Here the locator itself returns success, so the tool has to check the pointer as well as the
  // status.
  const ShellRun none = RunCmosTool({"read", "0", "0"}, CMOS_TOOL_LOCATOR{Locate, &empty});
  EXPECT_EQ(none.status, EFI_NOT_FOUND);
  EXPECT_EQ(none.err, (Lines{"CmosTool: the CMOS access protocol is not installed (EFI_NOT_FOUND); is "
                             "OrlixCmosAccessDxe loaded?"}));

  fake.instance.protocol.Revision = 0;
  run = RunTool(fake, {"read", "0", "0"});
  EXPECT_EQ(run.status, EFI_INCOMPATIBLE_VERSION);
  // Only the number of lines is fixed here, not the wording.
  EXPECT_EQ(run.err.size(), 1u);

  // Bad input and help are answered before the protocol is looked for.
  run = RunTool(fake, {"read", "0"}, false);
  EXPECT_EQ(run.status, EFI_INVALID_PARAMETER);
  EXPECT_EQ(run.locates, 0);
  run = RunTool(fake, {"help"}, false);
  EXPECT_EQ(run.status, EFI_SUCCESS);
  EXPECT_EQ(run.locates, 0);
  EXPECT_FALSE(run.out.empty());
}

// A driver of a later revision keeps the calls of revision 1, so the tool
// takes it; only an older one is refused.
TEST(CmosToolCommands, ANewerProtocolRevisionIsTakenAnOlderOneRefused) {
  for (const UINT64 revision : {UINT64{1}, UINT64{2}, UINT64{0x10000}, ~UINT64{0}}) {
    FakeCmos fake = LaidOutCmos();
    fake.instance.protocol.Revision = revision;
    const ToolRun run = RunTool(fake, {"read", "0", "0x20"});
    EXPECT_EQ(run.status, EFI_SUCCESS) << "revision " << revision;
    EXPECT_EQ(run.out, (Lines{"bank 0 offset 0x20 = 0x5A"})) << "revision " << revision;
    EXPECT_TRUE(run.err.empty()) << "revision " << revision;
  }
  FakeCmos fake = LaidOutCmos();
  fake.instance.protocol.Revision = 0;
  const ToolRun run = RunTool(fake, {"read", "0", "0x20"});
  EXPECT_EQ(run.status, EFI_INCOMPATIBLE_VERSION);
  EXPECT_EQ(run.err, (Lines{"CmosTool: the CMOS access protocol has revision 0, this tool needs 1"}));
  EXPECT_TRUE(fake.calls.empty());
}

// A status UEFI gives no name is printed whole, all 64 bits, and returned
// as it came.
TEST(CmosToolCommands, AStatusWithoutANameIsPrintedInFull) {
  for (const EFI_STATUS status : {EFI_STATUS{0x8000000000000123ULL}, EFI_STATUS{0xA0000000DEADBEEFULL},
                                  ENCODE_ERROR(0x100000000ULL)}) {
    FakeCmos fake = LaidOutCmos();
    fake.refuse[0] = true;
    fake.refusal = status;
    char text[32];
    snprintf(text, sizeof text, "status 0x%llX", static_cast<unsigned long long>(status));
    const ToolRun run = RunTool(fake, {"read", "0", "0x20"});
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(run.err, (Lines{std::string("CmosTool: read bank 0 offset 0x20: the driver refused: ") + text}));
  }
}

TEST(CmosToolCommands, DumpIsASixteenColumnTableOfTheBanksFirst128Bytes) {
  FakeCmos fake = LaidOutCmos();
  // The last byte the dump covers, so it has to close the last row.
  fake.banks[0][0x7F] = 0xE7;
  fake.banks[0][0x80] = 0x99;  // beyond the dump

  ToolRun run = RunTool(fake, {"dump", "0"});
  EXPECT_EQ(run.status, EFI_SUCCESS);
  // A heading, a column line and eight rows of 16 bytes. The row for an offset is out[2 + offset /
  // 16], so 0x20 is in out[4] and 0x70 in out[9].
  ASSERT_EQ(run.out.size(), 10u);
  EXPECT_EQ(run.out[0], "bank 0, offsets 0x00-0x7F:");
  EXPECT_EQ(run.out[1], "     00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
  EXPECT_EQ(run.out[2], "00:  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(run.out[4], "20:  5A 00 00 00 00 00 00 00 00 00 00 00 00 01 00 5B");
  EXPECT_EQ(run.out[9], "70:  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 E7");
  // One read per byte shown, and none for 0x80 and beyond.
  EXPECT_EQ(fake.calls.size(), 0x80u);

  // Without a bank: every bank of the layout, in order.
  run = RunTool(fake, {"dump"});
  ASSERT_EQ(run.out.size(), 20u);
  EXPECT_EQ(run.out[10], "bank 1, offsets 0x00-0x7F:");
  // Bank 1's table starts at out[10]; its column line is out[11], and its first row comes right
  // after.
  EXPECT_EQ(run.out[11 + 1], "00:  FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF");

  // A refused bank prints one complaint, not half a table.
  fake.refuse[1] = true;
  run = RunTool(fake, {"dump", "--port", "0x72"});
  // Nothing, not even the heading, may be printed before the bank has been read.
  EXPECT_EQ(run.status, EFI_UNSUPPORTED);
  EXPECT_TRUE(run.out.empty());
  EXPECT_EQ(run.err, (Lines{"CmosTool: dump index port 0x72 offset 0x00: the driver refused: EFI_UNSUPPORTED"}));

  // Every bank: the banks before the refused one whole, then its complaint
  // and its status.
  run = RunTool(fake, {"dump"});
  EXPECT_EQ(run.status, EFI_UNSUPPORTED);
  ASSERT_EQ(run.out.size(), 10u);
  EXPECT_EQ(run.out[0], "bank 0, offsets 0x00-0x7F:");
  EXPECT_EQ(run.err, (Lines{"CmosTool: dump bank 1 offset 0x00: the driver refused: EFI_UNSUPPORTED"}));
}

TEST(CmosToolText, LinesAreCutNotOverrunAndTypedTextShownPrintable) {
  CMOS_TOOL_LINE line;
  for (int i = 0; i < 300; i++) line.Add("x");
  // The last place in the buffer is kept for the terminating zero, however many further Adds are
  // tried.
  EXPECT_EQ(line.Length, CMOS_TOOL_LINE::kSize - 1);
  EXPECT_EQ(std::string(line.Text), std::string(CMOS_TOOL_LINE::kSize - 1, 'x'));

  const std::string long_text(300, 'y');
  CMOS_TOOL_LINE once;
  // The same cut has to happen inside a single formatted Add, not just between Adds.
  once.Add("%a", long_text.c_str());
  EXPECT_EQ(once.Length, CMOS_TOOL_LINE::kSize - 1);
  EXPECT_EQ(std::string(CMOS_TOOL_SHOWN(Args::Wide(long_text.c_str()).data()).Text),
            long_text.substr(0, CMOS_TOOL_LINE::kSize - 1));

  // A control character or a letter beyond ASCII reaches no console.
  const CHAR16 typed[] = {'a', 0x1B, '[', 'b', 0x00E9, 0x263A, 0x7F, '~', 0};
  // The escape character, the two letters beyond ASCII and 0x7F each become one question mark, so
  // the length is kept; the tilde, 0x7E, is the last character shown as itself.
  EXPECT_STREQ(CMOS_TOOL_SHOWN(typed).Text, "a?[b???~");
}

TEST(CmosToolText, EveryStatusHasItsOwnName) {
  EXPECT_STREQ(CmosToolStatusName(EFI_UNSUPPORTED), "EFI_UNSUPPORTED");
  EXPECT_STREQ(CmosToolStatusName(EFI_NOT_FOUND), "EFI_NOT_FOUND");
  EXPECT_STREQ(CmosToolStatusName(EFI_CRC_ERROR), "EFI_CRC_ERROR");
  EXPECT_STREQ(CmosToolStatusName(EFI_WARN_STALE_DATA), "EFI_WARN_STALE_DATA");
  // A status without a name gives a null pointer, so callers need another way to print it.
  EXPECT_EQ(CmosToolStatusName(ENCODE_ERROR(99)), nullptr);

  std::set<EFI_STATUS> codes;
  std::set<std::string> names;
  for (const CMOS_TOOL_STATUS_NAME& entry : mCmosToolStatusNames) {
    // insert reports false in second when the value was already there, so a repeated status or
    // name fails and shows the offending entry.
    EXPECT_TRUE(codes.insert(entry.Status).second) << entry.Name;
    EXPECT_TRUE(names.insert(entry.Name).second) << entry.Name;
  }
}

}  // namespace
