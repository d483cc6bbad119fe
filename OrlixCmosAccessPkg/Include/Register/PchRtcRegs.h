/** @file
  Registers of the Wellsburg-family PCH, its LPC bridge and the real-time
  clock, as this package uses them. Every PCH and RTC register, bit and value
  the package touches is named here once; the Super I/O and UART registers of
  the serial path are in SerialPortRegs.h.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef PCH_RTC_REGS_H_
#define PCH_RTC_REGS_H_

//
// RTC CMOS banks. Port 0x70 is write-only in normal operation; it reads back
// (all 8 bits, as last written) only while alternate access mode is on.
// Bit 7 of port 0x70 is the NMI-disable bit.
//
#define R_RTC_INDEX           0x70    ///< bank 0 index (bits 6:0) and NMI disable (bit 7)
#define R_RTC_TARGET          0x71    ///< bank 0 data
#define R_RTC_EXT_INDEX       0x72    ///< bank 1 index; readable with alternate access off
#define R_RTC_EXT_TARGET      0x73    ///< bank 1 data
#define B_RTC_INDEX_NMI_DIS   0x80
#define B_RTC_INDEX_SELECT    0x7F    ///< the byte of a 128-byte bank that an index addresses

//
// LPC bridge: bus 0, device 31, function 0.
//
#define PCI_BUS_NUMBER_PCH_LPC       0
#define PCI_DEVICE_NUMBER_PCH_LPC    31
#define PCI_FUNCTION_NUMBER_PCH_LPC  0

#define R_PCH_LPC_ACPI_BASE          0x40    ///< PM/ACPI I/O base, bit 0 is a flag
#define R_PCH_LPC_GPIO_BASE          0x48    ///< GPIO base, bit 0 is a flag
#define R_PCH_LPC_RCBA               0xF0    ///< root complex base, bit 0 is a flag
#define B_PCH_LPC_BASE_FLAG          BIT0    ///< cleared by every reader of the three bases
#define V_PCH_LPC_NOT_DECODED        0xFFFFFFFF  ///< what a base register reads when no function answers
#define R_PCH_LPC_IO_DEC             0x80    ///< 16-bit I/O decode ranges
#define R_PCH_LPC_IO_EN              0x82    ///< 16-bit I/O enables

//
// I/O decode ranges (0x80): COM A 0x3F8-0x3FF, COM B 0x2F8-0x2FF,
// floppy range 0x370-0x375 and 0x377.
//
#define V_PCH_LPC_IO_DEC_COMA_3F8    (0x0 << 0)
#define V_PCH_LPC_IO_DEC_COMB_2F8    (0x1 << 4)
#define V_PCH_LPC_IO_DEC_FDD_370     BIT12
#define V_PCH_LPC_IO_DEC_VALUE       (V_PCH_LPC_IO_DEC_COMA_3F8 | V_PCH_LPC_IO_DEC_COMB_2F8 | V_PCH_LPC_IO_DEC_FDD_370)

//
// I/O enables (0x82).
//
#define B_PCH_LPC_IO_EN_COMA         BIT0
#define B_PCH_LPC_IO_EN_COMB         BIT1
#define B_PCH_LPC_IO_EN_FDD          BIT3
#define B_PCH_LPC_IO_EN_KBC          BIT10
#define V_PCH_LPC_IO_EN_VALUE        (B_PCH_LPC_IO_EN_COMA | B_PCH_LPC_IO_EN_COMB | B_PCH_LPC_IO_EN_FDD | B_PCH_LPC_IO_EN_KBC)

//
// Legacy PCI configuration mechanism.
//
#define R_PCI_CONFIG_ADDRESS         0xCF8
#define R_PCI_CONFIG_DATA            0xCFC
#define B_PCI_CONFIG_ENABLE          BIT31
#define N_PCI_CONFIG_BUS             16
#define N_PCI_CONFIG_DEVICE          11
#define N_PCI_CONFIG_FUNCTION        8

//
// Root complex register block.
//
#define R_PCH_RCRB_GCS               0x3410  ///< 32-bit, holds the alternate access mode bit
#define B_PCH_RCRB_GCS_AME           BIT4    ///< alternate access mode enable

#endif
