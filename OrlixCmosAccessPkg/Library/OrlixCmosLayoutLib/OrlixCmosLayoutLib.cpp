/** @file
  CMOS layout library: the layout's rules, each written once.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

extern "C" {
#include <Base.h>
#include <Library/OrlixCmosLayoutLib.h>
#include <Register/PchRtcRegs.h>
}

BOOLEAN
EFIAPI
CmosLayoutBankMatches (
  IN const CMOS_BANK_ENTRY  *Entry,
  IN BOOLEAN                ByIndexPort,
  IN UINTN                  Key
  )
{
  const UINT64  RowKey = ByIndexPort ? (UINT64)Entry->IndexPort : (UINT64)(INT64)Entry->Bank;

  return (BOOLEAN)(RowKey == (UINT64)Key);
}

const CMOS_CHECKSUM_ENTRY *
EFIAPI
CmosLayoutChecksumRowForWrite (
  IN const CMOS_CHECKSUM_ENTRY  *Rows,
  IN UINTN                      Count,
  IN UINT32                     Bank,
  IN UINT8                      Offset
  )
{
  const CMOS_CHECKSUM_ENTRY  *Selected = NULL;
  const UINT8                Byte      = (UINT8)(Offset & B_RTC_INDEX_SELECT);

  for (UINTN Row = 0; Row < Count; Row++) {
    if ((UINT32)Rows[Row].Bank != Bank) {
      continue;
    }

    Selected = &Rows[Row];
    if ((Rows[Row].StartOffset <= Byte) && (Byte <= Rows[Row].EndOffset)) {
      break;
    }
  }

  return Selected;
}

BOOLEAN
EFIAPI
CmosLayoutChecksumKnown (
  IN CMOS_CHECKSUM_TYPE  Type
  )
{
  return (BOOLEAN)((Type == CmosChecksumSum) || (Type == CmosChecksumTwosComplement));
}

UINT16
EFIAPI
CmosLayoutChecksumOf (
  IN CMOS_CHECKSUM_TYPE  Type,
  IN UINT16              Sum
  )
{
  // Two's complement: what makes sum and checksum add up to zero.
  return (Type == CmosChecksumTwosComplement) ? (UINT16)(0x10000 - Sum) : Sum;
}

BOOLEAN
EFIAPI
CmosLayoutChecksum (
  IN  CMOS_CHECKSUM_TYPE  Type,
  IN  UINT16              Sum,
  OUT UINT16              *Checksum
  )
{
  if (!CmosLayoutChecksumKnown (Type)) {
    return FALSE;
  }

  *Checksum = CmosLayoutChecksumOf (Type, Sum);
  return TRUE;
}

UINT8
EFIAPI
CmosLayoutChecksumByte (
  IN UINT16  Checksum,
  IN UINTN   Index
  )
{
  // Big-endian: the high byte first.
  return (UINT8)((Index == 0) ? (Checksum >> 8) : Checksum);
}

UINT16
EFIAPI
CmosLayoutStoredChecksum (
  IN UINT8  AtOffset,
  IN UINT8  AtNext
  )
{
  return (UINT16)((AtOffset << 8) | AtNext);
}
