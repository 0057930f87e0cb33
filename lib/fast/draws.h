// The fast engine's draws: the same model's binomial and Poisson counts on
// pcg64, from Boost.Random's samplers (BTRD, with inversion for small
// means; PTRD for the Poisson) for a pair's first draws and for the widest
// distributions, and from alias tables of the exact probabilities for the
// (n, p) pairs that recur (lib/fast/table.h); for p that seldom recur, a
// count at a grid value above p, from its table, thinned to p by uniform
// trials. Statistically the exact engine's, not draw for draw. Never the
// standard library's distributions:
// their algorithms differ between standard libraries, so a seed would not
// repeat a table elsewhere.
//
// Boost and pcg-cpp stay inside this module (lib/fast/impl.h): what a
// caller sees is the draws and their seeding.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

struct faststate; // the generator and the samplers set up, lib/fast/impl.h
void fastfree(faststate *s);

struct fastdraws {
  std::unique_ptr<faststate, void (*)(faststate *)> st;
  fastdraws();
  // The generator from the run's whole 64-bit seed.
  void seed(int64_t x);
  // The first line of a fast-engine table: the version, the engine, the
  // libraries that fix its stream and the source revision, then more (empty,
  // or fields of its own starting with a blank), then a newline.
  void mark(FILE *f, const char *more = "") const;
  // The exact engine's edge rules come first: p >= 1 gives n, p <= 0 or not
  // a number gives 0, n < 1 gives 0; none of them draws.
  int binom(int n, double p);
  // k[i] = binom(n, p[i]) for i < m, in that order.
  void binoms(int n, const double *p, int *k, int m);
  // The same counts for p that seldom recur: drawn at the nearest value of
  // a grid at or above p (one that recurs), then thinned to p
  // (lib/fast/impl.h). Exactly binomial(n, p), from another stream.
  int binomgrid(int n, double p);
  void binomsgrid(int n, const double *p, int *k, int m);
  // A mean of 0 gives 0 without a draw. A mean far beyond the table's
  // capacity is passed through as the count: any draw from it overflows the
  // table just the same.
  double poiss(double xm);

  // A new mutation's effect (lib/fast/effects.cpp): Boost.Random's samplers on
  // the same pcg64, each set up afresh at every call (none keeps state from
  // one call to the next). The callers keep to the parameters' ranges.
  double unit();                                  // uniform_real_distribution on [0, 1)
  double gamma(double shape, double scale);       // gamma_distribution; shape, scale > 0
  double exponential(double mean);                // exponential_distribution, rate 1 / mean
  double normal(double mean, double sd);          // normal_distribution (ziggurat); sd >= 0
  double uniform(double lo, double hi);           // on [lo, hi); lo == hi gives lo, no draw
  double lognormal(double meanlog, double sdlog); // lognormal_distribution; sdlog >= 0

  // Raw draws for the linked model's choices.
  uint64_t word();                // one pcg64 output
  void words(uint64_t *w, int m); // m outputs, in order
  uint64_t below(uint64_t n);     // uniform_int_distribution on [0, n); n >= 1
};
