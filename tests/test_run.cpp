// The generation loop's schedule, whole runs with a fixed seed, and the
// command line's decisions, checked on the built program.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "sim/drift.h"
#include "sim/loop.h"

extern char **environ;

// What the loop handed to each step: the generation, the speed and the
// split flag of the drift and mutation steps, and the rows written.
struct recorder {
  struct step {
    int gen, split, speed, pop0, pop1;
  };
  std::vector<step> steps;
  std::vector<std::pair<int, int>> rows; // generation, speed of the row
  double speednow = 0;
  int drift(int, const int *, const int *, int (*)[3], int muts, double s, double)
  {
    speednow = s; // s = 1, so the scaled coefficient is the speed
    return muts;
  }
  int mutate(int split, double param, const int *pop, int (*)[3], int gen, int muts)
  {
    EXPECT_EQ(param, speednow); // len = 1, mu = 1: the input is the speed too
    steps.push_back({gen, split, (int)speednow, pop[0], pop[1]});
    return muts;
  }
  void stats(int gen, const int *, int, int speed) { rows.push_back({gen, speed}); }
};

static int tab[maxmuts][3];

static recorder runloop(int burnin1, int burnin2, int speedup1, int speedup2)
{
  params p = {1.0, 1.0, 0.5, 1, burnin1, burnin2, speedup1, speedup2, "unused"};
  recorder r;
  int newpop[2] = {0, 0}, oldpop[2] = {0, 0};
  genloop(&p, tab, newpop, oldpop, r);
  return r;
}

static int rowspeed(const recorder &r, int gen)
{
  for (auto &row : r.rows)
    if (row.first == gen) return row.second;
  return -1;
}

