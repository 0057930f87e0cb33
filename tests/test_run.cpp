// Whole runs in-process with a fixed seed: the table's invariants, seeding,
// and the literal path, the scalar block path and the vector path writing
// the same table.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "lib/exact/blockvec.h"
#include "lib/exact/draws.h"
#include "sim/run.h"
#include "sim/builtin/stats.h"
#include "testutil.h"

// Runs a table in-process and returns the file's text.
static std::string runtable(params p, int64_t seed, const char *tag, bool lit = false,
                            std::string *progress = nullptr)
{
  std::string name = tmpname(tag);
  p.outname = name.c_str();
  testing::internal::CaptureStdout();
  int rc = lit ? runsimlit(builtinconf(p), seed) : runsim(builtinconf(p), seed);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
  if (progress) *progress = out;
  std::string t = slurp(name);
  unlink(name.c_str());
  return t;
}

static const params small = nine(1e-7, -0.01, 0.5, 10000, 10000, 2000, 50, 5);

TEST(run, OutputInvariantsOfAFixedSeedRun)
{
  std::string t = runtable(small, 4242, "inv");
  std::vector<std::string> l = split(t, '\n');
  size_t blank = 0;
  while (blank < l.size() && !l[blank].empty())
    ++blank;
  ASSERT_LT(blank + 102, l.size() + 1);
  EXPECT_EQ(l[0] + "\n", std::string(header1) + header2);
  size_t nrows = blank - 1;
  EXPECT_EQ(nrows, 2u + 60u); // -10000, -5000, 0..5900; steps of 5 miss 5921
  for (size_t r = 1; r < blank; ++r) {
    std::vector<std::string> f = split(l[r], '\t');
    ASSERT_EQ(f.size(), 27u) << l[r];
    EXPECT_EQ(f[0], "4242");
    int gen = atoi(f[1].c_str());
    long tot = atol(f[12].c_str()), fix = atol(f[13].c_str()), seg = atol(f[14].c_str());
    EXPECT_GE(tot, fix + seg) << gen;
    if (gen <= 3879)
      for (int k = 15; k < 27; k += 2)
        EXPECT_EQ(f[(size_t)k], f[(size_t)k + 1]) << gen << " " << k;
    if (gen >= 0) EXPECT_GT(seg, 0);
  }
  EXPECT_EQ(l[blank + 1], "lower\tupper\tpop0\tpop1");
  double sum[2] = {0, 0};
  for (size_t b = 0; b < 100; ++b) {
    std::vector<std::string> f = split(l[blank + 2 + b], '\t');
    ASSERT_EQ(f.size(), 4u);
    sum[0] += atof(f[2].c_str());
    sum[1] += atof(f[3].c_str());
  }
  EXPECT_NEAR(sum[0], 1.0, 1e-3);
  EXPECT_NEAR(sum[1], 1.0, 1e-3);
  EXPECT_EQ(blank + 102, l.size());
}

TEST(run, SameSeedSameTableAndOnlyTheLow32BitsSeed)
{
  params p = small;
  p.burnin1 = 5000;
  std::string a = runtable(p, 77, "a"), b = runtable(p, 77, "b");
  EXPECT_EQ(a, b);
  // 77 + 2^32 seeds the generator identically; only the seed column differs.
  std::string c = runtable(p, 77 + (1LL << 32), "c");
  size_t pos;
  while ((pos = c.find("4294967373\t")) != std::string::npos)
    c.replace(pos, 10, "77");
  EXPECT_EQ(a, c);
  EXPECT_NE(a, runtable(p, 78, "d"));
}

TEST(run, NoStepGivesHeaderThenTheEmptyHistogram)
{
  params p = small;
  p.burnin1 = -6000;
  std::string t = runtable(p, 1, "nostep");
  std::vector<std::string> l = split(t, '\n');
  ASSERT_EQ(l.size(), 103u);
  EXPECT_EQ(l[1], "");
  EXPECT_EQ(l[2], "lower\tupper\tpop0\tpop1");
}

// The three paths on one run: the literal path, the block path with the
// vector path off, and with it on (where the CPU has it).
static void samepaths(const params &p, int64_t seed, const char *what)
{
  std::string olit, oscalar, ovec;
  std::string lit = runtable(p, seed, "lit", true, &olit);
  blockvecuse(0);
  std::string scalar = runtable(p, seed, "scalar", false, &oscalar);
  blockvecuse(1);
  std::string vec = runtable(p, seed, "vec", false, &ovec);
  EXPECT_GT(lit.size(), 1000u) << what;
  EXPECT_TRUE(lit == scalar) << what << ", seed " << seed;
  EXPECT_TRUE(lit == vec) << what << ", seed " << seed;
  EXPECT_EQ(olit, oscalar) << what << ", seed " << seed;
  EXPECT_EQ(olit, ovec) << what << ", seed " << seed;
}

TEST(run, LiteralBlockAndVectorPathsWriteTheSameTable)
{
  struct rcase {
    const char *what;
    params p;
  } cases[] = {
      // Recessive and strong, a switch of speed-up (the sizes shrink by
      // half after it).
      {"recessive, strong", nine(2e-7, -0.05, 0.0, 1000, 5000, 1000, 10, 2)},
      {"advantageous", nine(1e-7, 0.01, 0.8, 500, 3000, 1000, 10, 2)},
      // 28948 / 567 rounds to 51 and 3722 / 567 to 7: shapes of 26 at
      // every level left; then speed-up 1 to the growth to 1049652.
      {"n of 51, then the growth phase", nine(2e-7, -0.0005, 0.5, 500, 100000, 0, 567, 1)},
  };
  int64_t seeds[] = {3, 1LL << 40};
  for (const rcase &c : cases)
    for (int64_t seed : seeds)
      samepaths(c.p, seed, c.what);
}

TEST(runDeathTest, OverflowStopsEveryPathAtTheSamePlaceKeepingTheRows)
{
  // 578960 new rows at generation 0 (its row is written), then the next
  // step's draw cannot fit.
  params p = nine(2e-5, 0.0, 0.5, 1000000, 0, 0, 1, 1);
  std::string names[3] = {tmpname("ovl_lit"), tmpname("ovl_scalar"), tmpname("ovl_vec")};
  for (int path = 0; path < 3; ++path)
    EXPECT_EXIT(
        {
          p.outname = names[path].c_str();
          if (path == 0) {
            runsimlit(builtinconf(p), 11);
          } else {
            blockvecuse(path == 2);
            runsim(builtinconf(p), 11);
          }
        },
        testing::KilledBySignal(SIGABRT), "^fatalx:\noverflow\n$");
  std::string ta = slurp(names[0]);
  std::vector<std::string> l = split(ta, '\n');
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(fields(l[1])[1], "0");
  for (const std::string &n : names) {
    EXPECT_EQ(ta, slurp(n)) << n;
    unlink(n.c_str());
  }
}

TEST(run, SeedingEmptiesThePoissonCache)
{
  // A cache left by one run must not reach the next: each seeding starts it
  // empty, on both paths.
  for (int lit = 0; lit < 2; ++lit) {
    exact.poi = {3.0, 0.5, 0.0, 0.0};
    if (lit)
      libcseed(5);
    else
      blockseed(5);
    EXPECT_EQ(exact.poi.oldm, -1.0) << lit;
  }
}
