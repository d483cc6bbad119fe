/** @file
  CmosTool: everything the shell tool does that needs no firmware service:
  argument and number parsing, checksum recomputation over the CMOS layout,
  the commands themselves over a CMOS access protocol instance, and the
  text they print. The UEFI entry only gathers the arguments, locates the
  protocol and prints the lines.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef CMOS_TOOL_LOGIC_H_
#define CMOS_TOOL_LOGIC_H_

extern "C" {
#include <Uefi.h>
#include <Protocol/OrlixCmosAccess.h>
#include <OrlixCmosLayout.h>
}

enum CMOS_TOOL_COMMAND : UINT8 {
  CmosToolHelp,
  CmosToolRead,
  CmosToolWrite,
  CmosToolDump,
  CmosToolVerify
};

///
/// A bank as the user named it: by number, or by index port (--port).
///
struct CMOS_TOOL_BANK {
  CMOS_LOOKUP_MODE    Mode;
  UINTN               Key;
};

struct CMOS_TOOL_REQUEST {
  CMOS_TOOL_COMMAND    Command;
  BOOLEAN              HasBank;   ///< dump and verify take an optional bank
  CMOS_TOOL_BANK       Bank;
  UINT8                Offset;
  UINT8                Value;
};

enum CMOS_TOOL_NUMBER : UINT8 {
  CmosToolNumberOk,
  CmosToolNumberMalformed,
  CmosToolNumberTooBig
};

///
/// Bytes a dump shows per bank: an RTC bank holds 128 bytes, and bit 7 of a
/// bank-0 offset is the NMI-disable bit, not an address bit.
///
constexpr UINTN  kCmosToolDumpSize = 0x80;
constexpr UINTN  kCmosToolDumpColumns = 16;

///
/// One line of output, built in place: no pool, no formatter.
///
struct CMOS_TOOL_LINE {
  static constexpr UINTN    kSize = 200;

  CHAR8    Text[kSize];
  UINTN    Length;

  // Only the terminator is set: a zeroed buffer would cost a memset call
  // that firmware builds have no library for.
  CMOS_TOOL_LINE (
    ) : Length (0)
  {
    Text[0] = '\0';
  }

  CMOS_TOOL_LINE &
  Add (
    const CHAR8  *Ascii
    );

  CMOS_TOOL_LINE &
  AddChar (
    CHAR8  Char
    );

  /// Digits upper case, at least MinDigits of them, no prefix.
  CMOS_TOOL_LINE &
  AddHexDigits (
    UINT64  Value,
    UINTN   MinDigits
    );

  /// "0x" and at least MinDigits upper-case digits.
  CMOS_TOOL_LINE &
  AddHex (
    UINT64  Value,
    UINTN   MinDigits
    );

  CMOS_TOOL_LINE &
  AddDecimal (
    UINT64  Value
    );

  /// Text the user typed; what is not printable ASCII shows as '?'.
  CMOS_TOOL_LINE &
  AddWide (
    const CHAR16  *Wide
    );
};

///
/// Where the commands' lines go. Error lines are the tool's one-line
/// complaints; everything else is normal output.
///
struct CMOS_TOOL_OUTPUT {
  VOID    (*Line)(VOID *Context, BOOLEAN IsError, const CHAR8 *Text);
  VOID    *Context;
};

///
/// Finds the CMOS access protocol; called only by commands that need it.
///
typedef EFI_STATUS (*CMOS_TOOL_LOCATE)(
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL  **Protocol
  );

/**
  Parse a number: "0x" or "0X" and hex digits, or decimal digits. Nothing
  else is allowed: no sign, no blanks, no suffix.
**/
CMOS_TOOL_NUMBER
CmosToolParseNumber (
  const CHAR16  *Text,
  UINT64        *Value
  );

/**
  Parse the shell's arguments (Argv[0] is the tool's own name).

  @retval EFI_SUCCESS            Request is filled.
  @retval EFI_INVALID_PARAMETER  Error holds the one-line complaint.
**/
EFI_STATUS
CmosToolParse (
  UINTN               Argc,
  CHAR16 *const       *Argv,
  CMOS_TOOL_REQUEST   *Request,
  CMOS_TOOL_LINE      *Error
  );

/**
  The EFI_xxx name of a status, or NULL for one this tool has no name for.
**/
const CHAR8 *
CmosToolStatusName (
  EFI_STATUS  Status
  );

/**
  The checksum of a region's bytes as the driver computes it. Supported is
  FALSE, and the result 0, for a type the layout does not define.
**/
UINT16
CmosToolChecksum (
  UINT8        Type,
  const UINT8  *Bytes,
  UINTN        Count,
  BOOLEAN      *Supported
  );

/**
  The bank number a bank key names in the layout; FALSE when no bank of the
  layout answers to it.
**/
BOOLEAN
CmosToolBankNumber (
  const CMOS_TOOL_BANK  &Bank,
  INT32                 *Number
  );

/**
  The region whose checksum the driver recomputes after a write of Offset in
  bank Number: the bank's first region that holds the offset, else its last
  region; NULL when the bank has none.
**/
const CMOS_CHECKSUM_ENTRY *
CmosToolRegionForWrite (
  INT32  Number,
  UINT8  Offset
  );

/**
  Run the tool: parse, then carry out the command through the protocol.

  @return  The shell status: EFI_SUCCESS; EFI_INVALID_PARAMETER for bad
           input; the locate status when the protocol is not installed;
           the driver's status when it refused an access; EFI_CRC_ERROR
           when verify found a bad checksum.
**/
EFI_STATUS
CmosToolRun (
  UINTN                   Argc,
  CHAR16 *const           *Argv,
  CMOS_TOOL_LOCATE        Locate,
  const CMOS_TOOL_OUTPUT  &Output
  );

#endif
