/** @file
  CMOS layout kept by the CMOS access driver: the two banks and the
  checksum-guarded regions with their big-endian 16-bit checksums. The driver
  builds its tables from these rows, and a consumer that verifies checksums
  uses the same rows; the rules they follow (which row answers, the checksum
  arithmetic, the stored byte order) are OrlixCmosLayoutLib's.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ORLIX_CMOS_LAYOUT_H_
#define ORLIX_CMOS_LAYOUT_H_

#include <Base.h>
#include <Register/PchRtcRegs.h>

///
/// One CMOS bank and the ports that reach it.
///
typedef struct {
  INT32    Bank;        ///< compared with a 64-bit key after sign extension
  UINT8    IndexPort;
  UINT8    DataPort;
} CMOS_BANK_ENTRY;

///
/// Checksum algorithm of a CMOS_CHECKSUM_ENTRY: one byte in the row, in C and
/// in C++; the names are enumeration constants (not macros).
///
typedef UINT8 CMOS_CHECKSUM_TYPE;

enum {
  CmosChecksumSum            = 0,  ///< 16-bit sum of the range
  CmosChecksumTwosComplement = 3   ///< 16-bit two's complement of that sum
};

STATIC_ASSERT (sizeof (CMOS_CHECKSUM_TYPE) == 1, "a checksum type is one byte of its row");

///
/// One checksum-guarded CMOS range and where its checksum is stored.
///
typedef struct {
  INT32                 Bank;            ///< bank of the range and of the stored checksum
  CMOS_CHECKSUM_TYPE    Type;            ///< CmosChecksumSum or CmosChecksumTwosComplement
  UINT8                 StartOffset;     ///< first byte of the range
  UINT8                 EndOffset;       ///< last byte of the range (inclusive), at most 0xFE
  UINT8                 ChecksumOffset;  ///< high byte here, low byte at the next offset
} CMOS_CHECKSUM_ENTRY;

///
/// Rows of the bank table: bank 0 at 0x70/0x71, bank 1 at 0x72/0x73.
///
#define ORLIX_CMOS_BANK_ROWS \
  { 0, R_RTC_INDEX,     R_RTC_TARGET     }, \
  { 1, R_RTC_EXT_INDEX, R_RTC_EXT_TARGET }

///
/// Rows of the checksum table. The order matters: for a written byte the
/// first row of its bank whose range holds it is recomputed, else the bank's
/// last row.
///
#define ORLIX_CMOS_CHECKSUM_ROWS                               \
  { 0, CmosChecksumSum,            0x10, 0x2D, 0x2E },         \
  { 0, CmosChecksumTwosComplement, 0x40, 0x5A, 0x6D },         \
  { 1, CmosChecksumSum,            0x40, 0x5D, 0x5E }

#endif
