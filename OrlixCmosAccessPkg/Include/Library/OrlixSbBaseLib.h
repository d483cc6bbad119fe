/** @file
  South-bridge library for the Wellsburg-family PCH: base addresses of PCH
  register blocks, the alternate access mode switch, and the saving of the
  RTC index registers.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ORLIX_SB_BASE_LIB_H_
#define ORLIX_SB_BASE_LIB_H_

#include <Uefi.h>

#ifdef __cplusplus
extern "C" {
#endif

///
/// Kind of PCH base address. A signed 32-bit type in C and in C++, so that a
/// negative value compares below PchBaseMax; the names are enumeration
/// constants (not macros), so assertion texts keep them as written.
///
typedef INT32 PCH_BASE_TYPE;

enum {
  PchBaseRcba   = 0,  ///< root complex base, LPC register 0xF0
  PchBaseGpio   = 1,  ///< GPIO base, LPC register 0x48
  PchBasePmAcpi = 2,  ///< PM/ACPI I/O base, LPC register 0x40
  PchBaseMax    = 3   ///< bound, not a valid type
};

STATIC_ASSERT (sizeof (PCH_BASE_TYPE) == 4, "PCH_BASE_TYPE is 32 bits");
STATIC_ASSERT ((PCH_BASE_TYPE)-1 < PchBaseMax, "PCH_BASE_TYPE compares signed");

/**
  Return a PCH base address, read from the LPC bridge on first use and cached
  once it is non-zero. Bit 0 of the register is a flag and is cleared. A
  register that reads all ones, as where nothing answers it, gives no base
  and is read again at the next request.

  @param[out] Data32       Receives the base address, 0 when none is known.
  @param[in]  PchBaseType  Which base to return.

  @retval EFI_SUCCESS            *Data32 holds a non-zero base.
  @retval EFI_INVALID_PARAMETER  Data32 is NULL.
  @retval EFI_UNSUPPORTED        PchBaseType is not a valid type; *Data32 is 0.
  @retval EFI_DEVICE_ERROR       The register reads 0, 1 or all ones; *Data32
                                 is 0.
**/
EFI_STATUS
EFIAPI
PchGetBaseAddress (
  OUT UINT32         *Data32,
  IN  PCH_BASE_TYPE  PchBaseType
  );

/**
  Switch the PCH's alternate access mode on or off.

  @param[in] Rcba    Root complex base address.
  @param[in] Enable  1 to switch the mode on, 0 to switch it off; any other
                     value rewrites the register unchanged.

  @return The control register's value as read after the change.
**/
UINT32
EFIAPI
PchSetAlternateAccess (
  IN UINTN  Rcba,
  IN UINT8  Enable
  );

/**
  Capture the current contents of both RTC index registers, so that a caller
  can write them back after its own access. Port 0x70 is read under alternate
  access, all 8 bits (NMI-disable bit included); port 0x72 with it off.
  Whenever the mode is switched on, it is switched off again before return.

  The capture counts only if the alternate access bit read back set after
  switching it on and clear after switching it off; a root complex block
  that does not decode (every read all ones) or a bit that does not take
  fails it. A caller writes the values back only on EFI_SUCCESS.

  @param[out] SavedIndex70  Receives the value of port 0x70; meaningful only
                            on EFI_SUCCESS.
  @param[out] SavedIndex72  Receives the value of port 0x72; meaningful only
                            on EFI_SUCCESS.

  @retval EFI_SUCCESS            Both values were captured.
  @retval EFI_INVALID_PARAMETER  A pointer is NULL.
  @retval EFI_UNSUPPORTED        No root complex base is known; no register
                                 was touched.
  @retval EFI_DEVICE_ERROR       Alternate access was not seen on and then
                                 off: the values read are not the indexes.
**/
EFI_STATUS
EFIAPI
PchSaveRtcIndexes (
  OUT UINT8  *SavedIndex70,
  OUT UINT8  *SavedIndex72
  );

#ifdef __cplusplus
}
#endif

#endif
