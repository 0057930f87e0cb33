// The cost of reading and checking a Demes graph before a run, as --check
// and a run pay it: the YAML read, resolved and validated (demesparse), its
// demography in generations (demogbuild), the check of its sizes and rates
// at the visited steps (demogfits), and the digest of its JSON form. On
// graphs it generates: n demes split from one ancestor, all exchanging
// migrants (one symmetric migration: n (n - 1) migrations); and n sources
// of staggered migrations into one deme (n migrations, 2n distinct times).
// Prints each phase's time (steady clock, the best of -r repeats) and the
// peak RSS (getrusage) after all.
//
//   benchreaders [-r reps] [n ...]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchhelp.h"
#include "sim/demog/demog.h"
#include "sim/input/demesjson.h"

static const char usage[] =
    "usage: benchreaders [-r reps] [n ...]\n"
    "  times the reading and checks of generated Demes graphs of n demes (default 100 300\n"
    "  1000 2000) in symmetric migration, and of n staggered migrations into one deme:\n"
    "  the best of -r repeats (default 3) of each phase\n";

// n demes from anc, 1000 individuals each, all in one symmetric migration.
static std::string symmetric(int n)
{
  std::string t = "time_units: generations\ndemes:\n"
                  "  - {name: anc, epochs: [{end_time: 1000, start_size: 1000}]}\n";
  std::string names;
  for (int i = 0; i < n; ++i) {
    std::string d = "d" + std::to_string(i);
    t += "  - {name: " + d + ", ancestors: [anc], epochs: [{start_size: 1000}]}\n";
    names += (i ? ", " : "") + d;
  }
  char rate[32];
  snprintf(rate, sizeof rate, "%.6g", 0.5 / (n - 1));
  return t + "migrations:\n  - {demes: [" + names + "], rate: " + rate + "}\n";
}

// n sources into one deme, source i from 2i + 10 to i generations ago.
static std::string staggered(int n)
{
  std::string t =
      "time_units: generations\ndemes:\n  - {name: dest, epochs: [{start_size: 1000}]}\n";
  std::string m = "migrations:\n";
  char rate[32];
  snprintf(rate, sizeof rate, "%.6g", 0.5 / n);
  for (int i = 0; i < n; ++i) {
    std::string s = "s" + std::to_string(i);
    t += "  - {name: " + s + ", epochs: [{start_size: 1000}]}\n";
    m += "  - {source: " + s + ", dest: dest, rate: " + rate +
         ", start_time: " + std::to_string(2 * i + 10) + ", end_time: " + std::to_string(i) + "}\n";
  }
  return t + m;
}

static double now()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static void bench(const char *what, int n, const std::string &text, int reps)
{
  double best[4] = {1e30, 1e30, 1e30, 1e30};
  size_t migs = 0;
  for (int r = 0; r < reps; ++r) {
    demesgraph g;
    demog d;
    std::string err;
    double t0 = now();
    if (!demesparse(text, &g, &err)) {
      fprintf(stderr, "benchreaders: %s %d: %s\n", what, n, err.c_str());
      exit(1);
    }
    double t1 = now();
    if (!demogbuild(g, &d, &err)) {
      fprintf(stderr, "benchreaders: %s %d: %s\n", what, n, err.c_str());
      exit(1);
    }
    double t2 = now();
    // A burn-in of 10^5 generations at speed-up 10, then 1.
    timing t = {-100000, -10001, 10, 1, d.lastgen};
    if (!demogfits(d, t, &err)) {
      fprintf(stderr, "benchreaders: %s %d: %s\n", what, n, err.c_str());
      exit(1);
    }
    double t3 = now();
    volatile uint64_t h = fnv1a(demesjsontext(g));
    (void)h;
    double t4 = now();
    double dt[4] = {t1 - t0, t2 - t1, t3 - t2, t4 - t3};
    for (int k = 0; k < 4; ++k)
      best[k] = std::min(best[k], dt[k]);
    migs = g.migrations.size();
  }
  printf("%-10s %6d %9zu %9.1f %9.3f %9.3f %9.3f %9.3f %9.3f\n", what, n, migs,
         (double)text.size() / 1024, best[0], best[1], best[2], best[3],
         best[0] + best[1] + best[2] + best[3]);
  fflush(stdout);
}

int main(int argc, char **argv)
{
  benchhelp(argc, argv, usage);
  int reps = 3;
  std::vector<int> ns;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-r") == 0 && i + 1 < argc)
      reps = atoi(argv[++i]);
    else
      ns.push_back(atoi(argv[i]));
  }
  if (ns.empty()) ns = {100, 300, 1000, 2000};
  printf("%-10s %6s %9s %9s %9s %9s %9s %9s %9s\n", "graph", "n", "migs", "KiB", "parse_s",
         "build_s", "fits_s", "json_s", "total_s");
  for (int n : ns)
    bench("symmetric", n, symmetric(n), reps);
  for (int n : ns)
    bench("staggered", n * 50, staggered(n * 50), reps);
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  printf("peak RSS %.1f MB\n", (double)ru.ru_maxrss / 1024);
  return 0;
}
