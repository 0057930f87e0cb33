// Tests that replace C library calls at link time (-Wl,--wrap): a platform
// whose random() draws another sequence than the block copy, scripted
// generator values read through the blocks, and the inputs of the seed.
// Only this test program is linked so.
#include <gtest/gtest.h>

#include <string>
#include <sys/times.h>
#include <unistd.h>
#include <vector>

#include "lib/exact/blockvec.h"
#include "lib/exact/draws.h"
#include "lib/base/seed.h"
#include "scripted.h"
#include "sim/run.h"
#include "testutil.h"

extern "C" {
long __real_random(void);
void __real_srandom(unsigned);
pid_t __real_getpid(void);

// 0: the C library's own sequence; 1: another sequence, as a platform with
// a different generator would draw; 2: the values of script, in order.
static int othergen = 0;
static std::vector<long> script;
static size_t scripted = 0;
long __wrap_random(void)
{
  if (othergen == 2) {
    if (scripted >= script.size()) {
      ADD_FAILURE() << "scripted generator values exhausted after " << scripted;
      std::abort();
    }
    return script[scripted++];
  }
  long r = __real_random();
  return othergen ? (r * 69069 + 1) & 0x7fffffff : r;
}
void __wrap_srandom(unsigned seed) { __real_srandom(seed); }

// Scripted inputs of the seed, and the order in which they were asked for.
static pid_t fakepid;
static uid_t fakeuid;
static clock_t faketicks;
static std::string calls;
pid_t __wrap_getpid(void)
{
  calls += "pid ";
  return fakepid;
}
uid_t __wrap_getuid(void)
{
  calls += "uid ";
  return fakeuid;
}
clock_t __wrap_times(struct tms *)
{
  calls += "times ";
  return faketicks;
}
}

// A temporary file's name, made of this process's real id: getpid() is
// replaced here, and every process of this program would get the same.
static std::string wraptmp(const std::string &tag)
{
  return testing::TempDir() + "twopop_" + tag + "_" + std::to_string(__real_getpid()) + ".tsv";
}

TEST(blockseed, APlatformWithAnotherSequenceIsDetectedAndUsed)
{
  othergen = 1;
  EXPECT_EQ(blockseed(42u), 1);
  EXPECT_EQ(blockplatform(), 1);
  // The values are then the platform's own, across refills.
  std::vector<long> got(3000);
  blockcur g = blockopen();
  for (long &v : got)
    v = g();
  blockclose(g);
  srandom(42u);
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], random()) << i;
  othergen = 0;
  EXPECT_EQ(blockseed(42u), 0);
  EXPECT_EQ(blockplatform(), 0);
}

TEST(blockseed, RunsOnAnotherPlatformSequenceStillMatchTheLiteralPath)
{
  othergen = 1;
  params p = nine(1e-7, -0.01, 0.5, 10000, 10000, 2000, 50, 5);
  std::string a = wraptmp("wrap_lit"), b = wraptmp("wrap_block");
  testing::internal::CaptureStdout();
  p.outname = a.c_str();
  EXPECT_EQ(runsimlit(builtinconf(p), 8), 0);
  p.outname = b.c_str();
  EXPECT_EQ(runsim(builtinconf(p), 8), 0);
  testing::internal::GetCapturedStdout();
  othergen = 0;
  std::string ta = slurp(a);
  EXPECT_GT(ta.size(), 1000u);
  EXPECT_TRUE(ta == slurp(b));
  unlink(a.c_str());
  unlink(b.c_str());
}

TEST(seednum, AsksPidUidTicksInOrderWithTheirSigns)
{
  struct scase {
    pid_t pid;
    uid_t uid;
    clock_t ticks;
    int64_t want;
  } cases[] = {
      // (1234 + 1000) << 15 = 73203712, xor 2^40 + 7.
      {1234, 1000, (clock_t)((1LL << 40) + 7), 1099584831495LL},
      // The pid widens with its sign, the uid without: -5 + 4294967294 =
      // 4294967289, << 15 = 140737488125952; a failed times() (-1) flips
      // every bit.
      {-5, 0xFFFFFFFEu, (clock_t)-1, -140737488125953LL},
      {1, 0, 0, 32768},
  };
  for (const scase &c : cases) {
    fakepid = c.pid;
    fakeuid = c.uid;
    faketicks = c.ticks;
    calls.clear();
    EXPECT_EQ(seednum(), c.want) << c.pid;
    EXPECT_EQ(calls, "pid uid times ");
  }
}

// Scripted words through the blocks: the platform's random() is replaced by
// a script, so the blocks (made from random() once the seeding finds
// another sequence) hold exactly the given values, across a block's end
// too. Each draw on the vector path is compared with the literal routine
// on the same values.

// The generator values of uniform u on the coarse grid (fine part 0).
static std::vector<long> uni(std::initializer_list<double> us)
{
  std::vector<long> w;
  for (double u : us) {
    w.push_back(std::lround(u * 2147483647.0));
    w.push_back(0);
  }
  return w;
}

static std::vector<long> cat(std::vector<std::vector<long>> parts)
{
  std::vector<long> w;
  for (auto &p : parts)
    w.insert(w.end(), p.begin(), p.end());
  return w;
}

