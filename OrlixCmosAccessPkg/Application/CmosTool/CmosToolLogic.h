/** @file
  CmosTool: everything the shell tool does that needs no firmware service:
  argument and number parsing, checksum recomputation over the CMOS layout,
  the commands themselves over a CMOS access protocol instance, and the
  text they print (through PrintLib; numbers are read with BaseLib). The
  UEFI entry only gathers the arguments, locates the protocol and prints the
  lines.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef CMOS_TOOL_LOGIC_H_
#define CMOS_TOOL_LOGIC_H_

extern "C" {
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/PrintLib.h>
#include <Protocol/OrlixCmosAccess.h>
#include <OrlixCmosLayout.h>
#include <Library/OrlixCmosLayoutLib.h>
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
/// Bytes a dump shows per bank: the bytes an index addresses, 128, as bit 7
/// of a bank-0 offset is the NMI-disable bit, not an address bit.
///
constexpr UINTN  mCmosToolDumpSize = (UINTN)B_RTC_INDEX_SELECT + 1;

static_assert (mCmosToolDumpSize == 0x80, "the usage text says dump shows offsets 0x00-0x7F");

constexpr UINTN  mCmosToolDumpColumns = 16;

///
/// One line of output, built in place with PrintLib: no pool.
///
struct CMOS_TOOL_LINE {
  static constexpr UINTN    kSize = 200;

  CHAR8    Text[kSize];
  UINTN    Length;

  /**
    An empty line. Only the terminator is set: a zeroed buffer would cost a
    memset call that firmware builds have no library for.
  **/
  CMOS_TOOL_LINE (
    ) : Length (0)
  {
    Text[0] = '\0';
  }

  /**
    Append text formatted as AsciiSPrint formats it; long text is cut, never
    overrun.

    @param[in] Format  The AsciiSPrint format.
    @param[in] ...     The values the format converts.

    @return This line, so that appends chain.
  **/
  CMOS_TOOL_LINE &
  EFIAPI
  Add (
    IN CONST CHAR8  *Format,
    ...
    );
};

///
/// Text the user typed, as a line may show it: what is not printable ASCII
/// shows as '?', so that no control character reaches the console.
///
struct CMOS_TOOL_SHOWN {
  CHAR8    Text[CMOS_TOOL_LINE::kSize];

  /**
    Show typed text; what does not fit a line is cut, never overrun.

    @param[in] Typed  The text as the shell passed it, NUL-terminated.
  **/
  explicit CMOS_TOOL_SHOWN (
    const CHAR16  *Typed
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
struct CMOS_TOOL_LOCATOR {
  EFI_STATUS    (*Locate)(VOID *Context, EFI_ORLIX_CMOS_ACCESS_PROTOCOL **Protocol);
  VOID          *Context;
};

/**
  Parse a number: "0x" or "0X" and hex digits, or decimal digits. Nothing
  else is allowed: no sign, no blanks, no suffix.

  @param[in]  Text   The text, NUL-terminated.
  @param[out] Value  Receives the number; set only when it is returned as
                     CmosToolNumberOk.

  @retval CmosToolNumberOk         Value holds the number.
  @retval CmosToolNumberMalformed  Text is not a number of either form.
  @retval CmosToolNumberTooBig     Text is a number too big for a UINTN.
**/
CMOS_TOOL_NUMBER
CmosToolParseNumber (
  const CHAR16  *Text,
  UINTN         *Value
  );

/**
  Parse the shell's arguments (Argv[0] is the tool's own name).

  @param[in]  Argc     Number of arguments.
  @param[in]  Argv     The arguments.
  @param[out] Request  Receives the command and its operands.
  @param[out] Error    Receives the one-line complaint when the arguments
                       are refused.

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
  The checksum of a region's bytes as the driver computes it. Supported is
  FALSE, and the result 0, for a type the layout does not define.

  @param[in]  Type       The region's checksum type.
  @param[in]  Bytes      The region's bytes.
  @param[in]  Count      Number of bytes.
  @param[out] Supported  Receives whether the layout defines Type.

  @return The 16-bit checksum, or 0 when Type is not supported.
**/
UINT16
CmosToolChecksum (
  CMOS_CHECKSUM_TYPE  Type,
  const UINT8  *Bytes,
  UINTN        Count,
  BOOLEAN      *Supported
  );

/**
  The bank number a bank key names in the layout; FALSE when no bank of the
  layout answers to it.

  @param[in]  Bank    The bank as the user named it.
  @param[out] Number  Receives the bank number when one answers.

  @retval TRUE   Number holds the bank's number.
  @retval FALSE  No bank of the layout answers to Bank.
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

  @param[in] Number  The bank number.
  @param[in] Offset  The written offset, as the index port is given it.

  @return The region, or NULL when the bank has none.
**/
const CMOS_CHECKSUM_ENTRY *
CmosToolRegionForWrite (
  INT32  Number,
  UINT8  Offset
  );

/**
  Run the tool: parse, then carry out the command through the protocol.

  @param[in] Argc     Number of arguments.
  @param[in] Argv     The arguments; Argv[0] is the tool's own name.
  @param[in] Locator  Finds the CMOS access protocol, for the commands that
                      need it.
  @param[in] Output   Where the output and error lines go.

  @return  The shell status: EFI_SUCCESS; EFI_INVALID_PARAMETER for bad
           input; the locate status when the protocol is not installed;
           the driver's status when it refused an access; EFI_CRC_ERROR
           when verify found a bad checksum.
**/
EFI_STATUS
CmosToolRun (
  UINTN                    Argc,
  CHAR16 *const            *Argv,
  const CMOS_TOOL_LOCATOR  &Locator,
  const CMOS_TOOL_OUTPUT   &Output
  );

#endif
