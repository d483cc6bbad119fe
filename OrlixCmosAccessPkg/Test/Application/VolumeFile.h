/** @file
  Whole-file reads from the volume an application was started from, for the
  applications that take their input as files beside them (the Secure Boot
  key lists, the launch list).

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ORLIX_VOLUME_FILE_H_
#define ORLIX_VOLUME_FILE_H_

extern "C" {
#include <Uefi.h>
#include <Library/DevicePathLib.h>
#include <Library/FileHandleLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiLib.h>
}

/**
  Reads the whole file Name of the volume Device into pool the caller frees.
  A NUL byte follows the data (not counted in Size), so a text file can be
  walked as a string.

  @param[in]  Device  The handle of the volume.
  @param[in]  Name    The file's path on the volume.
  @param[out] Data    The file's bytes, in pool.
  @param[out] Size    The number of bytes read.

  @retval EFI_SUCCESS           The whole file was read.
  @retval EFI_OUT_OF_RESOURCES  No pool for the path or the data.
  @retval EFI_END_OF_FILE       Fewer bytes were read than the file holds.
  @return                       The status of the open, the size query or the read.
**/
inline EFI_STATUS
EFIAPI
ReadVolumeFile (
  IN  EFI_HANDLE    Device,
  IN  const CHAR16  *Name,
  OUT UINT8         **Data,
  OUT UINTN         *Size
  )
{
  EFI_DEVICE_PATH_PROTOCOL  *Path;
  EFI_DEVICE_PATH_PROTOCOL  *Remaining;
  EFI_FILE_PROTOCOL         *File;
  EFI_STATUS                Status;
  UINT64                    FileSize;

  Path = FileDevicePath (Device, Name);
  if (Path == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  // The open moves the pointer along the path; the pool is the original.
  Remaining = Path;
  File      = NULL;
  Status    = EfiOpenFileByDevicePath (&Remaining, &File, EFI_FILE_MODE_READ, 0);
  FreePool (Path);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  FileSize = 0;
  Status   = FileHandleGetSize (File, &FileSize);
  if (!EFI_ERROR (Status)) {
    *Size = static_cast<UINTN>(FileSize);
    *Data = static_cast<UINT8 *>(AllocatePool (*Size + 1));
    if (*Data == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      Status = FileHandleRead (File, Size, *Data);
      if (!EFI_ERROR (Status) && (*Size != FileSize)) {
        Status = EFI_END_OF_FILE;
      }

      if (EFI_ERROR (Status)) {
        FreePool (*Data);
      } else {
        (*Data)[*Size] = '\0';
      }
    }
  }

  FileHandleClose (File);
  return Status;
}

#endif
