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

#include <OrlixForceInline.h>

namespace {

//
// Reports, when assertions are on, a record that does not carry our
// signature. Out of line where optimised, so that a good call reaches the
// map operation without a call of its own. In NOOPT, where the record check
// is a call of its own anyway, a second function would only make the image
// larger: it is inline there.
//
#if defined (__OPTIMIZE__)
[[gnu::noinline]]
#else
[[gnu::always_inline]] inline
#endif
VOID
EFIAPI
ReportBadRecord (
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL  *This
  )
{
  // CR checks the signature again to report it; what it hands back is not used.
  (VOID)(CMOS_ACCESS_PRIVATE_FROM_THIS (This)); // NOLINT(bugprone-casting-through-void): MdePkg's BASE_CR, EDK II's way to a record
}

//
// A refused install: the unpublished record has no user and goes back to the
// pool, through boot services directly (the library's FreePool would add a
// report of a status nothing here acts on); the firmware's status is handed
// on. Out of line and cold where optimised, so that the entry's good path
// keeps no register for the status across the install. In NOOPT a function
// of its own would only make the image larger: it is inline there.
//
#if defined (__OPTIMIZE__)
[[gnu::cold, gnu::noinline]]
#else
[[gnu::always_inline]] inline
#endif
EFI_STATUS
EFIAPI
ReleaseUnpublished (
  VOID        *Buffer,
  EFI_STATUS  Status
  )
{
  gBS->FreePool (Buffer);
  // The status passes through an empty asm statement: a compiler that saw
  // the function hand back its argument would keep a copy of its own across
  // the call, in a register the entry then saves on its good path too.
  __asm__ ("" : "+r" (Status));
  return Status;
}

//
// The entry's answer when the pool gives no record. Where assertions are
// compiled out the entry is so short that GCC would set this status before
// testing the pool's answer, on the good path too; a cold call of its own
// keeps it off that path. Elsewhere a function of its own would only make
// the image larger: it is inline there.
//
#if defined (__OPTIMIZE__) && defined (MDEPKG_NDEBUG)
[[gnu::cold, gnu::noinline]]
#else
[[gnu::always_inline]] inline
#endif
EFI_STATUS
EFIAPI
OutOfResources (
  )
{
  return EFI_OUT_OF_RESOURCES;
}

//
// What Read and Write share: the pointer checks and the record recovery
// before the map operation runs. NULL when they fail; no port is touched
// then. Forced inline where optimised, so that a good call reaches the map
// operation without a call of its own; in NOOPT a call of its own, which
// returns before the map operation and so deepens no call.
//
ORLIX_FORCE_INLINE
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

  // A record without our signature is reported and never used: nothing it
  // points to can be trusted. It is judged by its own field, assertions on
  // or off.
  CMOS_ACCESS_PRIVATE_DATA  *Record = BASE_CR (This, CMOS_ACCESS_PRIVATE_DATA, Protocol); // NOLINT(bugprone-casting-through-void): as CR above

  if (Record->Signature != CMOS_ACCESS_PRIVATE_SIGNATURE) {
    ReportBadRecord (This);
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
  // too: the library's wrapper would only add a frame and a test.
  // Buffer is read only when the pool gave it.
  VOID        *Buffer;
  EFI_STATUS  Status = gBS->AllocatePool (EfiBootServicesData, sizeof (CMOS_ACCESS_PRIVATE_DATA), &Buffer);

  if (EFI_ERROR (Status)) {
    return OutOfResources ();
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

  if (EFI_ERROR (Status)) {
    return ReleaseUnpublished (Buffer, Status);
  }

  return Status;
}

} // extern "C"
