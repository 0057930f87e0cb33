// Runs one workload on one seed three ways: the literal path (random() per
// value, the straightforward deviates), the scalar block path (the vector
// path off) and the vector path; checks that the tables are byte-identical
// and prints each path's time and peak memory and the ratios. Each path
// runs in a child process of its own, so that its peak memory is its own.
//
//   benchpaths [workload] [seed] [all|lit|fast|vec]
//   benchpaths -w 1,2,3 [-r reps] [-s seed]
//
// With -w: the standard workloads by number, each run reps times (default
// 3) on the literal and the vector path in turn (the path that goes first
// alternates, so that a drift in the machine's load reaches both alike),
// repetition r on seed + r; prints every run, each path's median with the
// range, and literal / vector of the medians with the range of the pairs'
// ratios. The two tables of a repetition must be byte-identical.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "benchargs.h"
#include "benchhelp.h"
#include "benchspawn.h"
#include "lib/exact/draws.h"
#include "sim/run.h"
#include "tests/text.h"

struct measured {
  double secs = 0.0, mb = 0.0;
  bool ran = false;
};

// Runs path 0 (literal), 1 (scalar block) or 2 (vector) in a child process.
static measured runpath(int path, params p, long seed, const std::string &out)
{
  measured m;
  fflush(nullptr);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) {
    perror("benchpaths: fork");
    exit(1);
  }
  if (pid == 0) {
    // Progress lines go to /dev/null: they would only time the terminal.
    if (!freopen("/dev/null", "w", stdout)) _exit(1);
    p.outname = out.c_str();
    if (path == 0) _exit(runsimlit(builtinconf(p), seed));
    blockvecuse(path == 2);
    if (path == 2 && !blockvecon()) _exit(3);
    _exit(runsim(builtinconf(p), seed));
  }
  int st = 0;
  struct rusage ru;
  if (wait4(pid, &st, 0, &ru) != pid || !WIFEXITED(st) ||
      (WEXITSTATUS(st) != 0 && WEXITSTATUS(st) != 3)) {
    fprintf(stderr, "benchpaths: run failed\n");
    exit(1);
  }
  m.ran = WEXITSTATUS(st) == 0;
  m.secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  m.mb = (double)ru.ru_maxrss / 1024.0;
  return m;
}

static const char usage[] =
    "usage: benchpaths [mu s dom len burnin1 burnin2 speedup1 speedup2 [seed "
    "[all|lit|scalar|vec]]]\n"
    "  runs one workload (default 1.5e-8 -0.001 0.5 100000 100000 5000 20 1, seed 12345) on\n"
    "  the literal, scalar block and vector paths, or one of them; checks that the tables are\n"
    "  byte-identical and prints each path's time and peak memory\n"
    "       benchpaths -w 123 [-r reps] [-s seed]\n"
    "  alternates the literal and the vector path on the standard workloads W1-W3\n";