TEST(genloop, TenThenOneSwitchesAtMinusBurnin2)
{
  recorder r = runloop(20000, 10000, 10, 1);
  ASSERT_EQ(r.steps.size(), 1001u + 15921u);
  EXPECT_EQ(r.steps.front().gen, -20000);
  for (size_t i = 1; i < r.steps.size(); ++i) {
    int want = r.steps[i - 1].gen < -10000 ? 10 : 1;
    EXPECT_EQ(r.steps[i].gen - r.steps[i - 1].gen, want) << r.steps[i].gen;
  }
  EXPECT_EQ(r.steps.back().gen, 5921);
  // The switch step still runs at 10 (sizes /10) but its row uses 1.
  EXPECT_EQ(r.steps[1000].gen, -10000);
  EXPECT_EQ(r.steps[1000].speed, 10);
  EXPECT_EQ(r.steps[1000].pop0, 2895);
  EXPECT_EQ(r.steps[1001].speed, 1);
  EXPECT_EQ(rowspeed(r, -10000), 1);
  // Rows: -20000, -15000, -10000, -5000, then 0, 100, ..., 5900, 5921.
  std::vector<int> want = {-20000, -15000, -10000, -5000};
  for (int g = 0; g <= 5900; g += 100)
    want.push_back(g);
  want.push_back(5921);
  ASSERT_EQ(r.rows.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(r.rows[i].first, want[i]);
  // The split is raised in the step of 3880, together with the bottleneck.
  for (auto &s : r.steps) {
    EXPECT_EQ(s.split, s.gen >= 3880 ? 1 : 0) << s.gen;
    if (s.gen == 3880) EXPECT_EQ(s.pop1, 3722);
  }
}

TEST(genloop, UnvisitedScheduledGenerationsGiveNoRow)
{
  // Steps of 7 from -20000 miss -15000 and -10000; the switch comes at the
  // first visited generation >= -10001, which is -20000 + 7 * 1429 = -9997.
  recorder r = runloop(20000, 10000, 7, 1);
  EXPECT_EQ(rowspeed(r, -15000), -1);
  EXPECT_EQ(rowspeed(r, -10000), -1);
  EXPECT_EQ(rowspeed(r, -5000), 1);
  size_t k = 0;
  while (r.steps[k].gen != -9997)
    ++k;
  EXPECT_EQ(r.steps[k].speed, 7);
  EXPECT_EQ(r.steps[k + 1].gen, -9996);
  EXPECT_EQ(r.steps[k - 1].gen, -10004);
}

TEST(genloop, NoBurnInVisitsEveryGenerationWithSixtyOneRows)
{
  recorder r = runloop(0, 0, 1, 1);
  EXPECT_EQ(r.steps.size(), 5922u);
  EXPECT_EQ(r.steps.front().gen, 0);
  EXPECT_EQ(r.rows.size(), 61u);
  EXPECT_EQ(r.rows.back().first, 5921);
}

TEST(genloop, EvenStepsNeverVisit5921)
{
  recorder r = runloop(0, 0, 2, 2);
  EXPECT_EQ(r.steps.back().gen, 5920);
  EXPECT_EQ(r.rows.back().first, 5900);
  EXPECT_EQ(r.rows.size(), 60u);
}

TEST(genloop, StartBeyondTheLastGenerationRunsNoStep)
{
  EXPECT_TRUE(runloop(-5922, 0, 1, 1).steps.empty());
  EXPECT_TRUE(runloop(INT_MIN, 0, 1, 1).steps.empty());
  EXPECT_EQ(runloop(-5921, 0, 1, 1).steps.size(), 1u);
}

TEST(genloop, ExtremeBoundsDoNotOverflow)
{
  // -2147483647, then 0; the next step would pass the top of the range.
  recorder r = runloop(INT_MAX, 0, INT_MAX, INT_MAX);
  ASSERT_EQ(r.steps.size(), 2u);
  EXPECT_EQ(r.steps[1].gen, 0);
  EXPECT_EQ(r.steps[1].pop0, 0);
  // burnin2 = INT_MIN: the switch would be at 2^31 - 1, never reached.
  recorder q = runloop(0, INT_MIN, 3000, 1);
  EXPECT_EQ(q.steps.back().speed, 3000);
}

// Runs the real model and checks the table after every step: counts within
// the sizes, columns equal before the split, nothing fixed in both left.
struct verifier {
  int drifts = 0;
  int split = 0;
  const int *pop = nullptr;
  void check(int (*m)[3], int muts)
  {
    for (int i = 0; i < muts; ++i) {
      ASSERT_GE(m[i][0], 0);
      ASSERT_GE(m[i][1], 0);
      ASSERT_LE(m[i][0], pop[0]);
      ASSERT_LE(m[i][1], pop[1]);
      if (!split) ASSERT_EQ(m[i][0], m[i][1]);
      ASSERT_FALSE(m[i][0] + m[i][1] == 0);
      ASSERT_FALSE(m[i][0] == pop[0] && m[i][1] == pop[1]);
    }
  }
  int drift(int sp, const int *newpop, const int *oldpop, int (*m)[3], int muts, double s,
            double dom)
  {
    split = sp;
    pop = newpop;
    muts = ::drift(sp, newpop, oldpop, m, muts, s, dom);
    check(m, muts);
    ++drifts;
    return muts;
  }
  int mutate(int sp, double param, const int *p, int (*m)[3], int gen, int muts)
  {
    return ::mutate(sp, param, p, m, gen, muts);
  }
  void stats(int, const int *, int, int) {}
};

TEST(genloop, TableInvariantsHoldAfterEveryDrift)
{
  // Sizes of 14 during the first phase, so that fixations happen too.
  params p = {5e-7, -0.0001, 0.3, 2000, 2000000, 2000, 2000, 10, "unused"};
  ranseed(99);
  verifier v;
  int newpop[2] = {0, 0}, oldpop[2] = {0, 0};
  totmuts = fixedmuts = 0;
  int muts = genloop(&p, tab, newpop, oldpop, v);
  EXPECT_GT(v.drifts, 1000);
  EXPECT_GT(muts, 0);
  EXPECT_GT(fixedmuts, 0);
}

// ---- whole runs ----

static std::string slurp(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

static std::vector<std::string> split(const std::string &t, char sep)
{
  std::vector<std::string> v;
  size_t a = 0, b;
  while ((b = t.find(sep, a)) != std::string::npos) {
    v.push_back(t.substr(a, b - a));
    a = b + 1;
  }
  if (a < t.size()) v.push_back(t.substr(a));
  return v;
}

static std::string tmpname(const char *tag)
{
  return testing::TempDir() + "twopop_" + tag + "_" + std::to_string(getpid()) + ".tsv";
}

// Runs a table in-process and returns the file's text.
static std::string runtable(params p, int64_t seed, const char *tag)
{
  std::string name = tmpname(tag);
  p.outname = name.c_str();
  testing::internal::CaptureStdout();
  int rc = runsim(&p, seed);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
  std::string t = slurp(name);
  unlink(name.c_str());
  return t;
}

static const params small = {1e-7, -0.01, 0.5, 10000, 10000, 2000, 50, 5, nullptr};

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

// ---- the command line ----

struct result {
  int status;
  std::string out, err;
};

// Runs the built program with its own standard streams in files.
static result runbin(std::vector<std::string> args, const char *bin = TWOPOP_BIN)
{
  std::string o = tmpname("stdout"), e = tmpname("stderr");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, o.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, e.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  args.insert(args.begin(), bin);
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, bin, &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  int st = 0;
  waitpid(pid, &st, 0);
  result r = {st, slurp(o), slurp(e)};
  unlink(o.c_str());
  unlink(e.c_str());
  return r;
}

static bool exited(const result &r, int code)
{
  return WIFEXITED(r.status) && WEXITSTATUS(r.status) == code;
}
static int lines(const std::string &s) { return (int)std::count(s.begin(), s.end(), '\n'); }

TEST(cli, UsageAndHelp)
{
  result r = runbin({"1e-8", "0", "0.5"});
  EXPECT_TRUE(exited(r, 2));
  EXPECT_NE(r.err.find("mu s dom len burnin1 burnin2 speedup1 speedup2 outfile"),
            std::string::npos);
  EXPECT_EQ(r.out, "");
  for (const char *h : {"-h", "--help"}) {
    result q = runbin({h});
    EXPECT_TRUE(exited(q, 0));
    EXPECT_EQ(q.out, r.err);
    EXPECT_EQ(q.err, "");
  }
}

TEST(cli, RefusedArgumentsGiveOneLineAndStatusTwo)
{
  std::string out = tmpname("refused");
  struct rcase {
    std::vector<std::string> args;
    const char *names;
  } cases[] = {
      {{"1e-8", "0", "0.5", "1000", "0", "0", "0", "1", out}, "speedup1"},
      {{"1e-8", "0", "0.5", "1000", "0", "0", "1", "-3", out}, "speedup2"},
      // 1 + 20 s < 0 at speedup1; at speedup2 = 1 it would be fine.
      {{"1e-8", "-0.1", "0.5", "1000", "0", "0", "20", "1", out}, "speedup1 20"},
      // 1 + dom * 10 s = -0.2 at speedup2 although 1 + 10 s > 0.
      {{"1e-8", "-0.06", "2", "1000", "0", "0", "1", "10", out}, "speedup2 10"},
      {{"1e-8", "0", "0.5", "99999999999", "0", "0", "1", "1", out}, "len"},
      {{"1e-8", "0", "0.5", "1000", "-2147483649", "0", "1", "1", out}, "burnin1"},
      {{"nan", "0", "0.5", "1000", "0", "0", "1", "1", out}, "mu"},
      {{"1e-8", "inf", "0.5", "1000", "0", "0", "1", "1", out}, "s"},
  };
  for (const rcase &c : cases) {
    result r = runbin(c.args);
    EXPECT_TRUE(exited(r, 2)) << c.names;
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    EXPECT_EQ(access(out.c_str(), F_OK), -1) << "nothing is created for " << c.names;
  }
}

TEST(cli, LethalFitnessIsAllowed)
{
  // 1 + 20 * (-0.05) = 0 exactly: a lethal, not a negative fitness.
  std::string out = tmpname("lethal");
  result r = runbin({"1e-7", "-0.05", "0.5", "1000", "-5000", "0", "20", "20", out});
  EXPECT_TRUE(exited(r, 0)) << r.err;
  unlink(out.c_str());
}

TEST(cli, OutputFileThatCannotBeCreated)
{
  result r = runbin({"1e-8", "0", "0.5", "1000", "0", "0", "1", "1", "/nonexistent/dir/out.tsv"});
  EXPECT_TRUE(exited(r, 2));
  EXPECT_EQ(lines(r.err), 1);
  EXPECT_NE(r.err.find("/nonexistent/dir/out.tsv"), std::string::npos);
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos);
  EXPECT_EQ(r.out, "");
}

TEST(cli, FailedWriteIsNotSuccess)
{
  result r = runbin({"1e-8", "0", "0.5", "1000", "-5000", "0", "1", "1", "/dev/full"});
  EXPECT_FALSE(exited(r, 0));
  EXPECT_TRUE(WIFEXITED(r.status));
  EXPECT_NE(r.err.find("/dev/full"), std::string::npos);
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos);
  EXPECT_EQ(lines(r.err), 1);
}

