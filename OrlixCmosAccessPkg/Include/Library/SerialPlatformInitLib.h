/** @file
  Platform preparation for the board's serial ports: opens the PCH's LPC
  decode for the serial and Super I/O port ranges and sets the Super I/O's
  serial ports up. Uses port I/O only, so it can run before boot services
  are known.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef SERIAL_PLATFORM_INIT_LIB_H_
#define SERIAL_PLATFORM_INIT_LIB_H_

#include <Base.h>

#ifdef __cplusplus
extern "C" {
#endif

/**
  Route COM A (0x3F8), COM B (0x2F8), the floppy range (Super I/O
  configuration ports) and the keyboard controller to LPC, apply the board's
  Super I/O adjustments, and configure both Super I/O serial ports unless
  one of them is active already.

  The LPC decode registers are overwritten whole, and port 0xCF8 is left
  holding the configuration address of the LPC bridge's register 0x80.

  @retval RETURN_SUCCESS  Always; nothing is read back for verification.
**/
RETURN_STATUS
EFIAPI
SerialPlatformInitialize (
  VOID
  );

#ifdef __cplusplus
}
#endif

#endif
