/** @file
  CMOS map: bank lookup, byte read and write, and checksum maintenance.

  A checksum walk reads each byte of its region as CmosMapRead reads one:
  its bank looked up, the index registers saved and, when that succeeded,
  put back. So a write saves the index registers once
  for itself and once per byte it sums, and its own restore comes last,
  after the checksum, whether or not the checksum could be kept. The walk
  counts with a variable wider than the 8-bit offsets, so that a range
  ending at 0xFF ends too.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OrlixCmosAccessDxe.h"

extern "C" {
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/OrlixSbBaseLib.h>
#include <Register/PchRtcRegs.h>
}

namespace {

//
// The index values captured before an access. Save says whether they may be
// written back: only when the capture succeeded. That answer is kept by the
// caller, not here. Save comes first on every path, so nothing is read
// before it is set.
//
struct SAVED_INDEXES {
  UINT8    SavedIndex70;
  UINT8    SavedIndex72;

  BOOLEAN
  EFIAPI
  Save (
    )
  {
    return (BOOLEAN)(PchSaveRtcIndexes (&SavedIndex70, &SavedIndex72) == EFI_SUCCESS);
  }

  void
  EFIAPI
  Restore (
    ) const
  {
    IoWrite8 (R_RTC_INDEX, SavedIndex70);
    IoWrite8 (R_RTC_EXT_INDEX, SavedIndex72);
  }
};

//
// The first bank row, in table order, that answers a lookup of Mode, or
// NULL for a key that names no bank. A row answers a lookup by bank number
// or by index port as the layout says; a mode that is neither finds no row.
// A match means the key equals the row's field, so every output of a lookup
// follows from the row.
//
const CMOS_BANK_ENTRY *
EFIAPI
FindBankRow (
  const CMOS_MAP    *Map,
  CMOS_LOOKUP_MODE  Mode,
  UINTN             Key
  )
{
  if ((Mode != CmosLookupByBank) && (Mode != CmosLookupByIndexPort)) {
    return NULL;
  }

  const BOOLEAN          ByIndexPort = (BOOLEAN)(Mode == CmosLookupByIndexPort);
  const CMOS_BANK_ENTRY  *Entry      = Map->BankTable;

  for (UINTN Left = Map->BankCount; Left != 0; Left--, Entry++) {
    if (CmosLayoutBankMatches (Entry, ByIndexPort, Key)) {
      return Entry;
    }
  }

  return NULL;
}

//
// A read past its parameter checks: the lookup, the index save, the byte
// through the bank's ports and, when the save succeeded, the restore.
// CmosMapRead reads so, and a checksum walk each of its bytes. The lookup
// touches no port; a key that names no bank still costs the save, which
// comes first on the wire.
//
[[gnu::always_inline]] inline   // 31 a write: as a call, DEBUG GCC5's write takes 456 stack bytes, over plain C's 440
EFI_STATUS
EFIAPI
ReadPreservingIndexes (
  const CMOS_MAP    *Map,
  CMOS_LOOKUP_MODE  Mode,
  UINTN             Key,
  UINT8             Offset,
  UINT8             *Value
  )
{
  const CMOS_BANK_ENTRY  *Entry = FindBankRow (Map, Mode, Key);
  SAVED_INDEXES          Saved;

  // A failed save does not stop the access; it only rules out the restore.
  const BOOLEAN  Restorable = Saved.Save ();

  if (Entry == NULL) {
    return EFI_UNSUPPORTED;
  }

  // The offset goes out whole: bit 7 of port 0x70 follows it until the restore.
  IoWrite8 (Entry->IndexPort, Offset);
  *Value = IoRead8 (Entry->DataPort);

  if (Restorable) {
    Saved.Restore ();
  }

  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS
EFIAPI
CmosMapLookup (
  IN  const CMOS_MAP    *Map,
  IN  CMOS_LOOKUP_MODE  Mode,
  IN  UINTN             Key,
  OUT UINT8             *BankOut OPTIONAL,
  OUT UINT8             *IndexPortOut OPTIONAL,
  OUT UINT8             *DataPortOut OPTIONAL
  )
{
  const CMOS_BANK_ENTRY  *Entry = FindBankRow (Map, Mode, Key);

  if (Entry == NULL) {
    return EFI_UNSUPPORTED;
  }

  // The key equals the matched field: both are handed back cut to 8 bits.
  if (BankOut != NULL) {
    *BankOut = (UINT8)Entry->Bank;
  }

  if (IndexPortOut != NULL) {
    *IndexPortOut = Entry->IndexPort;
  }

  if (DataPortOut != NULL) {
    *DataPortOut = Entry->DataPort;
  }

  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
CmosMapRead (
  IN  const CMOS_MAP    *Map,
  IN  CMOS_LOOKUP_MODE  Mode,
  IN  UINTN             Key,
  IN  UINT8             Offset,
  OUT UINT8             *Value
  )
{
  if ((Value == NULL) || (Map == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  return ReadPreservingIndexes (Map, Mode, Key, Offset, Value);
}

EFI_STATUS
EFIAPI
CmosPortWrite (
  IN const CMOS_MAP  *Map,
  IN UINT8           Bank,
  IN UINT8           Offset,
  IN const UINT8     *Value
  )
{
  const CMOS_BANK_ENTRY  *Entry = FindBankRow (Map, CmosLookupByBank, Bank);

  if (Entry == NULL) {
    return EFI_UNSUPPORTED;
  }

  IoWrite8 (Entry->IndexPort, Offset);
  IoWrite8 (Entry->DataPort, *Value);
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
CmosMapWrite (
  IN const CMOS_MAP    *Map,
  IN CMOS_LOOKUP_MODE  Mode,
  IN UINTN             Key,
  IN UINT8             Offset,
  IN UINT8             *Value
  )
{
  if ((Value == NULL) || (Map == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  SAVED_INDEXES  Saved;
  const BOOLEAN  Restorable = Saved.Save ();
  UINT8          Bank       = 0;
  EFI_STATUS     Status     = CmosMapLookup (Map, Mode, Key, &Bank, NULL, NULL);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = CmosPortWrite (Map, Bank, Offset, Value);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  // The byte is in CMOS by now: put the index registers back even when its
  // region's checksum cannot be kept.
  Status = CmosUpdateChecksum (Map, Bank, Offset);
  if (Restorable) {
    Saved.Restore ();
  }

  return Status;
}

EFI_STATUS
EFIAPI
CmosUpdateChecksum (
  IN const CMOS_MAP  *Map,
  IN UINT32          Bank,
  IN UINT8           Offset
  )
{
  const CMOS_CHECKSUM_ENTRY  *Selected = CmosLayoutChecksumRowForWrite (Map->ChecksumTable, Map->ChecksumCount, Bank, Offset);

  if (Selected == NULL) {
    return EFI_NOT_FOUND;
  }

  if (Selected->EndOffset < Selected->StartOffset) {
    return EFI_INVALID_PARAMETER;
  }

  UINT16  Checksum = 0;

  if (Selected->Type == CmosChecksumSum) {
    Checksum = CmosSumRange (Map, Selected);
  } else if (Selected->Type == CmosChecksumTwosComplement) {
    Checksum = CmosNegatedSumRange (Map, Selected);
  } else {
    return EFI_UNSUPPORTED;
  }

  // Stored big-endian, the low byte written first.
  const UINT8       Low    = CmosLayoutChecksumByte (Checksum, 1);
  const EFI_STATUS  Status = CmosPortWrite (Map, (UINT8)Bank, (UINT8)(Selected->ChecksumOffset + 1), &Low);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  const UINT8  High = CmosLayoutChecksumByte (Checksum, 0);

  return CmosPortWrite (Map, (UINT8)Bank, Selected->ChecksumOffset, &High);
}

UINT16
EFIAPI
CmosSumRange (
  IN const CMOS_MAP             *Map,
  IN const CMOS_CHECKSUM_ENTRY  *Entry
  )
{
  UINT16       Sum = 0;
  const UINT8  End = Entry->EndOffset;

  for (UINT32 Offset = Entry->StartOffset; Offset <= End; Offset++) {
    UINT8  Byte = 0;   // a byte that cannot be read adds nothing

    ReadPreservingIndexes (Map, CmosLookupByBank, (UINTN)(INTN)Entry->Bank, (UINT8)Offset, &Byte);
    Sum = (UINT16)(Sum + Byte);
  }

  return CmosLayoutChecksumOf (CmosChecksumSum, Sum);
}

UINT16
EFIAPI
CmosNegatedSumRange (
  IN const CMOS_MAP             *Map,
  IN const CMOS_CHECKSUM_ENTRY  *Entry
  )
{
  return CmosLayoutChecksumOf (CmosChecksumTwosComplement, CmosSumRange (Map, Entry));
}
