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
// written back: only when the capture succeeded. That answer is kept by the
// caller, not here. Save comes first on every path, so nothing is read
// before it is set.
//
struct SAVED_INDEXES {
  UINT8    SavedIndex70;
  UINT8    SavedIndex72;

  // Runs once per byte of a checksum walk (31 a write): a call per byte
  // costs the write more than the plain-C figure allows.
  [[gnu::always_inline]] inline
  BOOLEAN
  EFIAPI
  Save (
    )
  {
    return (BOOLEAN)(PchSaveRtcIndexes (&SavedIndex70, &SavedIndex72) == EFI_SUCCESS);
  }

  // Once per byte of a checksum walk, as Save.
  [[gnu::always_inline]] inline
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
// The first bank row, in table order, whose bank number (or, ByIndexPort,
// index port) equals the key, or NULL. A match means the key equals the
// row's field, so every output of a lookup follows from the row.
//
const CMOS_BANK_ENTRY *
EFIAPI
WalkBankRows (
  const CMOS_MAP  *Map,
  BOOLEAN         ByIndexPort,
  UINTN           Key
  )
{
  const CMOS_BANK_ENTRY  *Entry = Map->BankTable;

  for (UINTN Left = Map->BankCount; Left != 0; Left--, Entry++) {
    if (CmosLayoutBankMatches (Entry, ByIndexPort, Key)) {
      return Entry;
    }
  }

  return NULL;
}

//
// The row a lookup of Mode finds, or NULL for an unknown mode or a key that
// names no bank.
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

  return WalkBankRows (Map, (BOOLEAN)(Mode == CmosLookupByIndexPort), Key);
}

//
// A read once its bank row is looked up (NULL: no such bank): the save, the
// byte through the row's ports and the restore. A failed lookup still costs
// the save, which comes first on the wire.
//
// Once per byte of a checksum walk, which reads each byte as CmosMapRead does.
[[gnu::always_inline]] inline
EFI_STATUS
EFIAPI
ReadThrough (
  const CMOS_BANK_ENTRY  *Entry,
  UINT8                  Offset,
  UINT8                  *Value
  )
{
  SAVED_INDEXES  Saved;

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

//
// A byte through a bank row's ports (NULL: no such bank, no port touched):
// no index save, no checksum.
//
EFI_STATUS
EFIAPI
WriteThrough (
  const CMOS_BANK_ENTRY  *Entry,
  UINT8                  Offset,
  const UINT8            *Value
  )
{
  if (Entry == NULL) {
    return EFI_UNSUPPORTED;
  }

  IoWrite8 (Entry->IndexPort, Offset);
  IoWrite8 (Entry->DataPort, *Value);
  return EFI_SUCCESS;
}

//
// CmosSumRange once the row's bank is looked up (NULL: no such bank, and
// every byte adds nothing).
//
UINT16
EFIAPI
SumThrough (
  const CMOS_BANK_ENTRY      *BankRow,
  const CMOS_CHECKSUM_ENTRY  *Entry
  )
{
  UINT16       Sum = 0;
  const UINT8  End = Entry->EndOffset;

  // A counter wider than the offset, so that a range ending at 0xFF ends too.
  for (UINT32 Offset = Entry->StartOffset; Offset <= End; Offset++) {
    UINT8  Byte = 0;   // a byte that cannot be read adds nothing

    ReadThrough (BankRow, (UINT8)Offset, &Byte);
    Sum = (UINT16)(Sum + Byte);
  }

  return Sum;
}

//
// CmosUpdateChecksum once the bank of the write is looked up by its number.
// The selected row's bank equals that number, so its walk reads through the
// same row, and both checksum bytes go out through it.
//
EFI_STATUS
EFIAPI
UpdateChecksumThrough (
  const CMOS_MAP         *Map,
  const CMOS_BANK_ENTRY  *BankRow,
  UINT32                 Bank,
  UINT8                  Offset
  )
{
  const CMOS_CHECKSUM_ENTRY  *Selected = CmosLayoutChecksumRowForWrite (Map->ChecksumTable, Map->ChecksumCount, Bank, Offset);

  if (Selected == NULL) {
    return EFI_NOT_FOUND;
  }

  if (Selected->EndOffset < Selected->StartOffset) {
    return EFI_INVALID_PARAMETER;
  }

  if (!CmosLayoutChecksumKnown (Selected->Type)) {
    return EFI_UNSUPPORTED;
  }

  // One walk for both types.
  const UINT16  Sum      = SumThrough (BankRow, Selected);
  const UINT16  Checksum = CmosLayoutChecksumOf (Selected->Type, Sum);

  // The low byte first, each as CmosPortWrite sends it. Both go through one
  // row: when there is none, neither write touches a port, and the second's
  // status says so.
  const UINT8  Low  = CmosLayoutChecksumByte (Checksum, 1);
  const UINT8  High = CmosLayoutChecksumByte (Checksum, 0);

  WriteThrough (BankRow, (UINT8)(Selected->ChecksumOffset + 1), &Low);
  return WriteThrough (BankRow, Selected->ChecksumOffset, &High);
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

  // The lookup touches no port, so it may come before the save. Under GCC a
  // walk per mode saves the read a choice of field per row; clang gives the
  // read the same code either way, and the second walk only a larger image.
  // An unknown mode finds no row either way.
#if defined (__clang__)
  return ReadThrough (FindBankRow (Map, Mode, Key), Offset, Value);
#else
  const CMOS_BANK_ENTRY  *Entry = (Mode == CmosLookupByBank)      ? WalkBankRows (Map, FALSE, Key)
                                  : (Mode == CmosLookupByIndexPort) ? WalkBankRows (Map, TRUE, Key)
                                                                    : NULL;

  return ReadThrough (Entry, Offset, Value);
#endif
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
  return WriteThrough (FindBankRow (Map, CmosLookupByBank, Bank), Offset, Value);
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

  // From here on the bank is named by its number, as CmosPortWrite and
  // CmosUpdateChecksum name it; that lookup is made once for both.
  const UINT8            Bank    = (UINT8)Entry->Bank;
  const CMOS_BANK_ENTRY  *BankRow = FindBankRow (Map, CmosLookupByBank, Bank);
  EFI_STATUS             Status  = WriteThrough (BankRow, Offset, Value);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  // The byte is in CMOS by now: put the index registers back even when its
  // region's checksum cannot be kept.
  Status = UpdateChecksumThrough (Map, BankRow, Bank, Offset);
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
  return UpdateChecksumThrough (Map, FindBankRow (Map, CmosLookupByBank, (UINT8)Bank), Bank, Offset);
}

UINT16
EFIAPI
CmosSumRange (
  IN const CMOS_MAP             *Map,
  IN const CMOS_CHECKSUM_ENTRY  *Entry
  )
{
  // Every byte is read as CmosMapRead reads it, its own save and restore
  // included; only the lookup, the same for each, is made once.
  return SumThrough (FindBankRow (Map, CmosLookupByBank, (UINTN)(INTN)Entry->Bank), Entry);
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
