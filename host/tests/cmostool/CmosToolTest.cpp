// CmosTool's logic on the host: number and argument parsing, the checksum
// recomputation behind verify, and what each command prints and returns
// over a stand-in protocol instance.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "CmosToolStatusNames.h"
#include "ShellRun.h"
#include <type_traits>

namespace {

struct FakeCmos;

// The interface the tool is handed, and the stand-in it belongs to: the
// protocol functions find their stand-in from This.
struct FakeInstance {
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL    Protocol;
  FakeCmos                          *Self;
};

static_assert (std::is_standard_layout<FakeInstance>::value && (offsetof (FakeInstance, Protocol) == 0), "This is the instance");

// A stand-in for the driver: two plain 256-byte banks behind the protocol's
// two lookup modes, a record of every call, and banks it can be told to
// refuse. It keeps no checksums: tests store what they need.
struct FakeCmos {
  FakeInstance                      Instance;
  std::array<std::array<UINT8, 256>, 2> Banks {};
  bool                              Refuse[2] = { false, false };
  struct CALL {
    bool                Write;
    CMOS_LOOKUP_MODE    Mode;
    UINTN               Key;
    UINT8               Offset;
    UINT8               Value;
  };
  std::vector<CALL>                 Calls;

  FakeCmos (
    )
  {
    Instance.Protocol.Revision = CMOS_ACCESS_PROTOCOL_REVISION;
    Instance.Protocol.Read     = Read;
    Instance.Protocol.Write    = Write;
    Instance.Self              = this;
  }

  static int
  BankOf (
    CMOS_LOOKUP_MODE  Mode,
    UINTN             Key
    )
  {
    if (Mode == CmosLookupByBank) {
      return (Key <= 1) ? (int)Key : -1;
    }

    if (Mode == CmosLookupByIndexPort) {
      return (Key == 0x70) ? 0 : (Key == 0x72) ? 1 : -1;
    }

    return -1;
  }

