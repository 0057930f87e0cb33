// Runs a fixed workload end to end and prints wall time, steps per second
// and table rows drawn per second.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "benchargs.h"
#include "lib/ranblock.h"
#include "sim/drift.h"
#include "sim/loop.h"

static int tab[maxmuts][3];

// The real model, counting steps and rows drawn.
struct counting {
  long steps = 0, rows = 0;
  blockdraws d;
  int drift(int sp, const int *newpop, const int *oldpop, int (*m)[3], int muts, double s,
            double dom)
  {
    ++steps;
    rows += muts;
    return ::drift(sp, newpop, oldpop, m, muts, s, dom, d);
  }
  int mutate(int sp, double param, const int *p, int (*m)[3], int gen, int muts)
  {
    return ::mutate(sp, param, p, m, gen, muts, d);
  }
  void stats(int, const int *, int, int) {}
};

int main(int argc, char **argv)
{
  // mu s dom len burnin1 burnin2 speedup1 speedup2, and a seed.
  params p = {1.5e-8, -0.001, 0.5, 100000, 290000, 20000, 20, 1, nullptr};
  long seed = 12345;
  benchargs(argc, argv, &p, &seed);
  blockseed((uint32_t)seed);
  counting c;
  int newpop[2] = {0, 0}, oldpop[2] = {0, 0};
  auto t0 = std::chrono::steady_clock::now();
  int muts = genloop(&p, tab, newpop, oldpop, c);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  printf("wall time        %.3f s\n", secs);
  printf("steps            %ld (%.0f per second)\n", c.steps, (double)c.steps / secs);
  printf("rows drawn       %ld (%.3g per second)\n", c.rows, (double)c.rows / secs);
  printf("final rows       %d\n", muts);
  return 0;
}
