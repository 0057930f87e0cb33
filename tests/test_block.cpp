// The block generator against the platform's random(), and each block
// routine against the straightforward one on the same values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "lib/exact/draws.h"
#include "samestream.h"
#include "scripted.h"

static const long top = 2147483647L;

TEST(blockseed, BlocksDrawThePlatformSequenceAcrossSeeds)
{
#ifndef __GLIBC__
  GTEST_SKIP() << "the block copy is of glibc's random(); another C library falls back to it";
#endif
  std::vector<uint32_t> seeds = {0u, 1u, 2147483647u, 2147483648u, 4294967295u, 12345u};
  srandom(20261222);
  for (int i = 0; i < 20; ++i)
    seeds.push_back((uint32_t)random() ^ ((uint32_t)random() << 1));
  // The blocks are made eight words at a time on the vector path, one at a
  // time otherwise.
  for (int vec = 0; vec < 2; ++vec) {
    blockvecuse(vec);
    for (uint32_t seed : seeds) {
      EXPECT_EQ(blockseed(seed), 0) << "glibc's random() is the additive generator";
      std::vector<long> block(1000000);
      blockcur g = blockopen();
      for (long &v : block)
        v = g();
      blockclose(g);
      srandom(seed);
      for (size_t i = 0; i < block.size(); ++i)
        if (block[i] != random()) {
          ADD_FAILURE() << "seed " << seed << " differs at value " << i << ", vector " << vec;
          break;
        }
    }
  }
  blockvecuse(1);
}

TEST(blockseed, LongRunAndMixedConsumersStayInStep)
{
  // drand2, cursors and refills interleaved over 20 million values.
  blockseed(987654321u);
  std::vector<long> block;
  for (int round = 0; round < 5000; ++round) {
    blockcur g = blockopen();
    for (int i = 0; i < 1000 + round % 7 * 2; ++i)
      block.push_back(g());
    blockclose(g);
    drand2();
    block.push_back(-1); // two values consumed by drand2
    block.push_back(-1);
  }
  srandom(987654321u);
  for (size_t i = 0; i < block.size(); ++i) {
    long r = random();
    if (block[i] >= 0 && block[i] != r) {
      ADD_FAILURE() << "differs at value " << i;
      break;
    }
  }
}

// The straightforward uniform on a scripted generator.
struct refuni {
  scriptgen &g;
  double operator()() { return drand2_t(g); }
};

TEST(blockdrand2, EqualsDrand2OnEdgeValues)
{
  std::vector<long> edge = {0, 1, 2, top - 2, top - 1, top, 1L << 30, (1L << 30) - 1, 12345};
  for (long r1 : edge)
    for (long r2 : edge) {
      scriptgen a{{r1, r2}}, b{{r1, r2}};
      EXPECT_EQ(blockdrand2_t(a), drand2_t(b)) << r1 << " " << r2;
    }
}

// Trials at and around a threshold p that is itself a uniform: the coarse
// value alone cannot decide there, so the fine value must.
TEST(blockb1, CoarseShortcutMatchesTheFullComparison)
{
  std::vector<double> ps;
  long ks[] = {0, 1, 1L << 30, top - 2, top - 1};
  for (long k : ks)
    for (long j : {0L, 1L, 5L, top - 2}) {
      scriptgen g{{k, j}};
      ps.push_back(drand2_t(g));
    }
  ps.insert(ps.end(), {0.0, 1e-300, 0.3, 0.5, 1.0 - 0x1p-52, 1.0, 1.5, -0.25});
  for (double p : ps) {
    // Values near p's own coarse value, both sides, with every kind of fine
    // value, plus 0 and 2^31 - 1 (which reduces to 0).
    long k0 = (long)(std::min(std::max(p, 0.0), 1.0) * 2147483647.0);
    std::vector<long> vals;
    for (long d = -3; d <= 3; ++d)
      for (long j : {0L, 1L, 4L, 5L, 6L, top - 2, top - 1, top}) {
        long k = std::min(std::max(k0 + d, 0L), top);
        vals.push_back(k);
        vals.push_back(j);
      }
    for (long v : {0L, top}) {
      vals.push_back(v);
      vals.push_back(v);
    }
    int n = (int)vals.size() / 2;
    scriptgen a{vals}, b{vals};
    refuni u{b};
    EXPECT_EQ(blockb1_t(n, p, a), ranb1_t(n, p, u)) << p;
    EXPECT_EQ(a.used, b.used);
  }
  // Not a number: nothing succeeds, every value is consumed.
  scriptgen g{{1, 2, 3, 4}};
  EXPECT_EQ(blockb1_t(2, NAN, g), 0);
  EXPECT_EQ(g.used, 4u);
}

TEST(blockbinom, SameCountsAndDrawsAsTheStraightforwardRoutine)
{
  int ns[] = {0, 1, 2, 49, 50, 51, 52, 53, 100, 101, 1447, 2895, 28948, 1000000};
  double ps[] = {0.0, 1e-7, 0.001, 0.1, 0.3, 0.5, 0.77, 0.999, 1.0, 1.2, -0.1};
  auto n = [&](int i) { return ns[(i / 11) % 14]; };
  auto p = [&](int i) { return ps[i % 11]; };
  for (uint32_t seed : {1u, 7u, 4294967295u})
    samestream(
        seed, 40000,
        [&](int i, blockcur &g, auto &) { return (double)blockbinom_t(n(i), p(i), g); },
        [&](int i, blockcur &, auto &u) { return (double)ranbinom_t(n(i), p(i), u); });
}
