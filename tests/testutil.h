// Helpers shared by the test suites: temporary names and running the built
// programs with their streams captured (file text and splitting in text.h).
#pragma once
#include <gtest/gtest.h>

#include "sim/run.h"
#include "sim/tableout.h"
#include "text.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

inline std::string tmpname(const std::string &tag)
{
  return testing::TempDir() + "twopop_" + tag + "_" + std::to_string(getpid()) + ".tsv";
}

struct result {
  int status;
  std::string out, err;
};

inline bool exited(const result &r, int code)
{
  return WIFEXITED(r.status) && WEXITSTATUS(r.status) == code;
}

// Starts a built program with the given file actions, which it destroys.
inline pid_t spawnbin(std::vector<std::string> args, const char *bin,
                      posix_spawn_file_actions_t *fa)
{
  args.insert(args.begin(), bin);
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, bin, fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(fa);
  return pid;
}

// Runs a built program with its standard output and error in files, in
// folder dir when one is given.
inline result runbin(std::vector<std::string> args, const char *bin, const char *dir = nullptr)
{
  std::string o = tmpname("stdout"), e = tmpname("stderr");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, o.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, e.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (dir) posix_spawn_file_actions_addchdir_np(&fa, dir);
  pid_t pid = spawnbin(std::move(args), bin, &fa);
  int st = 0;
  waitpid(pid, &st, 0);
  result r = {st, slurp(o), slurp(e)};
  unlink(o.c_str());
  unlink(e.c_str());
  return r;
}

// A table written to memory.
struct memout {
  char *buf = nullptr;
  size_t size = 0;
  tableout o;
  memout() { o.f = open_memstream(&buf, &size); }
  std::string text()
  {
    fflush(o.f);
    return std::string(buf, size);
  }
  ~memout()
  {
    fclose(o.f);
    free(buf);
  }
};

// A command line: the options opts, then the eight numeric arguments, then
// the output file out.
inline std::vector<std::string> cmd(std::vector<std::string> opts, const std::string &out,
                                    const std::vector<std::string> &eight)
{
  opts.insert(opts.end(), eight.begin(), eight.end());
  opts.push_back(out);
  return opts;
}

// A command line of bin refused, with and without --check first: exit
// status 2, the line err on standard error (or, for an err ending in
// "...", one line starting with what comes before), nothing on standard
// output, and none of files created.
inline void expectrefused(const std::vector<std::string> &args, const std::string &err,
                          const std::vector<std::string> &files, const char *bin)
{
  for (bool check : {false, true}) {
    std::vector<std::string> a = args;
    if (check) a.insert(a.begin(), "--check");
    result r = runbin(a, bin);
    EXPECT_TRUE(exited(r, 2)) << err;
    if (err.ends_with("...")) {
      EXPECT_EQ(r.err.rfind(err.substr(0, err.size() - 3), 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    } else {
      EXPECT_EQ(r.err, err);
    }
    EXPECT_EQ(r.out, "");
    for (const std::string &f : files)
      EXPECT_EQ(access(f.c_str(), F_OK), -1) << f << ": " << err;
  }
}

// The nine arguments of a run, by position as on the command line (the
// output file set by the caller); options keep their defaults.
inline params nine(double mu, double s, double dom, int len, int burnin1, int burnin2, int speedup1,
                   int speedup2)
{
  return {.mu = mu,
          .s = s,
          .dom = dom,
          .len = len,
          .burnin1 = burnin1,
          .burnin2 = burnin2,
          .speedup1 = speedup1,
          .speedup2 = speedup2};
}
