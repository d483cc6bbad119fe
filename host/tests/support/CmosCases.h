// Case tables shared by the host tests, which run them against the
// host-built driver, and the image tests, which run them through the built
// image of every cell and compare its accesses with the host-built
// driver's. Each case is written once, here.
//
// This header includes no EDK II header and no test framework.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "CmosOracle.h"

namespace orlix::test {

// A byte written by bank number, and the region the write recomputes
// (index in CmosRegions(): a region holding the byte, else the bank's last).
struct ChecksumWriteCase {
  const char* name;
  unsigned bank;
  uint8_t offset;
  uint8_t value;
  std::size_t region;
};
inline void PrintTo(const ChecksumWriteCase& c, std::ostream* os) { *os << c.name; }
const std::vector<ChecksumWriteCase>& ChecksumWriteCases();

// The write as a protocol call.
CmosCall WriteCall(const ChecksumWriteCase& c);

// Protocol calls whose accesses are the behaviour: both banks by number and
// by index port, the NMI-disable bit in an offset, keys that name no bank,
// and NULL pointers. For a read, value is what *Value holds before.
struct ProtocolCallCase {
  const char* name;
  CmosCall call;
};
inline void PrintTo(const ProtocolCallCase& c, std::ostream* os) { *os << c.name; }
const std::vector<ProtocolCallCase>& ProtocolCallCases();

}  // namespace orlix::test
