// Two ways of drawing from the block generator compared from one seed.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "lib/exact/block.h"

// Draws k values each way, f(i, g, u) and ref(i, g, u), on one open cursor g
// (u: drand2 on it), from the same seed; the values and the uniform that
// follows them must agree.
template <class F, class R> void samestream(uint32_t seed, int k, F f, R ref)
{
  auto draw = [&](auto &&fn) {
    std::vector<double> v;
    blockseed(seed);
    blockcur g = blockopen();
    blockcuruni<blockcur> u{g};
    for (int i = 0; i < k; ++i)
      v.push_back(fn(i, g, u));
    v.push_back(u());
    blockclose(g);
    return v;
  };
  std::vector<double> a = draw(f), b = draw(ref);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i)
    ASSERT_EQ(a[i], b[i]) << "seed " << seed << ", draw " << i;
}
