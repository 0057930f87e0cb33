// Scripted sources for the random routines: they hand out a fixed list of
// values, count what was taken, and fail loudly when the list runs out, so a
// runaway rejection loop fails instead of hanging.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

struct scriptuni {
  std::vector<double> v;
  size_t used = 0;
  double operator()()
  {
    if (used >= v.size()) {
      ADD_FAILURE() << "scripted uniforms exhausted after " << used;
      std::abort();
    }
    return v[used++];
  }
};

struct scriptgen {
  std::vector<long> v;
  size_t used = 0;
  long operator()()
  {
    if (used >= v.size()) {
      ADD_FAILURE() << "scripted generator values exhausted after " << used;
      std::abort();
    }
    return v[used++];
  }
};
