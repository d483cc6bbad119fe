/** @file
  CmosTool: parsing, checksum recomputation, the commands and their text.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "CmosToolLogic.h"

namespace {

constexpr CMOS_BANK_ENTRY      kBanks[]   = { ORLIX_CMOS_BANK_ROWS };
constexpr CMOS_CHECKSUM_ENTRY  kRegions[] = { ORLIX_CMOS_CHECKSUM_ROWS };

// verify reads a region's bytes into a buffer of 256: every range must be a
// real one.
constexpr bool
RegionsAreSound (
  )
{
  for (const CMOS_CHECKSUM_ENTRY &Region : kRegions) {
    if ((Region.EndOffset < Region.StartOffset) || (Region.EndOffset > 0xFE)) {
      return false;
    }
  }

  return true;
}

static_assert (RegionsAreSound (), "every checksum range runs upwards and ends by 0xFE");

constexpr UINT64  kByteMax = 0xFF;

constexpr const CHAR8  *kUsage[] = {
  "usage: CmosTool read BANK OFFSET",
  "       CmosTool write BANK OFFSET VALUE",
  "       CmosTool dump [BANK]",
  "       CmosTool verify [BANK]",
  "BANK is a bank number (0, 1) or --port INDEXPORT (0x70, 0x72).",
  "Numbers are hex (0x..) or decimal; OFFSET and VALUE are 0x00-0xFF.",
  "dump shows offsets 0x00-0x7F; verify recomputes every checksum region.",
};

constexpr CHAR16
Lower (
  CHAR16  Char
  )
{
  return ((Char >= 'A') && (Char <= 'Z')) ? (CHAR16)(Char - 'A' + 'a') : Char;
}

// Shell commands are case-insensitive; ours follow suit.
BOOLEAN
Is (
  const CHAR16  *Wide,
  const CHAR8   *Ascii
  )
{
  for ( ; *Ascii != '\0'; Wide++, Ascii++) {
    if (Lower (*Wide) != (CHAR16)*Ascii) {
      return FALSE;
    }
  }

  return *Wide == 0;
}

INT32
HexDigit (
  CHAR16  Char
  )
{
  Char = Lower (Char);
  if ((Char >= '0') && (Char <= '9')) {
    return Char - '0';
  }

  if ((Char >= 'a') && (Char <= 'f')) {
    return Char - 'a' + 10;
  }

  return -1;
}

//
// Walks the arguments after the command and leaves the first complaint in
// Error, prefixed with the tool and command names.
//
struct ARGUMENTS {
  UINTN             Argc;
  CHAR16 *const     *Argv;
  UINTN             Next;
  const CHAR8       *Command;
  CMOS_TOOL_LINE    *Error;

  BOOLEAN
  AtEnd (
    ) const
  {
    return Next >= Argc;
  }

  CMOS_TOOL_LINE &
  Complain (
    )
  {
    return Error->Add ("CmosTool: ").Add (Command).Add (": ");
  }

  BOOLEAN
  Number (
    const CHAR8  *Name,
    UINT64       Max,
    UINT64       *Value
    )
  {
    if (AtEnd ()) {
      Complain ().Add ("missing ").Add (Name);
      return FALSE;
    }

    const CHAR16  *Text = Argv[Next++];

    switch (CmosToolParseNumber (Text, Value)) {
      case CmosToolNumberOk:
        if (*Value <= Max) {
          return TRUE;
        }

        break;
      case CmosToolNumberMalformed:
        Complain ().Add (Name).Add (" '").AddWide (Text).Add ("' is not a number (hex 0x.. or decimal)");
        return FALSE;
      case CmosToolNumberTooBig:
        break;
    }

    Complain ().Add (Name).Add (" '").AddWide (Text).Add ("' is out of range (0-").AddHex (Max, 2).Add (")");
    return FALSE;
  }

  BOOLEAN
  Bank (
    CMOS_TOOL_BANK  *Bank
    )
  {
    UINT64  Key;

    Bank->Mode = CmosLookupByBank;
    if (!AtEnd () && Is (Argv[Next], "--port")) {
      Next++;
      Bank->Mode = CmosLookupByIndexPort;
      if (!Number ("INDEXPORT", MAX_UINTN, &Key)) {
        return FALSE;
      }
    } else if (!Number ("BANK", MAX_UINTN, &Key)) {
      return FALSE;
    }

    // Which banks exist is the driver's to say.
    Bank->Key = (UINTN)Key;
    return TRUE;
  }

  BOOLEAN
  Byte (
    const CHAR8  *Name,
    UINT8        *Byte
    )
  {
    UINT64  Value;

    if (!Number (Name, kByteMax, &Value)) {
      return FALSE;
    }

    *Byte = (UINT8)Value;
    return TRUE;
  }

  BOOLEAN
  End (
    )
  {
    if (AtEnd ()) {
      return TRUE;
    }

    Complain ().Add ("unexpected argument '").AddWide (Argv[Next]).Add ("'");
    return FALSE;
  }
};

VOID
Say (
  const CMOS_TOOL_OUTPUT  &Output,
  const CMOS_TOOL_LINE    &Line
  )
{
  Output.Line (Output.Context, FALSE, Line.Text);
}

VOID
Complain (
  const CMOS_TOOL_OUTPUT  &Output,
  const CMOS_TOOL_LINE    &Line
  )
{
  Output.Line (Output.Context, TRUE, Line.Text);
}

CMOS_TOOL_LINE &
AddStatus (
  CMOS_TOOL_LINE  &Line,
  EFI_STATUS      Status
  )
{
  const CHAR8  *Name = CmosToolStatusName (Status);

  return (Name != NULL) ? Line.Add (Name) : Line.Add ("status ").AddHex (Status, 1);
}

CMOS_TOOL_LINE &
AddBank (
  CMOS_TOOL_LINE        &Line,
  const CMOS_TOOL_BANK  &Bank
  )
{
  if (Bank.Mode == CmosLookupByIndexPort) {
    return Line.Add ("index port ").AddHex (Bank.Key, 2);
  }

  return Line.Add ("bank ").AddDecimal (Bank.Key);
}

CMOS_TOOL_LINE &
AddAccess (
  CMOS_TOOL_LINE        &Line,
  const CMOS_TOOL_BANK  &Bank,
  UINT8                 Offset
  )
{
  return AddBank (Line, Bank).Add (" offset ").AddHex (Offset, 2);
}

CMOS_TOOL_LINE &
AddRegion (
  CMOS_TOOL_LINE             &Line,
  const CMOS_CHECKSUM_ENTRY  &Region
  )
{
  Line.Add ("bank ").AddDecimal ((UINT64)(INT64)Region.Bank).Add (" ");
  Line.AddHex (Region.StartOffset, 2).Add ("-").AddHex (Region.EndOffset, 2);
  Line.Add ((Region.Type == CmosChecksumTwosComplement) ? ", two's complement at " : ", sum at ");
  return Line.AddHex (Region.ChecksumOffset, 2).Add ("/").AddHex ((UINT8)(Region.ChecksumOffset + 1), 2);
}

EFI_STATUS
Refused (
  const CMOS_TOOL_OUTPUT  &Output,
  const CHAR8             *Command,
  const CMOS_TOOL_BANK    &Bank,
  UINT8                   Offset,
  EFI_STATUS              Status
  )
{
  CMOS_TOOL_LINE  Line;

  Line.Add ("CmosTool: ").Add (Command).Add (" ");
  AddAccess (Line, Bank, Offset).Add (": the driver refused: ");
  AddStatus (Line, Status);
  Complain (Output, Line);
  return Status;
}

EFI_STATUS
RunRead (
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL  *Cmos,
  const CMOS_TOOL_REQUEST         &Request,
  const CMOS_TOOL_OUTPUT          &Output
  )
{
  UINT8       Value;
  EFI_STATUS  Status = Cmos->Read (Cmos, Request.Bank.Mode, Request.Bank.Key, Request.Offset, &Value);

  if (EFI_ERROR (Status)) {
    return Refused (Output, "read", Request.Bank, Request.Offset, Status);
  }

  CMOS_TOOL_LINE  Line;

  AddAccess (Line, Request.Bank, Request.Offset).Add (" = ").AddHex (Value, 2);
  Say (Output, Line);
  return EFI_SUCCESS;
}

EFI_STATUS
RunWrite (
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL  *Cmos,
  const CMOS_TOOL_REQUEST         &Request,
  const CMOS_TOOL_OUTPUT          &Output
  )
{
  UINT8       Value  = Request.Value;
  EFI_STATUS  Status = Cmos->Write (Cmos, Request.Bank.Mode, Request.Bank.Key, Request.Offset, &Value);

  if (EFI_ERROR (Status)) {
    return Refused (Output, "write", Request.Bank, Request.Offset, Status);
  }

  CMOS_TOOL_LINE  Line;
  INT32           Number;

  AddAccess (Line, Request.Bank, Request.Offset).Add (" <- ").AddHex (Request.Value, 2);

  const CMOS_CHECKSUM_ENTRY  *Region = CmosToolBankNumber (Request.Bank, &Number)
                                       ? CmosToolRegionForWrite (Number, Request.Offset) : NULL;

  if (Region != NULL) {
    Line.Add ("; checksum of ");
    AddRegion (Line, *Region).Add (" recomputed");
  }

  Say (Output, Line);
  return EFI_SUCCESS;
}

EFI_STATUS
DumpBank (
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL  *Cmos,
  const CMOS_TOOL_BANK            &Bank,
  const CMOS_TOOL_OUTPUT          &Output
  )
{
  UINT8  Bytes[kCmosToolDumpSize];

  // Everything is read before anything is printed, so that a refused bank
  // shows as one error line and not as a half table.
  for (UINTN Offset = 0; Offset < kCmosToolDumpSize; Offset++) {
    EFI_STATUS  Status = Cmos->Read (Cmos, Bank.Mode, Bank.Key, (UINT8)Offset, &Bytes[Offset]);

    if (EFI_ERROR (Status)) {
      return Refused (Output, "dump", Bank, (UINT8)Offset, Status);
    }
  }

  CMOS_TOOL_LINE  Title;

  AddBank (Title, Bank).Add (", offsets 0x00-").AddHex (kCmosToolDumpSize - 1, 2).Add (":");
  Say (Output, Title);

  CMOS_TOOL_LINE  Header;

  Header.Add ("    ");
  for (UINTN Column = 0; Column < kCmosToolDumpColumns; Column++) {
    Header.Add (" ").AddHexDigits (Column, 2);
  }

  Say (Output, Header);

  for (UINTN Row = 0; Row < kCmosToolDumpSize; Row += kCmosToolDumpColumns) {
    CMOS_TOOL_LINE  Line;

    Line.AddHexDigits (Row, 2).Add (": ");
    for (UINTN Column = 0; Column < kCmosToolDumpColumns; Column++) {
      Line.Add (" ").AddHexDigits (Bytes[Row + Column], 2);
    }

    Say (Output, Line);
  }

  return EFI_SUCCESS;
}

EFI_STATUS
RunDump (
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL  *Cmos,
  const CMOS_TOOL_REQUEST         &Request,
  const CMOS_TOOL_OUTPUT          &Output
  )
{
  if (Request.HasBank) {
    return DumpBank (Cmos, Request.Bank, Output);
  }

  for (const CMOS_BANK_ENTRY &Entry : kBanks) {
    const CMOS_TOOL_BANK  Bank   = { CmosLookupByBank, (UINTN)(INTN)Entry.Bank };
    EFI_STATUS            Status = DumpBank (Cmos, Bank, Output);

    if (EFI_ERROR (Status)) {
      return Status;
    }
  }

  return EFI_SUCCESS;
}

EFI_STATUS
RunVerify (
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL  *Cmos,
  const CMOS_TOOL_REQUEST         &Request,
  const CMOS_TOOL_OUTPUT          &Output
  )
{
  INT32  Only = 0;

  if (Request.HasBank && !CmosToolBankNumber (Request.Bank, &Only)) {
    CMOS_TOOL_LINE  Line;

    Line.Add ("CmosTool: verify: ");
    AddBank (Line, Request.Bank).Add (" holds no checksum region");
    Complain (Output, Line);
    return EFI_NOT_FOUND;
  }

  EFI_STATUS  Result  = EFI_SUCCESS;
  UINTN       Checked = 0;
  UINTN       Bad     = 0;

  for (UINTN Index = 0; Index < ARRAY_SIZE (kRegions); Index++) {
    const CMOS_CHECKSUM_ENTRY  &Region = kRegions[Index];

    if (Request.HasBank && (Region.Bank != Only)) {
      continue;
    }

    // A named bank is read the way it was named; otherwise by number.
    const CMOS_TOOL_BANK  Bank = Request.HasBank ? Request.Bank
                                 : CMOS_TOOL_BANK { CmosLookupByBank, (UINTN)(INTN)Region.Bank };
    UINT8                 Bytes[256];
    UINT8                 High;
    UINT8                 Low;
    UINTN                 Count  = (UINTN)Region.EndOffset - Region.StartOffset + 1;
    EFI_STATUS            Status = EFI_SUCCESS;
    UINT8                 Failed = 0;

    for (UINTN Offset = 0; (Offset < Count) && !EFI_ERROR (Status); Offset++) {
      Failed = (UINT8)(Region.StartOffset + Offset);
      Status = Cmos->Read (Cmos, Bank.Mode, Bank.Key, Failed, &Bytes[Offset]);
    }

    if (!EFI_ERROR (Status)) {
      Failed = Region.ChecksumOffset;
      Status = Cmos->Read (Cmos, Bank.Mode, Bank.Key, Failed, &High);
    }

    if (!EFI_ERROR (Status)) {
      Failed = (UINT8)(Region.ChecksumOffset + 1);
      Status = Cmos->Read (Cmos, Bank.Mode, Bank.Key, Failed, &Low);
    }

    CMOS_TOOL_LINE  Line;

    Checked++;
    if (EFI_ERROR (Status)) {
      Line.Add ("CmosTool: verify: region ").AddDecimal (Index).Add (": ");
      AddAccess (Line, Bank, Failed).Add (": the driver refused: ");
      AddStatus (Line, Status);
      Complain (Output, Line);
      Bad++;
      if (!EFI_ERROR (Result)) {
        Result = Status;
      }

      continue;
    }

    BOOLEAN  Supported;
    UINT16   Computed = CmosToolChecksum (Region.Type, Bytes, Count, &Supported);
    UINT16   Stored   = (UINT16)((High << 8) | Low);

    Line.Add ("region ").AddDecimal (Index).Add (": ");
    AddRegion (Line, Region).Add (": stored ").AddHex (Stored, 4);
    if (!Supported) {
      Line.Add (", type ").AddDecimal (Region.Type).Add (" unknown: BAD");
    } else {
      Line.Add (" computed ").AddHex (Computed, 4).Add ((Stored == Computed) ? " OK" : " BAD");
    }

    Say (Output, Line);
    if (!Supported || (Stored != Computed)) {
      Bad++;
      if (!EFI_ERROR (Result)) {
        Result = EFI_CRC_ERROR;
      }
    }
  }

  CMOS_TOOL_LINE  Summary;

  Summary.Add ("verify: ");
  if (Bad == 0) {
    Summary.Add ("all ").AddDecimal (Checked).Add (" regions OK");
  } else {
    Summary.AddDecimal (Bad).Add (" of ").AddDecimal (Checked).Add (" regions BAD");
  }

  Say (Output, Summary);
  return Result;
}

} // namespace

CMOS_TOOL_LINE &
CMOS_TOOL_LINE::AddChar (
  CHAR8  Char
  )
{
  // Long text is cut, never overrun.
  if (Length + 1 < kSize) {
    Text[Length++] = Char;
    Text[Length]   = '\0';
  }

  return *this;
}

CMOS_TOOL_LINE &
CMOS_TOOL_LINE::Add (
  const CHAR8  *Ascii
  )
{
  while (*Ascii != '\0') {
    AddChar (*Ascii++);
  }

  return *this;
}

CMOS_TOOL_LINE &
CMOS_TOOL_LINE::AddHexDigits (
  UINT64  Value,
  UINTN   MinDigits
  )
{
  UINTN  Digits = 1;

  while ((Digits < 16) && ((Value >> (4 * Digits)) != 0)) {
    Digits++;
  }

  if (Digits < MinDigits) {
    Digits = MinDigits;
  }

  while (Digits-- > 0) {
    UINTN  Nibble = (Digits < 16) ? (UINTN)((Value >> (4 * Digits)) & 0xF) : 0;

    AddChar ("0123456789ABCDEF"[Nibble]);
  }

  return *this;
}

CMOS_TOOL_LINE &
CMOS_TOOL_LINE::AddHex (
  UINT64  Value,
  UINTN   MinDigits
  )
{
  return Add ("0x").AddHexDigits (Value, MinDigits);
}

CMOS_TOOL_LINE &
CMOS_TOOL_LINE::AddDecimal (
  UINT64  Value
  )
{
  CHAR8  Digits[20];
  UINTN  Count = 0;

  do {
    Digits[Count++] = (CHAR8)('0' + (Value % 10));
    Value          /= 10;
  } while (Value != 0);

  while (Count > 0) {
    AddChar (Digits[--Count]);
  }

  return *this;
}

CMOS_TOOL_LINE &
CMOS_TOOL_LINE::AddWide (
  const CHAR16  *Wide
  )
{
  for ( ; *Wide != 0; Wide++) {
    AddChar (((*Wide >= 0x20) && (*Wide < 0x7F)) ? (CHAR8)*Wide : '?');
  }

  return *this;
}

CMOS_TOOL_NUMBER
CmosToolParseNumber (
  const CHAR16  *Text,
  UINT64        *Value
  )
{
  UINT64  Result = 0;
  UINT64  Base   = 10;

  if ((Text[0] == '0') && (Lower (Text[1]) == 'x')) {
    Base  = 16;
    Text += 2;
  }

  if (*Text == 0) {
    return CmosToolNumberMalformed;
  }

  BOOLEAN  TooBig = FALSE;

  for ( ; *Text != 0; Text++) {
    INT32  Digit = HexDigit (*Text);

    if ((Digit < 0) || ((UINT64)Digit >= Base)) {
      return CmosToolNumberMalformed;
    }

    // Keep scanning after an overflow: junk later on is still junk.
    if (Result > (MAX_UINT64 - (UINT64)Digit) / Base) {
      TooBig = TRUE;
    } else {
      Result = Result * Base + (UINT64)Digit;
    }
  }

  if (TooBig) {
    return CmosToolNumberTooBig;
  }

  *Value = Result;
  return CmosToolNumberOk;
}

EFI_STATUS
CmosToolParse (
  UINTN              Argc,
  CHAR16 *const      *Argv,
  CMOS_TOOL_REQUEST  *Request,
  CMOS_TOOL_LINE     *Error
  )
{
  Request->Command   = CmosToolHelp;
  Request->HasBank   = FALSE;
  Request->Bank.Mode = CmosLookupByBank;
  Request->Bank.Key  = 0;
  Request->Offset    = 0;
  Request->Value     = 0;

  if (Argc < 2) {
    Error->Add ("CmosTool: missing command (CmosTool help lists them)");
    return EFI_INVALID_PARAMETER;
  }

  const CHAR16  *Command = Argv[1];
  ARGUMENTS     Args     = { Argc, Argv, 2, "", Error };
  BOOLEAN       Ok;

  if (Is (Command, "read")) {
    Request->Command = CmosToolRead;
    Args.Command     = "read";
    Ok               = Args.Bank (&Request->Bank) && Args.Byte ("OFFSET", &Request->Offset);
  } else if (Is (Command, "write")) {
    Request->Command = CmosToolWrite;
    Args.Command     = "write";
    Ok               = Args.Bank (&Request->Bank) && Args.Byte ("OFFSET", &Request->Offset) &&
                       Args.Byte ("VALUE", &Request->Value);
  } else if (Is (Command, "dump") || Is (Command, "verify")) {
    Request->Command = Is (Command, "dump") ? CmosToolDump : CmosToolVerify;
    Args.Command     = (Request->Command == CmosToolDump) ? "dump" : "verify";
    Request->HasBank = !Args.AtEnd ();
    Ok               = !Request->HasBank || Args.Bank (&Request->Bank);
  } else if (Is (Command, "help") || Is (Command, "-h") || Is (Command, "--help") || Is (Command, "-?")) {
    Args.Command = "help";
    Ok           = TRUE;
  } else {
    Error->Add ("CmosTool: unknown command '").AddWide (Command).Add ("' (CmosTool help lists them)");
    return EFI_INVALID_PARAMETER;
  }

  return (Ok && Args.End ()) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

const CHAR8 *
CmosToolStatusName (
  EFI_STATUS  Status
  )
{
  struct NAME {
    EFI_STATUS     Status;
    const CHAR8    *Name;
  };

  static constexpr NAME  kNames[] = {
    { EFI_SUCCESS,              "EFI_SUCCESS"              },
    { EFI_LOAD_ERROR,           "EFI_LOAD_ERROR"           },
    { EFI_INVALID_PARAMETER,    "EFI_INVALID_PARAMETER"    },
    { EFI_UNSUPPORTED,          "EFI_UNSUPPORTED"          },
    { EFI_BAD_BUFFER_SIZE,      "EFI_BAD_BUFFER_SIZE"      },
    { EFI_BUFFER_TOO_SMALL,     "EFI_BUFFER_TOO_SMALL"     },
    { EFI_NOT_READY,            "EFI_NOT_READY"            },
    { EFI_DEVICE_ERROR,         "EFI_DEVICE_ERROR"         },
    { EFI_WRITE_PROTECTED,      "EFI_WRITE_PROTECTED"      },
    { EFI_OUT_OF_RESOURCES,     "EFI_OUT_OF_RESOURCES"     },
    { EFI_NOT_FOUND,            "EFI_NOT_FOUND"            },
    { EFI_ACCESS_DENIED,        "EFI_ACCESS_DENIED"        },
    { EFI_TIMEOUT,              "EFI_TIMEOUT"              },
    { EFI_ABORTED,              "EFI_ABORTED"              },
    { EFI_CRC_ERROR,            "EFI_CRC_ERROR"            },
    { EFI_INCOMPATIBLE_VERSION, "EFI_INCOMPATIBLE_VERSION" },
    { EFI_SECURITY_VIOLATION,   "EFI_SECURITY_VIOLATION"   },
  };

  for (const NAME &Entry : kNames) {
    if (Entry.Status == Status) {
      return Entry.Name;
    }
  }

  return NULL;
}

UINT16
CmosToolChecksum (
  UINT8        Type,
  const UINT8  *Bytes,
  UINTN        Count,
  BOOLEAN      *Supported
  )
{
  UINT16  Sum = 0;

  for (UINTN Index = 0; Index < Count; Index++) {
    Sum = (UINT16)(Sum + Bytes[Index]);
  }

  *Supported = TRUE;
  switch (Type) {
    case CmosChecksumSum:
      return Sum;
    case CmosChecksumTwosComplement:
      return (UINT16)(0x10000 - Sum);
    default:
      *Supported = FALSE;
      return 0;
  }
}

BOOLEAN
CmosToolBankNumber (
  const CMOS_TOOL_BANK  &Bank,
  INT32                 *Number
  )
{
  for (const CMOS_BANK_ENTRY &Entry : kBanks) {
    if (CmosLayoutBankMatches (&Entry, (BOOLEAN)(Bank.Mode == CmosLookupByIndexPort), Bank.Key)) {
      *Number = Entry.Bank;
      return TRUE;
    }
  }

  return FALSE;
}

const CMOS_CHECKSUM_ENTRY *
CmosToolRegionForWrite (
  INT32  Number,
  UINT8  Offset
  )
{
  return CmosLayoutChecksumRowForWrite (kRegions, ARRAY_SIZE (kRegions), (UINT32)Number, Offset);
}

EFI_STATUS
CmosToolRun (
  UINTN                   Argc,
  CHAR16 *const           *Argv,
  CMOS_TOOL_LOCATE        Locate,
  const CMOS_TOOL_OUTPUT  &Output
  )
{
  CMOS_TOOL_REQUEST  Request;
  CMOS_TOOL_LINE     Error;

  if (EFI_ERROR (CmosToolParse (Argc, Argv, &Request, &Error))) {
    Complain (Output, Error);
    return EFI_INVALID_PARAMETER;
  }

  if (Request.Command == CmosToolHelp) {
    for (const CHAR8 *Line : kUsage) {
      Output.Line (Output.Context, FALSE, Line);
    }

    return EFI_SUCCESS;
  }

  EFI_ORLIX_CMOS_ACCESS_PROTOCOL  *Cmos   = NULL;
  EFI_STATUS                      Status  = Locate (&Cmos);

  if (EFI_ERROR (Status) || (Cmos == NULL)) {
    Status = EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
    Error.Add ("CmosTool: the CMOS access protocol is not installed (");
    AddStatus (Error, Status).Add ("); is OrlixCmosAccessDxe loaded?");
    Complain (Output, Error);
    return Status;
  }

  if (Cmos->Revision < CMOS_ACCESS_PROTOCOL_REVISION) {
    Error.Add ("CmosTool: the CMOS access protocol has revision ").AddDecimal (Cmos->Revision);
    Error.Add (", this tool needs ").AddDecimal (CMOS_ACCESS_PROTOCOL_REVISION);
    Complain (Output, Error);
    return EFI_INCOMPATIBLE_VERSION;
  }

  switch (Request.Command) {
    case CmosToolRead:
      return RunRead (Cmos, Request, Output);
    case CmosToolWrite:
      return RunWrite (Cmos, Request, Output);
    case CmosToolDump:
      return RunDump (Cmos, Request, Output);
    default:
      return RunVerify (Cmos, Request, Output);
  }
}