TEST(cli, HugePoissonDrawOverflowsInsteadOfWrapping)
{
  // Mean 28948 * 1e5 * 1 is in the billions: past the table and past 2^31.
  std::string out = tmpname("huge");
  result r = runbin({"1", "0", "0.5", "100000", "0", "0", "1", "1", out});
  EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGABRT);
  EXPECT_EQ(r.err, "fatalx:\noverflow\n");
  EXPECT_EQ(slurp(out), std::string(header1) + header2);
  unlink(out.c_str());
}

TEST(cli, FatalStopKeepsTheRowsAlreadyWritten)
{
  // 578960 new rows at generation 0 (a row is written), then the next
  // step's draw cannot fit.
  std::string out = tmpname("keep");
  result r = runbin({"2e-5", "0", "0.5", "1000000", "0", "0", "1", "1", out});
  EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGABRT);
  EXPECT_EQ(r.err, "fatalx:\noverflow\n");
  std::vector<std::string> l = split(slurp(out), '\n');
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(split(l[1], '\t')[1], "0");
  EXPECT_EQ(split(r.out, '\n').size(), 1u); // its progress line
  unlink(out.c_str());
}

TEST(cli, ExtremeArgumentsRunCleanly)
{
  std::string out = tmpname("extreme");
  // burnin2 = INT_MIN: column 7 shows its exact negation.
  result r = runbin({"0", "0", "0.5", "2147483647", "0", "-2147483648", "1", "1", out, "ignored"});
  EXPECT_TRUE(exited(r, 0)) << r.err;
  std::vector<std::string> l = split(slurp(out), '\n');
  ASSERT_GT(l.size(), 2u);
  EXPECT_EQ(split(l[1], '\t')[6], "2147483648");
  // Largest factors and burn-in: two steps, no overflow of the counter.
  r = runbin({"1e-8", "0", "0.5", "1000", "2147483647", "0", "2147483647", "2147483647", out});
  EXPECT_TRUE(exited(r, 0)) << r.err;
  // burnin1 = INT_MIN: no step at all.
  r = runbin({"1e-8", "0", "0.5", "1000", "-2147483648", "0", "1", "1", out});
  EXPECT_TRUE(exited(r, 0)) << r.err;
  EXPECT_EQ(split(slurp(out), '\n').size(), 103u);
  // Text where numbers belong reads as 0, a fraction as its integer part.
  r = runbin({"1e-8", "0", "0.5", "abc", "-5000", "0", "2.5", "1", out});
  EXPECT_TRUE(exited(r, 0)) << r.err;
  l = split(slurp(out), '\n');
  EXPECT_EQ(split(l[1], '\t')[8], "0");
  EXPECT_EQ(split(l[1], '\t')[3], "2");
  unlink(out.c_str());
}

