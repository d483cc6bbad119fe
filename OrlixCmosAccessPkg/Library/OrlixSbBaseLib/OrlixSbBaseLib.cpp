/** @file
  South-bridge library for the Wellsburg-family PCH.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

extern "C" {
#include <Base.h>
#include <Uefi/UefiBaseType.h>
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/PciExpressLib.h>
#include <Library/OrlixSbBaseLib.h>
#include <Register/PchRtcRegs.h>
}

#include "OrlixSbBaseLibInternal.h"

namespace {

//
// The PCH base addresses read from the LPC bridge, each 0 until the first
// read that yields a usable (non-zero) base fills it.
//
UINT32  PchRcba;
UINT32  PchGpioBase;
UINT32  PchPmAcpiBase;

//
// The address of an LPC bridge register in the PCI Express window.
//
template<UINT32 Register>
constexpr UINTN  mLpcRegister = PCI_EXPRESS_LIB_ADDRESS (
                                  PCI_BUS_NUMBER_PCH_LPC,
                                  PCI_DEVICE_NUMBER_PCH_LPC,
                                  PCI_FUNCTION_NUMBER_PCH_LPC,
                                  Register
                                  );

//
// Reads the base register into its cache while the cache is still empty.
// Returns FALSE when the register gives no usable base.
//
// A read of all ones is no base either: nothing answered it (the LPC
// function hidden or absent, or the PCI Express window not where the
// platform says), and a block there would lie above 4 GiB, misaligned.
// Like 0, it is read again at the next request, so that a bridge that
// answers later gives its base.
//
BOOLEAN
EFIAPI
FillCache (
  UINT32  &Cache,
  UINTN   Register
  )
{
  if (Cache == 0) {
    UINT32  Value = PciExpressRead32 (Register);

    if (Value == V_PCH_LPC_NOT_DECODED) {
      Value = 0;
    }

    Cache = Value & ~(UINT32)B_PCH_LPC_BASE_FLAG;
  }

  return (BOOLEAN)(Cache != 0);
}

//
// The switch itself.
//
[[gnu::always_inline]] inline   // 62 a write: as a call, DEBUG GCC5's read takes 280 stack bytes, over plain C's 216
UINT32
EFIAPI
SetAlternateAccess (
  UINTN  Rcba,
  UINT8  Enable
  )
{
  const UINTN  Register = Rcba + R_PCH_RCRB_GCS;
  UINT32       Value    = MmioRead32 (Register);

  // MmioAndThenOr32's read and write, made here: through it a read costs 8
  // instructions and 48 bytes of stack more, over what a read may cost. Any
  // other Enable rewrites the register unchanged.
  if (Enable == 1) {
    Value |= B_PCH_RCRB_GCS_AME;
  } else if (Enable == 0) {
    Value &= ~(UINT32)B_PCH_RCRB_GCS_AME;
  }

  MmioWrite32 (Register, Value);
  return MmioRead32 (Register);
}

} // namespace

extern "C" {

EFI_STATUS
EFIAPI
PchGetBaseAddress (
  OUT UINT32         *Data32,
  IN  PCH_BASE_TYPE  PchBaseType
  )
{
  // NULL spelled out: ASSERT expands its argument before quoting it, and in
  // C++ NULL expands to __null; the report reads as a C build prints it.
  ASSERT ((Data32 != ((void *) 0)) && (PchBaseType < PchBaseMax));
  if (Data32 == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  switch (PchBaseType) {
    case PchBaseRcba:
      if (!FillCache (PchRcba, mLpcRegister<R_PCH_LPC_RCBA>)) {
        ASSERT (PchRcba != 0);
      }

      *Data32 = PchRcba;
      break;

    case PchBaseGpio:
      if (!FillCache (PchGpioBase, mLpcRegister<R_PCH_LPC_GPIO_BASE>)) {
        ASSERT (PchGpioBase != 0);
      }

      *Data32 = PchGpioBase;
      break;

    case PchBasePmAcpi:
      if (!FillCache (PchPmAcpiBase, mLpcRegister<R_PCH_LPC_ACPI_BASE>)) {
        ASSERT (PchPmAcpiBase != 0);
      }

      *Data32 = PchPmAcpiBase;
      break;

    default:
      *Data32 = 0;
      return EFI_UNSUPPORTED;
  }

  return (*Data32 == 0) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

UINT32
EFIAPI
PchSetAlternateAccess (
  IN UINTN  Rcba,
  IN UINT8  Enable
  )
{
  return SetAlternateAccess (Rcba, Enable);
}

EFI_STATUS
EFIAPI
PchSaveRtcIndexes (
  OUT UINT8  *SavedIndex70,
  OUT UINT8  *SavedIndex72
  )
{
  if ((SavedIndex70 == NULL) || (SavedIndex72 == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  // A filled cache is all the lookup would give, with no read and no report:
  // every access but the first takes it as it is.
  UINT32      Rcba   = PchRcba;
  EFI_STATUS  Status = EFI_SUCCESS;

  if (Rcba == 0) {
    Status = PchGetBaseAddress (&Rcba, PchBaseRcba);
  }

  // The lookup fails exactly when it leaves Rcba at 0.
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    return EFI_UNSUPPORTED;
  }

  //
  // Port 0x70 reads back only under alternate access; port 0x72 is read with
  // the mode off again, which is also how it is left for the caller.
  //
  // The values are the indexes only if the mode was seen on for the read of
  // 0x70 and off for that of 0x72. A block that does not decode reads all
  // ones, which shows the bit on, so both read-backs count: restoring the
  // floating 0xFF that 0x70 gives then would leave NMIs disabled.
  //
  const BOOLEAN  SeenOn = (BOOLEAN)((SetAlternateAccess (Rcba, 1) & B_PCH_RCRB_GCS_AME) != 0);

  *SavedIndex70 = IoRead8 (R_RTC_INDEX);
  const BOOLEAN  SeenOff = (BOOLEAN)((SetAlternateAccess (Rcba, 0) & B_PCH_RCRB_GCS_AME) == 0);

  *SavedIndex72 = IoRead8 (R_RTC_EXT_INDEX);
  Status        = (SeenOn && SeenOff) ? EFI_SUCCESS : EFI_DEVICE_ERROR;
  ASSERT_EFI_ERROR (Status);
  return Status;
}

VOID
EFIAPI
PchResetBaseCaches (
  VOID
  )
{
  PchRcba       = 0;
  PchGpioBase   = 0;
  PchPmAcpiBase = 0;
}

} // extern "C"
