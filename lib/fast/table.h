// The fast engine's table sampler: a binomial or Poisson count drawn from
// a Walker alias table of its probabilities, one 64-bit generator word a
// draw, for the (n, p) pairs that recur (rows with the same count draw with
// the same pair, generation after generation while the sizes stand).
//
// A table is built from the exact probabilities: weights from the mode
// outward by the ratio of successive probabilities, in long double. The
// table holds the central values; beyond them on each side the ratios only
// fall (the distributions are log-concave), so past a value with weight w
// and ratio r < 1 to the next the rest weighs at most w r / (1 - r). Each
// side stops once that bound is at most cut times the weights so far. The
// two bounds together are the weight of one more outcome, the escape, and
// the weights are normalised over the central values and the escape.
//
// Nothing is cut off. An escape draws a point of the escape's weight with
// a second word and walks the tail values outward from the central ones,
// with their weights by the same recurrence, until the point falls in one
// of them; a point beyond the whole tail (the bound exceeds the tail) is
// rejected, and the draw starts again. So a tail value has its weight
// times the normalisation exactly as a central value has: the distribution
// is the exact one, and only the tails' share of the draws (under 2 cut)
// pays for the walk.
//
// The normalised probabilities become integer weights in units of
// 2^-52 / k for k cells (the rounding's remainder, fewer than k units,
// goes to the mode; the escape is rounded up), and Vose's construction on
// those integers is exact: cell i keeps its own outcome with a 52-bit
// threshold t_i and else gives its alias. A draw splits the word u as
// u * k = i * 2^64 + f (cell i, fraction f) and takes outcome i when
// f / 2^12 < t_i. So every value's probability is its exact probability to
// within one unit and the split's bias of k / 2^64: below 1e-15, and below
// 1e-12 summed over all values (tests/test_fasttable.cpp reads it off the
// tables against Boost.Math's probabilities).
//
// The words of a table (32-bit): 0 the count of cells k, 1 the lowest
// central value lo (signed), 2 and 3 left to the table's owner, then the k
// cells (the threshold's high 20 bits over the alias's 12), which a draw
// reads, then the thresholds' low 32 bits and the escape's fasttabtail,
// which it reads only in one draw in 2^20 and in an escape. Cell k - 1 is
// the escape; cell i < k - 1 the value lo + i.
#pragma once
#include <cstdint>
#include <cstring>

const int fasttabhead = 4;
const int fasttabmax = 2048; // cells at the most
const int fasttabalias = 12; // bits of the alias
const uint32_t fasttabmask = (1U << fasttabalias) - 1;
// Each side's bound on the escape, as a part of the central weights: an
// escape in about 1e-4 draws.
const long double fasttabsplit = 5e-5L;

// What the escape needs: the pair, the weights of the central values at
// both ends and the escape's weight below and above them.
struct fasttabtail {
  long double wlo, whi, elo, ehi;
  double p; // the pair (n, p), n -1 for a Poisson mean p
  int32_t n;
};
// The words of a table of k cells.
constexpr int fasttabwords(int k)
{
  return fasttabhead + 2 * k + (int)((sizeof(fasttabtail) + 3) / 4);
}

const int fasttabreject = INT32_MIN;
// The tail value of table t for the generator word u, or fasttabreject.
int fasttabescape(const uint32_t *t, uint64_t u);

// A count from table t of k cells (t[0], passed on so that the cell's
// address need not wait for the table's first word) on the generator gen.
template <class G> inline int fasttabdraw(const uint32_t *t, uint64_t k, G &gen)
{
  for (;;) {
    unsigned __int128 x = (unsigned __int128)gen() * k;
    uint64_t i = (uint64_t)(x >> 64), f = (uint64_t)x;
    uint32_t c = t[fasttabhead + i];
    uint64_t fh = f >> 44, th = c >> fasttabalias, a = c & fasttabmask;
    uint64_t own = fh < th;
    if (fh == th) own = (uint32_t)(f >> 12) < t[fasttabhead + k + i]; // the low bits decide
    // Without a branch on own, which is as good as a coin.
    uint64_t v = a ^ ((i ^ a) & (0 - own));
    if (v != k - 1) return (int32_t)t[1] + (int)v;
    int e = fasttabescape(t, gen());
    if (e != fasttabreject) return e;
  }
}

// Working storage of a build: the weights, centred on the mode, and Vose's
// two lists.
struct fasttabwork {
  long double w[2 * fasttabmax + 1];
  uint64_t m[fasttabmax];
  int small[fasttabmax], large[fasttabmax];
};

// Builds the table of binom(n, p), n >= 1 and 0 < p < 1, or of a Poisson
// count of mean m > 0, into t, which has room for fasttabwords(fasttabmax)
// words (words 2 and 3 are not written), with central values out to cut
// (fasttabsplit in a run). Returns the words used, or 0 when it would take
// more than fasttabmax cells.
int fasttabbinom(uint32_t *t, fasttabwork &wk, int n, double p, long double cut);
int fasttabpoiss(uint32_t *t, fasttabwork &wk, double m, long double cut);
