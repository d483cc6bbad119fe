/** @file
  Layout of the rows of PcdSerialPciDevicePath, the PCI path from bus 0 to a
  PCI UART. Each row before the end row but the last names a PCI-to-PCI
  bridge; the last of them names the UART function. The list ends at a row
  whose Device is SERIAL_PCI_PATH_END; an end row first means the UART is
  not a PCI device and sits at PcdSerialRegisterBase.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ORLIX_SERIAL_PCI_PATH_H_
#define ORLIX_SERIAL_PCI_PATH_H_

#include <Base.h>

#define SERIAL_PCI_PATH_END  0xFF

#pragma pack(1)

///
/// One step of the path: the device and function on the current bus.
///
typedef struct {
  UINT8     Device;       ///< SERIAL_PCI_PATH_END ends the list
  UINT8     Function;
  UINT16    PmRegister;   ///< offset of the power-management control/status register, 0 = none
} SERIAL_PCI_PATH_ENTRY;

#pragma pack()

//
// The .dec and .dsc spell rows as bytes; the layout must not move.
//
STATIC_ASSERT (sizeof (SERIAL_PCI_PATH_ENTRY) == 4, "SERIAL_PCI_PATH_ENTRY is 4 bytes");
STATIC_ASSERT (OFFSET_OF (SERIAL_PCI_PATH_ENTRY, PmRegister) == 2, "PmRegister at 2");

#endif