// "median [min - max]" of v.
static void spread(const char *what, const std::vector<double> &v, const char *unit)
{
  printf(" %-18s %8.3f%s [%.3f - %.3f]\n", what, median(v), unit,
         *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
}

// The workloads of -w: twopop's first eight arguments.
static const params workloads[] = {
    {.mu = 1.5e-8, .s = -0.001, .dom = 0.5, .len = 100000, .burnin1 = 100000, .burnin2 = 5000,
     .speedup1 = 20, .speedup2 = 1},
    {.mu = 1.5e-8, .s = -0.001, .dom = 0.5, .len = 100000, .burnin1 = 290000, .burnin2 = 20000,
     .speedup1 = 20, .speedup2 = 1},
    {.mu = 1.5e-8, .s = 0.0, .dom = 0.5, .len = 1000000, .burnin1 = 100000, .burnin2 = 10000,
     .speedup1 = 10, .speedup2 = 1},
};

// The literal and the vector path alternating on workload w; returns 1 when
// a pair of tables differs.
static int alternate(int w, int reps, long seed)
{
  params p = workloads[w - 1];
  printf("workload %d: %g %g %g %d %d %d %d %d, seeds %ld to %ld\n", w, p.mu, p.s, p.dom, p.len,
         p.burnin1, p.burnin2, p.speedup1, p.speedup2, seed, seed + reps - 1);
  std::string stem = "/tmp/benchpaths_" + std::to_string(getpid());
  std::vector<double> lit, vec, ratio;
  int rc = 0;
  for (int r = 0; r < reps; ++r) {
    measured m[3];
    std::string tables[3];
    for (int k = 0; k < 2; ++k) {
      int path = (k == 0) == (r % 2 == 0) ? 0 : 2;
      std::string out = stem + "_" + std::to_string(path) + ".tsv";
      m[path] = runpath(path, p, seed + r, out);
      if (!m[path].ran) {
        printf("vector path not available on this CPU\n");
        return 0;
      }
      tables[path] = slurp(out);
      unlink(out.c_str());
      printf("  run %d %-8s %8.3f s   peak memory %5.1f MB\n", r + 1, path ? "vector" : "literal",
             m[path].secs, m[path].mb);
      fflush(stdout);
    }
    lit.push_back(m[0].secs);
    vec.push_back(m[2].secs);
    ratio.push_back(m[0].secs / m[2].secs);
    if (tables[0] != tables[2]) {
      printf("  run %d: tables DIFFER\n", r + 1);
      rc = 1;
    }
  }
  spread("literal path", lit, " s");
  spread("vector path", vec, " s");
  printf(" %-18s %8.2f   [%.2f - %.2f over the pairs]\n", "literal / vector",
         median(lit) / median(vec), *std::min_element(ratio.begin(), ratio.end()),
         *std::max_element(ratio.begin(), ratio.end()));
  printf(" tables             %s\n", rc ? "DIFFER" : "byte-identical");
  return rc;
}

int main(int argc, char **argv)
{
  benchhelp(argc, argv, usage);
  if (argc > 1 && strcmp(argv[1], "-w") == 0) {
    std::vector<int> which;
    int reps = 3;
    long seed = 12345;
    bool bad = argc % 2 == 0;
    for (int i = 1; !bad && i + 1 < argc; i += 2) {
      if (strcmp(argv[i], "-w") == 0) {
        for (const char *c = argv[i + 1]; *c; ++c)
          if (*c >= '1' && *c <= '3') which.push_back(*c - '0');
      } else if (strcmp(argv[i], "-r") == 0) {
        reps = atoi(argv[i + 1]);
      } else if (strcmp(argv[i], "-s") == 0) {
        seed = atol(argv[i + 1]);
      } else {
        bad = true;
      }
    }
    if (bad || which.empty() || reps < 1) {
      fprintf(stderr, "usage: benchpaths -w 1,2,3 [-r reps] [-s seed]\n");
      return 2;
    }
    int rc = 0;
    for (int w : which)
      rc |= alternate(w, reps, seed);
    return rc;
  }

  // Arguments: mu s dom len burnin1 burnin2 speedup1 speedup2 [seed]
  // [all|lit|scalar|vec]: every path (the default) or one of them.
  params p = {.mu = 1.5e-8,
              .s = -0.001,
              .dom = 0.5,
              .len = 100000,
              .burnin1 = 100000,
              .burnin2 = 5000,
              .speedup1 = 20,
              .speedup2 = 1};
  long seed = 12345;
  std::string which = "all";
  benchargs(argc, argv, &p, &seed);
  if (argc >= 11) which = argv[10];
  const char *names[3] = {"literal path", "scalar path", "vector path"};
  const char *tags[3] = {"lit", "scalar", "vec"};
  std::string stem = "/tmp/benchpaths_" + std::to_string(getpid());
  measured m[3];
  std::string tables[3];
  for (int path = 0; path < 3; ++path) {
    if (which != "all" && which != tags[path]) continue;
    std::string out = stem + "_" + tags[path] + ".tsv";
    m[path] = runpath(path, p, seed, out);
    if (!m[path].ran) {
      printf("%-14s not available on this CPU\n", names[path]);
      continue;
    }
    printf("%-14s %8.3f s   peak memory %5.1f MB\n", names[path], m[path].secs, m[path].mb);
    tables[path] = slurp(out);
    unlink(out.c_str());
  }
  int rc = 0;
  if (which == "all") {
    if (m[1].ran) printf("literal / scalar   %6.2f\n", m[0].secs / m[1].secs);
    if (m[2].ran) printf("literal / vector   %6.2f\n", m[0].secs / m[2].secs);
    if (m[1].ran && m[2].ran) printf("scalar / vector    %6.2f\n", m[1].secs / m[2].secs);
    bool same = true;
    for (int path = 1; path < 3; ++path)
      if (m[path].ran) same = same && tables[path] == tables[0];
    printf("tables         %s\n", same ? "byte-identical" : "DIFFER");
    rc = same ? 0 : 1;
  }
  return rc;
}
