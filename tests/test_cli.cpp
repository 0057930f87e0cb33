// The command line's decisions, checked on the built programs: usage,
// refused arguments, output errors, fatal stops, progress in a pipe, runs
// stopped from outside, and repeating a table from its seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "sim/builtin/stats.h"
#include "testutil.h"

static result run(std::vector<std::string> args) { return runbin(std::move(args), TWOPOP_BIN); }
static result runseed(std::vector<std::string> args)
{
  return runbin(std::move(args), TWOPOP_SEED_BIN);
}

TEST(cli, UsageAndHelp)
{
  result r = run({"1e-8", "0", "0.5"});
  EXPECT_TRUE(exited(r, 2));
  EXPECT_NE(r.err.find("mu s dom len burnin1 burnin2 speedup1 speedup2 outfile"),
            std::string::npos);
  EXPECT_EQ(r.out, "");
  for (const char *h : {"-h", "--help"}) {
    result q = run({h});
    EXPECT_TRUE(exited(q, 0));
    EXPECT_EQ(q.out, r.err);
    EXPECT_EQ(q.err, "");
    EXPECT_NE(q.out.find("count_DEME size_DEME"), std::string::npos) << h;
  }
}

TEST(cli, SeedProgramHasItsOwnUsageAndTheSameExitRules)
{
  result none = runseed({});
  EXPECT_TRUE(exited(none, 2));
  EXPECT_EQ(none.err.rfind("usage: twopop-seed [options] seed mu s dom", 0), 0u) << none.err;
  // -h after a seed is not a request for help: too few arguments.
  result late = runseed({"5", "-h"});
  EXPECT_TRUE(exited(late, 2));
  EXPECT_EQ(late.err, none.err);
  EXPECT_EQ(late.out, "");
  result help = runseed({"--help"});
  EXPECT_TRUE(exited(help, 0));
  EXPECT_EQ(help.out, none.err);
  // Eight arguments after the seed are too few, as nine are for twopop.
  result short8 = runseed({"5", "1e-8", "0", "0.5", "1000", "0", "0", "1", "1"});
  EXPECT_TRUE(exited(short8, 2));
  EXPECT_EQ(short8.err, none.err);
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
      {{"-1e-8", "0", "0.5", "1000", "0", "0", "1", "1", out}, "mu"},
      // This rate made a Poisson mean of exactly -1, the cache's empty mark.
      {{"-3.45447008428907e-05", "0", "0.5", "1000", "0", "0", "1", "1", out}, "mu"},
      {{"1e-8", "0", "0.5", "-5", "0", "0", "1", "1", out}, "len"},
  };
  for (const rcase &c : cases) {
    result r = run(c.args);
    EXPECT_TRUE(exited(r, 2)) << c.names;
    EXPECT_EQ(nlines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    EXPECT_EQ(access(out.c_str(), F_OK), -1) << "nothing is created for " << c.names;
  }
}

TEST(cli, LethalFitnessIsAllowed)
{
  // 1 + 20 * (-0.05) = 0 exactly: a lethal, not a negative fitness.
  std::string out = tmpname("lethal");
  result r = run({"1e-7", "-0.05", "0.5", "1000", "-5000", "0", "20", "20", out});
  EXPECT_TRUE(exited(r, 0)) << r.err;
  unlink(out.c_str());
}

TEST(cli, OutputFileThatCannotBeCreated)
{
  result r = run({"1e-8", "0", "0.5", "1000", "0", "0", "1", "1", "/nonexistent/dir/out.tsv"});
  EXPECT_TRUE(exited(r, 2));
  EXPECT_EQ(nlines(r.err), 1);
  EXPECT_NE(r.err.find("/nonexistent/dir/out.tsv"), std::string::npos);
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos);
  EXPECT_EQ(r.out, "");
}

TEST(cli, FailedWriteIsNotSuccess)
{
  result r = run({"1e-8", "0", "0.5", "1000", "-5000", "0", "1", "1", "/dev/full"});
  EXPECT_FALSE(exited(r, 0));
  EXPECT_TRUE(WIFEXITED(r.status));
  EXPECT_NE(r.err.find("/dev/full"), std::string::npos);
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos);
  EXPECT_EQ(nlines(r.err), 1);
}

