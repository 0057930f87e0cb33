// The drift pass (order of draws, removals, fixation) and new mutations,
// with scripted binomial and Poisson draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <limits>
#include <map>
#include <vector>

#include "lib/exact/draws.h"
#include "sim/builtin/drift.h"
#include "sim/builtin/model.h"

// Returns scripted binomial counts and records each (n, p) it was asked
// for; a Poisson draw is a failure.
struct scriptbinom {
  std::vector<int> out;
  std::vector<std::pair<int, double>> calls;
  int binom(int n, double p)
  {
    if (calls.size() >= out.size()) {
      ADD_FAILURE() << "unexpected binomial draw " << calls.size();
      std::abort();
    }
    calls.push_back({n, p});
    return out[calls.size() - 1];
  }
  double poiss(double)
  {
    ADD_FAILURE() << "unexpected Poisson draw";
    std::abort();
  }
};

// Returns scripted Poisson counts and records each mean.
struct scriptpoiss {
  std::vector<double> out;
  std::vector<double> means;
  int binom(int, double)
  {
    ADD_FAILURE() << "unexpected binomial draw";
    std::abort();
  }
  double poiss(double xm)
  {
    if (means.size() >= out.size()) {
      ADD_FAILURE() << "unexpected Poisson draw " << means.size();
      std::abort();
    }
    means.push_back(xm);
    return out[means.size() - 1];
  }
};

static mutrow tab[maxmuts];

TEST(selfreq, SelectionWithDominance)
{
  // p = 0.5, s = -0.1, dom = 0.5: A = 0.225, H = 0.95, numerator 0.4625,
  // denominator 0.225 + 0.475 + 0.25 = 0.95.
  EXPECT_DOUBLE_EQ(selfreq(0.5, -0.1, 0.5), 0.4625 / 0.95);
  EXPECT_EQ(selfreq(0.0, -0.1, 0.5), 0.0);
  EXPECT_EQ(selfreq(1.0, -0.5, 0.3), 1.0);
  EXPECT_EQ(selfreq(0.25, 0.0, 0.7), 0.25); // neutral: unchanged
}

TEST(drift, EmptyTableDrawsNothingAndReadsNoPair)
{
  scriptbinom b;
  int64_t fixedmuts = 0;
  EXPECT_EQ(drift(1, nullptr, nullptr, tab, 0, 0.0, 0.5, fixedmuts, b), 0);
  EXPECT_TRUE(b.calls.empty());
}

