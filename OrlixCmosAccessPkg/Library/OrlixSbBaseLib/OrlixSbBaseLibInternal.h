/** @file
  State that OrlixSbBaseLib keeps between calls: the PCH base addresses read
  from the LPC bridge. Each is 0 until the first read that yields a usable
  (non-zero) base fills it. Not part of the library class; the library's own
  sources include it, and a host test that must start from empty caches.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ORLIX_SB_BASE_LIB_INTERNAL_H_
#define ORLIX_SB_BASE_LIB_INTERNAL_H_

#include <Base.h>

#ifdef __cplusplus
extern "C" {
#endif

extern UINT32  PchRcba;
extern UINT32  PchGpioBase;
extern UINT32  PchPmAcpiBase;

#ifdef __cplusplus
}
#endif

#endif