TEST(cli, ARunThatMustOverflowIsRefusedBeforeItStarts)
{
  // Mean 28948 * 1e5 * 1 new mutations in the first step, and about 1e11 at
  // the last: past the exact engine's table of 650000 rows and past the
  // 2^31 - 1 rows any table holds. Refused on both engines (and with a
  // graph) before a file is made, naming mu, len and the limit.
  std::string out = tmpname("huge");
  struct hcase {
    std::vector<std::string> opts;
    const char *says;
  } cases[] = {
      {{"--engine", "exact"},
       "twopop: mu: 1 with len 100000 gives about 1.05e+11 new mutations in one step (generation "
       "5921, population 1), beyond the 650000 rows the exact engine's mutation table holds; the "
       "fast engine's table grows (--engine fast), as does the general model's (--demes "
       "models/tennessen.yaml)\n"},
      {{"--engine", "fast"},
       "twopop: mu: 1 with len 100000 gives about 1.05e+11 new mutations in one step (generation "
       "5921, population 1), beyond the 2147483647 rows the mutation table holds\n"},
      {{"--demes", std::string(TWOPOP_MODELS_DIR) + "/tennessen.yaml"},
       "twopop: mu: 1 with len 100000 gives about 1.05e+11 new mutations in one step (generation "
       "5921, deme pop1), beyond the 2147483647 rows the mutation table holds\n"},
  };
  for (const hcase &c : cases)
    expectrefused(cmd(c.opts, out, {"1", "0", "0.5", "100000", "0", "0", "1", "1"}), c.says, {out},
                  TWOPOP_BIN);
}

TEST(cli, ExtremeArgumentsRunCleanly)
{
  std::string out = tmpname("extreme");
  // burnin2 = INT_MIN: column 7 shows its exact negation.
  result r = run({"0", "0", "0.5", "2147483647", "0", "-2147483648", "1", "1", out});
  EXPECT_TRUE(exited(r, 0)) << r.err;
  std::vector<std::string> l = split(slurp(out), '\n');
  ASSERT_GT(l.size(), 2u);
  EXPECT_EQ(split(l[1], '\t')[6], "2147483648");
  // The largest burn-in at the largest speed-up that leaves the ancestral
  // population a chromosome (28948 / 57896 = 0.5 rounds up): 37093 steps
  // from -2147483647 = -(37092 * 57896 + 5215), the last at -5215.
  r = run({"1e-8", "0", "0.5", "1000", "2147483647", "0", "57896", "57896", out});
  EXPECT_TRUE(exited(r, 0)) << r.err;
  // burnin1 = -5921: one step, at the last generation, and its row.
  r = run({"1e-8", "0", "0.5", "1000", "-5921", "0", "1", "1", out});
  EXPECT_TRUE(exited(r, 0)) << r.err;
  l = split(slurp(out), '\n');
  ASSERT_EQ(l.size(), 104u);
  EXPECT_EQ(split(l[1], '\t')[1], "5921");
  EXPECT_EQ(l[2], "");
  unlink(out.c_str());
}

// The names in folder dir.
static std::vector<std::string> names(const std::string &dir)
{
  std::vector<std::string> v;
  DIR *d = opendir(dir.c_str());
  if (!d) return v;
  while (dirent *e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) v.push_back(e->d_name);
  closedir(d);
  std::sort(v.begin(), v.end());
  return v;
}

