// The fast engine's state, for its sources (lib/fast/draws.cpp, lib/fast/effects.cpp,
// lib/fast/impl.cpp) and the engine's own tests and benchmarks:
// pcg64, the (n, p) pairs seen lately with their tables (lib/fast/table.h),
// and the Boost samplers set up for recent (n, p).
#pragma once
#include <cstdint>
#include <cstring>

#include <boost/random/binomial_distribution.hpp>
#include <boost/random/poisson_distribution.hpp>
#include <pcg_random.hpp>

#include "lib/base/seed.h"
#include "lib/fast/table.h"

// The generator's state from the run's whole 64-bit seed: four successive
// outputs of splitmix64 started at the seed give the 128-bit state (first
// two, high word first) and the 128-bit stream selector (last two).
pcg64 fastgen(int64_t seed);

// How a pair is drawn. Its first draws are Boost's; once it has been drawn
// about as often as its table has cells (fastcountdown), which pays for
// building the table, from its table. Wider than a table can be: Boost's
// always.
struct fastpair {
  double p = 0.0; // the pair (n, p); n -1 for a Poisson mean p, 0 for none
  int32_t n = 0;
  // At or above 0: its table (fasttabref). fastwide: Boost's always.
  // Otherwise minus the Boost draws left before its table is built.
  int32_t st = 0;
};
const int32_t fastwide = INT32_MIN;

// A table's word in the pool and its count of cells, in one nonnegative
// 32-bit number: the cells less one above the low fastatbits bits.
const int fastatbits = 20;
inline int32_t fasttabref(int at, int k) { return (k - 1) << fastatbits | at; }
inline int fasttabat(int32_t st) { return st & ((1 << fastatbits) - 1); }
inline uint64_t fasttabk(int32_t st) { return (uint64_t)(st >> fastatbits) + 1; }
static_assert(fasttabmax <= 1 << (31 - fastatbits));

struct faststate {
  using binomdist = boost::random::binomial_distribution<int, double>;
  pcg64 gen;
  // The pairs by a hash of (n, p), in sets of four; a hit moves a pair one
  // place toward the front, a new pair takes the last place.
  static constexpr int setbits = 11;
  static constexpr int nsets = 1 << setbits;
  static constexpr int ways = 4;
  fastpair sets[nsets][ways];
  // The Boost draws before a table: per cell of it, in eighths (8: one a
  // cell), and buildafter at the fewest.
  static constexpr int buildafter = 4;
  static constexpr int buildwidth = 8;
  // The tables, one after the other in a ring of words: a new table goes
  // at head, where there is room for the widest. Making room takes the
  // oldest, at tail: moved to head when drawn from since it was last there,
  // else dropped, and its pair goes back to Boost's draws. Word 2 of a
  // table is its pair's set, word 3 is 1 when it was drawn from. Not
  // initialised: its pages are touched as tables fill them.
  static constexpr int poolwords = 1 << 19;
  static_assert(poolwords <= 1 << fastatbits);
  uint32_t pool[poolwords];
  int head = 0, tail = 0, ntables = 0;
  fasttabwork work;
  // Boost's binomial sampler set up for recent (n, p) without a table, by
  // a hash of the pair: a pair's first draws come close together (rows
  // with the same count), and the wide pairs recur, and setting a sampler
  // up (a pow, or the square roots of its constants) costs about a draw. A
  // sampler holds only what its (n, p) determine, so a kept one draws
  // exactly as a new one would.
  static constexpr int cachebits = 10;
  static constexpr int ncache = 1 << cachebits;
  struct cached {
    int n = -1;
    double p = 0.0;
    binomdist dist{1, 0.5};
  } cache[ncache];
};

// The hash of a pair: the top bits of a multiplicative hash of p's bits
// and n.
inline uint64_t fasthash(int n, double p, int bits)
{
  uint64_t b;
  memcpy(&b, &p, sizeof b);
  return ((b ^ (uint64_t)(uint32_t)n) * 0x9e3779b97f4a7c15ULL) >> (64 - bits);
}

// A pair not among the sets: put in the last place of its set, with the
// draws before its table. In lib/fast/impl.cpp.
fastpair *fastnew(fastpair *set, int n, double p);

inline fastpair *fastfind(faststate &s, int n, double p)
{
  fastpair *set = s.sets[fasthash(n, p, faststate::setbits)];
  for (int w = 0; w < faststate::ways; ++w)
    if (set[w].p == p && set[w].n == n) {
      if (w == 0) return set;
      fastpair e = set[w];
      set[w] = set[w - 1];
      set[w - 1] = e;
      return set + w - 1;
    }
  return fastnew(set, n, p);
}

// A draw from the table of pair e, marking it drawn from.
inline int fasttabof(faststate &s, const fastpair *e)
{
  uint32_t *t = s.pool + fasttabat(e->st);
  t[3] = 1;
  return fasttabdraw(t, fasttabk(e->st), s.gen);
}

