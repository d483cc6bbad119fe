/** @file
  CMOS access driver: the instance record, the CMOS map and the operations
  behind the published protocol.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ORLIX_CMOS_ACCESS_DXE_H_
#define ORLIX_CMOS_ACCESS_DXE_H_

extern "C" {
#include <Uefi.h>
#include <Protocol/OrlixCmosAccess.h>
#include <OrlixCmosLayout.h>
#include <Library/OrlixCmosLayoutLib.h>
}

///
/// What the map operations work on. The map does not own the tables.
///
struct CMOS_MAP {
  const CMOS_BANK_ENTRY        *BankTable;
  UINTN                        BankCount;
  const CMOS_CHECKSUM_ENTRY    *ChecksumTable;
  UINTN                        ChecksumCount;
};

#define CMOS_ACCESS_PRIVATE_SIGNATURE  SIGNATURE_32 ('O', 'C', 'A', 's')

///
/// The instance record, one per loaded image.
///
struct CMOS_ACCESS_PRIVATE_DATA {
  UINTN                             Signature;
  EFI_HANDLE                        Handle;
  CMOS_MAP                          Map;
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL    Protocol;
};

#define CMOS_ACCESS_PRIVATE_FROM_THIS(a) \
  CR (a, CMOS_ACCESS_PRIVATE_DATA, Protocol, CMOS_ACCESS_PRIVATE_SIGNATURE)

//
// The built-in tables, from the layout header's rows; their sizes come from
// the rows. Inline: one table in the image, whichever source uses it.
//
inline constexpr CMOS_BANK_ENTRY      mCmosBankTable[]     = { ORLIX_CMOS_BANK_ROWS };
inline constexpr CMOS_CHECKSUM_ENTRY  mCmosChecksumTable[] = { ORLIX_CMOS_CHECKSUM_ROWS };

/**
  Find a bank by number or by index port. Rows are scanned in table order and
  the first match wins; keys are compared at their full width.

  @param[in]  Map           The map to search.
  @param[in]  Mode          CmosLookupByBank or CmosLookupByIndexPort.
  @param[in]  Key           Bank number or index port, as Mode says.
  @param[out] BankOut       Receives the bank number; skipped when NULL.
  @param[out] IndexPortOut  Receives the index port; skipped when NULL.
  @param[out] DataPortOut   Receives the data port; skipped when NULL.

  @retval EFI_SUCCESS      A row matched; the outputs are written.
  @retval EFI_UNSUPPORTED  Unknown mode or no matching row; no output is
                           written.
**/
EFI_STATUS
EFIAPI
CmosMapLookup (
  IN  const CMOS_MAP    *Map,
  IN  CMOS_LOOKUP_MODE  Mode,
  IN  UINTN             Key,
  OUT UINT8             *BankOut OPTIONAL,
  OUT UINT8             *IndexPortOut OPTIONAL,
  OUT UINT8             *DataPortOut OPTIONAL
  );

/**
  Read one CMOS byte, with both RTC index registers saved before and, when
  the save succeeded, written back after.

  @param[in]  Map     The bank and checksum tables.
  @param[in]  Mode    CmosLookupByBank or CmosLookupByIndexPort.
  @param[in]  Key     Bank number or index port, as Mode says.
  @param[in]  Offset  Written to the bank's index port unchanged.
  @param[out] Value   Receives the byte; unchanged on failure.

  @retval EFI_SUCCESS            The byte was read.
  @retval EFI_INVALID_PARAMETER  Map or Value is NULL.
  @retval EFI_UNSUPPORTED        Unknown mode or no such bank.
**/
EFI_STATUS
EFIAPI
CmosMapRead (
  IN  const CMOS_MAP    *Map,
  IN  CMOS_LOOKUP_MODE  Mode,
  IN  UINTN             Key,
  IN  UINT8             Offset,
  OUT UINT8             *Value
  );