TEST(cli, MisreadCommandLinesAreRefusedAndTouchNothing)
{
  // Command lines that once ran as another run, each now one line naming
  // what was given, status 2, and no file made or changed: out.tsv exists
  // beforehand and keeps its text; m.tsv, e.tsv, 1 or 20 must not appear.
  std::string dir = testing::TempDir() + "twopop_misread_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_TRUE(writefile(dir + "/out.tsv", "keep\n"));
  const std::vector<std::string> args = {"1.5e-8", "-0.001", "0.5", "1e5",    "1e5",
                                         "5000",   "20",     "1",   "out.tsv"};
  // args with position k (0 to 8) replaced by v.
  auto at = [&](size_t k, const char *v) {
    std::vector<std::string> a = args;
    a[k] = v;
    return a;
  };
  auto then = [&](std::vector<std::string> more) {
    std::vector<std::string> a = args;
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  std::vector<std::string> first = {"x.tsv"};
  first.insert(first.end(), args.begin(), args.end() - 1);
  std::vector<std::string> extra = args;
  extra.insert(extra.end() - 1, "1");
  std::vector<std::string> onedash = {"-engine", "fast"};
  onedash.insert(onedash.end(), args.begin(), args.end() - 1);
  std::vector<std::string> seedlate = {"5"};
  seedlate.insert(seedlate.end(), args.begin(), args.end());
  seedlate.push_back("--engine=fast");
  struct mcase {
    std::vector<std::string> args;
    const char *bin, *says;
  } cases[] = {
      {at(2, "0,5"), TWOPOP_BIN, "twopop: dom: '0,5' is not a decimal number\n"},
      {at(2, "half"), TWOPOP_BIN, "twopop: dom: 'half' is not a decimal number\n"},
      {at(6, "20.5"), TWOPOP_BIN, "twopop: speedup1: '20.5' is not an integer\n"},
      {at(0, "1,5e-8"), TWOPOP_BIN, "twopop: mu: '1,5e-8' is not a decimal number\n"},
      {then({"--engine", "fast", "--seed", "7"}), TWOPOP_BIN,
       "twopop: --engine: options go before the arguments\n"},
      {then({"--check"}), TWOPOP_BIN, "twopop: --check: options go before the arguments\n"},
      {then({"--mutations", "m.tsv"}), TWOPOP_BIN,
       "twopop: --mutations: options go before the arguments\n"},
      {onedash, TWOPOP_BIN, "twopop: -engine: no such option (see twopop --help)\n"},
      {first, TWOPOP_BIN, "twopop: mu: 'x.tsv' is not a decimal number\n"},
      {extra, TWOPOP_BIN, "twopop: out.tsv: an argument after outfile 1\n"},
      {seedlate, TWOPOP_SEED_BIN, "twopop-seed: --engine=fast: options go before the arguments\n"},
      {at(3, "abc"), TWOPOP_BIN, "twopop: len: 'abc' is not an integer\n"},
      {at(3, "1e10"), TWOPOP_BIN, "twopop: len: 1e10 is out of the range of a 32-bit integer\n"},
      {at(4, "-5922"), TWOPOP_BIN,
       "twopop: burnin1: -5922 starts the run after the last generation, 5921\n"},
      {at(1, "1e308"), TWOPOP_BIN,
       "twopop: s: 1e+308 with dom 0.5 at speedup1 20 makes a genotype fitness infinite; a "
       "smaller speed-up is needed\n"},
  };
  for (const mcase &c : cases) {
    std::string line;
    for (const std::string &a : c.args)
      line += " " + a;
    result r = runbin(c.args, c.bin, dir.c_str());
    EXPECT_TRUE(exited(r, 2)) << line;
    EXPECT_EQ(r.err, c.says) << line;
    EXPECT_EQ(r.out, "") << line;
    EXPECT_EQ(names(dir), std::vector<std::string>{"out.tsv"}) << line;
    EXPECT_EQ(slurp(dir + "/out.tsv"), "keep\n") << line;
  }
  unlink((dir + "/out.tsv").c_str());
  rmdir(dir.c_str());
}

// Starts twopop with its standard output on a pipe; returns the pid and
// the reading end.
static pid_t spawnpiped(std::vector<std::string> args, int *readfd, const char *bin = TWOPOP_BIN)
{
  int fd[2];
  EXPECT_EQ(pipe(fd), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fd[1], 1);
  posix_spawn_file_actions_addclose(&fa, fd[0]);
  pid_t pid = spawnbin(std::move(args), bin, &fa);
  close(fd[1]);
  *readfd = fd[0];
  return pid;
}

// Reads what is there within ms milliseconds.
static std::string readsome(int fd, int ms)
{
  pollfd pf = {fd, POLLIN, 0};
  char buf[256] = {0};
  ssize_t n = poll(&pf, 1, ms) > 0 ? read(fd, buf, sizeof buf - 1) : 0;
  return n > 0 ? std::string(buf, (size_t)n) : "";
}

TEST(cli, ProgressReachesAPipeWhileRunning)
{
  // A long run without mutations: its first progress line must arrive
  // long before it ends.
  std::string out = tmpname("pipe");
  int fd;
  pid_t pid = spawnpiped({"0", "0", "0.5", "1000", "2000000000", "0", "1", "1", out}, &fd);
  std::string got = readsome(fd, 20000);
  int st = 0;
  bool stillrunning = waitpid(pid, &st, WNOHANG) == 0;
  kill(pid, SIGKILL);
  waitpid(pid, &st, 0);
  close(fd);
  unlink(out.c_str());
  EXPECT_TRUE(stillrunning);
  EXPECT_EQ(got.substr(0, 12), "-2000000000\t");
}

TEST(cli, AReaderThatGoesAwayDoesNotLoseTheTable)
{
  // As `twopop ... | head -1`: the pipe closes after the first line; the
  // run goes on to a complete table and a successful exit.
  std::string piped = tmpname("sigpipe"), plain = tmpname("sigpipe_ref");
  std::vector<std::string> args = {"1e-7", "-0.01", "0.5", "10000", "5000", "2000", "50", "5"};
  ASSERT_TRUE(exited(run({"--seed", "31", args[0], args[1], args[2], args[3], args[4], args[5],
                          args[6], args[7], plain}),
                     0));
  std::string want = slurp(plain);
  EXPECT_GT(split(want, '\n').size(), 102u);
  struct {
    const char *bin;
    std::vector<std::string> pre;
  } progs[] = {{TWOPOP_BIN, {"--seed", "31"}}, {TWOPOP_SEED_BIN, {"31"}}};
  for (auto &pr : progs) {
    std::vector<std::string> a = pr.pre;
    a.insert(a.end(), args.begin(), args.end());
    a.push_back(piped);
    int fd;
    pid_t pid = spawnpiped(a, &fd, pr.bin);
    EXPECT_NE(readsome(fd, 20000), "");
    close(fd);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << pr.bin << " " << st;
    EXPECT_TRUE(slurp(piped) == want) << pr.bin;
  }
  unlink(piped.c_str());
  unlink(plain.c_str());
}

TEST(cli, ARunStoppedFromOutsideKeepsEveryWholeRow)
{
  // A long run without mutations writes a row every 5000 steps; stopped by
  // SIGTERM it ends by the signal, and its file holds the header and whole
  // rows only.
  std::string out = tmpname("sigterm");
  int fd;
  pid_t pid = spawnpiped({"0", "0", "0.5", "1000", "2000000000", "0", "1", "1", out}, &fd);
  // Stopped once a second progress line is out, wherever the run is then.
  std::string first = readsome(fd, 20000);
  if (std::count(first.begin(), first.end(), '\n') < 2) first += readsome(fd, 20000);
  kill(pid, SIGTERM);
  int st = 0;
  waitpid(pid, &st, 0);
  close(fd);
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << st;
  std::string t = slurp(out);
  unlink(out.c_str());
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back(), '\n');
  std::vector<std::string> l = split(t, '\n');
  ASSERT_GE(l.size(), 2u) << "the first row is in the file once its progress line is out";
  EXPECT_EQ(l[0] + "\n", std::string(header1) + header2);
  for (size_t i = 1; i < l.size(); ++i)
    ASSERT_EQ(fields(l[i]).size(), 27u) << i << ": " << l[i];
  EXPECT_EQ(fields(l[1])[1], "-2000000000");
}

