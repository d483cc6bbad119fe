/** @file
  CMOS layout library: the rules of the CMOS layout that the rows of
  OrlixCmosLayout.h follow. Which bank row answers a key, which checksum row
  a write recomputes, the checksum that a row's type stores for the sum of
  its range, and the byte order in which a checksum is stored. The CMOS
  access driver keeps the checksums by these rules, and a consumer that
  verifies them applies the same ones.

  Copyright (c) 2026, Orlix. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ORLIX_CMOS_LAYOUT_LIB_H_
#define ORLIX_CMOS_LAYOUT_LIB_H_

#include <Base.h>
#include <OrlixCmosLayout.h>

#ifdef __cplusplus
extern "C" {
#endif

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
BOOLEAN
EFIAPI
CmosLayoutBankMatches (
  IN const CMOS_BANK_ENTRY  *Entry,
  IN BOOLEAN                ByIndexPort,
  IN UINTN                  Key
  );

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
const CMOS_CHECKSUM_ENTRY *
EFIAPI
CmosLayoutChecksumRowForWrite (
  IN const CMOS_CHECKSUM_ENTRY  *Rows,
  IN UINTN                      Count,
  IN UINT32                     Bank,
  IN UINT8                      Offset
  );

/**
  Whether a checksum type is one this layout computes.

  @param[in] Type  A row's checksum type.

  @retval TRUE   Type is CmosChecksumSum or CmosChecksumTwosComplement.
  @retval FALSE  Type is neither.
**/
BOOLEAN
EFIAPI
CmosLayoutChecksumKnown (
  IN CMOS_CHECKSUM_TYPE  Type
  );

/**
  The checksum that a row of a known type stores for a range whose bytes add
  up to Sum (modulo 2^16): the sum itself, or its two's complement, so that
  sum and checksum add up to zero. A new type is an arm here and a case of
  CmosLayoutChecksumKnown.

  @param[in] Type  The row's checksum type; CmosLayoutChecksumKnown (Type).
  @param[in] Sum   The range's bytes added modulo 2^16.

  @return The checksum the row stores.
**/
UINT16
EFIAPI
CmosLayoutChecksumOf (
  IN CMOS_CHECKSUM_TYPE  Type,
  IN UINT16              Sum
  );

/**
  The checksum that a row of the given type stores for its range, for a
  caller that tests the type and computes in one call.

  @param[in]  Type      The row's checksum type.
  @param[in]  Sum       The range's bytes added modulo 2^16.
  @param[out] Checksum  The checksum; not written when Type is unknown.

  @retval TRUE   Type is CmosChecksumSum or CmosChecksumTwosComplement.
  @retval FALSE  Type is neither.
**/
BOOLEAN
EFIAPI
CmosLayoutChecksum (
  IN  CMOS_CHECKSUM_TYPE  Type,
  IN  UINT16              Sum,
  OUT UINT16              *Checksum
  );

/**
  The byte of a stored checksum at the row's ChecksumOffset + Index: stored
  big-endian, the high byte at ChecksumOffset.

  @param[in] Checksum  The checksum.
  @param[in] Index     0 for the byte at ChecksumOffset, 1 for the next.

  @return The byte stored there.
**/
UINT8
EFIAPI
CmosLayoutChecksumByte (
  IN UINT16  Checksum,
  IN UINTN   Index
  );

/**
  The checksum a row stores, from its two bytes.

  @param[in] AtOffset  The byte at the row's ChecksumOffset.
  @param[in] AtNext    The byte at the next offset.

  @return The stored checksum.
**/
UINT16
EFIAPI
CmosLayoutStoredChecksum (
  IN UINT8  AtOffset,
  IN UINT8  AtNext
  );

#ifdef __cplusplus
}
#endif

#endif
