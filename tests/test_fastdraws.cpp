// The fast engine's draws: its seeding rule, the edge rules it shares with
// the exact engine, and its binomial and Poisson counts against the exact
// probabilities at the sizes and probabilities a run draws.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "chisquare.h"
#include "lib/fast/draws.h"
#include "lib/fast/impl.h"
#include "sim/builtin/drift.h"
#include "sim/builtin/schedule.h"

TEST(fastgen, StateAndStreamAreFourSplitmix64Outputs)
{
  // splitmix64's published outputs from 1234567: 6457827717110365317,
  // 3203168211198807973, 9817491932198370423, 4593380528125082431.
  using u128 = pcg_extras::pcg128_t;
  pcg64 want(((u128)6457827717110365317ULL << 64) | 3203168211198807973ULL,
             ((u128)9817491932198370423ULL << 64) | 4593380528125082431ULL);
  EXPECT_TRUE(fastgen(1234567) == want);
  // All 64 bits of the seed count, the sign included.
  EXPECT_FALSE(fastgen(77) == fastgen(77 + (1LL << 32)));
  EXPECT_FALSE(fastgen(5) == fastgen(-5));
  EXPECT_TRUE(fastgen(-5) == fastgen(-5));
}

TEST(fastdraws, EdgeRulesComeFirstAndDrawNothing)
{
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct {
    int n;
    double p;
    int want;
  } binom[] = {
      {10, 1.0, 10},     {10, 1.5, 10},      {10, inf, 10}, {28948, 1.0, 28948},
      {-3, 1.0, -3}, // p >= 1 comes before any test on n
      {10, 0.0, 0},      {10, -0.0, 0},      {10, -0.2, 0}, {10, -inf, 0},
      {10, nan, 0},      {1000000, -nan, 0}, {0, 0.5, 0},   {-7, 0.5, 0},
      {INT_MIN, 0.5, 0}, {INT_MIN, nan, 0},  {1, 1.0, 1},   {2, 1.0, 2},
      {2, 2.5, 2},       {1, 0.0, 0},        {2, -0.5, 0},  {1, nan, 0},
      {2, nan, 0},
  };
  fastdraws d;
  d.seed(3);
  for (const auto &c : binom) {
    pcg64 before = d.st->gen;
    EXPECT_EQ(d.binom(c.n, c.p), c.want) << c.n << " " << c.p;
    EXPECT_EQ(d.binomgrid(c.n, c.p), c.want) << c.n << " " << c.p << " from the grid";
    EXPECT_TRUE(d.st->gen == before) << c.n << " " << c.p << " drew";
    int k = -99;
    d.binomsgrid(c.n, &c.p, &k, 1);
    EXPECT_EQ(k, c.want) << c.n << " " << c.p << " from the grid's column";
    EXPECT_TRUE(d.st->gen == before) << c.n << " " << c.p << " drew in a column";
  }
  pcg64 before = d.st->gen;
  EXPECT_EQ(d.poiss(0.0), 0.0);
  EXPECT_EQ(d.poiss(-0.0), 0.0);
  EXPECT_TRUE(d.st->gen == before);
}

TEST(fastdraws, HugePoissonMeansOverflowTheTable)
{
  // A whole count near the mean while one is representable; beyond, a value
  // that the mutation step's capacity test refuses.
  fastdraws d;
  d.seed(4);
  for (double m : {1e7, 1e9, 2.5e11}) {
    double v = d.poiss(m);
    EXPECT_EQ(v, std::floor(v)) << m;
    EXPECT_NEAR(v, m, 8 * std::sqrt(m)) << m;
  }
  for (double m : {1e7, 1e12, 1e13, 1e300, std::numeric_limits<double>::infinity()})
    EXPECT_FALSE(d.poiss(m) <= (double)maxmuts) << m;
}

// Log of the binomial and Poisson probabilities of k, from lgamma in long
// double: independent of the samplers' own tables and Stirling terms.
static long double logbinom(int n, double p, long k)
{
  return lgammal((long double)n + 1) - lgammal((long double)k + 1) -
         lgammal((long double)(n - k) + 1) + (long double)k * logl((long double)p) +
         (long double)(n - k) * log1pl(-(long double)p);
}

