// Helpers shared by the test suites: file text, splitting, temporary names
// and running the built programs with their streams captured.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

inline std::string slurp(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Pieces of t between separators; a trailing separator ends the last piece
// without starting an empty one.
inline std::vector<std::string> split(const std::string &t, char sep)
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

// The tab-separated fields of one line, empty ones included.
inline std::vector<std::string> fields(const std::string &line)
{
  std::vector<std::string> f = split(line, '\t');
  if (line.empty() || line.back() == '\t') f.push_back("");
  return f;
}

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

// Runs a built program with its standard output and error in files.
inline result runbin(std::vector<std::string> args, const char *bin)
{
  std::string o = tmpname("stdout"), e = tmpname("stderr");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, o.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, e.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = spawnbin(std::move(args), bin, &fa);
  int st = 0;
  waitpid(pid, &st, 0);
  result r = {st, slurp(o), slurp(e)};
  unlink(o.c_str());
  unlink(e.c_str());
  return r;
}
