/*
 * Turns register values into short phrases for the models' Describe methods: hex text, lists of
 * named bits and the wording for an access that nothing claims.
 */
#include "orlix/model/Describe.h"

#include <cstdio>

#include "orlix/model/Bus.h"

namespace orlix::model {

std::string HexText(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string SetBits(uint64_t value, std::initializer_list<BitName> bits, const char* none) {
  std::string text;
  for (const BitName& bit : bits) {
    // A name is listed only when all bits of its mask are set, so a multi-bit mask that is half
    // set stays out.
    if ((value & bit.mask) == bit.mask) text += (text.empty() ? "" : ", ") + std::string(bit.name);
  }
  return text.empty() ? none : text;
}

std::string AlsoSet(uint64_t value, std::initializer_list<BitName> bits) {
  const std::string names = SetBits(value, bits, "");
  return names.empty() ? names : ", " + names;
}

std::string DescribeUnclaimed(bool write) {
  return write ? "unclaimed: the write goes nowhere" : "unclaimed: reads all ones";
}

}  // namespace orlix::model
