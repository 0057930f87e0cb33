// Runs a fixed workload end to end and prints wall time, steps per second
// and table rows drawn per second.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "benchargs.h"
#include "benchhelp.h"
#include "lib/exact/draws.h"
#include "sim/builtin/model.h"
#include "sim/setup.h"

// The real model, counting steps and rows drawn.
struct counting {
  builtin b;
  blockdraws d;
  long steps = 0, rows = 0;
  void step(int gen, int speed)
  {
    ++steps;
    rows += b.muts;
    builtinstep(b, gen, speed, d);
  }
  void row(int, int) {}
};

static const char usage[] =
    "usage: benchrun [mu s dom len burnin1 burnin2 speedup1 speedup2 [seed]]\n"
    "  runs the workload (default 1.5e-8 -0.001 0.5 100000 290000 20000 20 1, seed 12345)\n"
    "  end to end and prints its wall time, steps and rows drawn per second\n";

int main(int argc, char **argv)
{
  benchhelp(argc, argv, usage);
  // mu s dom len burnin1 burnin2 speedup1 speedup2, and a seed.
  params p = {.mu = 1.5e-8,
              .s = -0.001,
              .dom = 0.5,
              .len = 100000,
              .burnin1 = 290000,
              .burnin2 = 20000,
              .speedup1 = 20,
              .speedup2 = 1};
  long seed = 12345;
  benchargs(argc, argv, &p, &seed);
  counting c;
  builtinsetup(c.b, seed, p.mu, p.s, p.dom, p.len, p.burnin1, p.burnin2, p.speedup1, p.speedup2);
  c.d.seed(seed);
  auto t0 = std::chrono::steady_clock::now();
  genloop(runtiming(p, lastgen), c);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  printf("wall time        %.3f s\n", secs);
  printf("steps            %ld (%.0f per second)\n", c.steps, (double)c.steps / secs);
  printf("rows drawn       %ld (%.3g per second)\n", c.rows, (double)c.rows / secs);
  printf("final rows       %d\n", c.b.muts);
  return 0;
}
