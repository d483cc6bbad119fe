/** @file
  16550 serial console: the serial port library that the debug library
  writes assertion reports through. It brings the UART up at the rate that
  the CMOS console rate byte selects and sends in FIFO-sized bursts. It keeps
  no state; the UART holds it all.

  A UART counts as set up already, and is left as it is, only if its line
  control (break bit included) is this build's, its divisor latch holds the
  selected rate's divisor, interrupt identification shows the FIFOs on and
  modem control has loopback off: one that an earlier stage left at our
  rate with its FIFOs off, its line held at spacing or its transmitter
  looped back would lose every report of the boot. Any other is set up
  afresh once its transmitter is empty. Before each burst the write checks
  the register base and the FIFOs again, and reports what went out so far
  when either is gone.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "SerialConsole.h"

extern "C" {
#include <Uefi/UefiBaseType.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>
#include <Library/SerialPortLib.h>
#include <Library/SerialPlatformInitLib.h>
#include <Register/PchRtcRegs.h>
#include <Register/SerialPortRegs.h>
}

namespace {

//
// Divisors by the selector field of the CMOS console rate byte, worked out
// from the rates at build time: the target never divides.
//
constexpr UINT32  mSerialRates[] = { ORLIX_CONSOLE_RATES };

struct SERIAL_DIVISORS {
  UINT16    Divisor[ARRAY_SIZE (mSerialRates)];
};

constexpr SERIAL_DIVISORS
SerialDivisors (
  )
{
  SERIAL_DIVISORS  Table = {};

  for (UINTN Select = 0; Select < ARRAY_SIZE (mSerialRates); Select++) {
    Table.Divisor[Select] = (UINT16)(V_UART_BAUD_BASE / mSerialRates[Select]);
  }

  return Table;
}

constexpr SERIAL_DIVISORS  mSerialDivisors = SerialDivisors ();

static_assert (
  ARRAY_SIZE (mSerialRates) == (B_CMOS_CONSOLE_RATE_SELECT >> N_CMOS_CONSOLE_RATE_SELECT) + 1,
  "one rate for every selector value"
  );

static_assert (mSerialDivisors.Divisor[0] == 1, "115200 baud");
static_assert (mSerialDivisors.Divisor[2] == 6, "19200 baud");
static_assert (mSerialDivisors.Divisor[3] == 12, "9600 baud");

//
// Divisor for the rate chosen in CMOS. Port 0x70 is not restored: start-up
// runs this before the driver's first CMOS access.
//
UINT16
EFIAPI
SelectedDivisor (
  VOID
  )
{
  IoWrite8 (R_RTC_INDEX, R_CMOS_CONSOLE_RATE);
  const UINT8  Select = (IoRead8 (R_RTC_TARGET) & B_CMOS_CONSOLE_RATE_SELECT) >> N_CMOS_CONSOLE_RATE_SELECT;

  return mSerialDivisors.Divisor[Select];
}

UINT16
EFIAPI
ReadDivisorLatch (
  UINTN  Base
  )
{
  // The latch is visible only while DLAB is set; line control is put back
  // as it was.
  UINT8  LineControl = SerialReadRegister (Base, R_UART_LCR);

  SerialWriteRegister (Base, R_UART_LCR, (UINT8)(LineControl | B_UART_LCR_DLAB));
  UINT16  Divisor = SerialReadRegister (Base, R_UART_DLM);

  Divisor     = (UINT16)(SerialReadRegister (Base, R_UART_DLL) | (Divisor << 8));
  LineControl = SerialReadRegister (Base, R_UART_LCR);
  SerialWriteRegister (Base, R_UART_LCR, (UINT8)(LineControl & ~B_UART_LCR_DLAB));
  return Divisor;
}

//
// No time limit: a UART that never drains stops its caller here.
//
void
EFIAPI
WaitForLineStatus (
  UINTN  Base,
  UINT8  Bits
  )
{
  while ((SerialReadRegister (Base, R_UART_LSR) & Bits) != Bits) {
  }
}

void
EFIAPI
WaitForTransmitAllowed (
  UINTN  Base
  )
{
  // With flow control off nothing holds a byte back.
  if (!FixedPcdGetBool (PcdSerialUseHardwareFlowControl)) {
    return;
  }

  while (!SerialTransmitAllowed (Base)) {
  }
}

//
// Settings that would stop the console, refused when it is built. A burst of
// 0 bytes sends nothing, so SerialPortWrite would go round for ever. A UART
// set up with its FIFOs off reports them off, and SerialPortWrite returns
// before its first byte.
//
static_assert (FixedPcdGet32 (PcdSerialExtendedTxFifoSize) >= 1, "PcdSerialExtendedTxFifoSize is at least 1");
static_assert ((FixedPcdGet8 (PcdSerialFifoControl) & B_UART_FCR_FIFOE) != 0, "PcdSerialFifoControl enables the FIFOs");

UINTN
EFIAPI
BurstSize (
  VOID
  )
{
  if ((FixedPcdGet8 (PcdSerialFifoControl) & B_UART_FCR_FIFOE) == 0) {
    return 1;
  }

  return ((FixedPcdGet8 (PcdSerialFifoControl) & B_UART_FCR_FIFO64) != 0) ? FixedPcdGet32 (PcdSerialExtendedTxFifoSize) : V_UART_FIFO_DEPTH;
}

} // namespace

BOOLEAN
EFIAPI
SerialTransmitAllowed (
  UINTN  Base
  )
{
  if (!FixedPcdGetBool (PcdSerialUseHardwareFlowControl)) {
    return TRUE;
  }

  const UINT8  ModemStatus = SerialReadRegister (Base, R_UART_MSR);
  const UINT8  Both        = B_UART_MSR_DSR | B_UART_MSR_CTS;

  if (FixedPcdGetBool (PcdSerialDetectCable)) {
    // A cable must be there and the far end ready.
    return (BOOLEAN)((ModemStatus & Both) == Both);
  }

  // With no cable DSR is clear and nothing holds the line back.
  return (BOOLEAN)((ModemStatus & Both) != B_UART_MSR_DSR);
}

extern "C" {

/**
  Prepare the platform and bring the UART up at the rate the CMOS console
  rate byte selects, unless it already runs with this line control, break
  off, that rate, its FIFOs on and loopback off.

  @retval RETURN_SUCCESS       The UART is ready.
  @retval RETURN_DEVICE_ERROR  No register base was found.
  @return Any error of SerialPlatformInitialize.
**/
RETURN_STATUS
EFIAPI
SerialPortInitialize (
  VOID
  )
{
  const RETURN_STATUS  Status = SerialPlatformInitialize ();

  if (RETURN_ERROR (Status)) {
    return Status;
  }

  const UINTN  Base = SerialGetRegisterBase ();

  if (Base == 0) {
    return RETURN_DEVICE_ERROR;
  }

  // Break is read with the line settings: a line held at spacing is not
  // ours, whatever its settings (LineControl has the bit clear).
  UINT8          LineControl = FixedPcdGet8 (PcdSerialLineControl) & B_UART_LCR_LINE; // NOLINT(misc-const-correctness): as Memory in SerialRegisterBase.cpp
  const BOOLEAN  Initialized = (BOOLEAN)((SerialReadRegister (Base, R_UART_LCR) & (B_UART_LCR_LINE | B_UART_LCR_BREAK)) == LineControl);
  const UINT16   Current     = ReadDivisorLatch (Base);
  const UINT16   Divisor     = SelectedDivisor ();

  // An earlier stage may have left our line and rate with the FIFOs off or
  // in loopback; SerialPortWrite would then send nothing that arrives, so
  // only FIFOs on and loopback off count as set up.
  if (Initialized && (Current == Divisor) &&
      ((SerialReadRegister (Base, R_UART_IIR) & B_UART_IIR_FIFOE) == B_UART_IIR_FIFOE) &&
      ((SerialReadRegister (Base, R_UART_MCR) & B_UART_MCR_LOOPBACK) == 0))
  {
    return RETURN_SUCCESS;
  }

  // Reprogramming with a byte still on the line would garble it.
  WaitForLineStatus (Base, B_UART_LSR_IDLE);

  SerialWriteRegister (Base, R_UART_LCR, B_UART_LCR_DLAB);
  SerialWriteRegister (Base, R_UART_DLM, (UINT8)(Divisor >> 8));
  SerialWriteRegister (Base, R_UART_DLL, (UINT8)Divisor);
  SerialWriteRegister (Base, R_UART_LCR, LineControl);
  SerialWriteRegister (Base, R_UART_FCR, 0);
  SerialWriteRegister (Base, R_UART_FCR, FixedPcdGet8 (PcdSerialFifoControl) & B_UART_FCR_USED);
  SerialWriteRegister (Base, R_UART_MCR, 0);
  return RETURN_SUCCESS;
}

