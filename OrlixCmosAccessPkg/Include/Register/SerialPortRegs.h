/** @file
  Registers of the board's serial path as this package uses them: the Super
  I/O configuration interface, the 16550-compatible UART, the CMOS byte that
  selects the console rate, and the PCI bridge and function fields that the
  search for a PCI UART reads. Standard PCI header fields come from MdePkg's
  IndustryStandard/Pci22.h. Every register, bit and value is named here once.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef SERIAL_PORT_REGS_H_
#define SERIAL_PORT_REGS_H_

//
// Super I/O configuration interface, in the LPC floppy range. No entry or
// exit key is needed on this board.
//
#define R_SIO_CONFIG_INDEX           0x370
#define R_SIO_CONFIG_DATA            0x371

#define R_SIO_LOGICAL_DEVICE         0x07    ///< selects the logical device of 0x30-0xFF
#define R_SIO_ACTIVATE               0x30
#define R_SIO_BASE_HIGH              0x60    ///< I/O base, bits 15:8
#define R_SIO_BASE_LOW               0x61    ///< I/O base, bits 7:0
#define R_SIO_IRQ                    0x70
#define R_SIO_DEVICE_F0              0xF0    ///< device specific

#define B_SIO_ACTIVATE               BIT0    ///< of R_SIO_ACTIVATE: device decodes its resources
#define V_SIO_ACTIVE                 0x01    ///< only this exact value counts as active

#define V_SIO_LDN_COM_A              0x02
#define V_SIO_COM_A_BASE             0x3F8
#define V_SIO_COM_A_IRQ              4
#define V_SIO_LDN_COM_B              0x03
#define V_SIO_COM_B_BASE             0x2F8
#define V_SIO_COM_B_IRQ              3
#define V_SIO_LDN_11                 0x11    ///< board device behind the adjust rows
#define V_SIO_LDN_11_BASE            0x0CB0
#define B_SIO_LDN_11_F0_CLEAR        (BIT2 | BIT1)  ///< of R_SIO_DEVICE_F0, cleared by the adjust rows

//
// 16550-compatible UART, byte registers at stride 1 from its base.
//
#define R_UART_THR                   0       ///< transmit holding, write, divisor latch access clear
#define R_UART_DLL                   0       ///< divisor latch low, divisor latch access set
#define R_UART_DLM                   1       ///< divisor latch high, divisor latch access set
#define R_UART_IIR                   2       ///< interrupt identification, read
#define R_UART_FCR                   2       ///< FIFO control, write
#define R_UART_LCR                   3
#define R_UART_MCR                   4
#define R_UART_LSR                   5
#define R_UART_MSR                   6

#define B_UART_LCR_DLAB              BIT7    ///< divisor latch access
#define B_UART_LCR_LINE              0x3F    ///< word length, stop bits, parity
#define B_UART_LCR_BREAK             BIT6    ///< holds the line at spacing: nothing sent arrives
#define B_UART_MCR_LOOPBACK          BIT4    ///< transmitter looped back to the receiver, off the line
#define B_UART_FCR_FIFOE             BIT0    ///< FIFO enable
#define B_UART_FCR_FIFO64            BIT5    ///< 64-byte FIFO
#define B_UART_FCR_USED              (B_UART_FCR_FIFOE | B_UART_FCR_FIFO64)
#define B_UART_IIR_FIFOE             (BIT7 | BIT6)  ///< both set: FIFOs enabled; both clear: not enabled
#define B_UART_LSR_THRE              BIT5    ///< transmit holding register empty
#define B_UART_LSR_TEMT              BIT6    ///< transmitter empty
#define B_UART_LSR_IDLE              (B_UART_LSR_THRE | B_UART_LSR_TEMT)
#define B_UART_MSR_CTS               BIT4
#define B_UART_MSR_DSR               BIT5

#define V_UART_FIFO_DEPTH            16      ///< transmit FIFO of a 16550
#define V_UART_BAUD_BASE             115200  ///< rate at divisor 1

//
// Console rate selector: CMOS bank 0 byte 0x6F, bits 2:1.
//
#define R_CMOS_CONSOLE_RATE          0x6F
#define B_CMOS_CONSOLE_RATE_SELECT   (BIT2 | BIT1)
#define N_CMOS_CONSOLE_RATE_SELECT   1       ///< shift of the selector field

///
/// Console rates in baud, by the value of the selector field.
///
#define ORLIX_CONSOLE_RATES  115200, 57600, 19200, 9600

//
// PCI-to-PCI bridge windows (type 1 header) and function registers used on
// the way to a PCI UART.
//
#define R_PCI_BRIDGE_IO_BASE         0x1C    ///< 8-bit, address bits 15:12 in bits 7:4
#define R_PCI_BRIDGE_IO_LIMIT        0x1D
#define R_PCI_BRIDGE_MEMORY_BASE     0x20    ///< 16-bit, address bits 31:20 in bits 15:4
#define R_PCI_BRIDGE_MEMORY_LIMIT    0x22
#define R_PCI_BRIDGE_IO_BASE_UPPER   0x30    ///< 16-bit, address bits 31:16
#define R_PCI_BRIDGE_IO_LIMIT_UPPER  0x32
#define B_PCI_BRIDGE_IO_32BIT        BIT0    ///< of the I/O base and limit: upper halves in use
#define N_PCI_BRIDGE_IO_WINDOW       4       ///< I/O base/limit bits 7:4 hold address bits 15:12
#define B_PCI_BRIDGE_MEMORY_WINDOW   0xFFF0  ///< memory base/limit bits that hold the address

#define N_PCI_MEMORY_WINDOW          16      ///< memory window values: address >> 16
#define N_PCI_IO_WINDOW              12      ///< I/O window values: address >> 12
#define V_PCI_MEMORY_WINDOW_TOP      0xFFF0  ///< 0xFFF00000
#define V_PCI_IO_WINDOW_TOP          0xF     ///< 0xF000

#define B_PCI_BAR_IO                 BIT0    ///< BAR decodes I/O space
#define B_PCI_BAR_MEMORY_ADDRESS     0xFFFFFFF0
#define B_PCI_BAR_IO_ADDRESS         0xFFFFFFF8

#define B_PCI_PMCSR_POWER_STATE      (BIT1 | BIT0)  ///< 0 = D0
#define V_PCI_PMCSR_D3HOT            (BIT1 | BIT0)
#define V_PCI_D3HOT_RECOVERY_US      10000   ///< a function's recovery time from D3hot to D0

#endif
