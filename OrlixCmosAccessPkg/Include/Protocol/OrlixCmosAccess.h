/** @file
  CMOS access protocol: byte reads and writes of the two battery-backed CMOS
  banks of the real-time clock.

  The producer saves and restores both RTC index registers (the NMI-disable
  bit of port 0x70 included) around every access, and recomputes the checksum
  of the region that holds a written byte.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ORLIX_CMOS_ACCESS_PROTOCOL_H_
#define ORLIX_CMOS_ACCESS_PROTOCOL_H_

#define EFI_ORLIX_CMOS_ACCESS_PROTOCOL_GUID \
  { 0x523EBC09, 0x3F8B, 0x4017, { 0x80, 0x11, 0x93, 0x49, 0x75, 0xD7, 0x55, 0x87 } }

#define CMOS_ACCESS_PROTOCOL_REVISION  1

#ifdef __cplusplus
extern "C" {
#endif

// The tag is spelt as every EDK II protocol's is, for consumers who name it.
typedef struct _EFI_ORLIX_CMOS_ACCESS_PROTOCOL EFI_ORLIX_CMOS_ACCESS_PROTOCOL; // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

///
/// How a caller names a bank. An unsigned 32-bit type in C and in C++, as the
/// interface passes it; the names are enumeration constants (not macros), so
/// debuggers and assertion texts show them as written.
///
typedef UINT32 CMOS_LOOKUP_MODE;

enum {
  CmosLookupByBank      = 0,  ///< BankKey is a bank number (0 or 1).
  CmosLookupByIndexPort = 1   ///< BankKey is the I/O port of the bank's index register (0x70 or 0x72).
};

/**
  Read one byte of a CMOS bank.

  @param[in]  This        The protocol instance.
  @param[in]  LookupMode  CmosLookupByBank or CmosLookupByIndexPort.
  @param[in]  BankKey     Bank number or index port, as LookupMode says.
  @param[in]  Offset      Byte offset in the bank; written to the index port
                          unchanged, all 8 bits.
  @param[out] Value       Receives the byte.

  @retval EFI_SUCCESS            The byte was read.
  @retval EFI_INVALID_PARAMETER  This or Value is NULL.
  @retval EFI_UNSUPPORTED        LookupMode is unknown or BankKey names no bank.
**/
typedef
EFI_STATUS
(EFIAPI *EFI_ORLIX_CMOS_ACCESS_READ)(
  IN  EFI_ORLIX_CMOS_ACCESS_PROTOCOL  *This,
  IN  CMOS_LOOKUP_MODE                LookupMode,
  IN  UINTN                           BankKey,
  IN  UINT8                           Offset,
  OUT UINT8                           *Value
  );

/**
  Write one byte of a CMOS bank and recompute the checksum of the region that
  holds it (the bank's last region when none does).

  @param[in] This        The protocol instance.
  @param[in] LookupMode  CmosLookupByBank or CmosLookupByIndexPort.
  @param[in] BankKey     Bank number or index port, as LookupMode says.
  @param[in] Offset      Byte offset in the bank; written to the index port
                         unchanged, all 8 bits.
  @param[in] Value       The byte to write.

  @retval EFI_SUCCESS            The byte and the checksum were written.
  @retval EFI_INVALID_PARAMETER  This or Value is NULL.
  @retval EFI_UNSUPPORTED        LookupMode is unknown or BankKey names no bank.
  @retval EFI_NOT_FOUND          The bank has no checksum region.
**/
typedef
EFI_STATUS
(EFIAPI *EFI_ORLIX_CMOS_ACCESS_WRITE)(
  IN EFI_ORLIX_CMOS_ACCESS_PROTOCOL  *This,
  IN CMOS_LOOKUP_MODE                LookupMode,
  IN UINTN                           BankKey,
  IN UINT8                           Offset,
  IN UINT8                           *Value
  );

struct _EFI_ORLIX_CMOS_ACCESS_PROTOCOL {
  UINT64                         Revision;   ///< CMOS_ACCESS_PROTOCOL_REVISION
  EFI_ORLIX_CMOS_ACCESS_READ     Read;
  EFI_ORLIX_CMOS_ACCESS_WRITE    Write;
};

extern EFI_GUID  gEfiOrlixCmosAccessProtocolGuid;

#ifdef __cplusplus
}
#endif

#if defined (MDE_CPU_X64)
STATIC_ASSERT (OFFSET_OF (EFI_ORLIX_CMOS_ACCESS_PROTOCOL, Revision) == 0, "Revision at 0");
STATIC_ASSERT (OFFSET_OF (EFI_ORLIX_CMOS_ACCESS_PROTOCOL, Read) == 8, "Read at 8");
STATIC_ASSERT (OFFSET_OF (EFI_ORLIX_CMOS_ACCESS_PROTOCOL, Write) == 16, "Write at 16");
#endif
STATIC_ASSERT (sizeof (CMOS_LOOKUP_MODE) == 4, "lookup mode is 32 bits");
STATIC_ASSERT ((CMOS_LOOKUP_MODE)-1 > CmosLookupByIndexPort, "lookup mode compares unsigned");

#endif
