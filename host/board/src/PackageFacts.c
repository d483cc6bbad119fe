/*
 * Gathers the package's macros, protocol offsets and layout library results into one constant
 * struct and two functions with plain C types. The checksum rows are expanded into two tables: the
 * library searches mRows, callers see kRows, and a row index means the same in both.
 */
#include <Uefi.h>
#include <Protocol/OrlixCmosAccess.h>
#include <OrlixCmosLayout.h>
#include <Library/OrlixCmosLayoutLib.h>
#include <Register/SerialPortRegs.h>

#include <stddef.h>

#include "PackageFacts.h"

static const EFI_GUID mProtocolGuid = EFI_ORLIX_CMOS_ACCESS_PROTOCOL_GUID;
static const CMOS_CHECKSUM_ENTRY mRows[] = { ORLIX_CMOS_CHECKSUM_ROWS };

/* The same rows in the board's own type, which has the fields of
   CMOS_CHECKSUM_ENTRY in its order. */
static const struct orlix_checksum_row kRows[] = { ORLIX_CMOS_CHECKSUM_ROWS };

static const uint32_t kConsoleRates[] = { ORLIX_CONSOLE_RATES };

#define ROW_COUNT  ((uint32_t)(sizeof (mRows) / sizeof (mRows[0])))
/* Compares only the row counts; a difference in field order would pass. */
_Static_assert (sizeof (kRows) / sizeof (kRows[0]) == ROW_COUNT, "one row each");

/* Filled by position, so the values must follow the struct's field order; swapped integer
   neighbours would still compile. */
const struct orlix_package_facts orlix_package = {
  &mProtocolGuid,
  offsetof (EFI_ORLIX_CMOS_ACCESS_PROTOCOL, Revision),
  offsetof (EFI_ORLIX_CMOS_ACCESS_PROTOCOL, Read),
  offsetof (EFI_ORLIX_CMOS_ACCESS_PROTOCOL, Write),
  kRows,
  ROW_COUNT,
  CmosChecksumTwosComplement,
  R_CMOS_CONSOLE_RATE,
  B_CMOS_CONSOLE_RATE_SELECT,
  N_CMOS_CONSOLE_RATE_SELECT,
  V_UART_BAUD_BASE,
  kConsoleRates,
  (uint32_t)(sizeof (kConsoleRates) / sizeof (kConsoleRates[0])),
};

int
orlix_checksum_row_for_write (uint32_t bank, uint8_t offset)
{
  const CMOS_CHECKSUM_ENTRY  *Row;

  Row = CmosLayoutChecksumRowForWrite (mRows, ROW_COUNT, bank, offset);
  /* The pointer difference counts rows, not bytes: a match on the third row gives 2. */
  return Row == NULL ? -1 : (int)(Row - mRows);
}

int
orlix_checksum (uint8_t type, uint16_t sum, uint16_t *checksum)
{
  return CmosLayoutChecksum (type, sum, checksum) ? 1 : 0;
}
