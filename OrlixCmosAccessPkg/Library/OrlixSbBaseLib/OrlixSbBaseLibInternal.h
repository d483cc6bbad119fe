/** @file
  The one way into OrlixSbBaseLib's state from outside: emptying the caches
  of PCH base addresses, for a host test that must start as a boot does. Not
  part of the library class; no firmware module calls it.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ORLIX_SB_BASE_LIB_INTERNAL_H_
#define ORLIX_SB_BASE_LIB_INTERNAL_H_

#include <Base.h>

#ifdef __cplusplus
extern "C" {
#endif

/**
  Empty the caches of PCH base addresses, as they are when the image loads:
  the next request of each base reads its LPC bridge register again.
**/
VOID
EFIAPI
PchResetBaseCaches (
  VOID
  );

#ifdef __cplusplus
}
#endif

#endif