/**
  Send bytes in FIFO-sized bursts. Before each burst the FIFOs must be on and
  the transmitter empty; before each byte the flow control must allow it.
  NumberOfBytes 0 only waits until everything sent has left the UART.

  @param[in] Buffer         Bytes to send.
  @param[in] NumberOfBytes  How many.

  @return The number of bytes sent: NumberOfBytes, or the bytes already sent
          when the FIFOs were found off or the register base lost before a
          later burst (0 before the first); 0 when Buffer is NULL, no register
          base is found, or NumberOfBytes is 0.
**/
UINTN
EFIAPI
SerialPortWrite (
  IN UINT8  *Buffer,
  IN UINTN  NumberOfBytes
  )
{
  if (Buffer == NULL) {
    return 0;
  }

  const UINTN  Base = SerialGetRegisterBase ();

  if (Base == 0) {
    return 0;
  }

  if (NumberOfBytes == 0) {
    WaitForLineStatus (Base, B_UART_LSR_IDLE);
    WaitForTransmitAllowed (Base);
    return 0;
  }

  const UINTN  Burst = BurstSize ();
  UINTN        Sent  = 0;

  while (Sent < NumberOfBytes) {
    // Report what went out so far: the caller must not count a partial
    // write as whole, nor a sent burst as lost.
    const UINTN  CheckBase = SerialGetRegisterBase ();

    if ((CheckBase == 0) || ((SerialReadRegister (CheckBase, R_UART_IIR) & B_UART_IIR_FIFOE) == 0)) {
      return Sent;
    }

    WaitForLineStatus (Base, B_UART_LSR_TEMT);
    for (UINTN Count = 0; (Count < Burst) && (Sent < NumberOfBytes); Count++, Sent++) {
      WaitForTransmitAllowed (Base);
      SerialWriteRegister (Base, R_UART_THR, Buffer[Sent]);
    }
  }

  return NumberOfBytes;
}