TEST(drift, RemovalMovesTheLastRowInAndDrawsItNext)
{
  // Before the split, neutral, sizes 10: rows X, Y, Z at frequencies
  // 0.5, 0.3, 0.7. X is lost, so Z moves into slot 0 and is drawn next;
  // then Y reaches 10 and is removed as fixed.
  mutrow rows[3] = {{5, 5, -30}, {3, 3, -20}, {7, 7, -10}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      tab[i][k] = rows[i][k];
  int pop[2] = {10, 10};
  scriptbinom b{{0, 4, 10}, {}};
  int64_t fixedmuts = 0;
  int muts = drift(0, pop, pop, tab, 3, 0.0, 0.5, fixedmuts, b);
  ASSERT_EQ(b.calls.size(), 3u);
  EXPECT_EQ(b.calls[0].second, 0.5);
  EXPECT_EQ(b.calls[1].second, 0.7);
  EXPECT_EQ(b.calls[2].second, 0.3);
  EXPECT_EQ(b.calls[0].first, 10);
  EXPECT_EQ(muts, 1);
  EXPECT_EQ(fixedmuts, 1);
  // Z stands in slot 0 with its generation of origin, column 1 copied.
  EXPECT_EQ(tab[0][0], 4);
  EXPECT_EQ(tab[0][1], 4);
  EXPECT_EQ(tab[0][2], -10);
}

TEST(drift, AfterTheSplitFixedInBothIsCountedAndRemoved)
{
  mutrow rows[3] = {{10, 4, 1}, {3, 0, 2}, {6, 2, 3}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      tab[i][k] = rows[i][k];
  int oldpop[2] = {10, 4}, newpop[2] = {20, 8};
  // X to (20, 8): fixed in both. Z next: (20, 0) fixed in one, absent in the
  // other: kept. Y: (5, 0) kept, its 0 copies in population 1 not drawn.
  scriptbinom b{{20, 8, 20, 0, 5}, {}};
  int64_t fixedmuts = 0;
  int muts = drift(1, newpop, oldpop, tab, 3, 0.0, 0.5, fixedmuts, b);
  ASSERT_EQ(b.calls.size(), 5u);
  double want[5] = {1.0, 1.0, 0.6, 0.5, 0.3};
  int wantn[5] = {20, 8, 20, 8, 20};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(b.calls[(size_t)k].second, want[k]) << k;
    EXPECT_EQ(b.calls[(size_t)k].first, wantn[k]) << k;
  }
  EXPECT_EQ(muts, 2);
  EXPECT_EQ(fixedmuts, 1);
  mutrow after[2] = {{20, 0, 3}, {5, 0, 2}};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(tab[i][k], after[i][k]) << i << " " << k;
}

TEST(drift, ZeroCopiesAreDrawnOnlyWhenTheDrawWouldTakeUniforms)
{
  // One row after the split, 4 copies in population 0 and none in 1. Its
  // population-1 draw is left out exactly when it would be binom(n, +-0),
  // which no engine draws: 0 / oldpop = +0 and selfreq(+0) = +-0. With 1 + s
  // or dom * s + 1 infinite selfreq(+0) is 0 * inf = NaN, and with oldpop 0
  // the frequency is 0 / 0 = NaN: those are drawn (the exact engine takes
  // uniforms at NaN).
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    double s, dom;
    int old1;
    bool drawn;
  } cases[] = {
      {0.0, 0.5, 10, false},        {-0.9, 0.0, 10, false},
      {-1.0, 1.0, 10, false},                             // lethal: 1 + s = 0
      {3.0, -1.0 / 3.0, 10, false}, {inf, 0.5, 10, true}, // 1 + s infinite
      {10.0, 1e308, 10, true},                            // dom * s infinite
      {0.0, 0.5, 0, true},
  };
  for (const auto &c : cases) {
    tab[0][0] = 4;
    tab[0][1] = 0;
    tab[0][2] = 4100;
    int oldpop[2] = {10, c.old1}, newpop[2] = {10, 10};
    scriptbinom b{{4, 0}, {}};
    int64_t fixedmuts = 0;
    EXPECT_EQ(drift(1, newpop, oldpop, tab, 1, c.s, c.dom, fixedmuts, b), 1);
    ASSERT_EQ(b.calls.size(), c.drawn ? 2u : 1u) << c.s << " " << c.dom << " " << c.old1;
    if (c.drawn) EXPECT_TRUE(std::isnan(b.calls[1].second));
    EXPECT_EQ(tab[0][1], 0);
  }
}

// Counts given by the pair drawn, as an engine's would be for rows with
// those counts, and 0 without a draw at p <= 0 as every engine; row by
// row, or a column at a time (which takes drift's column pass).
struct bypair {
  std::map<std::pair<int, double>, int> out;
  std::vector<std::pair<int, double>> calls;
  int binom(int n, double p)
  {
    if (!(p > 0.0)) return 0;
    calls.push_back({n, p});
    auto it = out.find({n, p});
    if (it == out.end()) {
      ADD_FAILURE() << "no count for " << n << " " << p;
      std::abort();
    }
    return it->second;
  }
  double poiss(double)
  {
    ADD_FAILURE() << "unexpected Poisson draw";
    std::abort();
  }
};
struct bypaircolumns : bypair {
  void binoms(int n, const double *p, int *k, int m)
  {
    for (int i = 0; i < m; ++i)
      k[i] = binom(n, p[i]);
  }
};

