// Helpers of the general model's tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/demog/demog.h"
#include "sim/input/dfe.h"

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

// The DFE of yaml, which must read.
inline std::shared_ptr<const dfe> parsedfe(const std::string &yaml)
{
  auto d = std::make_shared<dfe>();
  std::string err;
  EXPECT_TRUE(dfeparse(yaml, d.get(), &err)) << err << "\nin\n" << yaml;
  return d;
}
