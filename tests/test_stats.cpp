// The header, the statistics row, the progress and diagnostic lines, and
// the histogram block.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "sim/builtin/stats.h"
#include "testutil.h"

static mutrow tab[16];

// A built-in run of seed x with these parameters whose table holds the
// first muts rows of tab, at sizes pop.
static builtin runof(int64_t x, int speedup1, int speedup2, int burnin1, int burnin2, double mu,
                     double s, double dom, int len, const int *pop, int muts)
{
  builtin b;
  builtinsetup(b, x, mu, s, dom, len, burnin1, burnin2, speedup1, speedup2);
  for (int i = 0; i < muts; ++i)
    for (int k = 0; k < 3; ++k)
      b.mat[i][k] = tab[i][k];
  b.muts = muts;
  b.newpop[0] = pop[0];
  b.newpop[1] = pop[1];
  return b;
}

// The not-a-number text of a 0 / 0 formed at run time.
static std::string nantext(const char *fmt)
{
  volatile double zero = 0.0;
  char b[64];
  snprintf(b, sizeof b, fmt, zero / zero);
  return b;
}

TEST(header, TwentySevenNamesByteForByte)
{
  std::string h = std::string(header1) + header2;
  EXPECT_EQ(h, "seed\tabsolute_gen\tgen_in_past\tspeedup1\tspeedup2\tburnin1\tburnin2\tenddate\t"
               "locus_length_in_bp\tmu\ts\th\ttotmuts\tfixmuts\tsegmuts\tpop0\tpop1\tpi0\tpi1\t"
               "theta0\ttheta1\tmean0\tmean1\trecburd0\trecburd11\taddburd0\taddburd1\n");
  EXPECT_EQ(fields(h.substr(0, h.size() - 1)).size(), 27u);
}

TEST(calcstats, EmptyTableRowHasZerosAndNotANumbers)
{
  memout m;
  int pop[2] = {1447, 1447};
  builtin b = runof(123456789012LL, 20, 1, 100000, 5000, 1.5e-8, -0.001, 0.5, 100000, pop, 0);
  b.totmuts = 4294967300LL; // beyond 32 bits: printed exactly
  b.fixedmuts = 12;
  testing::internal::CaptureStdout();
  calcstats(m.o, b, -5000, 20);
  std::string out = testing::internal::GetCapturedStdout();
  std::string z = "0.000000000", nan = nantext("%10.9lf");
  EXPECT_EQ(m.text(), "123456789012\t-5000\t-10921\t20\t1\t-100000\t-5000\t5921\t100000\t1.50\t"
                      "-0.001000000\t0.500\t4294967300\t12\t0\t28940\t28940\t" +
                          z + "\t" + z + "\t" + z + "\t" + z + "\t" + nan + "\t" + nan + "\t" + z +
                          "\t" + z + "\t" + z + "\t" + z + "\n");
  EXPECT_EQ(out, "-5000\t28940\t28940\t0.000000\t0.000000\t0.000000\t0.000000\n");
  EXPECT_NE(nan.find("nan"), std::string::npos);
}

TEST(calcstats, KnownAnswersOnUnequalSizes)
{
  // Sizes 10 and 5 (scaled, speed 2), L = 100. Rows (c0, c1): (3, 2) with
  // counts of at least 2 in both; (10, 1) fixed in population 0; (0, 4)
  // absent from population 0; (5, 0) absent from population 1.
  // Worked out by hand, per row, for population 0 (n = 10, n' = 5):
  //   additive (1 - c'/n')(c/n): 0.6 * 0.3, 0.8 * 1, 0.2 * 0, 1 * 0.5 = 1.48
  //   recessive (1 - B) A: (1 - 0.1) / 15, 1 * 1, 0, 1 * 2/9 = 1.2822...
  //   pi 2c(n - c) / (n(n - 1)) over (3, 5): (42 + 50) / 90 = 1.0222...
  //   theta 2 / (ln 10 + 0.577); mean (0.3 + 0.5) / 2
  // and for population 1 (n = 5, n' = 10):
  //   additive 0.7 * 0.4, 0 * 0.2, 1 * 0.8, 0.5 * 0 = 1.08
  //   recessive (14/15) * 0.1, 0, 0.6, 0 = 0.6933...
  //   pi over (2, 1, 4): (12 + 8 + 8) / 20 = 1.4
  //   theta 3 / (ln 5 + 0.577); mean (0.4 + 0.2 + 0.8) / 3
  // all divided by L.
  int pop[2] = {10, 5};
  mutrow rows[4] = {{3, 2, -7}, {10, 1, -3}, {0, 4, 4000}, {5, 0, 4100}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k)
      tab[i][k] = rows[i][k];
  memout m;
  builtin b = runof(-77, 20, 2, 100000, 5000, 1.5e-8, -0.001, 0.25, 100, pop, 4);
  b.totmuts = 123;
  b.fixedmuts = 45;
  testing::internal::CaptureStdout();
  calcstats(m.o, b, 4200, 2);
  std::string out = testing::internal::GetCapturedStdout();
  std::vector<std::string> want = {
      "-77",          "4200",         "-1721",       "20",          "2",
      "-100000",      "-5000",        "5921",        "100",         "1.50",
      "-0.001000000", "0.250",        "123",         "45",          "4",
      "20",           "10",           "0.010222222", "0.014000000", "0.006945445",
      "0.013720948",  "0.400000000",  "0.466666667", "0.012822222", "0.006933333",
      "0.014800000",  "0.010800000\n"};
  EXPECT_EQ(fields(m.text()), want);
  EXPECT_EQ(out, "4200\t20\t10\t0.010222\t0.014000\t0.014800\t0.010800\n");
}