static long double logpoiss(double m, long k)
{
  return (long double)k * logl((long double)m) - (long double)m - lgammal((long double)k + 1);
}

// Checks draws of a count against its exact probabilities: a chi-square over
// cells that each expect at least 20 (the tails pooled into the first and
// last cell), and the sample mean against the exact mean, the direction in
// which a bias acts like selection. Each fails by chance with probability
// about 1e-9. Every draw must lie in [lo, hi], outside which the
// probability is below 1e-300.
template <class F, class P>
static void checkcounts(const char *what, long ndraws, long lo, long hi, double mean, double var,
                        F draw, P logpmf)
{
  std::map<long, long> seen;
  double sum = 0;
  for (long i = 0; i < ndraws; ++i) {
    long k = draw();
    ++seen[k];
    sum += (double)k;
  }
  ASSERT_GE(seen.begin()->first, lo) << what;
  ASSERT_LE(seen.rbegin()->first, hi) << what;
  std::vector<double> prob;
  std::vector<long> got;
  double mass = 0;
  for (long k = lo; k <= hi; ++k) {
    prob.push_back((double)expl(logpmf(k)));
    mass += prob.back();
    auto it = seen.find(k);
    got.push_back(it == seen.end() ? 0 : it->second);
  }
  EXPECT_NEAR(mass, 1.0, 1e-6) << what << ": the cells miss mass";
  chisquare(what, prob, got);
  double z = (sum / (double)ndraws - mean) / std::sqrt(var / (double)ndraws);
  EXPECT_LE(std::fabs(z), 6.1) << what << ": mean " << sum / (double)ndraws << " for " << mean;
}

// The range of k outside which the probability is below 1e-300: 40
// standard deviations and a margin for the skew of small means.
static long rangelo(double mean, double sd) { return std::max(0L, (long)(mean - 40 * sd - 40)); }
static long rangehi(double mean, double sd) { return (long)(mean + 40 * sd + 40); }

// How the fast engine draws pair (n, p) now, from its entry, which is
// read without moving it.
enum class method { none, boost, table, wide };
static method drawnby(const faststate &s, int n, double p)
{
  const fastpair *set = s.sets[fasthash(n, p, faststate::setbits)];
  for (int w = 0; w < faststate::ways; ++w)
    if (set[w].n == n && set[w].p == p)
      return set[w].st >= 0 ? method::table : set[w].st == fastwide ? method::wide : method::boost;
  return method::none;
}

// The pair drawn in the i-th draw of a run of first draws: x times
// 1 + j 1e-13 for the j-th three draws, so that every pair is drawn fewer
// times than its table waits for (4 at least) and all draws are Boost's.
// Over 4 million draws x moves by 1.3e-7 of itself, far below what a
// chi-square of that size can see.
static double firstdraws(double x, long i) { return x * (1.0 + 1e-13 * (double)(i / 3)); }

