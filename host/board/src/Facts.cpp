/*
 * Prints the package's facts as text lines: the protocol GUID first, then a line for each checksum
 * row.
 */
#include "orlix/board/Facts.h"

#include <cstdint>
#include <cstdio>
#include <ostream>

#include "PackageFacts.h"
#include "orlix/model/Describe.h"

namespace orlix::board {

namespace {

// The GUID's registry form, from its bytes as EFI_GUID lies in memory.
std::string GuidText(const uint8_t* g) {
  // Room for 32 hex digits, 4 hyphens and the terminating zero. The first three GUID fields are
  // little-endian in memory, so their bytes print in reverse: 78 56 34 12 becomes 12345678. The
  // last eight bytes print in order.
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3],
                g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return text;
}

}  // namespace

void PrintPackageFacts(std::ostream& out) {
  out << "protocol-guid " << GuidText(static_cast<const uint8_t*>(orlix_package.protocol_guid)) << '\n';
  for (uint32_t i = 0; i < orlix_package.checksum_row_count; ++i) {
    const orlix_checksum_row& row = orlix_package.checksum_rows[i];
    out << "checksum-row " << row.bank << ' '
        << (row.type == orlix_package.twos_complement ? "twos-complement" : "sum") << ' '
        << model::HexText(row.start) << ' ' << model::HexText(row.end) << ' ' << model::HexText(row.checksum)
        << '\n';
  }
}

}  // namespace orlix::board
