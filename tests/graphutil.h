// Helpers of the general model's tests.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "sim/demog/demog.h"

// The demography of the Demes graph in yaml, which must read and build.
inline demog graphof(const std::string &yaml)
{
  demesgraph g;
  demog d;
  std::string err;
  EXPECT_TRUE(demesparse(yaml, &g, &err)) << err;
  EXPECT_TRUE(demogbuild(g, &d, &err)) << err;
  return d;
}