TEST(drift, ColumnPassLeavesTheRowByRowTable)
{
  // The same counts for the same pairs: the column pass must draw the same
  // pairs (in another order) and leave the same rows in the same slots,
  // with the same fixations. Rows A to F, neutral, sizes 200 and 100 to
  // 400 and 160 after the split (200 to 400 in both before it), counts on
  // both sides of the 64 whose frequencies the column pass works out once.
  // After the split: A lost, F moves in and is kept; B fixed in both, E
  // moves in and is lost, D moves in and is kept (0 copies in population
  // 0); C kept, with 0 copies in population 1 throughout: F, D, C. Before
  // it (population-0 counts, copied): A lost, F kept; B fixed, E and D
  // lost, C kept: F, C.
  mutrow rows[6] = {{50, 30, 1}, {100, 100, 2}, {70, 0, 3}, {20, 40, 4}, {40, 60, 5}, {110, 10, 6}};
  // Population, count before, count after.
  int next[][rowcols] = {{0, 50, 0}, {0, 100, 400}, {0, 70, 90}, {0, 20, 0}, {0, 40, 0}, {0, 110, 120},
                   {1, 30, 0}, {1, 100, 160}, {1, 40, 50}, {1, 60, 0}, {1, 10, 0}};
  for (int split = 0; split <= 1; ++split) {
    SCOPED_TRACE(split);
    int oldpop[2] = {200, split ? 100 : 200}, newpop[2] = {400, split ? 160 : 400};
    std::map<std::pair<int, double>, int> out;
    for (const auto &x : next)
      if (x[0] <= split) out[{newpop[x[0]], selfreq((double)x[1] / oldpop[x[0]], 0.0, 0.5)}] = x[2];
    mutrow after[2][6];
    int64_t fixed[2];
    int muts[2];
    std::vector<std::pair<int, double>> calls[2];
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k)
          tab[i][k] = split == 0 && k == 1 ? rows[i][0] : rows[i][k];
      int64_t fixedmuts = 0;
      if (pass == 0) {
        bypair d{out, {}};
        muts[pass] = drift(split, newpop, oldpop, tab, 6, 0.0, 0.5, fixedmuts, d);
        calls[pass] = d.calls;
      } else {
        bypaircolumns d{{out, {}}};
        muts[pass] = drift(split, newpop, oldpop, tab, 6, 0.0, 0.5, fixedmuts, d);
        calls[pass] = d.calls;
      }
      fixed[pass] = fixedmuts;
      for (int i = 0; i < muts[pass]; ++i)
        for (int k = 0; k < 3; ++k)
          after[pass][i][k] = tab[i][k];
    }
    ASSERT_EQ(muts[0], split ? 3 : 2);
    ASSERT_EQ(muts[1], muts[0]);
    EXPECT_EQ(fixed[0], 1);
    EXPECT_EQ(fixed[1], fixed[0]);
    for (int i = 0; i < muts[0]; ++i)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(after[1][i][k], after[0][i][k]) << i << " " << k;
    EXPECT_EQ(after[0][0][2], 6);
    std::sort(calls[0].begin(), calls[0].end());
    std::sort(calls[1].begin(), calls[1].end());
    EXPECT_EQ(calls[1], calls[0]);
  }
}

TEST(drift, LosingTheLastRowEndsThePass)
{
  tab[0][0] = tab[0][1] = 2;
  tab[1][0] = tab[1][1] = 1;
  int pop[2] = {10, 10};
  scriptbinom b{{3, 0}, {}};
  int64_t fixedmuts = 0;
  EXPECT_EQ(drift(0, pop, pop, tab, 2, 0.0, 0.5, fixedmuts, b), 1);
  EXPECT_EQ(b.calls.size(), 2u);
  EXPECT_EQ(tab[0][0], 3);
}

TEST(drift, FixedInOneAbsentInOtherStaysWithRealDraws)
{
  // p = 1 gives p' = 1 for 1 + s != 0 and p = 0 gives 0: no uniform needed.
  tab[0][0] = 50;
  tab[0][1] = 0;
  tab[0][2] = 4000;
  int oldpop[2] = {50, 30}, newpop[2] = {60, 20};
  blockdraws d;
  int64_t fixedmuts = 0;
  for (int step = 0; step < 3; ++step) {
    EXPECT_EQ(drift(1, newpop, oldpop, tab, 1, -0.5, 0.3, fixedmuts, d), 1);
    EXPECT_EQ(tab[0][0], 60);
    EXPECT_EQ(tab[0][1], 0);
    oldpop[0] = 60;
    oldpop[1] = 20;
  }
  EXPECT_EQ(fixedmuts, 0);
}

TEST(mutate, OneDrawBeforeTheSplitRowsInBothColumns)
{
  int pop[2] = {100, 7};
  scriptpoiss p{{3.0}, {}};
  int64_t totmuts = 5;
  int muts = mutate(0, 0.25, pop, tab, -40, 2, totmuts, p);
  ASSERT_EQ(p.means.size(), 1u);
  EXPECT_EQ(p.means[0], 25.0);
  EXPECT_EQ(muts, 5);
  EXPECT_EQ(totmuts, 8);
  for (int i = 2; i < 5; ++i) {
    EXPECT_EQ(tab[i][0], 1);
    EXPECT_EQ(tab[i][1], 1);
    EXPECT_EQ(tab[i][2], -40);
  }
}