TEST(cli, SeedFromATableRepeatsItByteForByte)
{
  std::string a = tmpname("seedrun_a"), b = tmpname("seedrun_b");
  result r = run({"1e-7", "-0.01", "0.5", "10000", "5000", "2000", "50", "5", a});
  ASSERT_TRUE(exited(r, 0)) << r.err;
  std::string t = slurp(a);
  std::string seed = split(split(t, '\n')[1], '\t')[0];
  result q = runseed({seed, "1e-7", "-0.01", "0.5", "10000", "5000", "2000", "50", "5", b});
  ASSERT_TRUE(exited(q, 0)) << q.err;
  EXPECT_EQ(slurp(b), t);
  EXPECT_EQ(q.out, r.out);
  result bad = runseed({"12x", "1e-7", "0", "0.5", "1000", "0", "0", "1", "1", b});
  EXPECT_TRUE(exited(bad, 2));
  EXPECT_NE(bad.err.find("seed"), std::string::npos);
  unlink(a.c_str());
  unlink(b.c_str());
}

// A fast-engine table's first line (version, revision, library versions)
// goes to mark; the rest is returned.
static std::string belowmark(const std::string &t, std::string *mark)
{
  mark->clear();
  if (t.rfind("# ", 0) != 0) return t;
  size_t e = t.find('\n');
  *mark = t.substr(0, e);
  return e == std::string::npos ? "" : t.substr(e + 1);
}

