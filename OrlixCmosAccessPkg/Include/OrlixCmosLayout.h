/** @file
  CMOS layout kept by the CMOS access driver: the two banks and the
  checksum-guarded regions with their big-endian 16-bit checksums. The driver
  builds its tables from these rows, and a consumer that verifies checksums
  uses the same rows.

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

//
// The checksum arithmetic and the stored byte order, written once. They are
// expressions rather than functions: the driver tests a row's type before it
// reads a byte of the range and turns the sum into the checksum after, and
// in a build that inlines nothing a call of its own would cost each write
// more than the arithmetic does. A new type is a case in each of the two
// checksum expressions and an arm of CmosLayoutChecksum.
//

///
/// Whether Type is a checksum type this layout computes: CmosChecksumSum or
/// CmosChecksumTwosComplement. Type is evaluated twice.
///
#define CMOS_LAYOUT_CHECKSUM_KNOWN(Type) \
  (((Type) == CmosChecksumSum) || ((Type) == CmosChecksumTwosComplement))

///
/// The checksum that a row of a known Type stores for a range whose bytes
/// add up to Sum (modulo 2^16): the sum itself, or its two's complement, so
/// that sum and checksum add up to zero.
///
#define CMOS_LAYOUT_CHECKSUM_OF(Type, Sum) \
  ((UINT16)(((Type) == CmosChecksumTwosComplement) ? (0x10000 - (Sum)) : (Sum)))

///
/// The byte of a stored checksum at the row's ChecksumOffset + Index (Index
/// 0 or 1): stored big-endian, the high byte first.
///
#define CMOS_LAYOUT_CHECKSUM_BYTE(Checksum, Index) \
  ((UINT8)(((Index) == 0) ? ((Checksum) >> 8) : (Checksum)))

///
/// The checksum a row stores, from its bytes at ChecksumOffset (AtOffset)
/// and at the next offset (AtNext).
///
#define CMOS_LAYOUT_STORED_CHECKSUM(AtOffset, AtNext) \
  ((UINT16)(((AtOffset) << 8) | (AtNext)))

/**
  Whether a bank row answers to a key. Keys are compared at their full width:
  an index port key with the row's index port zero-extended, a bank number
  key with the row's bank sign-extended.

  @param[in] Entry        The bank row.
  @param[in] ByIndexPort  TRUE when Key is an index port, FALSE when it is a
                          bank number.
  @param[in] Key          The key.

  @retval TRUE   The row answers to Key.
  @retval FALSE  It does not.
**/
static inline
BOOLEAN
EFIAPI
CmosLayoutBankMatches (
  IN const CMOS_BANK_ENTRY  *Entry,
  IN BOOLEAN                ByIndexPort,
  IN UINTN                  Key
  )
{
  UINT64  RowKey;

  RowKey = ByIndexPort ? (UINT64)Entry->IndexPort : (UINT64)(INT64)Entry->Bank;
  return (BOOLEAN)(RowKey == (UINT64)Key);
}

/**
  The checksum row that a write recomputes: the first row of the byte's bank
  whose range holds the byte, else the bank's last row. The byte is the one
  the index register addresses, bits 6:0 of the offset: each bank is 128
  bytes, and bit 7 (the NMI-disable bit of port 0x70) selects no byte, so a
  write at 0xA0 changes byte 0x20 and recomputes the row that holds 0x20.

  @param[in] Rows    The checksum rows, in table order.
  @param[in] Count   Number of rows.
  @param[in] Bank    Bank of the written byte.
  @param[in] Offset  Offset of the written byte, as written to the index port.

  @return The row, or NULL when the bank has no row.
**/
static inline
const CMOS_CHECKSUM_ENTRY *
EFIAPI
CmosLayoutChecksumRowForWrite (
  IN const CMOS_CHECKSUM_ENTRY  *Rows,
  IN UINTN                      Count,
  IN UINT32                     Bank,
  IN UINT8                      Offset
  )
{
  const CMOS_CHECKSUM_ENTRY  *Selected;
  UINTN                      Row;
  UINT8                      Byte;

  Selected = NULL;
  Byte     = (UINT8)(Offset & B_RTC_INDEX_SELECT);
  for (Row = 0; Row < Count; Row++) {
    if ((UINT32)Rows[Row].Bank != Bank) {
      continue;
    }

    Selected = &Rows[Row];
    if ((Rows[Row].StartOffset <= Byte) && (Byte <= Rows[Row].EndOffset)) {
      break;
    }
  }

  return Selected;
}

/**
  The checksum that a row of the given type stores for its range: the 16-bit
  sum of the range's bytes, or that sum's two's complement
  (CMOS_LAYOUT_CHECKSUM_OF), for a caller that tests the type and computes
  in one call.

  @param[in]  Type      The row's checksum type.
  @param[in]  Sum       The range's bytes added modulo 2^16.
  @param[out] Checksum  The checksum; not written when Type is unknown.

  @retval TRUE   Type is CmosChecksumSum or CmosChecksumTwosComplement.
  @retval FALSE  Type is neither.
**/
static inline
BOOLEAN
EFIAPI
CmosLayoutChecksum (
  IN  CMOS_CHECKSUM_TYPE  Type,
  IN  UINT16              Sum,
  OUT UINT16              *Checksum
  )
{
  // Each arm names its type as a constant, which every build folds: the
  // function then costs what a test of each type by hand would.
  if (Type == CmosChecksumSum) {
    *Checksum = CMOS_LAYOUT_CHECKSUM_OF (CmosChecksumSum, Sum);
  } else if (Type == CmosChecksumTwosComplement) {
    *Checksum = CMOS_LAYOUT_CHECKSUM_OF (CmosChecksumTwosComplement, Sum);
  } else {
    return FALSE;
  }

  return TRUE;
}

#endif
