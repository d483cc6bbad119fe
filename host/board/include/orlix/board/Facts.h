// What the board knows of the package from its public headers, printed for
// the Python checks (orlix-board --facts), so that none of them reads a
// header itself.
#pragma once

#include <iosfwd>

namespace orlix::board {

// One fact a line, a name and its value:
//   protocol-guid 523EBC09-3F8B-4017-8011-934975D75587
//   checksum-row BANK TYPE START END CHECKSUM    (TYPE: sum or twos-complement;
//                                                 numbers in hexadecimal)
void PrintPackageFacts(std::ostream& out);

}  // namespace orlix::board
