// Runs a fixed workload end to end and prints wall time, steps per second
// and table rows drawn per second.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "sim/drift.h"
#include "sim/loop.h"

static int tab[maxmuts][3];

// The real model, counting steps and rows drawn.
struct counting {
  long steps = 0, rows = 0;
  int drift(int sp, const int *newpop, const int *oldpop, int (*m)[3], int muts, double s,
            double dom)
  {
    ++steps;
    rows += muts;
    return ::drift(sp, newpop, oldpop, m, muts, s, dom);
  }
  int mutate(int sp, double param, const int *p, int (*m)[3], int gen, int muts)
  {
    return ::mutate(sp, param, p, m, gen, muts);
  }
  void stats(int, const int *, int, int) {}
};

int main(int argc, char **argv)
{
  // mu s dom len burnin1 burnin2 speedup1 speedup2, and a seed.
  params p = {1.5e-8, -0.001, 0.5, 100000, 290000, 20000, 20, 1, nullptr};
  long seed = 12345;
  if (argc >= 9) {
    p.mu = atof(argv[1]);
    p.s = atof(argv[2]);
    p.dom = atof(argv[3]);
    p.len = atoi(argv[4]);
    p.burnin1 = atoi(argv[5]);
    p.burnin2 = atoi(argv[6]);
    p.speedup1 = atoi(argv[7]);
    p.speedup2 = atoi(argv[8]);
  }
  if (argc >= 10) seed = atol(argv[9]);
  printf("workload: %g %g %g %d %d %d %d %d, seed %ld\n", p.mu, p.s, p.dom, p.len, p.burnin1,
         p.burnin2, p.speedup1, p.speedup2, seed);
  srandom((unsigned)seed);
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
