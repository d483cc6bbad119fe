// What the cmos, serial and CmosTool tests spell alike: access sequences put
// together from named parts, and table cases named by their name field.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "orlix/model/Trace.h"

namespace orlix::test {

using model::Access;
using Accesses = std::vector<Access>;

inline void Append(Accesses& to, const Accesses& more) { to.insert(to.end(), more.begin(), more.end()); }

inline Accesses Concat(std::initializer_list<Accesses> parts) {
  Accesses out;
  for (const Accesses& p : parts) Append(out, p);
  return out;
}

// INSTANTIATE_TEST_SUITE_P(..., CaseName()): each case's test takes its name.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

}  // namespace orlix::test