TEST(fastdraws, BinomialCountsFollowTheExactProbabilities)
{
  // The sizes of the schedule at the end, population 1 at speed-up 1.
  int last[2], before[2];
  tennessen(lastgen, last, 1);
  tennessen(lastgen - 1, before, 1);
  int nend = last[1]; // about 1.05e6
  ASSERT_GT(nend, 1000000);
  // A row with one copy, after selection at s = -0.001 per generation,
  // dom 0.5, at the step's speed-up.
  auto count1 = [](int oldn, int speed) {
    return selfreq(1.0 / (double)oldn, -0.001 * speed, 0.5);
  };
  // Each case twice: as one pair drawn again and again (its first draws
  // Boost's, then its table's, or Boost's always when too wide for a
  // table), and as the first draws of many pairs (Boost's only). Boost's
  // binomial inverts the distribution while (n + 1) p < 11, and uses BTRD
  // from 11 on; p > 0.5 is drawn as n minus a count at 1 - p. A table draws
  // p > 0.5 as it is; with about 8 standard deviations and a margin more
  // than 2048 cells (p = 0.5 at n 1.05e6) there is no table.
  const int n = 28948;
  struct {
    const char *what;
    int n;
    double p;
    long draws;
    method one; // how the one pair is drawn in the end
  } cases[] = {
      {"one copy, n 1447 at speed-up 20", 1447, count1(1447, 20), 2000000, method::table},
      {"one copy, n 28948", n, count1(n, 1), 2000000, method::table},
      {"one copy, n about 1.05e6 at the end", nend, count1(before[1], 1), 2000000, method::table},
      {"n - 1 copies, n 28948", n, selfreq((n - 1.0) / n, -0.001, 0.5), 2000000, method::table},
      {"(n + 1) p = 8", n, 8.0 / (n + 1), 4000000, method::table},
      {"(n + 1) p just below 11: inversion", n, 10.999 / (n + 1), 4000000, method::table},
      {"(n + 1) p just above 11: BTRD", n, 11.001 / (n + 1), 4000000, method::table},
      {"(n + 1) p = 14", n, 14.0 / (n + 1), 4000000, method::table},
      {"p = 0.9: BTRD at 1 - p", n, 0.9, 2000000, method::table},
      {"about 1950 cells, n about 1.05e6", nend, 0.06, 2000000, method::table},
      {"p = 0.5, n about 1.05e6: too wide", nend, 0.5, 2000000, method::wide},
  };
  for (const auto &c : cases) {
    double mean = (double)c.n * c.p, var = mean * (1.0 - c.p), sd = std::sqrt(var);
    long lo = rangelo(mean, sd), hi = std::min((long)c.n, rangehi(mean, sd));
    auto logpmf = [&](long k) { return logbinom(c.n, c.p, k); };
    fastdraws d;
    d.seed(20261222);
    checkcounts(
        c.what, c.draws, lo, hi, mean, var, [&] { return (long)d.binom(c.n, c.p); }, logpmf);
    EXPECT_EQ(drawnby(*d.st, c.n, c.p), c.one) << c.what;
    if (c.one == method::wide) continue;
    fastdraws f;
    f.seed(20261223);
    long i = 0;
    std::string what = std::string(c.what) + ", first draws";
    checkcounts(
        what.c_str(), c.draws, lo, hi, mean, var,
        [&] { return (long)f.binom(c.n, firstdraws(c.p, i++)); }, logpmf);
    EXPECT_EQ(f.st->ntables, 0) << what;
  }
}

TEST(fastdraws, FewCountsInvertTheirExactProbabilities)
{
  // fastfewrest is inversion: u in [F(k - 1), F(k)) gives k, F the
  // distribution function of binomial(c, t). Over the 2^20 midpoints of a
  // grid on [0, 1) each count then takes its probability to within 1 / 2^20
  // (and a rounding of 1e-15). The cases reach means c t up to 2.5, far
  // beyond the 1/8 of the grid's thinning, so that the bounds that decide 0
  // and 1 without a power are tried where they are loose.
  const int steps = 1 << 20;
  struct {
    int c;
    double t;
  } cases[] = {{0, 0.3},   {1, 0.3},     {1, 1e-6}, {3, 0.1},      {8, 0.0156}, {10, 0.05},
               {40, 0.01}, {200, 0.002}, {5, 0.5},  {30000, 3e-6}, {50, 0.05}};
  for (const auto &x : cases) {
    std::vector<long> seen((size_t)x.c + 1, 0);
    for (int i = 0; i < steps; ++i) {
      int k = fastfewrest(x.c, x.t, (i + 0.5) / steps);
      ASSERT_TRUE(k >= 0 && k <= x.c) << x.c << " " << x.t << ": " << k;
      ++seen[(size_t)k];
    }
    for (int k = 0; k <= x.c; ++k) {
      double want = x.c == 0 ? 1.0 : (double)expl(logbinom(x.c, x.t, k));
      EXPECT_NEAR((double)seen[(size_t)k] / steps, want, 1.0 / steps + 1e-12)
          << "c " << x.c << " t " << x.t << " k " << k;
    }
  }
}