TEST(golden, FixedSeedTablesAreTheCommittedOnes)
{
  // tests/golden/cases lists name, seed, options (--name=value) and the
  // eight numeric arguments; dev/regen-golden wrote the tables (see there
  // when that is justified).
  std::string dir = TWOPOP_GOLDEN_DIR;
  std::vector<std::string> cases = split(slurp(dir + "/cases"), '\n');
  int checked = 0;
  for (const std::string &line : cases) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> w = split(line, ' ');
    ASSERT_GE(w.size(), 2u) << line;
    size_t nopts = (size_t)std::count_if(
        w.begin() + 2, w.end(), [](const std::string &a) { return a.rfind("--", 0) == 0; });
    ASSERT_EQ(w.size(), 10u + nopts) << line;
    std::string out = tmpname("golden_" + w[0]);
    std::vector<std::string> args(w.begin() + 1, w.end());
    args.push_back(out);
    result r = runseed(args);
    ASSERT_TRUE(exited(r, 0)) << w[0] << ": " << r.err;
    std::string want = slurp(dir + "/" + w[0] + ".tsv");
    ASSERT_FALSE(want.empty()) << w[0];
    std::string gotmark, wantmark;
    std::string got = belowmark(slurp(out), &gotmark);
    want = belowmark(want, &wantmark);
    EXPECT_EQ(gotmark.empty(), wantmark.empty()) << w[0] << ": " << gotmark;
    EXPECT_TRUE(got == want) << w[0] << " differs from its golden table"
                             << (wantmark.empty() ? ""
                                                  : ", made by \"" + wantmark +
                                                        "\"; this build: \"" + gotmark + "\"");
    unlink(out.c_str());
    ++checked;
  }
  EXPECT_GE(checked, 1);
}

TEST(golden, TheScalarPathChosenFromTheEnvironmentWritesTheSameTable)
{
  // TWOPOP_NOVECTOR=1 turns the vector path off for the run (the driver
  // reads it before the run): the same table and progress.
  std::string dir = TWOPOP_GOLDEN_DIR;
  std::string out = tmpname("golden_novector");
  std::vector<std::string> args = {"4242",  "1e-7", "-0.01", "0.5", "10000",
                                   "10000", "2000", "50",    "5",   out};
  result on = runseed(args);
  std::string want = slurp(dir + "/selection_switch.tsv");
  EXPECT_TRUE(slurp(out) == want);
  setenv("TWOPOP_NOVECTOR", "1", 1);
  result off = runseed(args);
  unsetenv("TWOPOP_NOVECTOR");
  ASSERT_TRUE(exited(off, 0)) << off.err;
  EXPECT_TRUE(slurp(out) == want);
  EXPECT_EQ(off.out, on.out);
  unlink(out.c_str());
}

