// The engine-agreement check of the tests at more replicates: replicates
// of both engines on the neutral, additive and recessive sets (or on one
// set given on the command line), and the table of z values of the
// replicate means, with the bound at which the whole table fails once in
// 10000 when the engines agree.
//
//   benchagree [-n reps] [-s seed] [mu s dom len burnin1 burnin2 speedup1 speedup2]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "benchhelp.h"
#include "sim/args.h"
#include "tests/agree.h"

static const char usage[] =
    "usage: benchagree [-n reps] [-s seed] [mu s dom len burnin1 burnin2 speedup1 speedup2]\n"
    "  runs both engines -n times each (default 200) on the neutral, additive and recessive\n"
    "  sets, or on the one given, and prints the z values of their replicate means\n";

int main(int argc, char **argv)
{
  benchhelp(argc, argv, usage);
  int reps = 200;
  long seed = 1;
  int opt;
  while ((opt = getopt(argc, argv, "n:s:")) != -1) {
    if (opt == 'n')
      reps = atoi(optarg);
    else if (opt == 's')
      seed = atol(optarg);
    else {
      fputs(usage, stderr);
      return 2;
    }
  }
  if (reps < 2) {
    fprintf(stderr, "benchagree: -n takes a count of at least 2\n");
    return 2;
  }
  std::vector<agreeset> sets = agreesets();
  if (argc - optind >= 8) {
    params p;
    if (!getnumbers("benchagree", argv + optind, &p) || !builtinfits("benchagree", p)) return 2;
    sets = {{"given", p}};
  }
  std::string tmp = "/tmp/benchagree_" + std::to_string(getpid()) + ".tsv";
  std::vector<std::vector<agreecmp>> cmp;
  int k = 0;
  for (const agreeset &s : sets) {
    const params &p = s.p;
    printf("%s: %g %g %g %d %d %d %d %d, %d replicates per engine, seeds %ld on\n", s.name, p.mu,
           p.s, p.dom, p.len, p.burnin1, p.burnin2, p.speedup1, p.speedup2, reps, seed);
    std::vector<agreerows> r[2];
    for (int e = 0; e < 2; ++e) {
      auto t0 = std::chrono::steady_clock::now();
      r[e] = agreeruns(builtinconf(p, e == 0 ? engine::exact : engine::fast), reps, seed, tmp);
      printf("  %s engine %.1f s\n", e == 0 ? "exact" : "fast",
             std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      fflush(stdout);
    }
    cmp.push_back(agreecompare(r));
    k += (int)cmp.back().size();
  }
  if (k == 0) {
    fprintf(stderr, "benchagree: no comparison (a failed run?)\n");
    return 1;
  }
  double bound = agreebound(k, reps, 1e-4);
  printf("\n%-10s %5s %-10s %14s %11s %14s %11s %8s\n", "set", "gen", "statistic", "exact mean",
         "se", "fast mean", "se", "z");
  int over = 0;
  double zz = 0, zmax = 0;
  for (size_t i = 0; i < sets.size(); ++i)
    for (const agreecmp &c : cmp[i]) {
      bool bad = !(std::fabs(c.z) <= bound);
      over += bad;
      zz += c.z * c.z;
      zmax = std::max(zmax, std::fabs(c.z));
      printf("%-10s %5d %-10s %14.9f %11.9f %14.9f %11.9f %8.2f%s\n", sets[i].name, c.gen,
             agreenames[c.stat], c.mean[0], c.se[0], c.mean[1], c.se[1], c.z, bad ? "  !" : "");
    }
  printf("\n%d comparisons, rms z %.2f (about 1 when the engines agree), largest |z| %.2f\n", k,
         std::sqrt(zz / k), zmax);
  printf("bound |z| <= %.2f (Student t, %d df, two-sided 1e-4 / %d each): %d beyond\n", bound,
         2 * reps - 2, k, over);
  return over ? 1 : 0;
}