// A draw of pair e without a table: Boost's, counted toward the table, or
// the first from a table built now. In lib/fast/impl.cpp.
int fastbinomrest(faststate &s, fastpair *e);
double fastpoissrest(faststate &s, fastpair *e);

inline int fastbinom(faststate &s, int n, double p)
{
  if (p >= 1.0) return n;
  if (!(p > 0.0) || n < 1) return 0;
  fastpair *e = fastfind(s, n, p);
  return e->st >= 0 ? fasttabof(s, e) : fastbinomrest(s, e);
}

inline double fastpoiss(faststate &s, double xm)
{
  if (!(xm > 0.0)) return 0.0;
  if (xm > 1e12) return xm;
  fastpair *e = fastfind(s, -1, xm);
  return e->st >= 0 ? (double)fasttabof(s, e) : fastpoissrest(s, e);
}

// Draws at p that seldom recur (each row of a DFE run has its own s, so
// almost no two rows share a p): thinning from a grid. A binomial count at
// (n, p) is a count C at (n, p0), p0 >= p, of which each success is kept
// with probability q = p / p0: each of the n trials then succeeds with
// probability p0 q = p, independently of the others, so the kept count is
// exactly binomial(n, p). p0 is the smallest value k / 2^e at or above p,
// 2^e the smallest power of two at least n fastgrid: so p0 and the
// spacing are exact, and p0 - p < 2^-e. The pairs (n, p0) recur as the
// rows' counts do (rows of count c with small |s| have p just below c / n,
// which share p0), so C comes from their tables; and the lost successes,
// binomial(C, 1 - q), have the mean n (p0 - p) < n / 2^e <= 1 / fastgrid,
// so that mostly none is lost and one uniform says so.
//
// A wide distribution gains nothing: its rows are few, no two share a p0,
// and a table would not pay. Where n min(p, 1 - p) > fastdirect the count
// is Boost's at (n, p) itself, its sampler set up for the draw.
const int fastgrid = 8;
const double fastdirect = 300.0;

// The grid's 2^e for a size n.
inline double fastgridscale(int n)
{
  double e = 1.0;
  while (e < (double)n * fastgrid)
    e *= 2.0;
  return e;
}

// A uniform on [0, 1) from one word: its top 53 bits.
inline double fastunit(faststate &s) { return unit53(s.gen()); }

// The count of c trials at t of a small mean c t that uniform u gives by
// inversion: 0 and 1 decided by bounds on their probabilities where they
// can be, otherwise from the probability of 0, (1 - t)^c, upward by the
// ratios of successive probabilities. In lib/fast/impl.cpp.
int fastfewrest(int c, double t, double u);

// Boost's draw at (n, p) with its sampler set up for it. In lib/fast/impl.cpp.
int fastbinomdirect(faststate &s, int n, double p);

// Whether (n, p) is too wide for the grid: n min(p, 1 - p) > fastdirect.
inline bool fastgridwide(int n, double p)
{
  double np = (double)n * p;
  return np > fastdirect && (double)n - np > fastdirect;
}

// binom(n, p) by thinning, for 0 < p < 1, n >= 1 and (n, p) not wide,
// scale the grid's 2^e for n and inv 2^-e: C at (n, p0) and its successes
// kept each with probability q = p / p0, by inversion of one uniform u. Where q >= 1/2, C less the
// lost, binomial(C, t) with t = (p0 - p) / p0 (p0 - p exact there): none
// while u < 1 - C t, which is at most (1 - t)^C (Bernoulli's inequality;
// the comparison is made times p0, with a margin of 2^-50 p0 above the
// rounding of its three operations). Where q < 1/2, only at p0 = 2^-e
// (p0 - p is below the spacing) and C mostly 0, the kept, binomial(C, q).
// Either count of a mean C t or C q below 1 / fastgrid on average.
inline int fastgridthin(faststate &s, int n, double scale, double inv, double p)
{
  double x = p * scale, f = (double)(int64_t)x;
  double p0 = (x == f ? f : f + 1.0) * inv;
  int c = fastbinom(s, n, p0);
  double d = p0 - p, u = fastunit(s);
  if (d <= p) {
    if (u * p0 < p0 - (double)c * d - 0x1p-50 * p0) return c;
    return c - fastfewrest(c, d / p0, u);
  }
  return fastfewrest(c, p / p0, u);
}

// The same with the edge rules first and the wide drawn by Boost at (n, p).
inline int fastbinomgrid(faststate &s, int n, double scale, double inv, double p)
{
  if (p >= 1.0) return n;
  if (!(p > 0.0) || n < 1) return 0;
  if (fastgridwide(n, p)) return fastbinomdirect(s, n, p);
  return fastgridthin(s, n, scale, inv, p);
}
