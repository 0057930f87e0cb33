// Tests that replace C library calls at link time (-Wl,--wrap): a platform
// whose random() draws another sequence than the block copy, and the
// inputs of the seed. Only this test program is linked so.
#include <gtest/gtest.h>

#include <string>
#include <sys/times.h>
#include <unistd.h>
#include <vector>

#include "lib/ranblock.h"
#include "lib/strsubs.h"
#include "sim/run.h"
#include "testutil.h"

extern "C" {
long __real_random(void);
void __real_srandom(unsigned);

// 0: the C library's own sequence; 1: another sequence, as a platform with
// a different generator would draw.
static int othergen = 0;
long __wrap_random(void)
{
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
  params p = {1e-7, -0.01, 0.5, 10000, 10000, 2000, 50, 5, nullptr};
  std::string a = tmpname("wrap_lit"), b = tmpname("wrap_fast");
  testing::internal::CaptureStdout();
  p.outname = a.c_str();
  EXPECT_EQ(runsimlit(&p, 8), 0);
  p.outname = b.c_str();
  EXPECT_EQ(runsim(&p, 8), 0);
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