// ---- options ----

static const std::vector<std::string> args8 = {"1e-7", "-0.01", "0.5", "10000",
                                               "5000", "2000",  "50",  "5"};

TEST(options, BadOptionsGiveOneLineNamingThem)
{
  std::string out = tmpname("badopt");
  struct ocase {
    std::vector<std::string> opts;
    const char *names;
  } cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--engine", "slow"}, "--engine"},
      {{"--engine=fastest"}, "--engine"},
      {{"--seed", "12x"}, "--seed"},
      {{"--seed", "9007199254740993"}, "2^53"}, // 2^53 + 1
      {{"--check=yes"}, "--check"},
  };
  for (const ocase &c : cases) {
    result r = run(cmd(c.opts, out, args8));
    EXPECT_TRUE(exited(r, 2)) << c.names;
    EXPECT_EQ(nlines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(access(out.c_str(), F_OK), -1) << c.names;
  }
  // A value that is missing altogether.
  for (const char *o : {"--engine", "--seed"}) {
    result r = run({o});
    EXPECT_TRUE(exited(r, 2));
    EXPECT_NE(r.err.find(std::string(o) + ": missing"), std::string::npos) << r.err;
  }
}

TEST(options, CheckValidatesWithoutRunning)
{
  std::string out = tmpname("check");
  result ok = run(cmd({"--check"}, out, args8));
  EXPECT_TRUE(exited(ok, 0)) << ok.err;
  EXPECT_EQ(ok.out + ok.err, "");
  EXPECT_EQ(access(out.c_str(), F_OK), -1);
  // The same rules as a run: a negative fitness at speedup1 = 50.
  result bad = run({"--check", "1e-8", "-0.1", "0.5", "100", "0", "0", "50", "1", out});
  EXPECT_TRUE(exited(bad, 2));
  EXPECT_EQ(nlines(bad.err), 1);
  EXPECT_NE(bad.err.find("speedup1 50"), std::string::npos) << bad.err;
  EXPECT_TRUE(exited(run({"--check", "1e-8"}), 2));
  EXPECT_TRUE(
      exited(runseed({"--check", "5", "1e-8", "0", "0.5", "100", "0", "0", "1", "1", out}), 0));
  EXPECT_EQ(access(out.c_str(), F_OK), -1);
}

TEST(options, VersionIsOneLineAndVerboseAddsTheSchedule)
{
  for (const char *bin : {TWOPOP_BIN, TWOPOP_SEED_BIN}) {
    result r = runbin({"--version"}, bin);
    EXPECT_TRUE(exited(r, 0));
    ASSERT_EQ(nlines(r.out), 1) << r.out;
    EXPECT_EQ(r.out.rfind("twopop ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" ("), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 2), ")\n");
    result v = runbin({"--version", "--verbose"}, bin);
    EXPECT_TRUE(exited(v, 0));
    EXPECT_EQ(v.out, r.out + "lastgen\t5921\nsplitgen\t3879\nrefoundgen\t4999\ngrowthgen\t5714\n");
  }
}

TEST(cli, ClosedStandardStreamsNeverTakeTheTablesPlace)
{
  // With standard output (or error) closed, the table would get descriptor
  // 1 (or 2) and the progress lines (or a fatal message) would land in it.
  std::string a = tmpname("std_open"), b = tmpname("std_closed");
  std::vector<std::string> args = {"9", "1e-7", "-0.01", "0.5", "1000", "5000", "0", "50", "5"};
  args.push_back(a);
  ASSERT_TRUE(exited(runseed(args), 0));
  args.back() = b;
  for (int fd : {1, 2, 0}) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fd);
    pid_t pid = spawnbin(args, TWOPOP_SEED_BIN, &fa);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << fd;
    EXPECT_TRUE(slurp(a) == slurp(b)) << "descriptor " << fd << " closed";
  }
  unlink(a.c_str());
  unlink(b.c_str());
}

