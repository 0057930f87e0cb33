// The fast engine's draws: the same model's binomial and Poisson counts
// from Boost.Random's samplers (BTRD, with inversion for small means; PTRD
// for the Poisson) on pcg64. Statistically the exact engine's, not draw for
// draw. Never the standard library's distributions: their algorithms differ
// between standard libraries, so a seed would not repeat a table elsewhere.
#pragma once
#include <cstdint>
#include <cstring>

#include <boost/random/binomial_distribution.hpp>
#include <boost/random/poisson_distribution.hpp>
#include <pcg_random.hpp>

// The generator's state from the run's whole 64-bit seed: four successive
// outputs of splitmix64 started at the seed give the 128-bit state (first
// two, high word first) and the 128-bit stream selector (last two).
pcg64 fastgen(int64_t seed);

struct fastdraws {
  using binomdist = boost::random::binomial_distribution<int, double>;
  pcg64 gen;
  // The sampler set up for recent (n, p), by a hash of p: rows with the same
  // count draw with the same (n, p), and setting a sampler up (a pow, or the
  // square roots of its constants) costs more than many draws. A sampler
  // holds only what its (n, p) determine, so a kept one draws exactly as a
  // new one would.
  static const int ncache = 1024;
  struct cached {
    int n = -1;
    double p = 0.0;
    binomdist dist{1, 0.5};
  } cache[ncache];
  // The exact engine's edge rules come first: p >= 1 gives n, p <= 0 or not
  // a number gives 0, n < 1 gives 0.
  int binom(int n, double p)
  {
    if (p >= 1.0) return n;
    if (!(p > 0.0) || n < 1) return 0;
    uint64_t bits;
    memcpy(&bits, &p, sizeof bits);
    cached &c = cache[((bits ^ (uint64_t)n) * 0x9e3779b97f4a7c15ULL) >> 54];
    if (c.n != n || c.p != p) c = {n, p, binomdist(n, p)};
    return c.dist(gen);
  }
  // A mean of 0 gives 0. A mean far beyond the table's capacity is passed
  // through as the count: any draw from it overflows the table just the
  // same, and the sampler's 64-bit counts stay in range.
  double poiss(double xm)
  {
    if (!(xm > 0.0)) return 0.0;
    if (xm > 1e12) return xm;
    return (double)boost::random::poisson_distribution<int64_t, double>(xm)(gen);
  }
};