TEST(mutate, TwoDrawsAfterTheSplitPopulationZeroFirst)
{
  int pop[2] = {100, 40};
  scriptpoiss p{{2.0, 1.0}, {}};
  int64_t totmuts = 0;
  int muts = mutate(1, 0.5, pop, tab, 4000, 0, totmuts, p);
  ASSERT_EQ(p.means.size(), 2u);
  EXPECT_EQ(p.means[0], 50.0);
  EXPECT_EQ(p.means[1], 20.0);
  EXPECT_EQ(muts, 3);
  EXPECT_EQ(totmuts, 3);
  mutrow want[3] = {{1, 0, 4000}, {1, 0, 4000}, {0, 1, 4000}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(tab[i][k], want[i][k]);
  // A mean of 0 adds nothing.
  scriptpoiss z{{0.0, 0.0}, {}};
  EXPECT_EQ(mutate(1, 0.0, pop, tab, 4001, 3, totmuts, z), 3);
  EXPECT_EQ(totmuts, 3);
}

TEST(mutate, FillsTheTableToExactlyItsCapacity)
{
  int pop[2] = {10, 10};
  scriptpoiss p{{1.0}, {}};
  int64_t totmuts = 0;
  EXPECT_EQ(mutate(0, 0.1, pop, tab, 0, maxmuts - 1, totmuts, p), maxmuts);
}

// Calls mutate with scripted draws from a table holding muts rows.
static void mutatewith(int split, std::vector<double> draws, int muts)
{
  int pop[2] = {10, 10};
  scriptpoiss p{draws, {}};
  int64_t totmuts = 0;
  mutate(split, 0.1, pop, tab, 0, muts, totmuts, p);
}

TEST(mutateDeathTest, DrawsBeyondTheFreeRowsOverflow)
{
  // One row too many, a draw past the 32-bit range, and not a number.
  for (double v : {2.0, 4294967296.0, 1e300, (double)NAN})
    EXPECT_EXIT(mutatewith(0, {v}, maxmuts - 1), testing::KilledBySignal(SIGABRT),
                "^fatalx:\noverflow\n$")
        << v;
  // After the split the second test counts both draws.
  EXPECT_EXIT(mutatewith(1, {3.0, 3.0}, maxmuts - 5), testing::KilledBySignal(SIGABRT),
              "^fatalx:\noverflow\n$");
}

// Draws that keep every count (a binomial at p gives the count that p is
// the frequency of, in n) and give the listed Poisson counts.
struct keepcounts {
  std::vector<double> out;
  size_t next = 0;
  int binom(int n, double p) { return (int)(p * n + 0.5); }
  double poiss(double) { return next < out.size() ? out[next++] : 0.0; }
};

TEST(builtinstep, AGrowingTableTakesTheRowsAFixedOneCannot)
{
  // Two neutral steps before the split (28948 chromosomes, speed-up 1),
  // each with 400000 new mutations: 800000 rows after the second, beyond
  // maxmuts. The fast engine's table doubles and keeps every row; the exact
  // engine's stops the run.
  ASSERT_LT(maxmuts, 800000);
  builtin b;
  builtinsetup(b, 1, 1e-8, 0.0, 0.5, 1000, 0, 0, 1, 1, true);
  keepcounts d{{400000, 400000}};
  builtinstep(b, 0, 1, d);
  builtinstep(b, 1, 1, d);
  EXPECT_EQ(b.muts, 800000);
  EXPECT_EQ(b.cap, 2 * maxmuts);
  EXPECT_EQ(b.totmuts, 800000);
  EXPECT_EQ(b.mat[0][2], 0); // the first step's rows kept, in place
  EXPECT_EQ(b.mat[399999][0], 1);
  EXPECT_EQ(b.mat[400000][2], 1);
  EXPECT_EQ(b.mat[799999][1], 1);
  EXPECT_EXIT(
      {
        builtin e;
        builtinsetup(e, 1, 1e-8, 0.0, 0.5, 1000, 0, 0, 1, 1, false);
        keepcounts k;
        k.out.assign(2, 400000);
        builtinstep(e, 0, 1, k);
        builtinstep(e, 1, 1, k);
      },
      testing::KilledBySignal(SIGABRT), "^fatalx:\noverflow\n$");
}
