// What the board knows of the package from its public headers, printed for
// the Python checks (orlix-board --facts), so that none of them reads a
// header itself.
#pragma once

#include <iosfwd>

namespace orlix::board {

// One fact a line, a name and its value:
//   protocol-guid GUID                           (the protocol's, registry form)
//   checksum-row BANK TYPE START END CHECKSUM    (TYPE: sum or twos-complement;
//                                                 numbers in hexadecimal)
void PrintPackageFacts(std::ostream& out);

}  // namespace orlix::board