/**
  Write one CMOS byte and recompute the checksum of its region, with both
  RTC index registers saved before and, when the save succeeded, written back
  after.

  @param[in] Map     The bank and checksum tables.
  @param[in] Mode    CmosLookupByBank or CmosLookupByIndexPort.
  @param[in] Key     Bank number or index port, as Mode says.
  @param[in] Offset  Written to the bank's index port unchanged.
  @param[in] Value   The byte to write.

  @retval EFI_SUCCESS            The byte and its checksum were written.
  @retval EFI_INVALID_PARAMETER  Map or Value is NULL, or the selected
                                 checksum range is empty; the byte was
                                 written in the latter case.
  @retval EFI_UNSUPPORTED        Unknown mode or no such bank, or an unknown
                                 checksum type (the byte was written).
  @retval EFI_NOT_FOUND          The bank has no checksum row; the byte was
                                 written.
**/
EFI_STATUS
EFIAPI
CmosMapWrite (
  IN const CMOS_MAP    *Map,
  IN CMOS_LOOKUP_MODE  Mode,
  IN UINTN             Key,
  IN UINT8             Offset,
  IN UINT8             *Value
  );

/**
  Write one byte through a bank's index and data ports: no index save, no
  checksum.

  @param[in] Map     The bank table.
  @param[in] Bank    Bank number.
  @param[in] Offset  Written to the bank's index port unchanged.
  @param[in] Value   The byte to write.

  @retval EFI_SUCCESS      The byte was written.
  @retval EFI_UNSUPPORTED  No such bank; no port was touched.
**/
EFI_STATUS
EFIAPI
CmosPortWrite (
  IN const CMOS_MAP  *Map,
  IN UINT8           Bank,
  IN UINT8           Offset,
  IN const UINT8     *Value
  );

/**
  Recompute and store, big-endian and low byte first, the checksum of the
  region that a write of Offset in Bank touches: the bank's first row whose
  range holds the byte Offset addresses (bits 6:0), else its last row.

  @param[in] Map     The bank and checksum tables.
  @param[in] Bank    Bank of the written byte.
  @param[in] Offset  Offset of the written byte.

  @retval EFI_SUCCESS            Both checksum bytes were written.
  @retval EFI_NOT_FOUND          The bank has no checksum row.
  @retval EFI_INVALID_PARAMETER  The selected row's range is empty.
  @retval EFI_UNSUPPORTED        The selected row's type is unknown, or its
                                 bank is not in the bank table.
**/
EFI_STATUS
EFIAPI
CmosUpdateChecksum (
  IN const CMOS_MAP  *Map,
  IN UINT32          Bank,
  IN UINT8           Offset
  );

/**
  The 16-bit sum of a checksum row's bytes, each read through CmosMapRead.

  @param[in] Map    The bank and checksum tables.
  @param[in] Entry  The checksum row.

  @return The sum modulo 2^16.
**/
UINT16
EFIAPI
CmosSumRange (
  IN const CMOS_MAP             *Map,
  IN const CMOS_CHECKSUM_ENTRY  *Entry
  );

/**
  The 16-bit two's complement of CmosSumRange.

  @param[in] Map    The bank and checksum tables.
  @param[in] Entry  The checksum row.

  @return (0x10000 - sum) modulo 2^16.
**/
UINT16
EFIAPI
CmosNegatedSumRange (
  IN const CMOS_MAP             *Map,
  IN const CMOS_CHECKSUM_ENTRY  *Entry
  );

extern "C" {
EFI_STATUS
EFIAPI
CmosAccessEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  );

EFI_STATUS
EFIAPI
CmosAccessRead (
  IN  EFI_ORLIX_CMOS_ACCESS_PROTOCOL  *This,
  IN  CMOS_LOOKUP_MODE                LookupMode,
  IN  UINTN                           BankKey,
  IN  UINT8                           Offset,
  OUT UINT8                           *Value
  );

EFI_STATUS
EFIAPI
CmosAccessWrite (
  IN EFI_ORLIX_CMOS_ACCESS_PROTOCOL  *This,
  IN CMOS_LOOKUP_MODE                LookupMode,
  IN UINTN                           BankKey,
  IN UINT8                           Offset,
  IN UINT8                           *Value
  );
}

#endif
