/** @file
  CmosTool: the UEFI shell application's entry. It takes its arguments from
  the shell-parameters protocol on its image handle and prints through the
  console; everything else is in CmosToolLogic.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "CmosToolLogic.h"

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/ShellParameters.h>
}

namespace {

// The context is the boot services table.
EFI_STATUS
LocateCmos (
  VOID                            *Context,
  EFI_ORLIX_CMOS_ACCESS_PROTOCOL  **Protocol
  )
{
  return static_cast<EFI_BOOT_SERVICES *>(Context)->LocateProtocol (
                                                      &gEfiOrlixCmosAccessProtocolGuid,
                                                      NULL,
                                                      reinterpret_cast<VOID **>(Protocol)
                                                      );
}

// Complaints go to standard error, so that a redirected table stays clean.
VOID
PrintLine (
  VOID         *Context,
  BOOLEAN      IsError,
  const CHAR8  *Text
  )
{
  if (IsError) {
    AsciiErrorPrint ("%a\n", Text);
  } else {
    AsciiPrint ("%a\n", Text);
  }
}

} // namespace

extern "C" {

/**
  Application entry: run one CmosTool command line.

  @param[in] ImageHandle  The tool's image handle; the shell puts its
                          parameters there.
  @param[in] SystemTable  The UEFI system table.

  @retval EFI_SUCCESS            The command did what it says.
  @retval EFI_INVALID_PARAMETER  The command line is wrong.
  @retval EFI_UNSUPPORTED        Not started by the shell.
  @retval EFI_CRC_ERROR          verify found a checksum that does not match.
  @return                        The protocol's status for an access it refused,
                                 or the locate status when it is not installed.
**/
EFI_STATUS
EFIAPI
CmosToolMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_SHELL_PARAMETERS_PROTOCOL  *Parameters = NULL;
  const EFI_STATUS               Status      = gBS->HandleProtocol (
                                                      ImageHandle,
                                                      &gEfiShellParametersProtocolGuid,
                                                      reinterpret_cast<VOID **>(&Parameters)
                                                      );

  if (EFI_ERROR (Status)) {
    AsciiErrorPrint ("CmosTool: start me from the UEFI shell (no shell parameters: %r)\n", Status);
    return EFI_UNSUPPORTED;
  }

  const CMOS_TOOL_LOCATOR  Locator = { LocateCmos, gBS };
  const CMOS_TOOL_OUTPUT   Output  = { PrintLine, NULL };

  return CmosToolRun (Parameters->Argc, Parameters->Argv, Locator, Output);
}

} // extern "C"
