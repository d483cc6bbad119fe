// Where the driver's instance record keeps the protocol it installs, from
// the driver's own header (DriverRecord.cpp), so that a test can build a
// record beside the real one.
#pragma once

#include <cstddef>

namespace orlix::board::test {

extern const std::size_t kProtocolInRecord;  // offset of the protocol in the record
extern const std::size_t kProtocolSize;      // the protocol's interface structure

}  // namespace orlix::board::test
