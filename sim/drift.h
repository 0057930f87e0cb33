// Selection and drift, and new mutations, written once as templates on their
// deviate source (B draws a binomial count, P a Poisson count) so that tests
// can script the draws; drift and mutate instantiate them with the real ones.
#pragma once
#include "sim.h"

// Derived-allele frequency after selection, for fitnesses 1, 1 + dom*s,
// 1 + s, evaluated in this exact order.
inline double selfreq(double p, double s, double dom)
{
  double q = 1.0 - p;
  double a = (p * p) * (1.0 + s);
  double h = dom * s + 1.0;
  double num = a + h * (p * q);
  double den = (a + h * ((p + p) * q)) + q * q;
  return num / den;
}

// Moves the last live row into slot i; returns the new row count.
inline int removerow(int (*mat)[3], int muts, int i)
{
  mat[i][0] = mat[muts - 1][0];
  mat[i][1] = mat[muts - 1][1];
  mat[i][2] = mat[muts - 1][2];
  return muts - 1;
}

// One pass over the table. A removed row's slot is refilled by the last row,
// which is drawn next, so every row is drawn exactly once per pass.
template <class B>
int drift_t(int split, const int *newpop, const int *oldpop, int (*mat)[3], int muts, double s,
            double dom, B &binom)
{
  int i = 0;
  while (i < muts) {
    for (int j = 0; j < 2; ++j) {
      if (j == 0 || split == 1) {
        double p = (double)mat[i][j] / (double)oldpop[j];
        mat[i][j] = binom(newpop[j], selfreq(p, s, dom));
      } else {
        mat[i][1] = mat[i][0];
      }
    }
    if (mat[i][0] + mat[i][1] == 0) {
      muts = removerow(mat, muts, i);
    } else if (mat[i][0] == newpop[0] && mat[i][1] == newpop[1]) {
      muts = removerow(mat, muts, i);
      fixedmuts++;
    } else {
      ++i;
    }
  }
  return muts;
}

// Poisson numbers of new mutations, population 0 first; before the split a
// new row holds 1 in both columns.
template <class P>
int mutate_t(int split, double param, const int *pop, int (*mat)[3], int gen, int muts, P &poiss)
{
  for (int k = 0; k <= split; ++k) {
    double mean = (double)pop[k] * param;
    double v = poiss(mean);
    // Decided on the double, before any conversion: a draw beyond the free
    // rows (or not a number) would not fit a 32-bit count.
    if (!(v <= (double)(maxmuts - muts))) fatalx("overflow\n");
    int newmuts = (int)v;
    totmuts += newmuts;
    for (int i = muts; i < muts + newmuts; ++i) {
      mat[i][k] = 1;
      mat[i][1 - k] = split == 1 ? 0 : 1;
      mat[i][2] = gen;
    }
    muts += newmuts;
  }
  return muts;
}

// The draws of the real run: binomials on the block generator with the
// fast trials, Poisson counts from U.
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
