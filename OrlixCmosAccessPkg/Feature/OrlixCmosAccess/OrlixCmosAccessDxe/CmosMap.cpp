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
// The index values captured before an access, and whether they may be
// written back: they may only when the capture succeeded. The values are
// read only then, so they start out unset.
//
struct SAVED_INDEXES {
  UINT8         SavedIndex70;
  UINT8         SavedIndex72;
  EFI_STATUS    SaveStatus = EFI_NOT_READY;

  void
  EFIAPI
  Save (
    )
  {
    SaveStatus = PchSaveRtcIndexes (&SavedIndex70, &SavedIndex72);
  }

  void
  EFIAPI
  Restore (
    ) const
  {
    if (SaveStatus == EFI_SUCCESS) {
      IoWrite8 (R_RTC_INDEX, SavedIndex70);
      IoWrite8 (R_RTC_EXT_INDEX, SavedIndex72);
    }
  }
};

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
  if ((Mode != CmosLookupByBank) && (Mode != CmosLookupByIndexPort)) {
    return EFI_UNSUPPORTED;
  }

  BOOLEAN  ByIndexPort = (BOOLEAN)(Mode == CmosLookupByIndexPort);

  for (UINTN Row = 0; Row < Map->BankCount; Row++) {
    const CMOS_BANK_ENTRY  &Entry = Map->BankTable[Row];

    if (!CmosLayoutBankMatches (&Entry, ByIndexPort, Key)) {
      continue;
    }

    // The key names the matched field: it is handed back cut to 8 bits.
    UINT8  Bank      = ByIndexPort ? (UINT8)Entry.Bank : (UINT8)Key;
    UINT8  IndexPort = ByIndexPort ? (UINT8)Key : Entry.IndexPort;

    if (BankOut != NULL) {
      *BankOut = Bank;
    }

    if (IndexPortOut != NULL) {
      *IndexPortOut = IndexPort;
    }

    if (DataPortOut != NULL) {
      *DataPortOut = Entry.DataPort;
    }

    return EFI_SUCCESS;
  }

  return EFI_UNSUPPORTED;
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
  SAVED_INDEXES  Saved;
  UINT8          IndexPort;
  UINT8          DataPort;

  if ((Value == NULL) || (Map == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  // A failed save does not stop the access; it only rules out the restore.
  Saved.Save ();

  EFI_STATUS  Status = CmosMapLookup (Map, Mode, Key, NULL, &IndexPort, &DataPort);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  // The offset goes out whole: bit 7 of port 0x70 follows it until the restore.
  IoWrite8 (IndexPort, Offset);
  *Value = IoRead8 (DataPort);

  Saved.Restore ();
  return EFI_SUCCESS;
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
  UINT8  IndexPort;
  UINT8  DataPort;

  EFI_STATUS  Status = CmosMapLookup (Map, CmosLookupByBank, Bank, NULL, &IndexPort, &DataPort);

  if (EFI_ERROR (Status)) {
    return Status;
  }

  IoWrite8 (IndexPort, Offset);
  IoWrite8 (DataPort, *Value);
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
  SAVED_INDEXES  Saved;
  UINT8          Bank;

  if ((Value == NULL) || (Map == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  Saved.Save ();

  EFI_STATUS  Status = CmosMapLookup (Map, Mode, Key, &Bank, NULL, NULL);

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
  Saved.Restore ();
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

  if ((Selected->Type != CmosChecksumSum) && (Selected->Type != CmosChecksumTwosComplement)) {
    return EFI_UNSUPPORTED;
  }

  UINT16  Checksum = (Selected->Type == CmosChecksumSum) ? CmosSumRange (Map, Selected) : CmosNegatedSumRange (Map, Selected);

  // Stored big-endian, the low byte written first.
  UINT8       Low    = (UINT8)(Checksum & 0xFF);
  UINT8       High   = (UINT8)(Checksum >> 8);
  EFI_STATUS  Status = CmosPortWrite (Map, (UINT8)Bank, (UINT8)(Selected->ChecksumOffset + 1), &Low);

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
  for (UINTN Offset = Entry->StartOffset; Offset <= Entry->EndOffset; Offset++) {
    UINT8  Byte = 0;   // a byte that cannot be read adds nothing

    CmosMapRead (Map, CmosLookupByBank, (UINTN)(INTN)Entry->Bank, (UINT8)Offset, &Byte);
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