TEST(calcstats, NegativeAdditiveTermPrintsADiagnosticAndGoesOn)
{
  // Count 12 in a population of 10: vv < 0 for the other population.
  int pop[2] = {10, 10};
  tab[0][0] = 1;
  tab[0][1] = 12;
  memout m;
  builtin b = runof(1, 1, 1, 0, 0, 1e-8, 0.0, 0.5, 100, pop, 1);
  testing::internal::CaptureStdout();
  calcstats(m.o, b, 300, 1);
  std::string out = testing::internal::GetCapturedStdout();
  std::string diag = "300\t0\t0\t\t1\t10\t12\t10\n";
  ASSERT_GE(out.size(), diag.size());
  EXPECT_EQ(out.substr(0, diag.size()), diag);
  EXPECT_EQ(out.substr(diag.size(), 4), "300\t");
  EXPECT_EQ(fields(m.text()).size(), 27u);
}

TEST(calcstatsDeathTest, NegativeRecessiveTermIsFatal)
{
  int pop[2] = {10, 10};
  tab[0][0] = 2;
  tab[0][1] = 12;
  builtin b = runof(1, 1, 1, 0, 0, 1e-8, 0.0, 0.5, 100, pop, 1);
  EXPECT_EXIT(
      {
        tableout o = {tmpfile()};
        calcstats(o, b, 300, 1);
      },
      testing::KilledBySignal(SIGABRT), "^fatalx:\nERROR\n$");
}

static std::vector<std::string> lines(const std::string &t) { return split(t, '\n'); }

TEST(printhist, EmptyTableGivesTheFullBlockOfNotANumbers)
{
  memout m;
  int pop[2] = {0, 0};
  printhist(m.o, 0, tab, pop);
  std::vector<std::string> l = lines(m.text());
  ASSERT_EQ(l.size(), 102u);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], "lower\tupper\tpop0\tpop1");
  std::string nan = nantext("%6.5lf");
  EXPECT_EQ(l[2], "0.00\t0.01\t" + nan + "\t" + nan);
  EXPECT_EQ(l[101], "0.99\t1.00\t" + nan + "\t" + nan);
}

TEST(printhist, BinEdgesAreHalfOpen)
{
  // Bin floor(100 c / n) of the rows with 0 < c < n. Population 0, n = 100:
  // 1, 28, 29, 57 and 99 fall in the bins starting at 0.01, 0.28, 0.29, 0.57
  // and 0.99 (29 of 100 is exactly 0.29: the bin starting there), 100 (fixed)
  // and 0 nowhere; 5 rows, 0.2 each. Population 1, n = 300: 3 (exactly 1),
  // 86 (28.67), 87 (exactly 29), 2 (0.67), 299 (99.67), 150 (50); 6 rows,
  // 1/6 each.
  int pop[2] = {100, 300};
  mutrow rows[7] = {{1, 3, 0},   {28, 86, 0},  {29, 87, 0}, {57, 2, 0},
                    {99, 299, 0}, {100, 0, 0}, {0, 150, 0}};
  for (int i = 0; i < 7; ++i)
    for (int k = 0; k < 3; ++k)
      tab[i][k] = rows[i][k];
  memout m;
  printhist(m.o, 7, tab, pop);
  std::vector<std::string> l = lines(m.text());
  ASSERT_EQ(l.size(), 102u);
  std::map<int, std::string> want = {
      {0, "0.00\t0.01\t0.00000\t0.16667"},  {1, "0.01\t0.02\t0.20000\t0.16667"},
      {27, "0.27\t0.28\t0.00000\t0.00000"}, {28, "0.28\t0.29\t0.20000\t0.16667"},
      {29, "0.29\t0.30\t0.20000\t0.16667"}, {30, "0.30\t0.31\t0.00000\t0.00000"},
      {50, "0.50\t0.51\t0.00000\t0.16667"}, {57, "0.57\t0.58\t0.20000\t0.00000"},
      {98, "0.98\t0.99\t0.00000\t0.00000"}, {99, "0.99\t1.00\t0.20000\t0.16667"},
  };
  int nonzero[2] = {0, 0};
  for (int b = 0; b < 100; ++b) {
    std::vector<std::string> f = fields(l[(size_t)b + 2]);
    ASSERT_EQ(f.size(), 4u) << b;
    for (int j = 0; j < 2; ++j)
      nonzero[j] += f[(size_t)j + 2] != "0.00000";
    if (want.count(b)) EXPECT_EQ(l[(size_t)b + 2], want[b]) << b;
  }
  EXPECT_EQ(nonzero[0], 5);
  EXPECT_EQ(nonzero[1], 6);
}

// A stream whose first write fails with "No space left on device" and whose
// later writes succeed, as on a disk that filled for a moment.
static ssize_t failonce(void *cookie, const char *, size_t size)
{
  int *calls = (int *)cookie;
  if ((*calls)++ == 0) {
    errno = ENOSPC;
    return -1;
  }
  return (ssize_t)size;
}

TEST(printrow, KeepsTheFirstFailedFlushsCause)
{
  int calls = 0;
  cookie_io_functions_t io = {nullptr, failonce, nullptr, nullptr};
  tableout o = {fopencookie(&calls, "w", io)};
  ASSERT_NE(o.f, nullptr);
  int pop[2] = {10, 10};
  builtin b = runof(1, 1, 1, 0, 0, 1e-8, 0.0, 0.5, 100, pop, 0);
  rowsums r = {};
  for (int k = 0; k < 3; ++k)
    printrow(o, b, 100 * k, 1, r);
  EXPECT_EQ(calls, 3); // each row flushed: the first failed, the others went through
  EXPECT_EQ(o.err, ENOSPC);
  EXPECT_EQ(o.rows, 3);
  fclose(o.f);
}
