#include "drift.h"

namespace {
struct sysbinom {
  int operator()(int n, double p) const
  {
    sysuni u;
    return ranbinom_t(n, p, u);
  }
};
struct syspoiss {
  double operator()(double xm) const
  {
    sysuni u;
    return ranpoiss_t(xm, u);
  }
};
} // namespace

int drift(int split, const int *newpop, const int *oldpop, int (*mat)[3], int muts, double s,
          double dom)
{
  sysbinom b;
  return drift_t(split, newpop, oldpop, mat, muts, s, dom, b);
}

int mutate(int split, double param, const int *pop, int (*mat)[3], int gen, int muts)
{
  syspoiss p;
  return mutate_t(split, param, pop, mat, gen, muts, p);
}
