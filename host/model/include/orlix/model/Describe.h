// How devices name their registers for a reader of the bus: each device
// describes an access at an offset of its own range ("RTC bank 0 index: byte
// 0x0D, NMI disabled"), as it stands before a write and after a read, so that
// the registers an index or a mode bit selects are named as the access found
// them. The buses ask only while someone listens (Bus::ExplainTo); the
// descriptions change nothing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace orlix::model {

// One access as the device that claims it sees it.
struct DeviceAccess {
  uint64_t offset;  // from the start of the device's range
  unsigned width;   // bytes
  uint64_t value;   // read or written, zero-extended
  bool write;
};

// "0x0D" with at least digits hexadecimal digits, upper case.
std::string HexText(uint64_t value, int digits = 2);

struct BitName {
  uint64_t mask;
  const char* name;
};
// The names of the bits of value that the table names, joined by ", "; none
// when no named bit is set.
std::string SetBits(uint64_t value, std::initializer_list<BitName> bits, const char* none = "none");
// The same names, each after ", ", to append to a description.
std::string AlsoSet(uint64_t value, std::initializer_list<BitName> bits);

// An access to a device of byte registers: each byte lane described on its
// own, lowest first, joined by "; ".
template <class DescribeByte>
std::string DescribeByBytes(const DeviceAccess& access, DescribeByte describe_byte) {
  std::string text;
  for (unsigned i = 0; i < access.width; ++i) {
    if (i != 0) text += "; ";
    text += describe_byte(access.offset + i, static_cast<uint8_t>(access.value >> (8 * i)));
  }
  return text;
}

}  // namespace orlix::model
