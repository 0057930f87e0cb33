// Selection and drift, and new mutations, written once as templates on the
// run's draws: D gives binom(n, p), a binomial count, and poiss(mean), a
// Poisson count (countdraws). The engines and the tests each pass their
// own.
#pragma once
#include <climits>
#include <cstdint>

#include "lib/base/fatal.h"
#include "sim/draws.h"
#include "sim/selection.h"

const int maxmuts = 650000; // capacity of the mutation table

// A row of the mutation table: the counts in population 0 and 1, the
// generation of origin, the position on the locus (0 to len - 1, from a
// generator of its own: it takes no draw of the run's) and the serial, the
// low 32 bits of the number of mutations introduced before it, which with
// the origin tells a mutation from every other one.
const int rowcols = 5;
typedef int mutrow[rowcols];

// Moves the last live row into slot i; returns the new row count.
inline int removerow(mutrow *mat, int muts, int i)
{
  for (int c = 0; c < rowcols; ++c)
    mat[i][c] = mat[muts - 1][c];
  return muts - 1;
}

// Row i after its draws: removed when lost in both populations, or fixed
// in both (and counted in fixedmuts), by moving the last row into its
// slot; otherwise kept, and i moves on. Returns the row count.
inline int settle(mutrow *mat, int muts, int *i, const int *newpop, int64_t &fixedmuts)
{
  if (mat[*i][0] + mat[*i][1] == 0) return removerow(mat, muts, *i);
  if (mat[*i][0] == newpop[0] && mat[*i][1] == newpop[1]) {
    fixedmuts++;
    return removerow(mat, muts, *i);
  }
  ++*i;
  return muts;
}

// A row's frequency after selection in population j, from its count.
inline double rowfreq(const mutrow *mat, int i, int j, const int *oldpop, double s, double dom)
{
  return selfreq((double)mat[i][j] / (double)oldpop[j], s, dom);
}

// The pass on draws that come a column at a time (the fast engine's,
// which follow no stated order): every row's counts first, population 0's
// column and then population 1's, a chunk of rows a call, then the
// removals of the row-by-row pass in its order. Each row is drawn once at
// the same (n, p), and whether a row goes, and where the last row moves,
// depends only on the rows' own counts: the table comes out as the
// row-by-row pass leaves it for the same counts. Which draw goes to which
// row differs, which is no difference for such draws. A row with 0 copies
// is passed at selfreq(0), which they return 0 for without a draw.
//
// Most rows have few copies: the frequencies after selection of counts
// below 64 are worked out once a column, by the same arithmetic, so they
// are the same numbers rowfreq gives.
template <columndraws D>
int driftcolumns(int split, const int *newpop, const int *oldpop, mutrow *mat, int muts, double s,
                 double dom, int64_t &fixedmuts, D &draws)
{
  const int chunk = 256, few = 64;
  double p[chunk], pfew[few];
  int k[chunk];
  for (int j = 0; j <= split; ++j) {
    for (int c = 0; c < few; ++c)
      pfew[c] = selfreq((double)c / (double)oldpop[j], s, dom);
    for (int at = 0; at < muts; at += chunk) {
      int m = muts - at < chunk ? muts - at : chunk;
      for (int i = 0; i < m; ++i) {
        int c = mat[at + i][j];
        p[i] = c < few ? pfew[c] : rowfreq(mat, at + i, j, oldpop, s, dom);
      }
      draws.binoms(newpop[j], p, k, m);
      for (int i = 0; i < m; ++i)
        mat[at + i][j] = k[i];
    }
  }
  if (split == 0)
    for (int i = 0; i < muts; ++i)
      mat[i][1] = mat[i][0];
  int i = 0;
  while (i < muts)
    muts = settle(mat, muts, &i, newpop, fixedmuts);
  return muts;
}

// One pass over the table. A removed row's slot is refilled by the last row,
// which is visited next, so every row is visited exactly once per pass.
//
// A row with 0 copies in a population of oldpop[j] > 0 is not drawn there:
// its frequency is 0 / oldpop[j] = +0 exactly, selfreq(+0) is +0 or -0
// whenever 1 + s and dom * s + 1 are finite (0 times a finite number), and
// every engine returns 0 for p <= 0 before it draws anything. The count
// stays 0 and no uniform is taken either way, so every table stays the
// same. Not when selfreq(0) is not a number (a speed-up times s beyond the
// range of a double): a draw at p = NaN does take uniforms on the exact
// engine. Nor when oldpop[j] is 0 (0 / 0).
//
// Draws that come a column at a time take driftcolumns instead.
template <countdraws D>
int drift(int split, const int *newpop, const int *oldpop, mutrow *mat, int muts, double s,
          double dom, int64_t &fixedmuts, D &draws)
{
  if constexpr (columndraws<D>)
    return driftcolumns(split, newpop, oldpop, mat, muts, s, dom, fixedmuts, draws);
  const bool zerostays = selfreq(0.0, s, dom) <= 0.0;
  int i = 0;
  while (i < muts) {
    for (int j = 0; j < 2; ++j) {
      if (j == 0 || split == 1) {
        if (mat[i][j] == 0 && zerostays && oldpop[j] > 0) continue;
        mat[i][j] = draws.binom(newpop[j], rowfreq(mat, i, j, oldpop, s, dom));
      } else {
        mat[i][1] = mat[i][0];
      }
    }
    muts = settle(mat, muts, &i, newpop, fixedmuts);
  }
  return muts;
}

// The room of a mutation table that holds maxmuts rows and never grows,
// with every new row at position 0.
struct fixedroom {
  int cap = maxmuts;
  mutrow *grow(int) { return nullptr; }
  int place() { return 0; }
};

// Poisson numbers of new mutations, population 0 first, counted in
// totmuts; before the split a new row holds 1 in both columns. A draw
// beyond the room of the table stops the run unless room.grow(need) makes
// room for need rows (room.cap at least need after it): then mat is the
// table it returns. Each new row's position is room.place(), its serial
// the count of mutations before it.
template <countdraws D, class R = fixedroom>
int mutate(int split, double param, const int *pop, mutrow *mat, int gen, int muts,
           int64_t &totmuts, D &draws, R &&room = R())
{
  for (int k = 0; k <= split; ++k) {
    double mean = (double)pop[k] * param;
    double v = draws.poiss(mean);
    // Decided on the double, before any conversion: a draw beyond the free
    // rows (or not a number) would not fit a 32-bit count. The test comes
    // before totmuts counts the draw, which is the same as after it: the run
    // stops there, and no row shows that count.
    if (!(v <= (double)(room.cap - muts))) {
      if (!(v <= (double)(INT_MAX - muts)) || !(mat = room.grow(muts + (int)v)))
        fatalx("overflow\n");
    }
    int newmuts = (int)v;
    for (int i = muts; i < muts + newmuts; ++i) {
      mat[i][k] = 1;
      mat[i][1 - k] = split == 1 ? 0 : 1;
      mat[i][2] = gen;
      mat[i][3] = room.place();
      mat[i][4] = (int)(uint32_t)(totmuts + (i - muts));
    }
    totmuts += newmuts;
    muts += newmuts;
  }
  return muts;
}