TEST(fastdraws, GridCountsFollowTheExactProbabilities)
{
  // Thinning from the grid of k / 2^e, 2^e the smallest power of two at
  // least 8 n: at n 28948, 2^18, so g = 2^-18 and n g = 0.110. Each p at a
  // boundary of the method, drawn again and again (the count at the grid
  // value from Boost's draws, then from its table), against the exact
  // probabilities of binomial(n, p):
  //  - just above a grid value: p0 the next one, the most lost (mean n g);
  //  - just below one, exactly on one (nothing to lose but the uniform that
  //    says so), and a neutral row's c / n between two;
  //  - p = g / 2 at p0 = g, where q = 1/2 still takes the lost, and just
  //    below it, where the kept are drawn instead; far below g (np 0.03);
  //  - n (1 - p) small: p0 near 1, and above 1 - g, where p0 = 1 gives n
  //    without a draw and only the lost are drawn;
  //  - n min(p, 1 - p) just below and just above 300: the grid, then
  //    Boost's draw at (n, p) itself; both sides of 1/2;
  //  - a row with one copy at n about 1.05e6 (2^23 for 8 n).
  const int n = 28948, big = 1051203;
  const double g = 0x1p-18, up = 1.0 + 1e-12, down = 1.0 - 1e-12;
  struct {
    const char *what;
    int n;
    double p;
    bool table; // whether its grid value has a table in the end
  } cases[] = {
      {"just above 45 g", n, 45 * g * up, true},
      {"just below 46 g", n, 46 * g * down, true},
      {"on the grid, 46 g", n, 46 * g, true},
      {"5 copies of n, neutral", n, 5.0 / n, true},
      {"g / 2: q = 1/2, the lost", n, g / 2, true},
      {"just below g / 2: the kept", n, g / 2 * down, true},
      {"0.3 g", n, 0.3 * g, true},
      {"n (1 - p) = 5", n, 1.0 - 5.0 / n, true},
      {"above 1 - g: p0 = 1", n, 1.0 - 0.5 * g, false},
      {"np just below 300: the grid", n, 300.0 / n * down, true},
      {"np just above 300: Boost's", n, 300.0 / n * up, false},
      {"n (1 - p) just below 300", n, 1.0 - 300.0 / n * down, true},
      {"n (1 - p) just above 300", n, 1.0 - 300.0 / n * up, false},
      {"one copy at n about 1.05e6", big, 0.9999 / big, true},
  };
  for (const auto &c : cases) {
    double mean = (double)c.n * c.p, var = mean * (1.0 - c.p), sd = std::sqrt(var);
    long lo = rangelo(mean, sd), hi = std::min((long)c.n, rangehi(mean, sd));
    fastdraws d;
    d.seed(20261226);
    checkcounts(
        c.what, 2000000, lo, hi, mean, var, [&] { return (long)d.binomgrid(c.n, c.p); },
        [&](long k) { return logbinom(c.n, c.p, k); });
    // The draws are at the grid value, not at p (unless p is on it).
    double scale = fastgridscale(c.n), p0 = std::ceil(c.p * scale) / scale;
    if (p0 != c.p) EXPECT_EQ(drawnby(*d.st, c.n, c.p), method::none) << c.what;
    if (p0 < 1.0 && c.table) EXPECT_EQ(drawnby(*d.st, c.n, p0), method::table) << c.what;
  }
}

