/** @file
  Where the console UART's registers are: the fixed base of this build, or a
  PCI UART found along a path of bridges from bus 0.

  A PCI path is checked whole before anything is opened: its end row within
  the setting, then, from bus 0 outwards, each bridge woken into D0 before
  its bus numbers and window are read, and the UART woken before its BAR is
  read, given PcdSerialRegisterBase if it has no base and refused if it does
  not keep it. Only then is decode switched on, bridges first and the UART
  last, so that a refused path leaves no half-open decode behind; the
  functions woken on the way stay in D0.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "SerialConsole.h"

extern "C" {
#include <Uefi/UefiBaseType.h>
#include <IndustryStandard/Pci22.h>
#include <Library/PcdLib.h>
#include <Library/PciLib.h>
#include <Library/TimerLib.h>
#include <Register/SerialPortRegs.h>
#include <OrlixSerialPciPath.h>
}

namespace {

//
// A decode window in the units of its bridge registers: memory values are
// addresses >> 16 with the low four bits clear, I/O values addresses >> 12.
// Both ends are inclusive.
//
struct PCI_WINDOW {
  UINT32    Base;
  UINT32    Limit;
};

constexpr PCI_WINDOW  mTopMemoryWindow = { 0, V_PCI_MEMORY_WINDOW_TOP };
constexpr PCI_WINDOW  mTopIoWindow     = { 0, V_PCI_IO_WINDOW_TOP };

UINTN
EFIAPI
PathAddress (
  UINT8                        Bus,
  const SERIAL_PCI_PATH_ENTRY  &Row,
  UINT32                       Register
  )
{
  return PCI_LIB_ADDRESS (Bus, Row.Device & PCI_MAX_DEVICE, Row.Function & PCI_MAX_FUNC, Register);
}

BOOLEAN
EFIAPI
Contains (
  const PCI_WINDOW  &Window,
  UINT32            Value
  )
{
  return (BOOLEAN)((Value >= Window.Base) && (Value <= Window.Limit));
}

//
// An I/O base or limit register with, when it says the bridge decodes 32-bit
// I/O, its upper half.
//
UINT32
EFIAPI
IoWindowValue (
  UINTN  LowAddress,
  UINTN  UpperAddress
  )
{
  const UINT8  Low = PciRead8 (LowAddress);

  if ((Low & B_PCI_BRIDGE_IO_32BIT) == 0) {
    return (UINT32)Low >> N_PCI_BRIDGE_IO_WINDOW;
  }

  return ((UINT32)PciRead16 (UpperAddress) << N_PCI_BRIDGE_IO_WINDOW) | ((UINT32)Low >> N_PCI_BRIDGE_IO_WINDOW);
}

//
// The bridge's window of the console's address space. FALSE when it is
// empty or reaches outside the parent's window.
//
BOOLEAN
EFIAPI
ReadBridgeWindow (
  UINT8                        Bus,
  const SERIAL_PCI_PATH_ENTRY  &Row,
  BOOLEAN                      Memory,
  PCI_WINDOW                   &Window
  )
{
  PCI_WINDOW  Own;

  // The bridge's configuration space, addressed once: each register is an
  // offset into it.
  const UINTN  Bridge = PathAddress (Bus, Row, 0);

  if (Memory) {
    Own.Limit = PciRead16 (Bridge + R_PCI_BRIDGE_MEMORY_LIMIT) & B_PCI_BRIDGE_MEMORY_WINDOW;
    Own.Base  = PciRead16 (Bridge + R_PCI_BRIDGE_MEMORY_BASE) & B_PCI_BRIDGE_MEMORY_WINDOW;
  } else {
    Own.Limit = IoWindowValue (Bridge + R_PCI_BRIDGE_IO_LIMIT, Bridge + R_PCI_BRIDGE_IO_LIMIT_UPPER);
    Own.Base  = IoWindowValue (Bridge + R_PCI_BRIDGE_IO_BASE, Bridge + R_PCI_BRIDGE_IO_BASE_UPPER);
  }

  if ((Own.Limit < Own.Base) || !Contains (Window, Own.Base) || (Own.Limit > Window.Limit)) {
    return FALSE;
  }

  Window = Own;
  return TRUE;
}

//
// Brings a function named with a power-management register to D0. Returns
// TRUE when it was in another state. A function leaving D3hot has its
// recovery time before it need answer anything, its own configuration
// space and the cycles it would forward included; one found in D0 waits
// for nothing.
//
BOOLEAN
EFIAPI
ForceD0 (
  UINT8                        Bus,
  const SERIAL_PCI_PATH_ENTRY  &Row
  )
{
  if (Row.PmRegister == 0) {
    return FALSE;
  }

  const UINTN   Address = PathAddress (Bus, Row, Row.PmRegister);
  const UINT16  State   = PciRead16 (Address) & B_PCI_PMCSR_POWER_STATE;

  if (State == 0) {
    return FALSE;
  }

  PciAnd16 (Address, (UINT16) ~B_PCI_PMCSR_POWER_STATE);
  if (State == V_PCI_PMCSR_D3HOT) {
    MicroSecondDelay (V_PCI_D3HOT_RECOVERY_US);
  }

  return TRUE;
}

//
// The first BAR of the console's address space, or 0 when there is none.
//
UINTN
EFIAPI
FindBar (
  UINT8                        Bus,
  const SERIAL_PCI_PATH_ENTRY  &Row,
  BOOLEAN                      Memory
  )
{
  for (UINT32 Index = 0; Index < PCI_MAX_BAR; Index++) {
    const UINTN    Address = PathAddress (Bus, Row, PCI_BASE_ADDRESSREG_OFFSET + 4 * Index);
    const BOOLEAN  IsIo    = (BOOLEAN)((PciRead32 (Address) & B_PCI_BAR_IO) != 0);

    if (IsIo != Memory) {
      return Address;
    }
  }

  return 0;
}

//
// Port addresses are 16 bits wide: a larger I/O base would be cut short, and
// the console would reach another device's registers.
//
static_assert (
  FixedPcdGetBool (PcdSerialUseMmio) || (FixedPcdGet64 (PcdSerialRegisterBase) <= MAX_UINT16 - R_UART_MSR),
  "PcdSerialRegisterBase of an I/O UART is a port address"
  );

} // namespace

UINT32
EFIAPI
SerialProgramBar (
  UINTN   Address,
  UINT32  Value,
  UINT32  Mask
  )
{
  const UINT32  Original = PciRead32 (Address);
  UINT32        Current  = Original & Mask;

  //
  // A BAR that does not keep the address written (one that needs a larger
  // alignment, or is fixed) would leave the console writing where no UART
  // answers. It gets back what it held: an address it kept in part would
  // pass, at the next search, for one an earlier stage set.
  //
  if (Current == 0) {
    Current = PciWrite32 (Address, Value & Mask);
    if ((PciRead32 (Address) & Mask) != Current) {
      PciWrite32 (Address, Original);
      Current = 0;
    }
  }

  return Current;
}

//
// The PCI path: every row before the end row but the last is a bridge, the
// last is the UART. Each function goes to D0 before anything else is read
// or set in it: a bridge outside D0 passes no cycle on, and leaving D3hot
// may reset a function's BARs and command register. Decode is switched on
// only once the whole path has checked out, from the root outwards, the
// UART last.
//
UINTN
EFIAPI
SerialGetPciRegisterBase (
  const SERIAL_PCI_PATH_ENTRY  *Path,
  UINTN                        Rows
  )
{
  BOOLEAN     Memory    = FixedPcdGetBool (PcdSerialUseMmio); // NOLINT(misc-const-correctness): as const, a constant expression, which host builds setting it per test cannot vary
  PCI_WINDOW  Window    = Memory ? mTopMemoryWindow : mTopIoWindow;
  UINT8       BusNumber = 0;
  UINTN       Bridges;

  //
  // The end row must lie within the setting: what follows it in the image
  // is no path. A path without one is refused before any function is
  // touched.
  //
  for (Bridges = 0; ; Bridges++) {
    if (Bridges + 1 >= Rows) {
      return 0;
    }

    if (Path[Bridges + 1].Device == SERIAL_PCI_PATH_END) {
      break;
    }
  }

  for (UINTN Index = 0; Index < Bridges; Index++) {
    const SERIAL_PCI_PATH_ENTRY  &Row = Path[Index];

    ForceD0 (BusNumber, Row);

    const UINT8  Secondary   = PciRead8 (PathAddress (BusNumber, Row, PCI_BRIDGE_SECONDARY_BUS_REGISTER_OFFSET));
    const UINT8  Subordinate = PciRead8 (PathAddress (BusNumber, Row, PCI_BRIDGE_SUBORDINATE_BUS_REGISTER_OFFSET));

    if ((Secondary == 0) || (Secondary > Subordinate)) {
      return 0;
    }

    if (!ReadBridgeWindow (BusNumber, Row, Memory, Window)) {
      return 0;
    }

    BusNumber = Secondary;
  }

  // The UART, in D0 before its BAR is read or set.
  const BOOLEAN  Woken      = ForceD0 (BusNumber, Path[Bridges]);
  const UINTN    BarAddress = FindBar (BusNumber, Path[Bridges], Memory);

  if (BarAddress == 0) {
    return 0;
  }

  const UINT32  Base = SerialProgramBar (
                         BarAddress,
                         (UINT32)FixedPcdGet64 (PcdSerialRegisterBase),
                         Memory ? B_PCI_BAR_MEMORY_ADDRESS : B_PCI_BAR_IO_ADDRESS
                         );
  const UINT32  WindowValue = Memory ? ((Base >> N_PCI_MEMORY_WINDOW) & B_PCI_BRIDGE_MEMORY_WINDOW) : (Base >> N_PCI_IO_WINDOW);

  if ((Base == 0) || !Contains (Window, WindowValue)) {
    return 0;
  }

  const UINT16  Decode = Memory ? EFI_PCI_COMMAND_MEMORY_SPACE : EFI_PCI_COMMAND_IO_SPACE;

  BusNumber = 0;
  for (UINTN Index = 0; ; Index++) {
    PciOr16 (PathAddress (BusNumber, Path[Index], PCI_COMMAND_OFFSET), Decode);
    if (Index == Bridges) {
      // The UART, last.
      break;
    }

    BusNumber = PciRead8 (PathAddress (BusNumber, Path[Index], PCI_BRIDGE_SECONDARY_BUS_REGISTER_OFFSET));
  }

  if (Woken) {
    // A UART coming out of a low-power state has lost its FIFO set-up. Only
    // now does every bridge in front of it pass the write on.
    SerialWriteRegister (Base, R_UART_FCR, FixedPcdGet8 (PcdSerialFifoControl) & B_UART_FCR_USED);
  }

  return Base;
}
