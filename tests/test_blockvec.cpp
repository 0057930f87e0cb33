// The vector path against the scalar routines on the same values: its
// pieces (quotients, log, decisions), whole beta and binomial draws on the
// block, across a block's end, and the choice of path.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "lib/exact/blockvec.h"
#include "lib/exact/draws.h"
#include "lib/base/seed.h"
#include "samestream.h"

#define NEEDVEC                                                                                    \
  if (!blockvecok()) GTEST_SKIP() << "no AVX2 and FMA here, or the start-up self-test failed"

static const long top = 2147483647L;

// splitmix64, for sampled inputs independent of the generator under test.
struct mixer {
  uint64_t z;
  uint64_t operator()() { return splitmix64(z); }
  long value() { return (long)((*this)() >> 33); } // like random(): 0 to 2^31 - 1
  double uniform()
  {
    long c = value();
    return blockjoin(c, value());
  }
};

// The tests below skip where the vector path is off; on a CPU that has
// AVX2 and FMA it must be on, or a fault in its pieces would only show as
// skipped tests.
TEST(blockvec, OnACpuWithAvx2AndFmaTheSelfTestPasses)
{
  if (!(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")))
    GTEST_SKIP() << "no AVX2 and FMA here";
  EXPECT_EQ(blockvecok(), 1);
}

TEST(blockvec, QuotientsEqualTheDivisionOnADenseSample)
{
  NEEDVEC;
  std::vector<uint32_t> r;
  for (uint32_t v = 0; v < 4096; ++v) {
    r.push_back(v);
    r.push_back((uint32_t)top - v);
  }
  for (uint64_t v = 4096; v < (uint64_t)top - 4096; v += 4093)
    r.push_back((uint32_t)v);
  for (int k = 1; k < 31; ++k)
    for (long d = -2; d <= 2; ++d)
      r.push_back((uint32_t)((1L << k) + d));
  while (r.size() % 4)
    r.push_back(1);
  std::vector<double> q(r.size());
  blockvecquot(r.data(), (int)r.size(), q.data());
  long wrong = 0;
  for (size_t i = 0; i < r.size(); ++i)
    if (q[i] != (double)r[i] / 2147483647.0 && wrong++ == 0) ADD_FAILURE() << "first at " << r[i];
  EXPECT_EQ(wrong, 0) << "of " << r.size();
}

TEST(blockvec, LogIsWithinItsBoundAndNaNOutsideItsDomain)
{
  NEEDVEC;
  std::vector<double> y;
  mixer m{42};
  for (int i = 0; i < 40000; ++i) // every exponent, random mantissas
    y.push_back(ldexp(1.0 + (double)(m() >> 12) * 0x1p-52, -1022 + i % 2046));
  for (int k = -2000; k <= 2000; ++k) // around 1, where the log is small
    y.push_back(1.0 + k * 0x1p-52);
  for (int j = 1; j < 60; ++j) {
    y.push_back(1.0 + ldexp(1.0, -j));
    y.push_back(1.0 - ldexp(1.0, -j));
  }
  for (double c : {1.25, 1.5, 1.75, 2.0, 0.625, 0.75, 0.875}) // ends of the quarters
    for (int k = -8; k <= 8; ++k)
      y.push_back(c + k * 0x1p-52);
  y.insert(y.end(), {DBL_MIN, DBL_MAX, 0x1p-62, 64.0 * 0x1p-186});
  while (y.size() % 4)
    y.push_back(0.5);
  std::vector<double> l(y.size());
  blockveclog(y.data(), (int)y.size(), l.data());
  int bad = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    long double want = logl((long double)y[i]);
    if (!(fabsl((long double)l[i] - want) <= blockveclogerr * (fabs(l[i]) + 1.0)) && bad++ < 5)
      ADD_FAILURE() << y[i] << ": " << l[i] << " against " << (double)want;
  }
  EXPECT_EQ(bad, 0);
  // Zero, subnormal, negative, infinite and NaN inputs decide nothing.
  std::vector<double> out = {0.0, -0.0, DBL_MIN / 2, -1.0, INFINITY, NAN, -INFINITY, 4.9e-324};
  std::vector<double> lo(out.size());
  blockveclog(out.data(), (int)out.size(), lo.data());
  for (size_t i = 0; i < out.size(); ++i)
    EXPECT_TRUE(std::isnan(lo[i])) << out[i];
}

// Every decision the vector path takes is the literal test's, at shapes
// across each band; the literal test is left only a small share.
TEST(blockvec, DecisionsAgreeWithTheLiteralTestInEveryShapeBand)
{
  NEEDVEC;
  struct band {
    double lo, hi;
  } bands[] = {{26, 64}, {64, 1024}, {1024, 600000}};
  const int n = 4096, batches = 250; // a million attempts a band
  std::vector<double> r1(n), r2(n);
  std::vector<signed char> v(n);
  mixer m{7};
  for (const band &b : bands) {
    long wrong = 0, undecided = 0, skips = 0;
    for (int k = 0; k < batches; ++k) {
      double a = exp(log(b.lo) + (log(b.hi) - log(b.lo)) * (double)(m() >> 11) * 0x1p-53);
      if (k % 4) a = floor(a); // the run's shapes are whole; some are not
      for (int i = 0; i < n; ++i) {
        r1[i] = m.uniform();
        r2[i] = m.uniform();
      }
      blockvecdecide(a, r1.data(), r2.data(), n, v.data());
      for (int i = 0; i < n; ++i) {
        int lit = randev1verdict(a, r1[i], r2[i]);
        skips += lit < 0;
        if (v[i] == blockvecundecided)
          undecided += lit >= 0;
        else if (v[i] != (lit == 1 ? blockvecaccept : blockvecreject) && wrong++ < 5)
          ADD_FAILURE() << "shape " << a << " r1 " << r1[i] << " r2 " << r2[i];
      }
    }
    EXPECT_EQ(wrong, 0) << b.lo;
    EXPECT_GT(skips, 0) << b.lo; // the rejections that draw one uniform are in the sample
    EXPECT_LT(undecided, (long)n * batches / 1000) << "shapes " << b.lo << " to " << b.hi;
  }
}

// Right at the log test's boundary, where the rounding of each step decides,
// the vector path must leave the attempt to the literal test or agree with
// it: r2 is found where the literal verdict turns (it accepts below, rejects
// above), then probed from one ulp to a few thousand ulps to either side,
// all within the margin, and 10^-4 away, well outside the series' margin
// (the log of 1 + u, used for |u| >= 1/4, has a wider one at large shapes).
TEST(blockvec, AtTheBoundaryDecisionsAreTheLiteralOnesOrLeftToIt)
{
  NEEDVEC;
  mixer m{99};
  long wrong = 0, nearby = 0, near_left = 0, far_left = 0;
  for (double a : {26.0, 27.0, 64.0, 900.0, 14475.0, 524289.0}) {
    for (int k = 0; k < 200; ++k) {
      // r1 near 0.5 (where the squeeze's boundary meets the log test's), and
      // anywhere, including far enough out that the log of 1 + u is used.
      double r1 = k % 4 == 0 ? 0.5 + ((double)(m() >> 11) * 0x1p-53 - 0.5) * 1e-6 : m.uniform();
      if (randev1verdict(a, r1, 0.0) != 1 || randev1verdict(a, r1, 1.0 - 0x1p-53) != 0) continue;
      // Bisection on the doubles' bit patterns between an accepting and a
      // rejecting r2.
      uint64_t lo = 0, hi = 0x3fefffffffffffffULL;
      while (hi - lo > 1) {
        uint64_t mid = lo + (hi - lo) / 2;
        double r2;
        memcpy(&r2, &mid, sizeof r2);
        (randev1verdict(a, r1, r2) == 1 ? lo : hi) = mid;
      }
      double edge;
      memcpy(&edge, &hi, sizeof edge);
      std::vector<double> r1s, r2s;
      for (int64_t d : {-4000, -700, -90, -9, -3, -2, -1, 0, 1, 2, 3, 9, 90, 700}) {
        uint64_t bits = hi + (uint64_t)d;
        double r2;
        memcpy(&r2, &bits, sizeof r2);
        r2s.push_back(r2);
      }
      r2s.push_back(edge * (1.0 - 1e-4));
      // (Not above when the boundary lies within 10^-4 of 1.)
      r2s.push_back(edge * (1.0 + 1e-4) < 1.0 ? edge * (1.0 + 1e-4) : edge * (1.0 - 2e-4));
      r1s.assign(r2s.size(), r1);
      std::vector<signed char> v(r1s.size());
      blockvecdecide(a, r1s.data(), r2s.data(), (int)v.size(), v.data());
      double g = r1 - r1 * r1, u = (r1 - 0.5) / sqrt(g) * sqrt(3.0 * a - 0.75) / (a - 1.0);
      for (size_t i = 0; i < v.size(); ++i) {
        bool far = i + 2 >= v.size();
        if (far && fabs(u) >= 0.2) continue;
        int lit = randev1verdict(a, r1s[i], r2s[i]);
        if (v[i] == blockvecundecided)
          (far ? far_left : near_left) += 1;
        else if (v[i] != (lit == 1 ? blockvecaccept : blockvecreject) && wrong++ < 5)
          ADD_FAILURE() << "shape " << a << " r1 " << r1s[i] << " r2 " << r2s[i];
        nearby += !far;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(near_left, nearby / 2); // the probes reach into the margin
  EXPECT_EQ(far_left, 0);           // and the margin is narrow
}

TEST(blockvec, BetaDrawsTheLiteralValues)
{
  NEEDVEC;
  // Whole and fractional shapes, the split's a and b, and shapes at or
  // below 1, which go to the literal routine. The last four follow one
  // another in the same slot of the vector path's caches of constants
  // (by shape mod 512, by a + b mod 256), so that an entry taken for the
  // wrong shapes would show.
  double shapes[][2] = {{26, 26},       {27, 26},         {51, 50},   {700, 699},
                        {14475, 14474}, {524289, 524288}, {2.5, 3.5}, {1.5, 1.25},
                        {26.5, 101.25}, {0.5, 30},        {30, 1.0},  {1.0, 1.0},
                        {26, 26},       {154, 154},       {538, 26},  {26, 538}};
  const int k = sizeof shapes / sizeof *shapes;
  for (uint32_t seed : {1u, 7u, 4294967295u})
    samestream(
        seed, 12000,
        [&](int i, blockcur &g, auto &) {
          return blockvecbeta(shapes[i % k][0], shapes[i % k][1], g);
        },
        [&](int i, blockcur &, auto &u) { return ranbeta_t(shapes[i % k][0], shapes[i % k][1], u); });
}

TEST(blockvec, BinomialsDrawTheLiteralCounts)
{
  NEEDVEC;
  int ns[] = {0, 1, 2, 49, 50, 51, 52, 53, 100, 101, 102, 1447, 2895, 28948, 1048575};
  double ps[] = {0.0, 1e-7, 0.001, 0.1, 0.3, 0.5, 0.77, 0.999, 1.0, 1.2, -0.1, NAN};
  const int nn = sizeof ns / sizeof *ns, np = sizeof ps / sizeof *ps;
  auto n = [&](int i) { return ns[(i / np) % nn]; };
  auto p = [&](int i) { return ps[i % np]; };
  for (uint32_t seed : {1u, 7u, 4294967295u})
    samestream(
        seed, 20000,
        [&](int i, blockcur &g, auto &) { return (double)blockvecbinom(n(i), p(i), g); },
        [&](int i, blockcur &, auto &u) { return (double)ranbinom_t(n(i), p(i), u); });
}

// Draws that start at every even position of the last 70 of a block read
// on into the next one.
TEST(blockvec, DrawsAcrossTheBlockEnd)
{
  NEEDVEC;
  for (int k = 0; k <= 70; k += 2) {
    auto start = [&](uint32_t seed) {
      blockseed(seed);
      blockcur g = blockopen();
      g.skip(g.left());
      g.fill(); // a new block from its first value
      g.skip(blocksize - k);
      return g;
    };
    for (uint32_t seed : {11u, 12u, 13u}) {
      std::vector<double> a, b;
      blockcur g = start(seed);
      for (int i = 0; i < 40; ++i) {
        a.push_back(blockvecbinom(51 + i % 9, 0.4, g));
        a.push_back(blockvecbeta(26.0 + i % 3, 26.0, g));
      }
      a.push_back(blockdrand2_t(g));
      blockclose(g);
      g = start(seed);
      blockcuruni<blockcur> u{g};
      for (int i = 0; i < 40; ++i) {
        b.push_back(ranbinom_t(51 + i % 9, 0.4, u));
        b.push_back(ranbeta_t(26.0 + i % 3, 26.0, u));
      }
      b.push_back(u());
      blockclose(g);
      ASSERT_EQ(a, b) << "last " << k << " values, seed " << seed;
    }
  }
}

TEST(blockvec, TheSwitchChoosesThePathAndSeedingKeepsIt)
{
  blockvecuse(0);
  blockseed(3); // seeding keeps the choice
  EXPECT_EQ(blockvecon(), 0);
  blockvecuse(1);
  EXPECT_EQ(blockvecon(), blockvecok());
}
