// The exact engine's draws, the top of the random layer: it chooses once
// between the vector path (lib/exact/blockvec.h) and the scalar block path
// (lib/exact/block.h), both of which draw the literal routines' values, and
// offers a run's draws and the plain entry points.
#pragma once
#include <cstdint>
#include <cstdio>

#include "lib/exact/block.h"

// 1 while binomials and blocks are made by the vector path. Chosen at the
// first seeding or draw, unless forced before: on when blockvecok().
int blockvecon();

// Forces the choice (the driver, tests, benchmarks): on takes only when
// blockvecok().
void blockvecuse(int on);

// The binomial on the block, on the chosen path; with a cursor of its own
// (blockbinomdraw), opened and closed here.
int blockbinom(int n, double p, blockcur &g);
int blockbinomdraw(int n, double p);

// The draws of the exact engine: binomials on the block with the coarse
// trials, Poisson counts on drand2, seeded with the low 32 bits of the
// run's seed. Its tables carry no mark.
struct blockdraws {
  void seed(int64_t x) const;
  void mark(FILE *, const char * = "") const {}
  int binom(int n, double p) const { return blockbinomdraw(n, p); }
  double poiss(double xm) const
  {
    blockuni u;
    return ranpoiss_t(xm, u);
  }
};

// The plain entry points, on the block copy of the platform generator.
double drand2();
double ranpoiss(double xm);
double poidev(double xm);
double ranexp();
double randev1(double a);
double randev0(double a);
double rangam(double a);
double ranbeta(double a, double b);
int ranb1(int n, double p);
int ranbinom(int n, double p);
