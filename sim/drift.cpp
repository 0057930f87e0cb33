#include "drift.h"

namespace
{
// The real draws: binomials on the block generator with the fast trials.
struct fastbinom {
  int operator()(int n, double p) const
  {
    rancur g;
    int k = ranbinomf_t(n, p, g);
    g.save();
    return k;
  }
};
template <class U> struct poiss {
  double operator()(double xm) const
  {
    U u;
    return ranpoiss_t(xm, u);
  }
};
// The literal draws: the straightforward routines, random() per value.
struct libcbinom {
  int operator()(int n, double p) const
  {
    libcuni u;
    return ranbinom_t(n, p, u);
  }
};
} // namespace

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

int driftlit(int split, const int *newpop, const int *oldpop, int (*mat)[3], int muts, double s,
             double dom)
{
  libcbinom b;
  return drift_t(split, newpop, oldpop, mat, muts, s, dom, b);
}

int mutatelit(int split, double param, const int *pop, int (*mat)[3], int gen, int muts)
{
  poiss<libcuni> p;
  return mutate_t(split, param, pop, mat, gen, muts, p);
}
