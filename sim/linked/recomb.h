// The linked model's crossovers and the counts of a gamete's events. Each
// of the len - 1 gaps between adjacent positions is a crossover
// independently, with probability r_v = (1 - (1 - 2R)^v) / 2 at speed-up v
// (R per gap and generation, 0 <= R <= 0.5): v generations of crossovers
// at R, of which an odd number switch strands. R is one rate for the whole
// locus, or a map: intervals [start, end) of positions with a rate each,
// covering the locus, the gap between g and g + 1 taking the rate of the
// interval holding g.
//
// Drawn in time proportional to the crossovers: a binomial count of
// candidates over the len - 1 gaps at rmax (the rate, or the map's largest
// r_v), at distinct gaps chosen uniformly, each kept with probability
// r_v(g) / rmax (none drawn where that is 1 or 0). Each gap is then a
// candidate with probability rmax and kept with r_v(g) / rmax,
// independently: a crossover with probability r_v(g), exactly.
//
// Written on the run's draws D: binom(n, p), poiss(mean), unit() on [0, 1)
// and below(n) on [0, n).
#pragma once
#ifndef TWOPOP_GRAPH
#error "the general model is not part of the exact engine or the built-in model"
#endif
#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/input/recmap.h"


struct linkrec {
  int len = 0;
  std::vector<int> start;   // the map's intervals' starts, ascending (one interval without a map)
  std::vector<double> rate; // their R
  std::vector<double> rv;   // each interval's r_v at the speed-up of recatspeed
  double rmax = 0.0;        // the candidates' rate
  double p0 = 1.0;          // no candidate: (1 - rmax)^(len - 1)
  double p0c = 0.0;         // 1 - p0, without cancellation
  bool thin = false;        // some interval's r_v is below rmax
};

// r_v of a rate R at speed-up v, without cancellation for small R: at v = 1
// it is R, at R = 0.5 it is 0.5.
inline double recspeed(double r, int v) { return -expm1((double)v * log1p(-2.0 * r)) / 2.0; }

// One rate R for the whole locus, or the map (intervals in order, covering
// [0, len)).
void recsetup(linkrec &r, int len, double rate, const std::vector<recinterval> *map = nullptr);

// r_v, rmax and p0 at speed-up v.
void recatspeed(linkrec &r, int v);

// The r_v of the gap between g and g + 1.
inline double recgap(const linkrec &r, int g)
{
  size_t lo = 0, hi = r.start.size();
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    if (r.start[mid] <= g)
      lo = mid;
    else
      hi = mid;
  }
  return r.rv[lo];
}

// k >= 1 of a binomial (n, p) given k >= 1, by inversion of u: the
// smallest k whose probabilities from 1 sum above u P(k >= 1) (pc). For
// small means (where P(k = 0) is at least a quarter), so a few steps.
inline int64_t truncbinom(int64_t n, double p, double pc, double u)
{
  double t = u * pc, ratio = p / (1.0 - p);
  double pk = (double)n * p * exp((double)(n - 1) * log1p(-p)), cum = 0.0;
  int64_t k = 1;
  while (k < n && cum + pk <= t && pk > 0.0) {
    cum += pk;
    pk *= ratio * (double)(n - k) / (double)(k + 1);
    ++k;
  }
  return k;
}

// k >= 1 of a Poisson of mean x given k >= 1 (pc = 1 - e^-x), the same way.
inline int64_t truncpoiss(double x, double pc, double u)
{
  double t = u * pc, pk = x * exp(-x), cum = 0.0;
  int64_t k = 1;
  while (cum + pk <= t && pk > 0.0) {
    cum += pk;
    pk *= x / (double)(k + 1);
    ++k;
  }
  return k;
}

// The switch positions (g + 1 for a crossover in gap g) of k candidates,
// ascending, in sw (room for k); returns how many are kept. Distinct gaps
// uniformly: where k is a quarter of the gaps or more, by selection
// sampling over all of them (one unit() each), otherwise below(len - 1)
// each, a gap drawn twice drawn again; then, with a map, each candidate
// kept with probability r_v(g) / rmax (a unit() where that is strictly
// between 0 and 1).
template <class D> int recswitches(const linkrec &r, int64_t k, D &draws, int *sw)
{
  int64_t gaps = (int64_t)r.len - 1;
  int n = 0;
  if (k * 4 >= gaps) {
    int64_t need = k;
    for (int64_t g = 0; g < gaps && need > 0; ++g)
      if (draws.unit() * (double)(gaps - g) < (double)need) {
        sw[n++] = (int)g + 1;
        --need;
      }
  } else {
    while (n < k) {
      int x = (int)draws.below((uint64_t)gaps) + 1;
      int i = n;
      while (i > 0 && sw[i - 1] > x)
        --i;
      if (i > 0 && sw[i - 1] == x) continue;
      for (int j = n; j > i; --j)
        sw[j] = sw[j - 1];
      sw[i] = x;
      ++n;
    }
  }
  if (!r.thin) return n;
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    double q = recgap(r, sw[i] - 1) / r.rmax;
    if (q >= 1.0 || (q > 0.0 && draws.unit() < q)) sw[kept++] = sw[i];
  }
  return kept;
}