// Makes the next blocks from the words, after `before` values of filler
// (attempts that accept at once), then more filler to whole blocks; returns
// the cursor on the words.
static blockcur scriptblocks(const std::vector<long> &words, int before)
{
  othergen = 1;
  EXPECT_EQ(blockseed(5u), 1);
  std::vector<long> fill = uni({0.5, 0.1});
  script.clear();
  while ((int)script.size() < before)
    script.push_back(fill[script.size() % 4]);
  script.insert(script.end(), words.begin(), words.end());
  while (script.size() % blocksize || script.size() < (size_t)before + words.size() + 2 * blocksize)
    script.push_back(fill[script.size() % 4]);
  scripted = 0;
  othergen = 2;
  blockcur g = blockopen();
  g.skip(g.left());
  g.fill(); // the first scripted block
  g.skip(before);
  return g;
}

// A beta draw of shapes a and b on the vector path over the words, against
// ranbeta_t over the same values; both must also stop at the same value.
static void samebeta(const std::vector<long> &words, double a, double b, int before,
                     const char *what)
{
  blockcur g = scriptblocks(words, before);
  double x = blockvecbeta(a, b, g);
  long next = g(), after = g(); // a pair, as the cursor closes on one
  blockclose(g);
  scriptgen lit{std::vector<long>(script.begin() + before, script.end())};
  auto u = [&] { return drand2_t(lit); };
  EXPECT_EQ(x, ranbeta_t(a, b, u)) << what << ", " << before;
  EXPECT_EQ(next, lit()) << what << ": values consumed, " << before;
  EXPECT_EQ(after, lit()) << what << ": values consumed, " << before;
  othergen = 0;
}

TEST(blockvecScripted, RejectionsAtOnceEmptyLogsAndLongLevels)
{
  if (!blockvecok()) GTEST_SKIP() << "no vector path here";
  const long top = 2147483647L;
  struct scase {
    const char *what;
    std::vector<long> words;
    double a, b;
  } cases[] = {
      // 0.01 gives x <= 0 at shape 26: one uniform each, then the next
      // starts an attempt.
      {"x <= 0", uni({0.01, 0.5, 0.1, 0.01, 0.01, 0.5, 0.1}), 26, 26},
      {"x <= 0 twice in a row, then at the next level's shape",
       uni({0.01, 0.01, 0.5, 0.1, 0.5, 0.1}), 27, 26},
      // r1 = 0 exactly, from 0 and from 2^31 - 1 (which reduces to 0): g = 0.
      {"g <= 0", cat({{0, 0}, uni({0.5, 0.1}), {top, top}, uni({0.5, 0.1})}), 26, 26},
      // r2 = 0 exactly: d = 0, the squeeze's bound is negative, log(0) accepts.
      {"d = 0", cat({uni({0.9}), {0, 0}, uni({0.9}), {top, 0}}), 26, 26},
      // 0.9 and 0.9 reject: A after five rejections, B after six, so that
      // the passes do not settle the level.
      {"long level",
       cat({uni({0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.5, 0.1}),
            uni({0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9}), uni({0.5, 0.1})}),
       26, 26},
      // Skips between rejections, and B rejecting once after A's first
      // attempt accepted.
      {"mixed", uni({0.5, 0.1, 0.9, 0.9, 0.01, 0.9, 0.9, 0.01, 0.5, 0.1}), 26, 26},
      {"large shapes", uni({0.5, 0.1, 0.5, 0.99999, 0.000001, 0.5, 0.1}), 14475, 14474},
  };
  for (const scase &c : cases)
    for (int before : {0, 2, 6, 100})
      samebeta(c.words, c.a, c.b, before, c.what);
}

TEST(blockvecScripted, PassesAcrossTheBlockEndReBaseAndRefill)
{
  if (!blockvecok()) GTEST_SKIP() << "no vector path here";
  // Words that skip, reject and accept, and a level of many rejections
  // that reads its slots far ahead, with the block's end at every even
  // position among them.
  std::vector<long> mixed =
      uni({0.9, 0.9, 0.01, 0.9, 0.9, 0.5, 0.1, 0.01, 0.01, 0.9, 0.9, 0.9, 0.9, 0.01, 0.5, 0.1});
  std::vector<long> rejecting;
  for (int i = 0; i < 40; ++i)
    rejecting.insert(rejecting.end(), {1932735282L, 0}); // 0.9
  rejecting = cat({rejecting, uni({0.5, 0.1}), rejecting, uni({0.5, 0.1})});
  for (int k = 0; k <= 200; k += 2) {
    samebeta(mixed, 26, 26, blocksize - k, "mixed, across the end");
    samebeta(rejecting, 26, 26, blocksize - k, "long, across the end");
  }
}

TEST(blockvecScripted, TrialsRightAtTheCutsUseTheFineValue)
{
  if (!blockvecok()) GTEST_SKIP() << "no vector path here";
  const long top = 2147483647L;
  // p on the grid of coarse values, so that the trials with its coarse value
  // (and the neighbours) need the fine value; every kind of fine value.
  for (long c0 : {1L, 5L, 1L << 30, top - 3})
    for (long f0 : {0L, 1L, 7L, top - 2}) {
      scriptgen pg{{c0, f0}};
      double p = drand2_t(pg);
      std::vector<long> words;
      for (long d = -2; d <= 2; ++d)
        for (long f : {0L, f0 > 0 ? f0 - 1 : 0L, f0, f0 + 1, top - 1, top}) {
          words.push_back(c0 + d);
          words.push_back(f);
        }
      int n = (int)words.size() / 2; // 30 trials, in groups of four and a rest
      blockcur g = scriptblocks(words, 0);
      int k = blockvecbinom(n, p, g);
      blockclose(g);
      scriptgen lit{words};
      auto u = [&] { return drand2_t(lit); };
      EXPECT_EQ(k, ranb1_t(n, p, u)) << c0 << " " << f0;
      othergen = 0;
    }
}
