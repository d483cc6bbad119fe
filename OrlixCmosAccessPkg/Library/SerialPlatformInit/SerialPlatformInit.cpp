/** @file
  Platform preparation for the board's serial ports: LPC decode and Super I/O.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

extern "C" {
#include <Base.h>
#include <Library/IoLib.h>
#include <Library/SerialPlatformInitLib.h>
#include <Register/PchRtcRegs.h>
#include <Register/SerialPortRegs.h>
}

namespace {

#pragma pack(1)

struct SIO_ADJUST_ENTRY {
  UINT8    Register;
  UINT8    AndMask;
  UINT8    OrMask;
};

struct SIO_COM_ENTRY {
  UINT8    Register;
  UINT8    Value;
};

#pragma pack()

static_assert (sizeof (SIO_ADJUST_ENTRY) == 3, "adjust rows are packed");
static_assert (sizeof (SIO_COM_ENTRY) == 2, "port rows are packed");

constexpr UINT8
HighByte (
  UINT16  Value
  )
{
  return (UINT8)(Value >> 8);
}

constexpr UINT8
LowByte (
  UINT16  Value
  )
{
  return (UINT8)Value;
}

// AND mask of a row that sets the whole register, OR mask of one that only
// clears bits.
constexpr UINT8  mWhole      = 0x00;
constexpr UINT8  mClearsOnly = 0x00;

//
// Read-modify-write rows, applied on every start whatever the serial ports
// hold: they move the board's logical device 0x11 to 0x0CB0 and activate it.
//
constexpr SIO_ADJUST_ENTRY  mSioAdjustTable[] = {
  { R_SIO_LOGICAL_DEVICE, mWhole,                          V_SIO_LDN_11                  },
  { R_SIO_BASE_HIGH,      mWhole,                          HighByte (V_SIO_LDN_11_BASE)  },
  { R_SIO_BASE_LOW,       mWhole,                          LowByte (V_SIO_LDN_11_BASE)   },
  { R_SIO_DEVICE_F0,      (UINT8)~B_SIO_LDN_11_F0_CLEAR,   mClearsOnly                   },
  { R_SIO_ACTIVATE,       (UINT8)~B_SIO_ACTIVATE,          B_SIO_ACTIVATE                },
};

//
// COM A at 0x3F8 on IRQ 4 and COM B at 0x2F8 on IRQ 3, both activated.
//
constexpr SIO_COM_ENTRY  mSioComTable[] = {
  { R_SIO_LOGICAL_DEVICE, V_SIO_LDN_COM_A              },
  { R_SIO_BASE_HIGH,      HighByte (V_SIO_COM_A_BASE)  },
  { R_SIO_BASE_LOW,       LowByte (V_SIO_COM_A_BASE)   },
  { R_SIO_IRQ,            V_SIO_COM_A_IRQ              },
  { R_SIO_ACTIVATE,       V_SIO_ACTIVE                 },
  { R_SIO_LOGICAL_DEVICE, V_SIO_LDN_COM_B              },
  { R_SIO_BASE_HIGH,      HighByte (V_SIO_COM_B_BASE)  },
  { R_SIO_BASE_LOW,       LowByte (V_SIO_COM_B_BASE)   },
  { R_SIO_IRQ,            V_SIO_COM_B_IRQ              },
  { R_SIO_ACTIVATE,       V_SIO_ACTIVE                 },
};

//
// The logical devices of COM A and COM B, probed in this order.
//
constexpr UINT8  mSioComDevices[] = { V_SIO_LDN_COM_A, V_SIO_LDN_COM_B };

//
// The address that selects a register through the legacy configuration
// ports.
//
constexpr UINT32
LegacyConfigAddress (
  UINT32  Bus,
  UINT32  Device,
  UINT32  Function,
  UINT32  Register
  )
{
  return B_PCI_CONFIG_ENABLE | (Bus << N_PCI_CONFIG_BUS) | (Device << N_PCI_CONFIG_DEVICE) |
         (Function << N_PCI_CONFIG_FUNCTION) | Register;
}

constexpr UINT32  mLpcDecodeAddress = LegacyConfigAddress (
                                        PCI_BUS_NUMBER_PCH_LPC,
                                        PCI_DEVICE_NUMBER_PCH_LPC,
                                        PCI_FUNCTION_NUMBER_PCH_LPC,
                                        R_PCH_LPC_IO_DEC
                                        );

// One dword covers both 16-bit registers: decode ranges low, enables high.
constexpr UINT32  mLpcDecodeValue = ((UINT32)V_PCH_LPC_IO_EN_VALUE << 16) | V_PCH_LPC_IO_DEC_VALUE;

static_assert (R_PCH_LPC_IO_EN == R_PCH_LPC_IO_DEC + 2, "enables follow the ranges in one dword");
static_assert (mLpcDecodeAddress == 0x8000F880, "LPC bridge register 0x80");
static_assert (mLpcDecodeValue == 0x040B1010, "COM A, COM B, floppy range, keyboard controller");

void
EFIAPI
SioWrite (
  UINT8  Register,
  UINT8  Value
  )
{
  IoWrite8 (R_SIO_CONFIG_INDEX, Register);
  IoWrite8 (R_SIO_CONFIG_DATA, Value);
}

UINT8
EFIAPI
SioRead (
  UINT8  Register
  )
{
  IoWrite8 (R_SIO_CONFIG_INDEX, Register);
  return IoRead8 (R_SIO_CONFIG_DATA);
}

//
// The activate register of a logical device; leaves that device selected.
//
UINT8
EFIAPI
SioActivateOf (
  UINT8  LogicalDevice
  )
{
  SioWrite (R_SIO_LOGICAL_DEVICE, LogicalDevice);
  return SioRead (R_SIO_ACTIVATE);
}

void
EFIAPI
OpenLpcDecode (
  VOID
  )
{
  // Set whole, not merged: this board decodes exactly these ranges to LPC.
  // 0xCF8 keeps the address afterwards.
  IoWrite32 (R_PCI_CONFIG_ADDRESS, mLpcDecodeAddress);
  IoWrite32 (R_PCI_CONFIG_DATA, mLpcDecodeValue);
}

void
EFIAPI
ApplySioAdjustments (
  VOID
  )
{
  for (const SIO_ADJUST_ENTRY &Row : mSioAdjustTable) {
    // The data port still addresses Row.Register after the read.
    const UINT8  Value = SioRead (Row.Register);

    IoWrite8 (R_SIO_CONFIG_DATA, (UINT8)((Value & Row.AndMask) | Row.OrMask));
  }
}

} // namespace

extern "C" {

/**
  Route the serial and Super I/O port ranges to LPC and configure the Super
  I/O's serial ports unless one of them is active already.

  @retval RETURN_SUCCESS  Always.
**/
RETURN_STATUS
EFIAPI
SerialPlatformInitialize (
  VOID
  )
{
  OpenLpcDecode ();
  ApplySioAdjustments ();

  // Both ports are probed before deciding; a port that reads anything but
  // exactly 1 is taken as not set up.
  BOOLEAN  Active = FALSE;

  for (const UINT8 Device : mSioComDevices) {
    Active |= (BOOLEAN)(SioActivateOf (Device) == V_SIO_ACTIVE);
  }

  if (Active) {
    return RETURN_SUCCESS;
  }

  for (const SIO_COM_ENTRY &Row : mSioComTable) {
    SioWrite (Row.Register, Row.Value);
  }

  return RETURN_SUCCESS;
}

} // extern "C"
