/* The three helpers BaseTools' PE/COFF loader takes from its common
   library; the rest of that library is not needed here. */
#include <Common/UefiBaseTypes.h>

#include "CommonLib.h"
#include "EfiUtilityMsgs.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

VOID CopyMem(VOID *Destination, VOID *Source, UINTN Length) {
  memmove(Destination, Source, Length);
}

VOID ZeroMem(VOID *Buffer, UINTN Size) { memset(Buffer, 0, Size); }

VOID Error(CHAR8 *FileName, UINT32 LineNumber, UINT32 MessageCode, CHAR8 *Text, CHAR8 *MsgFmt, ...) {
  va_list args;
  fprintf(stderr, "orlix-board: PE/COFF loader: %s", Text != NULL ? Text : "");
  if (MsgFmt != NULL) {
    fputc(' ', stderr);
    va_start(args, MsgFmt);
    vfprintf(stderr, MsgFmt, args);
    va_end(args);
  }
  fputc('\n', stderr);
  (void)FileName;
  (void)LineNumber;
  (void)MessageCode;
}
