/** @file
  Internal functions of the 16550 serial console, shared by its sources and
  visible to the package's host tests. Not a library class.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef SERIAL_CONSOLE_H_
#define SERIAL_CONSOLE_H_

extern "C" {
#include <Base.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <OrlixSerialPciPath.h>
}

/**
  The base of a PCI UART, found (and, when unassigned, programmed) along a
  PCI path of at least one row, with the path's bridges and the UART brought
  to D0 from the root outwards and, once the whole path checked out, their
  decode enabled.

  @param[in] Path  The rows of PcdSerialPciDevicePath.
  @param[in] Rows  How many rows the setting holds; a path whose end row
                   does not lie within them is refused.

  @return The base, or 0 when the path is refused.
**/
UINTN
EFIAPI
SerialGetPciRegisterBase (
  const SERIAL_PCI_PATH_ENTRY  *Path,
  UINTN                        Rows
  );

/**
  The UART's register base: PcdSerialRegisterBase when the PCI path is empty,
  else the base SerialGetPciRegisterBase finds.

  @return The base, or 0 when the path is refused.
**/
inline
UINTN
EFIAPI
SerialGetRegisterBase (
  VOID
  )
{
  // A path built with room for one row holds its end row alone (a device
  // row there would have no end to stop at), decided when the library is
  // built.
  if (FixedPcdGetSize (PcdSerialPciDevicePath) <= sizeof (SERIAL_PCI_PATH_ENTRY)) {
    return (UINTN)FixedPcdGet64 (PcdSerialRegisterBase);
  }

  const SERIAL_PCI_PATH_ENTRY  *Path = (const SERIAL_PCI_PATH_ENTRY *)PcdGetPtr (PcdSerialPciDevicePath);

  if (Path[0].Device == SERIAL_PCI_PATH_END) {
    return (UINTN)FixedPcdGet64 (PcdSerialRegisterBase);
  }

  return SerialGetPciRegisterBase (Path, FixedPcdGetSize (PcdSerialPciDevicePath) / sizeof (SERIAL_PCI_PATH_ENTRY));
}

/**
  Read a UART register, as an I/O port or a memory-mapped byte per
  PcdSerialUseMmio.

  @param[in] Base    The UART's register base.
  @param[in] Offset  The register's byte offset from Base.

  @return The register's value.
**/
inline
UINT8
EFIAPI
SerialReadRegister (
  UINTN  Base,
  UINTN  Offset
  )
{
  return FixedPcdGetBool (PcdSerialUseMmio) ? MmioRead8 (Base + Offset) : IoRead8 (Base + Offset);
}

/**
  Write a UART register, as an I/O port or a memory-mapped byte per
  PcdSerialUseMmio.

  @param[in] Base    The UART's register base.
  @param[in] Offset  The register's byte offset from Base.
  @param[in] Value   The byte to write.

  @return Value.
**/
inline
UINT8
EFIAPI
SerialWriteRegister (
  UINTN  Base,
  UINTN  Offset,
  UINT8  Value
  )
{
  return FixedPcdGetBool (PcdSerialUseMmio) ? MmioWrite8 (Base + Offset, Value) : IoWrite8 (Base + Offset, Value);
}

/**
  Whether the far end lets the next byte go, by the hardware flow control
  settings; always TRUE with flow control off.

  @param[in] Base  The UART's register base.

  @retval TRUE   The next byte may be sent.
  @retval FALSE  The modem status holds it back.
**/
BOOLEAN
EFIAPI
SerialTransmitAllowed (
  UINTN  Base
  );

/**
  Give a BAR its address unless it has one: return (BAR AND Mask) when that
  is non-zero, else write (Value AND Mask) to the BAR, read it back and
  return that value if the BAR kept it. A BAR that did not keep it is given
  back what it held.

  @param[in] Address  PCI library address of the BAR.
  @param[in] Value    Address to give the BAR when it has none.
  @param[in] Mask     The BAR's address bits.

  @return The BAR's address, or 0 when the BAR did not keep the one written.
**/
UINT32
EFIAPI
SerialProgramBar (
  UINTN   Address,
  UINT32  Value,
  UINT32  Mask
  );

#endif