  // Both protocol functions: the call is recorded, then the byte moves
  // unless the key names no bank or the bank is refused.
  static EFI_STATUS
  Serve (
    bool                            IsWrite,
    EFI_ORLIX_CMOS_ACCESS_PROTOCOL  *This,
    CMOS_LOOKUP_MODE                Mode,
    UINTN                           Key,
    UINT8                           Offset,
    UINT8                           *Value
    )
  {
    FakeCmos  *Self = reinterpret_cast<FakeInstance *>(This)->Self;
    int       Bank  = BankOf (Mode, Key);

    EXPECT_EQ (This, &Self->Instance.Protocol);
    Self->Calls.push_back ({ IsWrite, Mode, Key, Offset, IsWrite ? *Value : (UINT8)0 });
    if ((Bank < 0) || Self->Refuse[Bank]) {
      return EFI_UNSUPPORTED;
    }

    if (IsWrite) {
      Self->Banks[Bank][Offset] = *Value;
    } else {
      *Value = Self->Banks[Bank][Offset];
    }

    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI
  Read (
    EFI_ORLIX_CMOS_ACCESS_PROTOCOL  *This,
    CMOS_LOOKUP_MODE                Mode,
    UINTN                           Key,
    UINT8                           Offset,
    UINT8                           *Value
    )
  {
    return Serve (false, This, Mode, Key, Offset, Value);
  }

  static EFI_STATUS EFIAPI
  Write (
    EFI_ORLIX_CMOS_ACCESS_PROTOCOL  *This,
    CMOS_LOOKUP_MODE                Mode,
    UINTN                           Key,
    UINT8                           Offset,
    UINT8                           *Value
    )
  {
    return Serve (true, This, Mode, Key, Offset, Value);
  }

  // Stores a region's checksum big-endian, as the driver would.
  void
  Store (
    int     Bank,
    UINT8   At,
    UINT16  Checksum
    )
  {
    Banks[Bank][At]                = (UINT8)(Checksum >> 8);
    Banks[Bank][(UINT8)(At + 1)]   = (UINT8)Checksum;
  }
};

// One run over the stand-in, with the number of protocol look-ups it made.
struct ToolRun : ShellRun {
  int    Locates;
};

// What the tool's locator is given: the stand-in, whether it counts as
// installed, and how often it was looked for.
struct Installation {
  FakeCmos    *Fake;
  bool        Installed;
  int         Locates;
};

EFI_STATUS
Locate (
  VOID                            *Context,
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL  **Protocol
  )
{
  auto  *At = static_cast<Installation *>(Context);

  At->Locates++;
  if (!At->Installed) {
    return EFI_NOT_FOUND;
  }

  *Protocol = &At->Fake->Instance.Protocol;
  return EFI_SUCCESS;
}

ToolRun
RunTool (
  FakeCmos  &Fake,
  const Args &A,
  bool      Installed = true
  )
{
  Installation  At { &Fake, Installed, 0 };

  // The stand-in may have been copied since it was made.
  Fake.Instance.Self = &Fake;

  ToolRun  R { RunCmosTool (A, CMOS_TOOL_LOCATOR { Locate, &At }), 0 };

  R.Locates = At.Locates;
  return R;
}

// ---------------------------------------------------------------------------

struct NumberCase {
  const char          *Text;
  CMOS_TOOL_NUMBER    Result;
  UINTN               Value;
};

TEST (CmosToolNumbers, HexWithPrefixDecimalOtherwiseNothingElse) {
  const NumberCase  Cases[] = {
    { "0",                    CmosToolNumberOk,        0                     },
    { "255",                  CmosToolNumberOk,        255                   },
    { "010",                  CmosToolNumberOk,        10                    },  // decimal, not octal
    { "0x0",                  CmosToolNumberOk,        0                     },
    { "0xff",                 CmosToolNumberOk,        0xFF                  },
    { "0XaB",                 CmosToolNumberOk,        0xAB                  },
    { "0x00000000000000072",  CmosToolNumberOk,        0x72                  },
    { "18446744073709551615", CmosToolNumberOk,        0xFFFFFFFFFFFFFFFFull },
    { "0xFFFFFFFFFFFFFFFF",   CmosToolNumberOk,        0xFFFFFFFFFFFFFFFFull },
    { "18446744073709551616", CmosToolNumberTooBig,    0                     },
    { "0x10000000000000000",  CmosToolNumberTooBig,    0                     },
    { "99999999999999999999x", CmosToolNumberMalformed, 0                    },
    { "",                     CmosToolNumberMalformed, 0                     },
    { "0x",                   CmosToolNumberMalformed, 0                     },
    { "-1",                   CmosToolNumberMalformed, 0                     },
    { "+1",                   CmosToolNumberMalformed, 0                     },
    { " 1",                   CmosToolNumberMalformed, 0                     },
    { "1 ",                   CmosToolNumberMalformed, 0                     },
    { "12a",                  CmosToolNumberMalformed, 0                     },
    { "0xG",                  CmosToolNumberMalformed, 0                     },
    { "x10",                  CmosToolNumberMalformed, 0                     },
    { "1h",                   CmosToolNumberMalformed, 0                     },
  };

  for (const NumberCase &Case : Cases) {
    auto   Text  = Args::Wide (Case.Text);
    UINTN  Value = 0x5555;

    EXPECT_EQ (CmosToolParseNumber (Text.data (), &Value), Case.Result) << "'" << Case.Text << "'";
    EXPECT_EQ (Value, (Case.Result == CmosToolNumberOk) ? Case.Value : 0x5555) << "'" << Case.Text << "'";
  }
}

struct ParseCase {
  Args                 Line;
  CMOS_TOOL_COMMAND    Command;
  BOOLEAN              HasBank;
  CMOS_LOOKUP_MODE     Mode;
  UINTN                Key;
  UINT8                Offset;
  UINT8                Value;
};

TEST (CmosToolArguments, CommandsAndBanksInBothForms) {
  const ParseCase  Cases[] = {
    { { "read", "0", "0x20" },                CmosToolRead,   FALSE, CmosLookupByBank,      0,    0x20, 0    },
    { { "READ", "--PORT", "0x72", "64" },     CmosToolRead,   FALSE, CmosLookupByIndexPort, 0x72, 64,   0    },
    { { "write", "1", "0x40", "0xff" },       CmosToolWrite,  FALSE, CmosLookupByBank,      1,    0x40, 0xFF },
    { { "write", "--port", "112", "255", "0" }, CmosToolWrite, FALSE, CmosLookupByIndexPort, 0x70, 0xFF, 0   },
    // Which banks exist is the driver's to say: any 64-bit key goes through.
    { { "read", "0xFFFFFFFFFFFFFFFF", "0" },  CmosToolRead,   FALSE, CmosLookupByBank,      MAX_UINTN, 0, 0  },
    { { "dump" },                             CmosToolDump,   FALSE, CmosLookupByBank,      0,    0,    0    },
    { { "dump", "1" },                        CmosToolDump,   TRUE,  CmosLookupByBank,      1,    0,    0    },
    { { "dump", "--port", "0x70" },           CmosToolDump,   TRUE,  CmosLookupByIndexPort, 0x70, 0,    0    },
    { { "verify" },                           CmosToolVerify, FALSE, CmosLookupByBank,      0,    0,    0    },
    { { "Verify", "0" },                      CmosToolVerify, TRUE,  CmosLookupByBank,      0,    0,    0    },
    { { "help" },                             CmosToolHelp,   FALSE, CmosLookupByBank,      0,    0,    0    },
    { { "-?" },                               CmosToolHelp,   FALSE, CmosLookupByBank,      0,    0,    0    },
  };

  for (const ParseCase &Case : Cases) {
    CMOS_TOOL_REQUEST  Request;
    CMOS_TOOL_LINE     Error;

    ASSERT_EQ (CmosToolParse (Case.Line.Argc (), Case.Line.Argv (), &Request, &Error), EFI_SUCCESS) << Error.Text;
    EXPECT_EQ (Request.Command, Case.Command);
    EXPECT_EQ (Request.HasBank, Case.HasBank);
    EXPECT_EQ (Request.Bank.Mode, Case.Mode);
    EXPECT_EQ (Request.Bank.Key, Case.Key);
    EXPECT_EQ (Request.Offset, Case.Offset);
    EXPECT_EQ (Request.Value, Case.Value);
    EXPECT_STREQ (Error.Text, "");
  }
}

TEST (CmosToolArguments, EveryMistakeGetsItsOwnOneLineComplaint) {
  const struct {
    Args          Line;
    const char    *Error;
  } Cases[] = {
    { {},                                   "CmosTool: missing command (CmosTool help lists them)"                  },
    { { "frobnicate" },                     "CmosTool: unknown command 'frobnicate' (CmosTool help lists them)"     },
    { { "read" },                           "CmosTool: read: missing BANK"                                          },
    { { "read", "0" },                      "CmosTool: read: missing OFFSET"                                        },
    { { "read", "--port" },                 "CmosTool: read: missing INDEXPORT"                                     },
    { { "write", "0", "0x20" },             "CmosTool: write: missing VALUE"                                        },
    { { "read", "0", "256" },               "CmosTool: read: OFFSET '256' is out of range (0-0xFF)"                 },
    { { "read", "0", "0x100" },             "CmosTool: read: OFFSET '0x100' is out of range (0-0xFF)"               },
    { { "write", "0", "1", "0x1FF" },       "CmosTool: write: VALUE '0x1FF' is out of range (0-0xFF)"               },
    { { "read", "18446744073709551616", "0" }, "CmosTool: read: BANK '18446744073709551616' is out of range (0-0xFFFFFFFFFFFFFFFF)" },
    { { "read", "zero", "0" },              "CmosTool: read: BANK 'zero' is not a number (hex 0x.. or decimal)"     },
    { { "dump", "--port", "0x7g" },         "CmosTool: dump: INDEXPORT '0x7g' is not a number (hex 0x.. or decimal)" },
    { { "read", "0", "1", "2" },            "CmosTool: read: unexpected argument '2'"                               },
    { { "verify", "0", "1" },               "CmosTool: verify: unexpected argument '1'"                             },
    { { "help", "me" },                     "CmosTool: help: unexpected argument 'me'"                              },
    { { "read", "0", "0x2\xe9" },           "CmosTool: read: OFFSET '0x2?' is not a number (hex 0x.. or decimal)"   },
  };

  for (const auto &Case : Cases) {
    CMOS_TOOL_REQUEST  Request;
    CMOS_TOOL_LINE     Error;

    EXPECT_EQ (CmosToolParse (Case.Line.Argc (), Case.Line.Argv (), &Request, &Error), EFI_INVALID_PARAMETER) << Case.Error;
    EXPECT_STREQ (Error.Text, Case.Error);
  }
}

TEST (CmosToolChecksums, SumAndTwosComplementOfTheWorkedExample) {
  // 0x2A5 in three bytes: 0xFF + 0xFF + 0xA7.
  const UINT8  Bytes[] = { 0xFF, 0xFF, 0xA7 };
  BOOLEAN      Supported;

  EXPECT_EQ (CmosToolChecksum (CmosChecksumSum, Bytes, 3, &Supported), 0x02A5);
  EXPECT_TRUE (Supported);
  EXPECT_EQ (CmosToolChecksum (CmosChecksumTwosComplement, Bytes, 3, &Supported), 0xFD5B);
  EXPECT_TRUE (Supported);

  const UINT8  Zeros[4] = {};

  EXPECT_EQ (CmosToolChecksum (CmosChecksumTwosComplement, Zeros, 4, &Supported), 0);

  // Any other type is no checksum of ours.
  EXPECT_EQ (CmosToolChecksum (1, Bytes, 3, &Supported), 0);
  EXPECT_FALSE (Supported);
}

TEST (CmosToolChecksums, WriteRecomputesTheFirstRegionHoldingTheByteElseTheBanksLast) {
  const struct {
    INT32    Bank;
    UINT8    Offset;
    UINT8    ChecksumOffset;   // 0: no region
  } Cases[] = {
    { 0, 0x10, 0x2E }, { 0, 0x2D, 0x2E }, { 0, 0x20, 0x2E },
    { 0, 0x45, 0x6D }, { 0, 0x05, 0x6D }, { 0, 0x2E, 0x6D }, { 0, 0x6D, 0x6D }, { 0, 0xFF, 0x6D },
    { 1, 0x10, 0x5E }, { 1, 0x5D, 0x5E },
    { 2, 0x10, 0    }, { -1, 0x10, 0    },
  };

  for (const auto &Case : Cases) {
    const CMOS_CHECKSUM_ENTRY  *Region = CmosToolRegionForWrite (Case.Bank, Case.Offset);

    EXPECT_EQ ((Region == NULL) ? 0 : Region->ChecksumOffset, Case.ChecksumOffset)
      << "bank " << Case.Bank << " offset " << (int)Case.Offset;
  }
}

// ---------------------------------------------------------------------------

// Bank 0 with both regions' checksums right, bank 1 with its region's wrong.
FakeCmos
LaidOutCmos (
  )
{
  FakeCmos  Fake;

  Fake.Banks[0][0x20] = 0x5A;
  Fake.Banks[0][0x2D] = 0x01;
  Fake.Store (0, 0x2E, 0x005B);
  Fake.Banks[0][0x45] = 0xA5;
  Fake.Store (0, 0x6D, 0xFF5B);
  Fake.Banks[1].fill (0xFF);
  return Fake;
}

TEST (CmosToolVerify, ReportsEachRegionAndFailsOnABadOne) {
  FakeCmos  Fake = LaidOutCmos ();
  ToolRun   R    = RunTool (Fake, { "verify" });

  EXPECT_EQ (R.Status, EFI_CRC_ERROR);
  EXPECT_EQ (R.Out, (std::vector<std::string> {
    "region 0: bank 0 0x10-0x2D, sum at 0x2E/0x2F: stored 0x005B computed 0x005B OK",
    "region 1: bank 0 0x40-0x5A, two's complement at 0x6D/0x6E: stored 0xFF5B computed 0xFF5B OK",
    "region 2: bank 1 0x40-0x5D, sum at 0x5E/0x5F: stored 0xFFFF computed 0x1DE2 BAD",
    "verify: 1 of 3 regions BAD",
  }));
  EXPECT_TRUE (R.Err.empty ());
  // Only reads: verify never writes CMOS.
  for (const auto &Call : Fake.Calls) {
    EXPECT_FALSE (Call.Write);
  }
}

TEST (CmosToolVerify, ChecksOnlyTheNamedBankReadingItAsItWasNamed) {
  FakeCmos  Fake = LaidOutCmos ();
  ToolRun   R    = RunTool (Fake, { "verify", "--port", "0x70" });

  EXPECT_EQ (R.Status, EFI_SUCCESS);
  ASSERT_EQ (R.Out.size (), 3u);
  EXPECT_EQ (R.Out[2], "verify: all 2 regions OK");
  // 30 + 27 range bytes and two checksum bytes per region, all by port.
  EXPECT_EQ (Fake.Calls.size (), 30u + 2 + 27 + 2);
  for (const auto &Call : Fake.Calls) {
    EXPECT_EQ (Call.Mode, CmosLookupByIndexPort);
    EXPECT_EQ (Call.Key, 0x70u);
  }

  R = RunTool (Fake, { "verify", "3" });
  EXPECT_EQ (R.Status, EFI_NOT_FOUND);
  EXPECT_EQ (R.Err, (std::vector<std::string> { "CmosTool: verify: bank 3 holds no checksum region" }));
}

TEST (CmosToolVerify, ARefusedBankIsNamedAndTheOtherRegionsStillChecked) {
  FakeCmos  Fake = LaidOutCmos ();

  Fake.Refuse[1] = true;
  ToolRun  R = RunTool (Fake, { "verify" });

  EXPECT_EQ (R.Status, EFI_UNSUPPORTED);
  EXPECT_EQ (R.Err, (std::vector<std::string> {
    "CmosTool: verify: region 2: bank 1 offset 0x40: the driver refused: EFI_UNSUPPORTED",
  }));
  ASSERT_EQ (R.Out.size (), 3u);
  EXPECT_EQ (R.Out[2], "verify: 1 of 3 regions BAD");
}

TEST (CmosToolCommands, ReadAndWriteGoThroughTheProtocolAsNamed) {
  FakeCmos  Fake = LaidOutCmos ();

  ToolRun  R = RunTool (Fake, { "read", "--port", "0x70", "0x20" });

  EXPECT_EQ (R.Status, EFI_SUCCESS);
  EXPECT_EQ (R.Out, (std::vector<std::string> { "index port 0x70 offset 0x20 = 0x5A" }));

  Fake.Calls.clear ();
  R = RunTool (Fake, { "write", "0", "0x65", "60" });
  EXPECT_EQ (R.Status, EFI_SUCCESS);
  EXPECT_EQ (R.Out, (std::vector<std::string> {
    "bank 0 offset 0x65 <- 0x3C; checksum of bank 0 0x40-0x5A, two's complement at 0x6D/0x6E recomputed",
  }));
  ASSERT_EQ (Fake.Calls.size (), 1u);
  EXPECT_TRUE (Fake.Calls[0].Write);
  EXPECT_EQ (Fake.Calls[0].Mode, CmosLookupByBank);
  EXPECT_EQ (Fake.Calls[0].Key, 0u);
  EXPECT_EQ (Fake.Calls[0].Offset, 0x65);
  EXPECT_EQ (Fake.Calls[0].Value, 0x3C);
}

TEST (CmosToolCommands, RefusalsAndAMissingProtocolFailWithTheirStatus) {
  FakeCmos  Fake;

  ToolRun  R = RunTool (Fake, { "read", "2", "0" });

  EXPECT_EQ (R.Status, EFI_UNSUPPORTED);
  EXPECT_TRUE (R.Out.empty ());
  EXPECT_EQ (R.Err, (std::vector<std::string> { "CmosTool: read bank 2 offset 0x00: the driver refused: EFI_UNSUPPORTED" }));

  R = RunTool (Fake, { "write", "--port", "0x71", "0", "1" });
  EXPECT_EQ (R.Status, EFI_UNSUPPORTED);
  EXPECT_EQ (R.Err, (std::vector<std::string> { "CmosTool: write index port 0x71 offset 0x00: the driver refused: EFI_UNSUPPORTED" }));

  R = RunTool (Fake, { "dump", "0" }, false);
  EXPECT_EQ (R.Status, EFI_NOT_FOUND);
  EXPECT_EQ (R.Err, (std::vector<std::string> {
    "CmosTool: the CMOS access protocol is not installed (EFI_NOT_FOUND); is OrlixCmosAccessDxe loaded?",
  }));

  Fake.Instance.Protocol.Revision = 0;
  R = RunTool (Fake, { "read", "0", "0" });
  EXPECT_EQ (R.Status, EFI_INCOMPATIBLE_VERSION);
  EXPECT_EQ (R.Err.size (), 1u);

  // Bad input and help are answered before the protocol is looked for.
  R = RunTool (Fake, { "read", "0" }, false);
  EXPECT_EQ (R.Status, EFI_INVALID_PARAMETER);
  EXPECT_EQ (R.Locates, 0);
  R = RunTool (Fake, { "help" }, false);
  EXPECT_EQ (R.Status, EFI_SUCCESS);
  EXPECT_EQ (R.Locates, 0);
  EXPECT_FALSE (R.Out.empty ());
}

TEST (CmosToolCommands, DumpIsASixteenColumnTableOfTheBanksFirst128Bytes) {
  FakeCmos  Fake = LaidOutCmos ();

  Fake.Banks[0][0x7F] = 0xE7;
  Fake.Banks[0][0x80] = 0x99;   // beyond the dump

  ToolRun  R = RunTool (Fake, { "dump", "0" });

  EXPECT_EQ (R.Status, EFI_SUCCESS);
  ASSERT_EQ (R.Out.size (), 10u);
  EXPECT_EQ (R.Out[0], "bank 0, offsets 0x00-0x7F:");
  EXPECT_EQ (R.Out[1], "     00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
  EXPECT_EQ (R.Out[2], "00:  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ (R.Out[4], "20:  5A 00 00 00 00 00 00 00 00 00 00 00 00 01 00 5B");
  EXPECT_EQ (R.Out[9], "70:  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 E7");
  EXPECT_EQ (Fake.Calls.size (), 0x80u);

  // Without a bank: every bank of the layout, in order.
  R = RunTool (Fake, { "dump" });
  ASSERT_EQ (R.Out.size (), 20u);
  EXPECT_EQ (R.Out[10], "bank 1, offsets 0x00-0x7F:");
  EXPECT_EQ (R.Out[11 + 1], "00:  FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF");

  // A refused bank prints one complaint, not half a table.
  Fake.Refuse[1] = true;
  R = RunTool (Fake, { "dump", "--port", "0x72" });
  EXPECT_EQ (R.Status, EFI_UNSUPPORTED);
  EXPECT_TRUE (R.Out.empty ());
  EXPECT_EQ (R.Err, (std::vector<std::string> { "CmosTool: dump index port 0x72 offset 0x00: the driver refused: EFI_UNSUPPORTED" }));

  // Every bank: the banks before the refused one whole, then its complaint
  // and its status.
  R = RunTool (Fake, { "dump" });
  EXPECT_EQ (R.Status, EFI_UNSUPPORTED);
  ASSERT_EQ (R.Out.size (), 10u);
  EXPECT_EQ (R.Out[0], "bank 0, offsets 0x00-0x7F:");
  EXPECT_EQ (R.Err, (std::vector<std::string> { "CmosTool: dump bank 1 offset 0x00: the driver refused: EFI_UNSUPPORTED" }));
}

TEST (CmosToolText, LinesAreCutNotOverrunAndTypedTextShownPrintable) {
  CMOS_TOOL_LINE  Line;

  for (int Index = 0; Index < 300; Index++) {
    Line.Add ("x");
  }

  EXPECT_EQ (Line.Length, CMOS_TOOL_LINE::kSize - 1);
  EXPECT_EQ (std::string (Line.Text), std::string (CMOS_TOOL_LINE::kSize - 1, 'x'));

  const std::string  Long (300, 'y');
  CMOS_TOOL_LINE     Once;

  Once.Add ("%a", Long.c_str ());
  EXPECT_EQ (Once.Length, CMOS_TOOL_LINE::kSize - 1);
  EXPECT_EQ (std::string (CMOS_TOOL_SHOWN (Args::Wide (Long.c_str ()).data ()).Text), Long.substr (0, CMOS_TOOL_LINE::kSize - 1));

  // A control character or a letter beyond ASCII reaches no console.
  const CHAR16  Typed[] = { 'a', 0x1B, '[', 'b', 0x00E9, 0x263A, 0x7F, '~', 0 };

  EXPECT_STREQ (CMOS_TOOL_SHOWN (Typed).Text, "a?[b???~");
}

TEST (CmosToolText, EveryStatusHasItsOwnName) {
  EXPECT_STREQ (CmosToolStatusName (EFI_UNSUPPORTED), "EFI_UNSUPPORTED");
  EXPECT_STREQ (CmosToolStatusName (EFI_NOT_FOUND), "EFI_NOT_FOUND");
  EXPECT_STREQ (CmosToolStatusName (EFI_CRC_ERROR), "EFI_CRC_ERROR");
  EXPECT_STREQ (CmosToolStatusName (EFI_WARN_STALE_DATA), "EFI_WARN_STALE_DATA");
  EXPECT_EQ (CmosToolStatusName (ENCODE_ERROR (99)), nullptr);

  std::set<EFI_STATUS>   Codes;
  std::set<std::string>  Names;

  for (const CMOS_TOOL_STATUS_NAME &Entry : mCmosToolStatusNames) {
    EXPECT_TRUE (Codes.insert (Entry.Status).second) << Entry.Name;
    EXPECT_TRUE (Names.insert (Entry.Name).second) << Entry.Name;
  }
}

} // namespace
