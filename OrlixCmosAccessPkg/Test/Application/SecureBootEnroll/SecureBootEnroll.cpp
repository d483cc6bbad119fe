/** @file
  SecureBootEnroll: enrols a Secure Boot key hierarchy from files on the
  volume the application was started from: \db.auth, \KEK.auth and \PK.auth,
  each an authenticated variable payload (an EFI_VARIABLE_AUTHENTICATION_2
  header and the signature list, as efitools' sign-efi-sig-list writes it).

  Started in setup mode. The platform key goes last: setting it ends setup
  mode, after which db and KEK would need writes signed by the new keys.
  Secure Boot is in force from the next boot on, so the application powers
  the machine off when it is done, whatever the outcome; each variable's
  status is on the console.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "../VolumeFile.h"
#include "../WideText.h"

extern "C" {
#include <Uefi.h>
#include <Guid/GlobalVariable.h>
#include <Guid/ImageAuthentication.h>
#include <Library/DevicePathLib.h>
#include <Library/FileHandleLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/LoadedImage.h>
}

namespace {

struct ENROLL_VARIABLE {
  const CHAR16    *Name;
  EFI_GUID        *Guid;
  const CHAR16    *File;
};

constexpr auto  mDbName    = WideText (EFI_IMAGE_SECURITY_DATABASE);
constexpr auto  mKekName   = WideText (EFI_KEY_EXCHANGE_KEY_NAME);
constexpr auto  mPkName    = WideText (EFI_PLATFORM_KEY_NAME);
constexpr auto  mDbFile    = WideText ("\\db.auth");
constexpr auto  mKekFile   = WideText ("\\KEK.auth");
constexpr auto  mPkFile    = WideText ("\\PK.auth");
constexpr auto  mSetupMode = WideText (EFI_SETUP_MODE_NAME);

//
// The order of enrolment: the platform key last.
//
constexpr ENROLL_VARIABLE  mEnrollVariables[] = {
  { mDbName.Text,  &gEfiImageSecurityDatabaseGuid, mDbFile.Text  },
  { mKekName.Text, &gEfiGlobalVariableGuid,        mKekFile.Text },
  { mPkName.Text,  &gEfiGlobalVariableGuid,        mPkFile.Text  },
};

constexpr UINT32  mEnrollAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                      EFI_VARIABLE_RUNTIME_ACCESS |
                                      EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;

//
// Sets one variable from its file; the firmware checks the payload's
// signature against the keys already enrolled.
//
EFI_STATUS
EFIAPI
EnrollVariable (
  EFI_HANDLE             Device,
  const ENROLL_VARIABLE  &Variable
  )
{
  UINT8       *Data  = NULL;
  UINTN       Size   = 0;
  EFI_STATUS  Status = ReadVolumeFile (Device, Variable.File, &Data, &Size);

  // An empty list would delete the variable, not enrol it.
  if (!EFI_ERROR (Status) && (Size == 0)) {
    FreePool (Data);
    Status = EFI_BAD_BUFFER_SIZE;
  }

  if (EFI_ERROR (Status)) {
    AsciiPrint ("SecureBootEnroll: %s: cannot read %s: %r\n", Variable.Name, Variable.File, Status);
    return Status;
  }

  Status = gRT->SetVariable (
                  const_cast<CHAR16 *>(Variable.Name),
                  Variable.Guid,
                  mEnrollAttributes,
                  Size,
                  Data
                  );
  FreePool (Data);
  AsciiPrint ("SecureBootEnroll: %s from %s (%lu bytes): %r\n", Variable.Name, Variable.File, static_cast<UINT64>(Size), Status);
  return Status;
}

} // namespace

extern "C" {

/**
  Application entry: enrol db, KEK and PK, then power off.

  @param[in] ImageHandle  The application's image handle.
  @param[in] SystemTable  The UEFI system table.

  @return  Does not return when the firmware powers off; otherwise the
           status of the first variable that failed, or EFI_SUCCESS.
**/
EFI_STATUS
EFIAPI
SecureBootEnrollMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_LOADED_IMAGE_PROTOCOL  *Loaded = NULL;
  EFI_STATUS                 Status  = gBS->HandleProtocol (
                                              ImageHandle,
                                              &gEfiLoadedImageProtocolGuid,
                                              reinterpret_cast<VOID **>(&Loaded)
                                              );

  if (!EFI_ERROR (Status)) {
    for (const ENROLL_VARIABLE &Variable : mEnrollVariables) {
      Status = EnrollVariable (Loaded->DeviceHandle, Variable);
      // A later key is never set over an earlier failure: without db or
      // KEK a platform key would only lock the machine out.
      if (EFI_ERROR (Status)) {
        break;
      }
    }
  }

  UINT8  SetupMode = 0xFF;
  UINTN  Size      = sizeof (SetupMode);

  if (EFI_ERROR (gRT->GetVariable (const_cast<CHAR16 *>(mSetupMode.Text), &gEfiGlobalVariableGuid, NULL, &Size, &SetupMode))) {
    SetupMode = 0xFF;
  }

  AsciiPrint ("SecureBootEnroll: %r, SetupMode %u\n", Status, SetupMode);
  gRT->ResetSystem (EfiResetShutdown, Status, 0, NULL);
  return Status;
}

} // extern "C"
