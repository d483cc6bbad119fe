/** @file
  CMOS map: bank lookup, byte read and write, and checksum maintenance.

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
// written back: only when the capture succeeded. Both run once for every
// byte a checksum walk reads.
//
struct SAVED_INDEXES {
  UINT8    SavedIndex70;
  UINT8    SavedIndex72;

  [[gnu::always_inline]] inline   // runs for every byte a checksum walk reads
  BOOLEAN
  EFIAPI
  Save (
    )
  {
    return (BOOLEAN)(PchSaveRtcIndexes (&SavedIndex70, &SavedIndex72) == EFI_SUCCESS);
  }

  [[gnu::always_inline]] inline   // runs for every byte a checksum walk reads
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
// The first bank row, in table order, that a lookup of Mode finds: the row
// whose bank number (or, by index port, index port) equals the key. NULL for
// an unknown mode or a key that names no bank. A match means the key equals
// the row's field, so every output of a lookup follows from the row.
//
[[gnu::always_inline]] inline   // on every read and write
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
  const CMOS_BANK_ENTRY  *End        = Map->BankTable + Map->BankCount;

  for (const CMOS_BANK_ENTRY *Entry = Map->BankTable; Entry != End; Entry++) {
    if (CmosLayoutBankMatches (Entry, ByIndexPort, Key)) {
      return Entry;
    }
  }

  return NULL;
}

//
// The body of CmosMapRead, which a checksum walk runs for each of its bytes:
// the lookup, the save, the byte and the restore.
//
[[gnu::always_inline]] inline   // runs for every byte a checksum walk reads
EFI_STATUS
EFIAPI
ReadByte (
  const CMOS_MAP    *Map,
  CMOS_LOOKUP_MODE  Mode,
  UINTN             Key,
  UINT8             Offset,
  UINT8             *Value
  )
{
  if ((Value == NULL) || (Map == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  // The lookup touches no port, so it may come before the save. A failed
  // save does not stop the access; it only rules out the restore.
  const CMOS_BANK_ENTRY  *Entry = FindBankRow (Map, Mode, Key);
  SAVED_INDEXES          Saved;
  const BOOLEAN          Restorable = Saved.Save ();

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
  return ReadByte (Map, Mode, Key, Offset, Value);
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

  const CMOS_BANK_ENTRY  *Entry = FindBankRow (Map, Mode, Key);
  SAVED_INDEXES          Saved;
  const BOOLEAN          Restorable = Saved.Save ();

  if (Entry == NULL) {
    return EFI_UNSUPPORTED;
  }

  // From here on the bank is named by its number.
  const UINT8  Bank   = (UINT8)Entry->Bank;
  EFI_STATUS   Status = CmosPortWrite (Map, Bank, Offset, Value);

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

  UINT16  Checksum;

  if (Selected->Type == CmosChecksumSum) {
    Checksum = CmosSumRange (Map, Selected);
  } else if (Selected->Type == CmosChecksumTwosComplement) {
    Checksum = CmosNegatedSumRange (Map, Selected);
  } else {
    return EFI_UNSUPPORTED;
  }

  // Big-endian, the low byte first. The row's bank is the write's.
  const UINT8  Low    = CMOS_LAYOUT_CHECKSUM_BYTE (Checksum, 1);
  const UINT8  High   = CMOS_LAYOUT_CHECKSUM_BYTE (Checksum, 0);
  EFI_STATUS   Status = CmosPortWrite (Map, (UINT8)Bank, (UINT8)(Selected->ChecksumOffset + 1), &Low);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  return CmosPortWrite (Map, (UINT8)Bank, Selected->ChecksumOffset, &High);
}

UINT16
EFIAPI
CmosSumRange (
  IN const CMOS_MAP             *Map,
  IN const CMOS_CHECKSUM_ENTRY  *Entry
  )
{
  UINT16  Sum = 0;

  // A counter wider than the offset, so that a range ending at 0xFF ends too.
  // Every byte is read as a caller's read is, its own index save included.
  for (UINT32 Offset = Entry->StartOffset; Offset <= Entry->EndOffset; Offset++) {
    UINT8  Byte = 0;   // a byte that cannot be read adds nothing

    ReadByte (Map, CmosLookupByBank, (UINTN)(INTN)Entry->Bank, (UINT8)Offset, &Byte);
    Sum = (UINT16)(Sum + Byte);
  }

  return Sum;
}

UINT16
EFIAPI
CmosNegatedSumRange (
  IN const CMOS_MAP             *Map,
  IN const CMOS_CHECKSUM_ENTRY  *Entry
  )
{
  return (UINT16)(0x10000 - CmosSumRange (Map, Entry));
}
