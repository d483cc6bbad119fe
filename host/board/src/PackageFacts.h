/* What the board takes from the package's public headers: the CMOS access
   protocol's GUID and layout, the checksum rows of the CMOS layout, the
   console rate byte, its rates and the UART's base rate.
   Plain C: the package's and MdePkg's base types stay inside
   PackageFacts.c. */
#ifndef ORLIX_BOARD_PACKAGE_FACTS_H_
#define ORLIX_BOARD_PACKAGE_FACTS_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One row of ORLIX_CMOS_CHECKSUM_ROWS, its fields in the order of
   CMOS_CHECKSUM_ENTRY. */
struct orlix_checksum_row {
  int32_t bank;
  uint8_t type;             /* orlix_package.twos_complement or a sum */
  uint8_t start;            /* first byte of the range */
  uint8_t end;              /* last byte of the range, inclusive */
  uint8_t checksum;         /* high byte here, low byte at the next offset */
};

struct orlix_package_facts {
  const void *protocol_guid;  /* 16 bytes, as EFI_GUID lies in memory */
  uint32_t protocol_revision_offset;
  uint32_t protocol_read_offset;
  uint32_t protocol_write_offset;
  const struct orlix_checksum_row *checksum_rows;
  uint32_t checksum_row_count;
  uint8_t twos_complement;    /* CmosChecksumTwosComplement */
  uint8_t console_rate;       /* the bank 0 byte that picks the console rate */
  uint8_t console_rate_select;  /* its selector bits */
  uint8_t console_rate_shift;   /* and their shift */
  uint32_t uart_baud_base;      /* the UART's rate at divisor 1 */
  const uint32_t *console_rates;  /* baud, by the selector field's value */
  uint32_t console_rate_count;
};

extern const struct orlix_package_facts orlix_package;

/* The index of the checksum row a write of bank/offset recomputes, as the
   layout library picks it; -1 when the bank has none. */
int orlix_checksum_row_for_write(uint32_t bank, uint8_t offset);

/* The checksum a row of the given type stores for a range whose bytes sum
   to sum (modulo 2^16), as the layout library computes it; 0 when the type
   is unknown (checksum then untouched), else 1. */
int orlix_checksum(uint8_t type, uint16_t sum, uint16_t *checksum);

#ifdef __cplusplus
}
#endif

#endif
