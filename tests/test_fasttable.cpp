// The fast engine's table sampler (lib/fast/table.h): what each table holds
// against the exact probabilities, and the escape's walk through the tails,
// both read off the tables without drawing; its draws are checked with the
// engine's in test_fastdraws.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/poisson.hpp>

#include "lib/fast/table.h"

namespace
{
// A table's pair: binomial (n, p), or n -1 for a Poisson mean p.
struct pair {
  int n;
  double p;
};

// The exact probability of k, from Boost.Math (an independent computation
// to about 1e-15).
double exactpmf(const pair &c, long k)
{
  if (c.n < 0) return boost::math::pdf(boost::math::poisson_distribution<double>(c.p), (double)k);
  return boost::math::pdf(boost::math::binomial_distribution<double>(c.n, c.p), (double)k);
}

fasttabwork work;
uint32_t tab[fasttabwords(fasttabmax)];

int build(const pair &c, long double cut)
{
  return c.n < 0 ? fasttabpoiss(tab, work, c.p, cut) : fasttabbinom(tab, work, c.n, c.p, cut);
}

// Each outcome's chance in one draw of the table: cell i of k keeps i with
// threshold / 2^52 of its 1 / k and gives the rest to its alias (the
// layout of lib/fast/table.h).
std::vector<long double> outcomes(const uint32_t *t)
{
  int k = (int)t[0];
  std::vector<long double> q((size_t)k, 0.0L);
  for (int i = 0; i < k; ++i) {
    uint32_t c = t[fasttabhead + i];
    uint64_t th = (uint64_t)(c >> fasttabalias) << 32 | t[fasttabhead + k + i];
    long double own = (long double)th * 0x1p-52L;
    q[(size_t)i] += own / k;
    q[c & fasttabmask] += (1.0L - own) / k;
  }
  return q;
}

// The pairs the runs draw, at both ends of the table's range: a row with
// one copy (np about 1) at 1447, 28948 and about 1.05e6, np across Boost's
// 11 and in the hundreds, p above 0.5, a small n whose values all fit, the
// widest table near 2048 cells; Poisson means of new mutations.
const pair cases[] = {
    {1447, 0.000684},
    {28948, 3.45e-5},
    {1051203, 9.5e-7},
    {28948, 10.999 / 28949},
    {28948, 11.001 / 28949},
    {28948, 0.0104},
    {28948, 0.9},
    {12, 0.5},
    {1051203, 0.06},
    {-1, 0.004},
    {-1, 3.1},
    {-1, 43.42},
    {-1, 434.2},
    {-1, 15750.0},
};
} // namespace

TEST(fasttab, TablesHoldTheExactProbabilitiesAndTheEscapeCoversTheTails)
{
  for (const pair &c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " p " << c.p);
    ASSERT_GT(build(c, fasttabsplit), 0);
    int k = (int)tab[0];
    long lo = (int32_t)tab[1];
    std::vector<long double> q = outcomes(tab);
    // The central values' chances are the exact probabilities times one
    // constant c, the escape's share of the whole: a draw that escapes
    // gives a tail value at the same constant, or starts again.
    long double qsum = 0, psum = 0, total = 0;
    for (int i = 0; i < k; ++i)
      total += q[(size_t)i];
    EXPECT_NEAR((double)total, 1.0, 1e-15) << "the cells' chances sum to 1";
    for (int i = 0; i < k - 1; ++i) {
      qsum += q[(size_t)i];
      psum += exactpmf(c, lo + i);
    }
    long double cst = qsum / psum, tv = 0;
    for (int i = 0; i < k - 1; ++i)
      tv += fabsl(q[(size_t)i] / cst - exactpmf(c, lo + i));
    // Under 1e-12 in all: each central value has its exact probability to
    // within about 1e-15, so that no mass is lost or moved.
    EXPECT_LT((double)tv, 1e-12);
    // The escape carries at least the tails' probability (else a deep tail
    // value would never come), and at most twice the split.
    long double tails = 1.0L - psum, esc = q[(size_t)k - 1] / cst;
    EXPECT_GE((double)esc, (double)tails * (1.0 - 1e-9));
    EXPECT_LE((double)q[(size_t)k - 1], 2.0 * (double)fasttabsplit);
    // The central values leave tails on both sides, unless at 0 or n.
    EXPECT_TRUE(lo == 0 || exactpmf(c, lo - 1) > 0);
  }
}

TEST(fasttab, EscapeWalksTheTailsAtTheirExactProbabilities)
{
  // A wide split (2 % a side) makes the tails long. The escape's words on a
  // grid of 2^20 points: each tail value must take its exact probability's
  // share of the escape, c P(v) / q(escape), and the rest is rejected.
  const int grid = 1 << 20;
  for (const pair &c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " p " << c.p);
    ASSERT_GT(build(c, 0.02L), 0);
    int k = (int)tab[0];
    long lo = (int32_t)tab[1], hi = lo + k - 2;
    std::vector<long double> q = outcomes(tab);
    long double qsum = 0, psum = 0;
    for (int i = 0; i < k - 1; ++i) {
      qsum += q[(size_t)i];
      psum += exactpmf(c, lo + i);
    }
    long double cst = qsum / psum, esc = q[(size_t)k - 1];
    std::map<long, long> seen;
    long rejected = 0;
    for (uint64_t i = 0; i < (uint64_t)grid; ++i) {
      int v = fasttabescape(tab, (2 * i + 1) << 43);
      if (v == fasttabreject)
        ++rejected;
      else
        ++seen[v];
    }
    long double want = 0;
    for (const auto &[v, count] : seen) {
      EXPECT_TRUE(v < lo || v > hi) << v << " is a central value";
      long double share = cst * exactpmf(c, v) / esc;
      want += share;
      EXPECT_NEAR((double)count / grid, (double)share, 2.0 / grid) << "value " << v;
    }
    // Every tail value with a share of the grid was reached.
    for (long v = std::max(0L, lo - 200); v < lo; ++v)
      if (cst * exactpmf(c, v) / esc > 2.0 / grid) EXPECT_TRUE(seen.count(v)) << v;
    for (long v = hi + 1; v < hi + 200 && (c.n < 0 || v <= c.n); ++v)
      if (cst * exactpmf(c, v) / esc > 2.0 / grid) EXPECT_TRUE(seen.count(v)) << v;
    EXPECT_NEAR((double)rejected / grid, 1.0 - (double)want, 4.0 * seen.size() / grid);
  }
}

TEST(fasttab, TooWideForATableIsRefused)
{
  // n about 1.05e6 at p = 0.5: 8 standard deviations are about 4100 values.
  EXPECT_EQ(fasttabbinom(tab, work, 1051203, 0.5, fasttabsplit), 0);
  EXPECT_EQ(fasttabpoiss(tab, work, 1e6, fasttabsplit), 0);
}
