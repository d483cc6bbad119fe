// Compiled apart from the tests: the driver's header brings MdePkg's types.
#include "DriverRecord.h"

#include "OrlixCmosAccessDxe.h"

namespace orlix::board::test {

const std::size_t kProtocolInRecord = offsetof(CMOS_ACCESS_PRIVATE_DATA, Protocol);
const std::size_t kProtocolSize = sizeof(EFI_ORLIX_CMOS_ACCESS_PROTOCOL);

}  // namespace orlix::board::test
