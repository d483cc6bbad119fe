// Status names as CmosTool prints them, from the package's table: the board
// and the tool name every status alike. This file alone sees MdePkg's types.
#include <cstdint>

#include <CmosToolStatusNames.h>

namespace orlix::board {

const char* PackageStatusName(uint64_t status) { return CmosToolStatusName(static_cast<EFI_STATUS>(status)); }

}  // namespace orlix::board
