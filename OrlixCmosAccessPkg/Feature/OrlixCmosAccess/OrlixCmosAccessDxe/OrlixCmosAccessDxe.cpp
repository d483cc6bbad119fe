/** @file
  CMOS access driver: module entry and the published protocol.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "OrlixCmosAccessDxe.h"

extern "C" {
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace {

//
// What Read and Write share: the pointer checks and the record recovery
// before the map operation runs. NULL when they fail; no port is touched
// then.
//
CMOS_ACCESS_PRIVATE_DATA *
EFIAPI
RecordOf (
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL  *This,
  const UINT8                     *Value
  )
{
  if ((Value == NULL) || (This == NULL)) {
    return NULL;
  }

  // A record without our signature is never used: nothing it points to can
  // be trusted. It is judged by its own field, assertions on or off, and CR
  // reports it when they are on.
  CMOS_ACCESS_PRIVATE_DATA  *Record = BASE_CR (This, CMOS_ACCESS_PRIVATE_DATA, Protocol); // NOLINT(bugprone-casting-through-void): MdePkg's BASE_CR, EDK II's way to a record

  if (Record->Signature != CMOS_ACCESS_PRIVATE_SIGNATURE) {
    (VOID)(CMOS_ACCESS_PRIVATE_FROM_THIS (This)); // NOLINT(bugprone-casting-through-void): as above
    return NULL;
  }

  return Record;
}

} // namespace

extern "C" {

/**
  Read one byte of a CMOS bank.

  @param[in]  This        The protocol instance.
  @param[in]  LookupMode  CmosLookupByBank or CmosLookupByIndexPort.
  @param[in]  BankKey     Bank number or index port.
  @param[in]  Offset      Byte offset in the bank.
  @param[out] Value       Receives the byte.

  @retval EFI_SUCCESS            The byte was read.
  @retval EFI_INVALID_PARAMETER  This or Value is NULL, or This is not ours.
  @retval EFI_UNSUPPORTED        The mode is unknown or the key names no bank.
**/
EFI_STATUS
EFIAPI
CmosAccessRead (
  IN  EFI_ORLIX_CMOS_ACCESS_PROTOCOL  *This,
  IN  CMOS_LOOKUP_MODE                LookupMode,
  IN  UINTN                           BankKey,
  IN  UINT8                           Offset,
  OUT UINT8                           *Value
  )
{
  CMOS_ACCESS_PRIVATE_DATA  *Record = RecordOf (This, Value);

  if (Record == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  return CmosMapRead (&Record->Map, LookupMode, BankKey, Offset, Value);
}

/**
  Write one byte of a CMOS bank and keep its region's checksum.

  @param[in] This        The protocol instance.
  @param[in] LookupMode  CmosLookupByBank or CmosLookupByIndexPort.
  @param[in] BankKey     Bank number or index port.
  @param[in] Offset      Byte offset in the bank.
  @param[in] Value       The byte to write.

  @retval EFI_SUCCESS            The byte and its checksum were written.
  @retval EFI_INVALID_PARAMETER  This or Value is NULL, or This is not ours.
  @retval EFI_UNSUPPORTED        The mode is unknown or the key names no bank.
**/
EFI_STATUS
EFIAPI
CmosAccessWrite (
  IN EFI_ORLIX_CMOS_ACCESS_PROTOCOL  *This,
  IN CMOS_LOOKUP_MODE                LookupMode,
  IN UINTN                           BankKey,
  IN UINT8                           Offset,
  IN UINT8                           *Value
  )
{
  CMOS_ACCESS_PRIVATE_DATA  *Record = RecordOf (This, Value);

  if (Record == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  return CmosMapWrite (&Record->Map, LookupMode, BankKey, Offset, Value);
}

/**
  Module entry: create the instance record and publish the CMOS access
  protocol on a new handle.

  @param[in] ImageHandle  The image's handle.
  @param[in] SystemTable  The UEFI system table.

  @retval EFI_SUCCESS           The protocol is installed.
  @retval EFI_OUT_OF_RESOURCES  No pool for the instance record.
  @return                       The firmware's status when it refused the
                                install; the record is freed then.
**/
EFI_STATUS
EFIAPI
CmosAccessEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  ASSERT_PROTOCOL_ALREADY_INSTALLED (NULL, &gEfiOrlixCmosAccessProtocolGuid);

  // Straight from the boot services, as the entry frees the record there
  // too. Buffer is read only when the pool gave it.
  VOID        *Buffer;
  EFI_STATUS  Status = gBS->AllocatePool (EfiBootServicesData, sizeof (CMOS_ACCESS_PRIVATE_DATA), &Buffer);

  if (EFI_ERROR (Status)) {
    return EFI_OUT_OF_RESOURCES;
  }

  // Pool is not zeroed: every field is written.
  auto  *Record = static_cast<CMOS_ACCESS_PRIVATE_DATA *>(Buffer);

  Record->Signature              = CMOS_ACCESS_PRIVATE_SIGNATURE;
  Record->Handle                 = NULL;
  Record->Protocol.Revision      = CMOS_ACCESS_PROTOCOL_REVISION;
  Record->Protocol.Read          = CmosAccessRead;
  Record->Protocol.Write         = CmosAccessWrite;
  Record->Map.BankTable          = mCmosBankTable;
  Record->Map.BankCount          = ARRAY_SIZE (mCmosBankTable);
  Record->Map.ChecksumTable      = mCmosChecksumTable;
  Record->Map.ChecksumCount      = ARRAY_SIZE (mCmosChecksumTable);

  Status = gBS->InstallProtocolInterface (
                  &Record->Handle,
                  &gEfiOrlixCmosAccessProtocolGuid,
                  EFI_NATIVE_INTERFACE,
                  &Record->Protocol
                  );

  // A refused install: the unpublished record has no user. It goes back to
  // the boot services directly, as the library's FreePool would add a
  // report of a status nothing here acts on; the firmware's status is
  // handed on.
  if (EFI_ERROR (Status)) {
    gBS->FreePool (Buffer);
  }

  return Status;
}

} // extern "C"