TEST(fastdraws, GridColumnDrawsEachPlaceAtItsOwnP)
{
  // binomsgrid sorts a column by kind before it draws (the edge rules'
  // counts, the grid's draws, the wide ones): each place must still get a
  // count of its own p, whatever its neighbours. A column of 264 (beyond
  // one block of 256) at n 28948 repeating p 0, a neutral row's 5 / n, 0.3
  // (wide: Boost's at p), 1, NaN, just above a grid value, 0.9 (wide, above
  // 1/2) and a row with 150 copies; the edge places exactly, four places
  // (narrow and wide, in the first block and past it) against their exact
  // probabilities, from the same 200000 columns.
  const int n = 28948, m = 264, cols = 200000;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double kinds[8] = {0.0, 5.0 / n,  0.3, 1.0, nan, 45 * 0x1p-18 * (1.0 + 1e-12),
                           0.9, 150.0 / n};
  double p[m];
  for (int i = 0; i < m; ++i)
    p[i] = kinds[i % 8];
  const int places[4] = {1, 2, 261, 262};
  std::vector<long> got[4];
  int k[m];
  fastdraws d;
  d.seed(20261227);
  for (int r = 0; r < cols; ++r) {
    d.binomsgrid(n, p, k, m);
    for (int i = 0; i < m; i += 8)
      ASSERT_TRUE(k[i] == 0 && k[i + 3] == n && k[i + 4] == 0) << "edge rules at " << i;
    for (int e = 0; e < 4; ++e)
      got[e].push_back(k[places[e]]);
  }
  for (int e = 0; e < 4; ++e) {
    double pc = p[places[e]], mean = n * pc, sd = std::sqrt(mean * (1.0 - pc));
    long lo = rangelo(mean, sd), hi = std::min((long)n, rangehi(mean, sd)), i = 0;
    std::string what = "place " + std::to_string(places[e]);
    checkcounts(
        what.c_str(), cols, lo, hi, mean, mean * (1.0 - pc), [&] { return got[e][(size_t)i++]; },
        [&](long x) { return logbinom(n, pc, x); });
  }
}

TEST(fastdraws, OneAndTwoChromosomesDrawTheirExactFrequencies)
{
  // n = 1 gives 1 with probability p; n = 2 gives 0, 1, 2 with (1 - p)^2,
  // 2 p (1 - p), p^2; p above 0.5 is drawn as n minus a count at 1 - p.
  // Each count of 10^6 draws lies within 6 standard deviations,
  // sqrt(N P (1 - P)), of N P.
  const long ndraws = 1000000;
  fastdraws d;
  d.seed(12);
  for (double p : {0.01, 0.3, 0.5, 0.9})
    for (int n : {1, 2}) {
      long seen[3] = {0, 0, 0};
      for (long i = 0; i < ndraws; ++i) {
        int k = d.binom(n, p);
        ASSERT_TRUE(k >= 0 && k <= n) << n << " " << p << ": " << k;
        ++seen[k];
      }
      double q = 1.0 - p;
      double want[3] = {q, p, 0.0};
      if (n == 2) {
        want[0] = q * q;
        want[1] = 2.0 * p * q;
        want[2] = p * p;
      }
      for (int k = 0; k <= n; ++k) {
        double m = (double)ndraws * want[k], sd = std::sqrt(m * (1.0 - want[k]));
        EXPECT_LE(std::fabs((double)seen[k] - m), 6.0 * sd)
            << "n " << n << " p " << p << " k " << k << ": " << seen[k] << " for " << m;
      }
    }
}

TEST(fastdraws, PoissonCountsFollowTheExactProbabilities)
{
  // Boost's Poisson inverts the distribution below a mean of 10 and uses
  // PTRD from 10 on. The means of new mutations per step: 3.1 and 5.6 in
  // population 1 after the split, 43.4 at 100 kb and 434 at 1 Mb with
  // mu = 1.5e-8, 15750 in the growth at 1 Mb; at 1e5 a table would take
  // more than 2048 cells. Each mean twice, as one pair (its table in the
  // end) and as first draws (Boost's), as the binomial's.
  for (double m : {3.1, 5.58, 9.99, 10.0, 11.5, 43.42, 434.2, 15750.0, 1e5}) {
    std::string what = "mean " + std::to_string(m);
    double sd = std::sqrt(m);
    auto logpmf = [&](long k) { return logpoiss(m, k); };
    fastdraws d;
    d.seed(8);
    checkcounts(
        what.c_str(), 2000000, rangelo(m, sd), rangehi(m, sd), m, m,
        [&] { return (long)d.poiss(m); }, logpmf);
    EXPECT_EQ(drawnby(*d.st, -1, m), m < 1e5 ? method::table : method::wide) << what;
    if (m >= 1e5) continue;
    fastdraws f;
    f.seed(9);
    long i = 0;
    what += ", first draws";
    checkcounts(
        what.c_str(), 2000000, rangelo(m, sd), rangehi(m, sd), m, m,
        [&] { return (long)f.poiss(firstdraws(m, i++)); }, logpmf);
    EXPECT_EQ(f.st->ntables, 0) << what;
  }
}

