/*
  Host build settings of the serial console, force-included into the host
  build of the serial libraries and their tests.
  Defaults are this build's (Platform/OrlixCmosAccessPkg.dsc); every Host
  puts them back. A test may change any of them.
*/
#ifndef SERIAL_HOST_PCD_H_
#define SERIAL_HOST_PCD_H_

// Force-included ahead of HostPcd.h on the command line: include it here
// for its macro.
#include "HostPcd.h"

ORLIX_HOST_PCD (unsigned char, PcdSerialUseMmio);
#define _PCD_GET_MODE_BOOL_PcdSerialUseMmio  gHostPcd_PcdSerialUseMmio
#define _PCD_VALUE_PcdSerialUseMmio          gHostPcd_PcdSerialUseMmio

ORLIX_HOST_PCD (unsigned long long, PcdSerialRegisterBase);
#define _PCD_GET_MODE_64_PcdSerialRegisterBase  gHostPcd_PcdSerialRegisterBase
#define _PCD_VALUE_PcdSerialRegisterBase        gHostPcd_PcdSerialRegisterBase

// Rows of SERIAL_PCI_PATH_ENTRY, ended by a row whose Device is 0xFF.
ORLIX_HOST_PCD (const void *, PcdSerialPciDevicePath);
#define _PCD_GET_MODE_PTR_PcdSerialPciDevicePath  gHostPcd_PcdSerialPciDevicePath
#define _PCD_VALUE_PcdSerialPciDevicePath         gHostPcd_PcdSerialPciDevicePath

ORLIX_HOST_PCD (unsigned char, PcdSerialLineControl);
#define _PCD_GET_MODE_8_PcdSerialLineControl  gHostPcd_PcdSerialLineControl
#define _PCD_VALUE_PcdSerialLineControl       gHostPcd_PcdSerialLineControl

ORLIX_HOST_PCD (unsigned char, PcdSerialFifoControl);
#define _PCD_GET_MODE_8_PcdSerialFifoControl  gHostPcd_PcdSerialFifoControl
#define _PCD_VALUE_PcdSerialFifoControl       gHostPcd_PcdSerialFifoControl

ORLIX_HOST_PCD (unsigned int, PcdSerialExtendedTxFifoSize);
#define _PCD_GET_MODE_32_PcdSerialExtendedTxFifoSize  gHostPcd_PcdSerialExtendedTxFifoSize
#define _PCD_VALUE_PcdSerialExtendedTxFifoSize        gHostPcd_PcdSerialExtendedTxFifoSize

ORLIX_HOST_PCD (unsigned char, PcdSerialUseHardwareFlowControl);
#define _PCD_GET_MODE_BOOL_PcdSerialUseHardwareFlowControl  gHostPcd_PcdSerialUseHardwareFlowControl
#define _PCD_VALUE_PcdSerialUseHardwareFlowControl          gHostPcd_PcdSerialUseHardwareFlowControl

ORLIX_HOST_PCD (unsigned char, PcdSerialDetectCable);
#define _PCD_GET_MODE_BOOL_PcdSerialDetectCable  gHostPcd_PcdSerialDetectCable
#define _PCD_VALUE_PcdSerialDetectCable          gHostPcd_PcdSerialDetectCable

#endif
