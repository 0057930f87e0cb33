#include "drift.h"

int drift(int split, const int *newpop, const int *oldpop, int (*mat)[3], int muts, double s,
          double dom)
{
  fastbinom b;
  return drift_t(split, newpop, oldpop, mat, muts, s, dom, b);
}

int mutate(int split, double param, const int *pop, int (*mat)[3], int gen, int muts)
{
  poiss<sysuni> p;
  return mutate_t(split, param, pop, mat, gen, muts, p);
}
