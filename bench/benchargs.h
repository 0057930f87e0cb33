// The workload of a benchmark: twopop's first eight arguments, then a seed.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "sim/run.h"

// Reads mu s dom len burnin1 burnin2 speedup1 speedup2 [seed] when given,
// else keeps the defaults in p and seed; prints the workload.
inline void benchargs(int argc, char **argv, params *p, long *seed)
{
  if (argc >= 9) {
    p->mu = atof(argv[1]);
    p->s = atof(argv[2]);
    p->dom = atof(argv[3]);
    p->len = atoi(argv[4]);
    p->burnin1 = atoi(argv[5]);
    p->burnin2 = atoi(argv[6]);
    p->speedup1 = atoi(argv[7]);
    p->speedup2 = atoi(argv[8]);
  }
  if (argc >= 10) *seed = atol(argv[9]);
  printf("workload %g %g %g %d %d %d %d %d, seed %ld\n", p->mu, p->s, p->dom, p->len, p->burnin1,
         p->burnin2, p->speedup1, p->speedup2, *seed);
}