TEST(cli, ProgressReachesAPipeWhileRunning)
{
  // A long run without mutations: its first progress line must arrive
  // long before it ends.
  int fd[2];
  ASSERT_EQ(pipe(fd), 0);
  std::string out = tmpname("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fd[1], 1);
  posix_spawn_file_actions_addclose(&fa, fd[0]);
  std::vector<std::string> args = {TWOPOP_BIN,   "0", "0", "0.5", "1000",
                                   "2000000000", "0", "1", "1",   out};
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, TWOPOP_BIN, &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(fd[1]);
  pollfd pf = {fd[0], POLLIN, 0};
  int ready = poll(&pf, 1, 20000);
  char buf[256] = {0};
  ssize_t n = ready > 0 ? read(fd[0], buf, sizeof buf - 1) : 0;
  int st = 0;
  bool stillrunning = waitpid(pid, &st, WNOHANG) == 0;
  kill(pid, SIGKILL);
  waitpid(pid, &st, 0);
  close(fd[0]);
  unlink(out.c_str());
  EXPECT_TRUE(stillrunning);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf).substr(0, 12), "-2000000000\t");
}

TEST(cli, SeedFromATableRepeatsItByteForByte)
{
  std::string a = tmpname("seedrun_a"), b = tmpname("seedrun_b");
  result r = runbin({"1e-7", "-0.01", "0.5", "10000", "5000", "2000", "50", "5", a});
  ASSERT_TRUE(exited(r, 0)) << r.err;
  std::string t = slurp(a);
  std::string seed = split(split(t, '\n')[1], '\t')[0];
  result q = runbin({seed, "1e-7", "-0.01", "0.5", "10000", "5000", "2000", "50", "5", b},
                    TWOPOP_SEED_BIN);
  ASSERT_TRUE(exited(q, 0)) << q.err;
  EXPECT_EQ(slurp(b), t);
  EXPECT_EQ(q.out, r.out);
  result bad = runbin({"12x", "1e-7", "0", "0.5", "1000", "0", "0", "1", "1", b}, TWOPOP_SEED_BIN);
  EXPECT_TRUE(exited(bad, 2));
  EXPECT_NE(bad.err.find("seed"), std::string::npos);
  unlink(a.c_str());
  unlink(b.c_str());
}
