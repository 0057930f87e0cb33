// The header, the statistics row, the progress and diagnostic lines, and
// the histogram block.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/sim.h"

static int tab[16][3];

// Captures what is written to fout.
struct memout {
  char *buf = nullptr;
  size_t size = 0;
  memout() { fout = open_memstream(&buf, &size); }
  std::string text()
  {
    fflush(fout);
    return std::string(buf, size);
  }
  ~memout()
  {
    fclose(fout);
    fout = nullptr;
    free(buf);
  }
};

static std::vector<std::string> fields(const std::string &line)
{
  std::vector<std::string> f;
  size_t a = 0;
  for (;;) {
    size_t b = line.find('\t', a);
    f.push_back(line.substr(a, b == std::string::npos ? std::string::npos : b - a));
    if (b == std::string::npos) break;
    a = b + 1;
  }
  return f;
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
  totmuts = 4294967300LL; // beyond 32 bits: printed exactly
  fixedmuts = 12;
  int pop[2] = {1447, 1447};
  testing::internal::CaptureStdout();
  calcstats(123456789012LL, -5000, 20, 1, 100000, 5000, 5921, 1.5e-8, -0.001, 0.5, tab, pop, 0,
            100000, 20);
  std::string out = testing::internal::GetCapturedStdout();
  std::string z = "0.000000000", nan = nantext("%10.9lf");
  EXPECT_EQ(m.text(), "123456789012\t-5000\t-10921\t20\t1\t-100000\t-5000\t5921\t100000\t1.50\t"
                      "-0.001000000\t0.500\t4294967300\t12\t0\t28940\t28940\t" +
                          z + "\t" + z + "\t" + z + "\t" + z + "\t" + nan + "\t" + nan + "\t" + z +
                          "\t" + z + "\t" + z + "\t" + z + "\n");
  EXPECT_EQ(out, "-5000\t28940\t28940\t0.000000\t0.000000\t0.000000\t0.000000\n");
  EXPECT_NE(nan.find("nan"), std::string::npos);
}

TEST(calcstats, FixedRowAddsOneOverLToBothBurdens)
{
  // Row fixed in population 0 (c = n) and absent from population 1, plus a
  // row segregating at 1 of 10 in both.
  int pop[2] = {10, 10};
  int rows[2][3] = {{10, 0, -7}, {1, 1, -3}};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 3; ++k)
      tab[i][k] = rows[i][k];
  memout m;
  totmuts = 9;
  fixedmuts = 0;
  testing::internal::CaptureStdout();
  calcstats(1, 5921, 1, 1, 0, 0, 5921, 2e-8, 0.0, 0.25, tab, pop, 2, 1000, 1);
  testing::internal::GetCapturedStdout();
  std::vector<std::string> f = fields(m.text());
  ASSERT_EQ(f.size(), 27u);
  auto val = [&](int col) { return strtod(f[(size_t)col - 1].c_str(), nullptr); };
  EXPECT_EQ(f[2], "0"); // gen_in_past on the last generation
  EXPECT_EQ(f[9], "2.00");
  EXPECT_EQ(f[14], "2");
  const double L = 1000.0;
  // Segregating row: pi = 9 * 2 / (L * 90), theta = 1 / (L (ln 10 + 0.577)),
  // mean 0.1, vv = 0.9 * 0.1 in each population; gval = 0 (c = 1).
  double pi = 0.2 / L, theta = 1.0 / (L * (log(10.0) + 0.577));
  char b[32];
  snprintf(b, sizeof b, "%10.9lf", pi);
  EXPECT_EQ(f[17], b);
  EXPECT_EQ(f[18], b);
  snprintf(b, sizeof b, "%10.9lf", theta);
  EXPECT_EQ(f[19], b);
  EXPECT_EQ(f[20], b);
  EXPECT_NEAR(val(22), 0.1, 1e-9);
  EXPECT_NEAR(val(23), 0.1, 1e-9);
  // Burdens of population 0: 1/L from the fixed row, 0.09/L from the other.
  EXPECT_NEAR(val(24), 1.0 / L, 1e-9);
  EXPECT_NEAR(val(26), (1.0 + 0.09) / L, 1e-9);
  // Population 1 gets nothing from the fixed row (c = 0 there).
  EXPECT_NEAR(val(25), 0.0, 1e-12);
  EXPECT_NEAR(val(27), 0.09 / L, 1e-9);
}

TEST(calcstats, NegativeAdditiveTermPrintsADiagnosticAndGoesOn)
{
  // Count 12 in a population of 10: vv < 0 for the other population.
  int pop[2] = {10, 10};
  tab[0][0] = 1;
  tab[0][1] = 12;
  memout m;
  testing::internal::CaptureStdout();
  calcstats(1, 300, 1, 1, 0, 0, 5921, 1e-8, 0.0, 0.5, tab, pop, 1, 100, 1);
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
  EXPECT_EXIT(
      {
        fout = tmpfile();
        calcstats(1, 300, 1, 1, 0, 0, 5921, 1e-8, 0.0, 0.5, tab, pop, 1, 100, 1);
      },
      testing::KilledBySignal(SIGABRT), "^fatalx:\nERROR\n$");
}

static std::vector<std::string> lines(const std::string &t)
{
  std::vector<std::string> v;
  size_t a = 0, b;
  while ((b = t.find('\n', a)) != std::string::npos) {
    v.push_back(t.substr(a, b - a));
    a = b + 1;
  }
  return v;
}

TEST(printhist, EmptyTableGivesTheFullBlockOfNotANumbers)
{
  memout m;
  int pop[2] = {0, 0};
  printhist(0, tab, pop);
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
  // n = 100: c = 1 lands in bin 1, c = 99 in bin 99, c = 100 (fixed) and
  // c = 0 nowhere. n = 2: every segregating row is in bin 50.
  int pop[2] = {100, 2};
  int rows[4][3] = {{1, 1, 0}, {99, 1, 0}, {100, 0, 0}, {0, 2, 0}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k)
      tab[i][k] = rows[i][k];
  memout m;
  printhist(4, tab, pop);
  std::vector<std::string> l = lines(m.text());
  ASSERT_EQ(l.size(), 102u);
  for (int b = 0; b < 100; ++b) {
    char want[64];
    snprintf(want, sizeof want, "%3.2lf\t%3.2lf\t%6.5lf\t%6.5lf", b / 100.0, (b + 1) / 100.0,
             (b == 1 || b == 99) ? 0.5 : 0.0, b == 50 ? 1.0 : 0.0);
    EXPECT_EQ(l[(size_t)b + 2], want) << b;
  }
  EXPECT_EQ(l[3], "0.01\t0.02\t0.50000\t0.00000");
  EXPECT_EQ(l[52], "0.50\t0.51\t0.00000\t1.00000");
}
