// The block generator against the platform's random(), and each fast
// routine against the straightforward one on the same values.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "lib/gds.h"
#include "scripted.h"
#include "sim/sim.h"

static const long top = 2147483647L;

TEST(ranseed, BlocksDrawThePlatformSequenceAcrossSeeds)
{
  std::vector<uint32_t> seeds = {0u, 1u, 2147483647u, 2147483648u, 4294967295u, 12345u};
  srandom(20261222);
  for (int i = 0; i < 20; ++i)
    seeds.push_back((uint32_t)random() ^ ((uint32_t)random() << 1));
  for (uint32_t seed : seeds) {
    EXPECT_EQ(ranseed(seed), 0) << "this C library's random() is the additive generator";
    std::vector<long> fast(1000000);
    rancur g;
    for (long &v : fast)
      v = g();
    g.save();
    srandom(seed);
    for (size_t i = 0; i < fast.size(); ++i)
      if (fast[i] != random()) {
        ADD_FAILURE() << "seed " << seed << " differs at value " << i;
        break;
      }
  }
}

TEST(ranseed, LongRunAndMixedConsumersStayInStep)
{
  // drand2, cursors and refills interleaved over 20 million values.
  ranseed(987654321u);
  std::vector<long> fast;
  for (int round = 0; round < 5000; ++round) {
    rancur g;
    for (int i = 0; i < 1000 + round % 7 * 2; ++i)
      fast.push_back(g());
    g.save();
    drand2();
    fast.push_back(-1); // two values consumed by drand2
    fast.push_back(-1);
  }
  srandom(987654321u);
  for (size_t i = 0; i < fast.size(); ++i) {
    long r = random();
    if (fast[i] >= 0 && fast[i] != r) {
      ADD_FAILURE() << "differs at value " << i;
      break;
    }
  }
}

TEST(ranseed, FallbackFillsFromThePlatform)
{
  ranseed(42u);
  // As ranseed does when the platform's sequence is another: start again
  // from random().
  rans.platform = 1;
  srandom(42u);
  ranrefill();
  std::vector<long> got(3000);
  rancur g;
  for (long &v : got)
    v = g();
  g.save();
  srandom(42u);
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], random()) << i;
  ranseed(42u);
  EXPECT_EQ(rans.platform, 0);
}

// The straightforward uniform on a scripted generator.
struct refuni {
  scriptgen &g;
  double operator()() { return drand2_t(g); }
};

TEST(drand2f, EqualsDrand2OnEdgeValues)
{
  std::vector<long> edge = {0, 1, 2, top - 2, top - 1, top, 1L << 30, (1L << 30) - 1, 12345};
  for (long r1 : edge)
    for (long r2 : edge) {
      scriptgen a{{r1, r2}}, b{{r1, r2}};
      EXPECT_EQ(drand2f_t(a), drand2_t(b)) << r1 << " " << r2;
    }
}

// Trials at and around a threshold p that is itself a uniform: the coarse
// value alone cannot decide there, so the fine value must.
TEST(ranb1f, CoarseShortcutMatchesTheFullComparison)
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
    EXPECT_EQ(ranb1f_t(n, p, a), ranb1_t(n, p, u)) << p;
    EXPECT_EQ(a.used, b.used);
  }
  // Not a number: nothing succeeds, every value is consumed.
  scriptgen g{{1, 2, 3, 4}};
  EXPECT_EQ(ranb1f_t(2, NAN, g), 0);
  EXPECT_EQ(g.used, 4u);
}

// Draws k binomials on both paths from the same seed; the results and the
// value that follows them must agree.
template <class F, class R> static void samestream(uint32_t seed, int k, F fast, R ref)
{
  std::vector<double> a, b;
  ranseed(seed);
  for (int i = 0; i < k; ++i) {
    rancur g;
    a.push_back(fast(i, g));
    g.save();
  }
  a.push_back(drand2());
  ranseed(seed);
  sysuni u;
  for (int i = 0; i < k; ++i)
    b.push_back(ref(i, u));
  b.push_back(drand2());
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i)
    ASSERT_EQ(a[i], b[i]) << "draw " << i;
}

TEST(ranbinomf, SameCountsAndDrawsAsTheStraightforwardRoutine)
{
  int ns[] = {0, 1, 2, 49, 50, 51, 52, 53, 100, 101, 1447, 2895, 28948, 1000000};
  double ps[] = {0.0, 1e-7, 0.001, 0.1, 0.3, 0.5, 0.77, 0.999, 1.0, 1.2, -0.1};
  auto n = [&](int i) { return ns[(i / 11) % 14]; };
  auto p = [&](int i) { return ps[i % 11]; };
  for (uint32_t seed : {1u, 7u, 4294967295u})
    samestream(
        seed, 40000, [&](int i, rancur &g) { return (double)ranbinomf_t(n(i), p(i), g); },
        [&](int i, sysuni &u) { return (double)ranbinom_t(n(i), p(i), u); });
}

static std::string slurp(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

static std::string runpath(bool lit, params p, int64_t seed)
{
  std::string name = testing::TempDir() + "twopop_path_" + std::to_string(getpid()) + ".tsv";
  p.outname = name.c_str();
  testing::internal::CaptureStdout();
  int rc = lit ? runsimlit(&p, seed) : runsim(&p, seed);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
  std::string t = slurp(name) + out;
  unlink(name.c_str());
  return t;
}

TEST(paths, LiteralAndFastWriteTheSameTable)
{
  params cases[] = {
      {1e-7, -0.01, 0.5, 10000, 10000, 2000, 50, 5, nullptr}, // selection and a switch
      {2e-7, -0.05, 0.0, 1000, 5000, 1000, 10, 2, nullptr},   // recessive, strong
      {1e-7, 0.01, 0.8, 500, 3000, 1000, 10, 2, nullptr},     // advantageous
      {1.5e-8, 0.0, 0.5, 3000, 0, 0, 1, 1, nullptr},          // neutral, no burn-in
  };
  int64_t seeds[] = {3, 1LL << 40, 99};
  for (const params &p : cases)
    for (int64_t seed : seeds)
      EXPECT_EQ(runpath(true, p, seed), runpath(false, p, seed)) << seed;
}

TEST(pathsDeathTest, OverflowStopsAtTheSamePlace)
{
  params p = {2e-5, 0.0, 0.5, 1000000, 0, 0, 1, 1, nullptr};
  std::string a = testing::TempDir() + "twopop_ovl_lit.tsv",
              b = testing::TempDir() + "twopop_ovl_fast.tsv";
  EXPECT_EXIT(
      {
        p.outname = a.c_str();
        runsimlit(&p, 11);
      },
      testing::KilledBySignal(SIGABRT), "^fatalx:\noverflow\n$");
  EXPECT_EXIT(
      {
        p.outname = b.c_str();
        runsim(&p, 11);
      },
      testing::KilledBySignal(SIGABRT), "^fatalx:\noverflow\n$");
  std::string ta = slurp(a);
  EXPECT_GT(ta.size(), 300u);
  EXPECT_EQ(ta, slurp(b));
  unlink(a.c_str());
  unlink(b.c_str());
}
