// The workload of a benchmark: twopop's first eight arguments, then a seed.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "sim/setup.h"

// Reads mu s dom len burnin1 burnin2 speedup1 speedup2 [seed] when given,
// with twopop's own checks, else keeps the defaults in p and seed; prints
// the workload. A bad argument ends the benchmark with twopop's line.
inline void benchargs(int argc, char **argv, params *p, long *seed)
{
  if (argc >= 9 && !(getnumbers(argv[0], argv + 1, p) && builtinfits(argv[0], *p))) exit(2);
  if (argc >= 10) {
    int64_t s;
    if (!getseed(argv[0], "seed", argv[9], &s)) exit(2);
    *seed = (long)s;
  }
  printf("workload %g %g %g %d %d %d %d %d, seed %ld\n", p->mu, p->s, p->dom, p->len, p->burnin1,
         p->burnin2, p->speedup1, p->speedup2, *seed);
}