/**
  This console only transmits.

  @param[out] Buffer         Not written.
  @param[in]  NumberOfBytes  Ignored.

  @return 0: no byte is read.
**/
UINTN
EFIAPI
SerialPortRead (
  OUT UINT8  *Buffer,
  IN  UINTN  NumberOfBytes
  )
{
  return 0;
}

/**
  This console only transmits.

  @retval FALSE  No data is ever waiting.
**/
BOOLEAN
EFIAPI
SerialPortPoll (
  VOID
  )
{
  return FALSE;
}

/**
  Control bits are not supported by this console.

  @param[in] Control  Ignored.

  @retval RETURN_UNSUPPORTED  Always; nothing is changed.
**/
RETURN_STATUS
EFIAPI
SerialPortSetControl (
  IN UINT32  Control
  )
{
  return RETURN_UNSUPPORTED;
}

/**
  Control bits are not supported by this console.

  @param[out] Control  Not written.

  @retval RETURN_UNSUPPORTED  Always; *Control is not written.
**/
RETURN_STATUS
EFIAPI
SerialPortGetControl (
  OUT UINT32  *Control
  )
{
  return RETURN_UNSUPPORTED;
}

/**
  The line settings are fixed at build time and by the CMOS console rate
  byte.

  @param[in, out] BaudRate          Not changed.
  @param[in, out] ReceiveFifoDepth  Not changed.
  @param[in, out] Timeout           Not changed.
  @param[in, out] Parity            Not changed.
  @param[in, out] DataBits          Not changed.
  @param[in, out] StopBits          Not changed.

  @retval RETURN_UNSUPPORTED  Always; nothing is changed.
**/
RETURN_STATUS
EFIAPI
SerialPortSetAttributes (
  IN OUT UINT64              *BaudRate,
  IN OUT UINT32              *ReceiveFifoDepth,
  IN OUT UINT32              *Timeout,
  IN OUT EFI_PARITY_TYPE     *Parity,
  IN OUT UINT8               *DataBits,
  IN OUT EFI_STOP_BITS_TYPE  *StopBits
  )
{
  return RETURN_UNSUPPORTED;
}

} // extern "C"
