/** @file
  CMOS access driver: the instance record, the CMOS map and the operations
  behind the published protocol.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ORLIX_CMOS_ACCESS_DXE_H_
#define ORLIX_CMOS_ACCESS_DXE_H_

extern "C" {
#include <Uefi.h>
#include <Protocol/OrlixCmosAccess.h>
#include <OrlixCmosLayout.h>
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

extern const CMOS_BANK_ENTRY      mCmosBankTable[2];
extern const CMOS_CHECKSUM_ENTRY  mCmosChecksumTable[3];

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

EFI_STATUS
EFIAPI
CmosMapRead (
  IN  const CMOS_MAP    *Map,
  IN  CMOS_LOOKUP_MODE  Mode,
  IN  UINTN             Key,
  IN  UINT8             Offset,
  OUT UINT8             *Value
  );

EFI_STATUS
EFIAPI
CmosMapWrite (
  IN const CMOS_MAP    *Map,
  IN CMOS_LOOKUP_MODE  Mode,
  IN UINTN             Key,
  IN UINT8             Offset,
  IN UINT8             *Value
  );

EFI_STATUS
EFIAPI
CmosPortWrite (
  IN const CMOS_MAP  *Map,
  IN UINT8           Bank,
  IN UINT8           Offset,
  IN UINT8           *Value
  );

EFI_STATUS
EFIAPI
CmosUpdateChecksum (
  IN const CMOS_MAP  *Map,
  IN UINT32          Bank,
  IN UINT8           Offset
  );

UINT16
EFIAPI
CmosSumRange (
  IN const CMOS_MAP             *Map,
  IN const CMOS_CHECKSUM_ENTRY  *Entry
  );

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
