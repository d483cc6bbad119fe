/** @file
  CmosTool: parsing, checksum recomputation, the commands and their text.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "CmosToolLogic.h"
#include <CmosToolStatusNames.h>

namespace {

constexpr CMOS_BANK_ENTRY      mBanks[]   = { ORLIX_CMOS_BANK_ROWS };
constexpr CMOS_CHECKSUM_ENTRY  mRegions[] = { ORLIX_CMOS_CHECKSUM_ROWS };

// verify reads a region's bytes into a buffer of 256: every range must be a
// real one.
constexpr bool
RegionsAreSound (
  )
{
  for (const CMOS_CHECKSUM_ENTRY &Region : mRegions) {
    if ((Region.EndOffset < Region.StartOffset) || (Region.EndOffset > 0xFE)) {
      return false;
    }
  }

  return true;
}

// Evaluated while compiling, so a bad layout row stops the build and ReadRegion needs no bounds
// check of its own.
static_assert (RegionsAreSound (), "every checksum range runs upwards and ends by 0xFE");

constexpr UINTN  mByteMax = 0xFF;

constexpr const CHAR8  *mUsage[] = {
  "usage: CmosTool read BANK OFFSET",
  "       CmosTool write BANK OFFSET VALUE",
  "       CmosTool dump [BANK]",
  "       CmosTool verify [BANK]",
  "BANK is a bank number (0, 1) or --port INDEXPORT (0x70, 0x72).",
  "Numbers are hex (0x..) or decimal; OFFSET and VALUE are 0x00-0xFF.",
  "dump shows offsets 0x00-0x7F; verify recomputes every checksum region.",
};

// Folds ASCII letters only; any other character comes back unchanged. Command names, the "0x"
// prefix and hex digits all go through here.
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
  // Only the typed side is folded, so Ascii must be given in lower case. If Wide is the shorter
  // one, its terminator differs from the next Ascii character and the loop returns before reading
  // past the end.
  for ( ; *Ascii != '\0'; Wide++, Ascii++) {
    if (Lower (*Wide) != (CHAR16)*Ascii) {
      return FALSE;
    }
  }

  // The typed text must end here too: "reads" does not pass for "read".
  return *Wide == 0;
}

// A digit of a number in the given base; BaseLib's conversions skip blanks,
// leading zeros and a second "0x" on their own, so a number must start
// with one of these.
BOOLEAN
IsDigitOf (
  CHAR16   Char,
  BOOLEAN  Hex
  )
{
  // After folding, one a-f range covers both cases of the hex digits.
  Char = Lower (Char);
  return (BOOLEAN)(((Char >= '0') && (Char <= '9')) || (Hex && (Char >= 'a') && (Char <= 'f')));
}

//
// Walks the arguments after the command and leaves the first complaint in
// Error, prefixed with the tool and command names.
//
struct ARGUMENTS {
  // Argc and Next count from the start of the full argument vector, so Argv[0] and the command are
  // included and Next starts at 2.
  UINTN             Argc;
  CHAR16 *const     *Argv;
  UINTN             Next;
  const CHAR8       *Command;
  // Belongs to the caller. The first failing method writes to it and returns FALSE; callers must
  // stop there, or a second complaint would be appended to the same line.
  CMOS_TOOL_LINE    *Error;

  BOOLEAN
  AtEnd (
    ) const
  {
    return Next >= Argc;
  }

  // Writes the shared prefix and hands back the line, so that the caller chains the specific text
  // onto it.
  CMOS_TOOL_LINE &
  Complain (
    )
  {
    return Error->Add ("CmosTool: %a: ", Command);
  }

  // Consumes one argument and accepts it only as a number from 0 to Max. Name is the operand's
  // name as the usage text spells it, used only in complaints.
  BOOLEAN
  Number (
    const CHAR8  *Name,
    UINTN        Max,
    UINTN        *Value
    )
  {
    if (AtEnd ()) {
      Complain ().Add ("missing %a", Name);
      return FALSE;
    }

    // Next moves on before the text is judged, so a refused argument counts as consumed; that does
    // no harm because parsing ends at the first failure.
    const CHAR16  *Text = Argv[Next++];

    switch (CmosToolParseNumber (Text, Value)) {
      case CmosToolNumberOk:
        // A number that fits a UINTN but exceeds Max leaves the switch and shares the range
        // complaint with one too big to convert: for OFFSET, "256" reports "out of range
        // (0-0xFF)".
        if (*Value <= Max) {
          return TRUE;
        }

        break;
      case CmosToolNumberMalformed:
        // The temporary CMOS_TOOL_SHOWN lives until the end of the full expression, so its Text is
        // still valid while Add formats it.
        Complain ().Add ("%a '%a' is not a number (hex 0x.. or decimal)", Name, CMOS_TOOL_SHOWN (Text).Text);
        return FALSE;
      case CmosToolNumberTooBig:
        break;
    }

    Complain ().Add ("%a '%a' is out of range (0-0x%02lX)", Name, CMOS_TOOL_SHOWN (Text).Text, Max);
    return FALSE;
  }

  // Takes one argument (a bank number) or two ("--port" and an index port). "dump --port" alone
  // therefore complains of a missing INDEXPORT, not of a missing BANK.
  BOOLEAN
  Bank (
    CMOS_TOOL_BANK  *Bank
    )
  {
    UINTN  Key;

    // The mode is set before the key is parsed, so Bank may be half filled when this returns
    // FALSE.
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
    Bank->Key = Key;
    return TRUE;
  }

  BOOLEAN
  Byte (
    const CHAR8  *Name,
    UINT8        *Byte
    )
  {
    UINTN  Value;

    if (!Number (Name, mByteMax, &Value)) {
      return FALSE;
    }

    *Byte = (UINT8)Value;
    return TRUE;
  }

  // Called once the operands are parsed, so that surplus arguments are refused instead of ignored:
  // "dump 0 5" complains of '5'.
  BOOLEAN
  End (
    )
  {
    if (AtEnd ()) {
      return TRUE;
    }

    Complain ().Add ("unexpected argument '%a'", CMOS_TOOL_SHOWN (Argv[Next]).Text);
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

// Falls back to the hex value for a status without a name in the table, so the line shows the code
// either way.
CMOS_TOOL_LINE &
AddStatus (
  CMOS_TOOL_LINE  &Line,
  EFI_STATUS      Status
  )
{
  const CHAR8  *Name = CmosToolStatusName (Status);

  return (Name != NULL) ? Line.Add ("%a", Name) : Line.Add ("status 0x%lX", Status);
}

CMOS_TOOL_LINE &
AddBank (
  CMOS_TOOL_LINE        &Line,
  const CMOS_TOOL_BANK  &Bank
  )
{
  if (Bank.Mode == CmosLookupByIndexPort) {
    return Line.Add ("index port 0x%02lX", Bank.Key);
  }

  return Line.Add ("bank %lu", Bank.Key);
}

// Offset is printed as the user gave it, also when bit 7 is set.
CMOS_TOOL_LINE &
AddAccess (
  CMOS_TOOL_LINE        &Line,
  const CMOS_TOOL_BANK  &Bank,
  UINT8                 Offset
  )
{
  return AddBank (Line, Bank).Add (" offset 0x%02X", Offset);
}

CMOS_TOOL_LINE &
AddRegion (
  CMOS_TOOL_LINE             &Line,
  const CMOS_CHECKSUM_ENTRY  &Region
  )
{
  // The checksum occupies two neighbouring offsets, high byte first, in the order ReadRegion reads
  // them; the text shows both.
  return Line.Add (
                "bank %d 0x%02X-0x%02X, %a at 0x%02X/0x%02X",
                Region.Bank,
                Region.StartOffset,
                Region.EndOffset,
                (Region.Type == CmosChecksumTwosComplement) ? "two's complement" : "sum",
                Region.ChecksumOffset,
                (UINT8)(Region.ChecksumOffset + 1)
                );
}

// Prints the complaint and returns Status unchanged, so that a caller can report and leave in one
// statement.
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

  Line.Add ("CmosTool: %a ", Command);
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
  UINT8             Value;
  const EFI_STATUS  Status = Cmos->Read (Cmos, Request.Bank.Mode, Request.Bank.Key, Request.Offset, &Value);

  if (EFI_ERROR (Status)) {
    return Refused (Output, "read", Request.Bank, Request.Offset, Status);
  }

  CMOS_TOOL_LINE  Line;

  AddAccess (Line, Request.Bank, Request.Offset).Add (" = 0x%02X", Value);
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
  UINT8             Value  = Request.Value;
  const EFI_STATUS  Status = Cmos->Write (Cmos, Request.Bank.Mode, Request.Bank.Key, Request.Offset, &Value);

  if (EFI_ERROR (Status)) {
    return Refused (Output, "write", Request.Bank, Request.Offset, Status);
  }

  CMOS_TOOL_LINE  Line;
  INT32           Number;

  AddAccess (Line, Request.Bank, Request.Offset).Add (" <- 0x%02X", Request.Value);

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
  UINT8  Bytes[mCmosToolDumpSize];

  // Everything is read before anything is printed, so that a refused bank
  // shows as one error line and not as a half table.
  for (UINTN Offset = 0; Offset < mCmosToolDumpSize; Offset++) {
    const EFI_STATUS  Status = Cmos->Read (Cmos, Bank.Mode, Bank.Key, (UINT8)Offset, &Bytes[Offset]);

    if (EFI_ERROR (Status)) {
      return Refused (Output, "dump", Bank, (UINT8)Offset, Status);
    }
  }

  CMOS_TOOL_LINE  Title;

  AddBank (Title, Bank).Add (", offsets 0x00-0x%02lX:", mCmosToolDumpSize - 1);
  Say (Output, Title);

  CMOS_TOOL_LINE  Header;

  Header.Add ("    ");
  for (UINTN Column = 0; Column < mCmosToolDumpColumns; Column++) {
    Header.Add (" %02lX", Column);
  }

  Say (Output, Header);

  for (UINTN Row = 0; Row < mCmosToolDumpSize; Row += mCmosToolDumpColumns) {
    CMOS_TOOL_LINE  Line;

    Line.Add ("%02lX: ", Row);
    for (UINTN Column = 0; Column < mCmosToolDumpColumns; Column++) {
      Line.Add (" %02X", Bytes[Row + Column]);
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

  for (const CMOS_BANK_ENTRY &Entry : mBanks) {
    const CMOS_TOOL_BANK  Bank   = { CmosLookupByBank, (UINTN)(INTN)Entry.Bank };
    const EFI_STATUS      Status = DumpBank (Cmos, Bank, Output);

    if (EFI_ERROR (Status)) {
      return Status;
    }
  }

  return EFI_SUCCESS;
}

//
// The bank verify was asked for, as a bank number of the layout; FALSE, with
// the complaint printed, when no region's bank answers to it.
//
BOOLEAN
VerifiedBank (
  const CMOS_TOOL_REQUEST  &Request,
  const CMOS_TOOL_OUTPUT   &Output,
  INT32                    *Only
  )
{
  // With no bank named, Only is left as it was; RunVerify looks at it only when HasBank is set.
  if (!Request.HasBank || CmosToolBankNumber (Request.Bank, Only)) {
    return TRUE;
  }

  CMOS_TOOL_LINE  Line;

  Line.Add ("CmosTool: verify: ");
  AddBank (Line, Request.Bank).Add (" holds no checksum region");
  Complain (Output, Line);
  return FALSE;
}

//
// What verify reads of one region: its bytes and its stored checksum.
//
struct REGION_BYTES {
  // Only the first Count bytes are filled; the rest stay uninitialised and must not be read.
  UINT8     Bytes[256];
  UINTN     Count;
  UINT16    Stored;
  UINT8     Failed;   ///< the offset a refused read asked for
};

EFI_STATUS
ReadRegion (
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL  *Cmos,
  const CMOS_TOOL_BANK            &Bank,
  const CMOS_CHECKSUM_ENTRY       &Region,
  REGION_BYTES                    *Read
  )
{
  EFI_STATUS  Status = EFI_SUCCESS;
  UINT8       High   = 0;
  UINT8       Low    = 0;

  Read->Count = (UINTN)Region.EndOffset - Region.StartOffset + 1;
  for (UINTN Offset = 0; (Offset < Read->Count) && !EFI_ERROR (Status); Offset++) {
    Read->Failed = (UINT8)(Region.StartOffset + Offset);
    Status       = Cmos->Read (Cmos, Bank.Mode, Bank.Key, Read->Failed, &Read->Bytes[Offset]);
  }

  if (!EFI_ERROR (Status)) {
    Read->Failed = Region.ChecksumOffset;
    Status       = Cmos->Read (Cmos, Bank.Mode, Bank.Key, Read->Failed, &High);
  }

  if (!EFI_ERROR (Status)) {
    Read->Failed = (UINT8)(Region.ChecksumOffset + 1);
    Status       = Cmos->Read (Cmos, Bank.Mode, Bank.Key, Read->Failed, &Low);
  }

  Read->Stored = CmosLayoutStoredChecksum (High, Low);
  return Status;
}

// Unlike Refused, this names the region's index and returns nothing, as verify carries on with the
// next region.
VOID
ReportRefusedRegion (
  const CMOS_TOOL_OUTPUT  &Output,
  UINTN                   Index,
  const CMOS_TOOL_BANK    &Bank,
  const REGION_BYTES      &Read,
  EFI_STATUS              Status
  )
{
  CMOS_TOOL_LINE  Line;

  Line.Add ("CmosTool: verify: region %lu: ", Index);
  AddAccess (Line, Bank, Read.Failed).Add (": the driver refused: ");
  AddStatus (Line, Status);
  Complain (Output, Line);
}

//
// Prints the region's line; TRUE when its stored checksum is the one the
// driver would have written.
//
BOOLEAN
ReportRegion (
  const CMOS_TOOL_OUTPUT     &Output,
  UINTN                      Index,
  const CMOS_CHECKSUM_ENTRY  &Region,
  const REGION_BYTES         &Read
  )
{
  BOOLEAN         Supported;
  const UINT16    Computed = CmosToolChecksum (Region.Type, Read.Bytes, Read.Count, &Supported);
  CMOS_TOOL_LINE  Line;

  Line.Add ("region %lu: ", Index);
  AddRegion (Line, Region).Add (": stored 0x%04X", Read.Stored);
  if (!Supported) {
    Line.Add (", type %u unknown: BAD", Region.Type);
  } else {
    Line.Add (" computed 0x%04X %a", Computed, (Read.Stored == Computed) ? "OK" : "BAD");
  }

  Say (Output, Line);
  return (BOOLEAN)(Supported && (Read.Stored == Computed));
}

VOID
ReportSummary (
  const CMOS_TOOL_OUTPUT  &Output,
  UINTN                   Checked,
  UINTN                   Bad
  )
{
  CMOS_TOOL_LINE  Summary;

  if (Bad == 0) {
    Summary.Add ("verify: all %lu regions OK", Checked);
  } else {
    Summary.Add ("verify: %lu of %lu regions BAD", Bad, Checked);
  }

  Say (Output, Summary);
}

//
// Every region (of the named bank only, when one is named) is read and
// checked, a refused one included; the first failure is the result.
//
EFI_STATUS
RunVerify (
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL  *Cmos,
  const CMOS_TOOL_REQUEST         &Request,
  const CMOS_TOOL_OUTPUT          &Output
  )
{
  INT32  Only = 0;

  if (!VerifiedBank (Request, Output, &Only)) {
    return EFI_NOT_FOUND;
  }

  EFI_STATUS  Result  = EFI_SUCCESS;
  UINTN       Checked = 0;
  UINTN       Bad     = 0;

  for (UINTN Index = 0; Index < ARRAY_SIZE (mRegions); Index++) {
    const CMOS_CHECKSUM_ENTRY  &Region = mRegions[Index];

    if (Request.HasBank && (Region.Bank != Only)) {
      continue;
    }

    // A named bank is read the way it was named; otherwise by number.
    const CMOS_TOOL_BANK  Bank = Request.HasBank ? Request.Bank
                                 : CMOS_TOOL_BANK { CmosLookupByBank, (UINTN)(INTN)Region.Bank };
    REGION_BYTES          Read;
    EFI_STATUS            Status = ReadRegion (Cmos, Bank, Region, &Read);
    BOOLEAN               Good   = FALSE;

    Checked++;
    if (EFI_ERROR (Status)) {
      ReportRefusedRegion (Output, Index, Bank, Read, Status);
    } else {
      Good   = ReportRegion (Output, Index, Region, Read);
      Status = Good ? EFI_SUCCESS : EFI_CRC_ERROR;
    }

    if (!Good) {
      Bad++;
      if (!EFI_ERROR (Result)) {
        Result = Status;
      }
    }
  }

  ReportSummary (Output, Checked, Bad);
  return Result;
}

} // namespace

// EFIAPI is part of the contract: EDK II's VA_LIST macros expect it on functions with variable
// arguments.
CMOS_TOOL_LINE &
EFIAPI
CMOS_TOOL_LINE::Add (
  IN CONST CHAR8  *Format,
  ...
  )
{
  VA_LIST  Marker;

  // Length stays below kSize: at the end only the terminator fits.
  VA_START (Marker, Format);
  // AsciiVSPrint returns the characters written without the terminator. With Length at 198, two
  // bytes remain, one character fits and Length becomes 199; later appends then add nothing.
  Length += AsciiVSPrint (&Text[Length], kSize - Length, Format, Marker);
  VA_END (Marker);
  return *this;
}

CMOS_TOOL_SHOWN::CMOS_TOOL_SHOWN (
  const CHAR16  *Typed
  )
{
  UINTN  Length = 0;

  // Long text is cut, never overrun.
  for ( ; (*Typed != 0) && (Length + 1 < ARRAY_SIZE (Text)); Typed++) {
    Text[Length++] = ((*Typed >= 0x20) && (*Typed < 0x7F)) ? (CHAR8)*Typed : '?';
  }

  Text[Length] = '\0';
}

CMOS_TOOL_NUMBER
CmosToolParseNumber (
  const CHAR16  *Text,
  UINTN         *Value
  )
{
  const BOOLEAN  Hex    = (BOOLEAN)((Text[0] == '0') && (Lower (Text[1]) == 'x'));
  CHAR16         *End   = NULL;
  UINTN          Result = 0;

  if (!IsDigitOf (Hex ? Text[2] : Text[0], Hex)) {
    return CmosToolNumberMalformed;
  }

  const RETURN_STATUS  Status = Hex ? StrHexToUintnS (Text, &End, &Result) : StrDecimalToUintnS (Text, &End, &Result);

  if (Status == RETURN_UNSUPPORTED) {
    // Too big; but junk after the digits is still junk.
    while (IsDigitOf (*End, Hex)) {
      End++;
    }

    return (*End == 0) ? CmosToolNumberTooBig : CmosToolNumberMalformed;
  }

  if (RETURN_ERROR (Status) || (*End != 0)) {
    return CmosToolNumberMalformed;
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
  // Every field gets a value first, so that commands without a bank or operands leave nothing
  // uninitialised.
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
    // The && chain fixes the order in which arguments are consumed and stops at the first failure,
    // so Error receives one complaint.
    Ok               = Args.Bank (&Request->Bank) && Args.Byte ("OFFSET", &Request->Offset);
  } else if (Is (Command, "write")) {
    Request->Command = CmosToolWrite;
    Args.Command     = "write";
    Ok               = Args.Bank (&Request->Bank) && Args.Byte ("OFFSET", &Request->Offset) &&
                       Args.Byte ("VALUE", &Request->Value);
  } else if (Is (Command, "dump") || Is (Command, "verify")) {
    Request->Command = Is (Command, "dump") ? CmosToolDump : CmosToolVerify;
    Args.Command     = (Request->Command == CmosToolDump) ? "dump" : "verify";
    // Any further argument is taken as the start of a bank.
    Request->HasBank = !Args.AtEnd ();
    Ok               = !Request->HasBank || Args.Bank (&Request->Bank);
  } else if (Is (Command, "help") || Is (Command, "-h") || Is (Command, "--help") || Is (Command, "-?")) {
    Args.Command = "help";
    Ok           = TRUE;
  } else {
    Error->Add ("CmosTool: unknown command '%a' (CmosTool help lists them)", CMOS_TOOL_SHOWN (Command).Text);
    return EFI_INVALID_PARAMETER;
  }

  // End is skipped when an operand already failed, as it would add a second complaint to Error.
  return (Ok && Args.End ()) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

UINT16
CmosToolChecksum (
  CMOS_CHECKSUM_TYPE  Type,
  const UINT8         *Bytes,
  UINTN               Count,
  BOOLEAN             *Supported
  )
{
  UINT16  Sum      = 0;
  UINT16  Checksum = 0;

  for (UINTN Index = 0; Index < Count; Index++) {
    // The sum is kept to 16 bits. The longest range the layout check admits, 255 bytes of 0xFF,
    // adds up to 0xFE01, so such a region does not wrap.
    Sum = (UINT16)(Sum + Bytes[Index]);
  }

  *Supported = CmosLayoutChecksum (Type, Sum, &Checksum);
  return Checksum;
}

BOOLEAN
CmosToolBankNumber (
  const CMOS_TOOL_BANK  &Bank,
  INT32                 *Number
  )
{
  for (const CMOS_BANK_ENTRY &Entry : mBanks) {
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
  return CmosLayoutChecksumRowForWrite (mRegions, ARRAY_SIZE (mRegions), (UINT32)Number, Offset);
}

EFI_STATUS
CmosToolRun (
  UINTN                    Argc,
  CHAR16 *const            *Argv,
  const CMOS_TOOL_LOCATOR  &Locator,
  const CMOS_TOOL_OUTPUT   &Output
  )
{
  CMOS_TOOL_REQUEST  Request;
  CMOS_TOOL_LINE     Error;

  if (EFI_ERROR (CmosToolParse (Argc, Argv, &Request, &Error))) {
    Complain (Output, Error);
    return EFI_INVALID_PARAMETER;
  }

  if (Request.Command == CmosToolHelp) {
    for (const CHAR8 *Line : mUsage) {
      Output.Line (Output.Context, FALSE, Line);
    }

    return EFI_SUCCESS;
  }

  EFI_ORLIX_CMOS_ACCESS_PROTOCOL  *Cmos  = NULL;
  EFI_STATUS                      Status = Locator.Locate (Locator.Context, &Cmos);

  if (EFI_ERROR (Status) || (Cmos == NULL)) {
    Status = EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
    Error.Add ("CmosTool: the CMOS access protocol is not installed (");
    AddStatus (Error, Status).Add ("); is OrlixCmosAccessDxe loaded?");
    Complain (Output, Error);
    return Status;
  }

  if (Cmos->Revision < CMOS_ACCESS_PROTOCOL_REVISION) {
    Error.Add (
           "CmosTool: the CMOS access protocol has revision %lu, this tool needs %d",
           Cmos->Revision,
           CMOS_ACCESS_PROTOCOL_REVISION
           );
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