TEST(options, ANegativeNumberIsAnArgumentNotAnOption)
{
  // A negative seed stands first in twopop-seed as it does after --seed.
  std::string a = tmpname("negseed_a"), b = tmpname("negseed_b");
  ASSERT_TRUE(exited(run(cmd({"--seed", "-8"}, a, args8)), 0));
  ASSERT_TRUE(exited(runseed(cmd({"-8"}, b, args8)), 0));
  EXPECT_TRUE(slurp(a) == slurp(b));
  EXPECT_EQ(split(split(slurp(a), '\n')[1], '\t')[0], "-8");
  unlink(a.c_str());
  unlink(b.c_str());
}

TEST(options, SeedOptionAndSeedProgramAgreeOnBothEngines)
{
  std::string a = tmpname("seedopt_a"), b = tmpname("seedopt_b"), c = tmpname("seedopt_c");
  for (const char *eng : {"exact", "fast"}) {
    ASSERT_TRUE(exited(run(cmd({"--engine", eng, "--seed", "4242"}, a, args8)), 0));
    ASSERT_TRUE(exited(runseed(cmd({"--engine", eng, "4242"}, b, args8)), 0));
    ASSERT_TRUE(exited(runseed(cmd({"4242", "--engine=" + std::string(eng)}, c, args8)), 0));
    std::string t = slurp(a);
    EXPECT_TRUE(t == slurp(b)) << eng;
    EXPECT_TRUE(t == slurp(c)) << eng;
  }
  unlink(a.c_str());
  unlink(b.c_str());
  unlink(c.c_str());
}

TEST(options, FastEngineTablesSayWhichEngineMadeThem)
{
  std::string a = tmpname("fast_a"), b = tmpname("fast_b"), e = tmpname("fast_exact");
  ASSERT_TRUE(exited(run(cmd({"--engine", "fast", "--seed", "7"}, a, args8)), 0));
  ASSERT_TRUE(exited(run(cmd({"--engine", "fast", "--seed", "7"}, b, args8)), 0));
  ASSERT_TRUE(exited(run(cmd({"--seed", "7"}, e, args8)), 0));
  std::string t = slurp(a), x = slurp(e);
  EXPECT_TRUE(t == slurp(b)) << "a seed repeats a fast-engine table";
  std::vector<std::string> l = split(t, '\n'), lx = split(x, '\n');
  ASSERT_GT(l.size(), 3u);
  std::vector<std::string> mark = split(l[0], ' ');
  ASSERT_GE(mark.size(), 5u) << l[0];
  EXPECT_EQ(mark[0], "#");
  EXPECT_EQ(mark[1], "twopop");
  EXPECT_EQ(mark[3], "engine=fast");
  EXPECT_NE(l[0].find(" boost="), std::string::npos);
  EXPECT_NE(l[0].find(" pcg="), std::string::npos);
  // Then the exact engine's layout: the header, rows of 27 fields with the
  // same generations, the histogram.
  EXPECT_EQ(l[1] + "\n", std::string(header1) + header2);
  EXPECT_EQ(lx[0] + "\n", std::string(header1) + header2);
  ASSERT_EQ(l.size(), lx.size() + 1);
  for (size_t i = 1; i + 102 < lx.size(); ++i) {
    ASSERT_EQ(fields(l[i + 1]).size(), 27u);
    EXPECT_EQ(fields(l[i + 1])[1], fields(lx[i])[1]);
  }
  EXPECT_NE(t.substr(t.find('\n') + 1), x) << "the engines draw differently";
  unlink(a.c_str());
  unlink(b.c_str());
  unlink(e.c_str());
}

TEST(cli, LongArgumentsAreQuotedCut)
{
  // A refusal quotes at most 80 bytes of what was given: the first 72 and
  // the whole length.
  std::string big(5000, '7');
  big[0] = 'x';
  result r = run({"--check", big, "0", "0.5", "1000", "0", "0", "1", "1", "o"});
  EXPECT_TRUE(exited(r, 2));
  EXPECT_EQ(r.err,
            "twopop: mu: '" + big.substr(0, 72) + "... (5000 bytes)' is not a decimal number\n");
}