TEST(fastdraws, EveryTableInThePoolBelongsToItsPair)
{
  // 2000 pairs whose tables fill the pool several times over, drawn in
  // rounds of different mixes, so that tables are built, moved on and
  // dropped. After every round each pair that has a table points to one
  // made for it: its cell count, its pair's set, and its (n, p) in the
  // table's escape record.
  const int n = 28948, npairs = 2000;
  std::vector<double> p(npairs);
  long words = 0;
  static fasttabwork wk;
  static uint32_t t[fasttabwords(fasttabmax)];
  for (int j = 0; j < npairs; ++j) {
    p[(size_t)j] = (200.0 + 6.0 * j) / (n + 1);
    words += fasttabbinom(t, wk, n, p[(size_t)j], fasttabsplit);
  }
  ASSERT_GT(words, 3L * faststate::poolwords);
  fastdraws d;
  d.seed(11);
  const faststate &s = *d.st;
  pcg64 pick(12);
  std::map<double, int> at, was; // a pair's table's word, by p
  int moved = 0, dropped = 0;
  for (int round = 0; round < 6; ++round) {
    // Rounds draw from all pairs, or from a third of them.
    for (int r = 0; r < 1200000; ++r) {
      int j = (int)(pick() % npairs);
      if (round % 2 == 0 || j % 3 == round % 3) d.binom(n, p[(size_t)j]);
    }
    was.swap(at);
    at.clear();
    for (int set = 0; set < faststate::nsets; ++set)
      for (const fastpair &e : s.sets[set]) {
        if (e.n == 0 || e.st < 0) continue;
        const uint32_t *tab = s.pool + fasttabat(e.st);
        ASSERT_EQ(tab[0], fasttabk(e.st)) << round;
        ASSERT_EQ(tab[2], (uint32_t)set) << round;
        fasttabtail tail;
        memcpy(&tail, tab + fasttabhead + 2 * tab[0], sizeof tail);
        ASSERT_EQ(tail.n, e.n) << round;
        ASSERT_EQ(tail.p, e.p) << round;
        at[e.p] = fasttabat(e.st);
      }
    for (const auto &[q, w] : was)
      if (!at.count(q))
        ++dropped;
      else if (at[q] != w)
        ++moved;
    EXPECT_LE((int)at.size(), s.ntables) << round;
  }
  EXPECT_GT(moved, 0);
  EXPECT_GT(dropped, 0);
}

TEST(fastdraws, WordsAreTheGeneratorsOutputsInOrder)
{
  fastdraws a, b;
  a.seed(21);
  b.seed(21);
  pcg64 g = fastgen(21);
  uint64_t w[5];
  a.words(w, 5);
  for (uint64_t x : w) {
    EXPECT_EQ(x, g());
    EXPECT_EQ(b.word(), x);
  }
}

TEST(fastdraws, BelowIsUniformOnItsRange)
{
  // n = 7 and n = 2^63 + 5 (which rejects words often); the counts of
  // 7 cells, and of the 8 eighths of the larger range, each 1/8 less 5
  // parts in 2^63: chi-square on 6 and 7 degrees of freedom.
  fastdraws d;
  d.seed(22);
  const long draws = 700000;
  for (uint64_t n : {(uint64_t)7, ((uint64_t)1 << 63) + 5}) {
    int cells = n == 7 ? 7 : 8;
    std::vector<long> got((size_t)cells, 0);
    for (long i = 0; i < draws; ++i) {
      uint64_t x = d.below(n);
      ASSERT_LT(x, n);
      got[(size_t)(n == 7 ? x : x / (n / 8 + 1))]++;
    }
    chisquare(std::to_string(n), std::vector<double>((size_t)cells, 1.0 / cells), got);
  }
}
