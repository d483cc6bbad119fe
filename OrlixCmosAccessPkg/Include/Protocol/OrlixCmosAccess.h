/** @file
  CMOS access protocol: byte reads and writes of the two battery-backed CMOS
  banks of the real-time clock.

  Before every access that gets past its parameter checks, the producer saves
  both RTC index registers: port 0x70, all 8 bits with its NMI-disable bit,
  read back through the PCH's alternate access mode, and port 0x72. When the
  save succeeds it writes both back last, so the call leaves them as it found
  them. The save fails when the PCH gives no root complex base (its LPC
  register reads 0, 1 or all ones), when the root
  complex block does not decode, or when the alternate access bit is not seen
  set after switching it on and clear after switching it off; the call then
  still makes its access and returns what it otherwise would, but writes
  nothing back: the index registers keep what the access left there. Debug
  builds report each failed save on their console; release builds do not.

  Inside a call port 0x70 carries the caller's offset as given (bit 7, the
  NMI-disable bit, included); the index writes the producer makes for its own
  checksum reads and stores have bit 7 clear, so NMI is enabled while they run.

  A write recomputes the checksum of the region that holds the byte bits 6:0
  of the offset address, or of the bank's last region when none holds it.

  Calls must not overlap: the producer takes no lock and never raises the
  TPL, so a caller that an event may interrupt with a call of its own raises
  the TPL itself around its calls.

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

  @retval EFI_SUCCESS            The byte was read; the index registers are
                                 as found if the save succeeded.
  @retval EFI_INVALID_PARAMETER  This or Value is NULL, or This is not an
                                 instance of the producer; no port was touched.
  @retval EFI_UNSUPPORTED        LookupMode is unknown or BankKey names no bank;
                                 no CMOS port was written.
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
  holds it (the bank's last region when none does). The stored checksum then
  matches the region's bytes as they are. A byte in no region keeps what was
  written unless it is one of the recomputed region's checksum bytes: bank 0
  offsets 0x2E/0x2F keep the caller's bytes, 0x6D/0x6E (and bank 1's
  0x5E/0x5F) are overwritten by the recomputed checksum.

  @param[in] This        The protocol instance.
  @param[in] LookupMode  CmosLookupByBank or CmosLookupByIndexPort.
  @param[in] BankKey     Bank number or index port, as LookupMode says.
  @param[in] Offset      Byte offset in the bank; written to the index port
                         unchanged, all 8 bits. Bits 6:0 address the byte.
  @param[in] Value       The byte to write.

  @retval EFI_SUCCESS            The byte and the checksum were written; the
                                 index registers are as found if the save
                                 succeeded.
  @retval EFI_INVALID_PARAMETER  This or Value is NULL, or This is not an
                                 instance of the producer; no port was touched.
  @retval EFI_UNSUPPORTED        LookupMode is unknown or BankKey names no bank;
                                 no CMOS port was written.
  @retval EFI_NOT_FOUND          The bank has no checksum region (not with the
                                 layout of OrlixCmosLayout.h); the byte was
                                 written.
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
