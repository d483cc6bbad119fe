/** @file
  ImageLauncher: a boot application that loads and starts, in order, the
  images a launch list on its own volume names (\launch.txt), and reports
  each image's LoadImage and StartImage status on the console. It stands
  where a shell cannot: under Secure Boot the firmware's own policy decides
  what loads, and that decision is what it shows.

  The launch list holds one image a line: its file name on the volume, then
  the arguments it is given (through the shell-parameters protocol, so that
  a shell application runs as it would from a shell). A refused image is
  never started. When the list is done the machine is powered off.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <CmosToolStatusNames.h>
#include "../VolumeFile.h"
#include "../WideText.h"

extern "C" {
#include <Uefi.h>
#include <Guid/GlobalVariable.h>
#include <Library/DevicePathLib.h>
#include <Library/FileHandleLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/ShellParameters.h>
}

namespace {

constexpr auto  mLaunchList = WideText ("\\launch.txt");
constexpr auto  mSecureBoot = WideText (EFI_SECURE_BOOT_MODE_NAME);
constexpr auto  mSetupMode  = WideText (EFI_SETUP_MODE_NAME);

///
/// Words a launch list line may hold: the image and its arguments.
///
constexpr UINTN  mLaunchMaxWords = 16;

//
// Prints "ImageLauncher: <Image>: <Step> <EFI_xxx name>".
//
VOID
EFIAPI
ReportStatus (
  const CHAR16  *Image,
  const CHAR8   *Step,
  EFI_STATUS    Status
  )
{
  const CHAR8  *Name = CmosToolStatusName (Status);

  if (Name != NULL) {
    AsciiPrint ("ImageLauncher: %s: %a %a\n", Image, Step, Name);
  } else {
    AsciiPrint ("ImageLauncher: %s: %a %r\n", Image, Step, Status);
  }
}

//
// Loads Words[0] from the volume Device and, when the firmware lets it,
// starts it with all the words as its arguments.
//
VOID
EFIAPI
LaunchImage (
  EFI_HANDLE  Parent,
  EFI_HANDLE  Device,
  CHAR16      **Words,
  UINTN       Count
  )
{
  EFI_DEVICE_PATH_PROTOCOL  *Path = FileDevicePath (Device, Words[0]);

  if (Path == NULL) {
    ReportStatus (Words[0], "LoadImage", EFI_OUT_OF_RESOURCES);
    return;
  }

  EFI_HANDLE  Child  = NULL;
  EFI_STATUS  Status = gBS->LoadImage (FALSE, Parent, Path, NULL, 0, &Child);

  FreePool (Path);
  ReportStatus (Words[0], "LoadImage", Status);
  if (EFI_ERROR (Status)) {
    // A security violation still leaves an image handle behind.
    if (Child != NULL) {
      gBS->UnloadImage (Child);
    }

    return;
  }

  EFI_SHELL_PARAMETERS_PROTOCOL  Parameters = { Words, Count, NULL, NULL, NULL };

  Status = gBS->InstallProtocolInterface (&Child, &gEfiShellParametersProtocolGuid, EFI_NATIVE_INTERFACE, &Parameters);
  if (EFI_ERROR (Status)) {
    ReportStatus (Words[0], "InstallProtocolInterface", Status);
    gBS->UnloadImage (Child);
    return;
  }

  Status = gBS->StartImage (Child, NULL, NULL);
  ReportStatus (Words[0], "StartImage", Status);
  // The parameters live on this stack, so they come off the handle now. An
  // application is unloaded by the time StartImage returns; its handle
  // goes with them.
  gBS->UninstallProtocolInterface (Child, &gEfiShellParametersProtocolGuid, &Parameters);
}

//
// Splits a line of the list into words, widened to CHAR16 in Line (one
// character per byte, and a NUL); returns how many there are, or more than
// mLaunchMaxWords when they do not fit.
//
UINTN
EFIAPI
SplitWords (
  const CHAR8  *Text,
  UINTN        Length,
  CHAR16       *Line,
  CHAR16       **Words
  )
{
  UINTN  Count = 0;

  for (UINTN Index = 0; Index < Length; Index++) {
    const CHAR8    Char  = Text[Index];
    const BOOLEAN  Blank = (Char == ' ') || (Char == '\t') || (Char == '\r');

    Line[Index] = Blank ? 0 : static_cast<CHAR16>(static_cast<UINT8>(Char));
    if (!Blank && ((Index == 0) || (Line[Index - 1] == 0))) {
      if (Count < mLaunchMaxWords) {
        Words[Count] = &Line[Index];
      }

      Count++;
    }
  }

  Line[Length] = 0;
  return Count;
}

} // namespace

extern "C" {

/**
  Application entry: launch every image of the launch list, then power off.

  @param[in] ImageHandle  The application's image handle.
  @param[in] SystemTable  The UEFI system table.

  @return  Does not return when the firmware powers off; otherwise the
           status of reading the launch list.
**/
EFI_STATUS
EFIAPI
ImageLauncherMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  UINT8  SecureBoot = 0;
  UINT8  SetupMode  = 0;
  UINTN  Size       = sizeof (SecureBoot);

  // Absent variables read as 0: the firmware has no Secure Boot then.
  gRT->GetVariable (const_cast<CHAR16 *>(mSecureBoot.Text), &gEfiGlobalVariableGuid, NULL, &Size, &SecureBoot);
  Size = sizeof (SetupMode);
  gRT->GetVariable (const_cast<CHAR16 *>(mSetupMode.Text), &gEfiGlobalVariableGuid, NULL, &Size, &SetupMode);
  AsciiPrint ("ImageLauncher: SecureBoot %u, SetupMode %u\n", SecureBoot, SetupMode);

  EFI_LOADED_IMAGE_PROTOCOL  *Loaded = NULL;
  UINT8                      *List   = NULL;
  EFI_STATUS                 Status  = gBS->HandleProtocol (
                                              ImageHandle,
                                              &gEfiLoadedImageProtocolGuid,
                                              reinterpret_cast<VOID **>(&Loaded)
                                              );

  if (!EFI_ERROR (Status)) {
    Status = ReadVolumeFile (Loaded->DeviceHandle, mLaunchList.Text, &List, &Size);
  }

  if (EFI_ERROR (Status)) {
    ReportStatus (mLaunchList.Text, "read", Status);
  } else {
    UINTN  Launched = 0;
    CHAR8  *Text    = reinterpret_cast<CHAR8 *>(List);

    for (CHAR8 *Line = Text; *Line != '\0';) {
      UINTN  Length = 0;

      while ((Line[Length] != '\0') && (Line[Length] != '\n')) {
        Length++;
      }

      CHAR16  *Wide = static_cast<CHAR16 *>(AllocatePool ((Length + 1) * sizeof (CHAR16)));
      CHAR16  *Words[mLaunchMaxWords];

      if (Wide == NULL) {
        ReportStatus (mLaunchList.Text, "read", EFI_OUT_OF_RESOURCES);
        break;
      }

      const UINTN  Count = SplitWords (Line, Length, Wide, Words);

      if (Count > mLaunchMaxWords) {
        AsciiPrint ("ImageLauncher: %s: more than %u words\n", Words[0], static_cast<UINT32>(mLaunchMaxWords));
      } else if (Count > 0) {
        LaunchImage (ImageHandle, Loaded->DeviceHandle, Words, Count);
        Launched++;
      }

      FreePool (Wide);
      Line += Length;
      if (*Line == '\n') {
        Line++;
      }
    }

    FreePool (Text);
    AsciiPrint ("ImageLauncher: %u images launched\n", static_cast<UINT32>(Launched));
  }

  gRT->ResetSystem (EfiResetShutdown, Status, 0, NULL);
  return Status;
}

} // extern "C"
