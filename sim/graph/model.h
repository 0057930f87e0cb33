// The general model: any demography (sim/demog/demog.h) on the row table
// (sim/long/rows.h), as the steps a time-only loop calls. A step is
//   1. the plan (sim/demog/plan.h): which demes live, their sizes, where
//      each deme's parents come from;
//   2. drift: per row, the parental frequency of each living deme from the
//      previous step's counts, selection, and a binomial draw, deme by deme
//      in the graph's order; rows lost or fixed in every living deme go;
//   3. new mutations: a Poisson number in each living deme; with a DFE
//      each new row draws its own s and h;
// written once as templates on the run's draws D (countdraws, and with a
// DFE effectdraws), as the built-in model's are.
#pragma once
#ifndef TWOPOP_GRAPH
#error "the general model is not part of the exact engine or the built-in model"
#endif
#include <algorithm>
#include <cstdint>
#include <vector>

#include "lib/base/fatal.h"
#include "lib/base/seed.h"
#include "sim/demog/demog.h"
#include "sim/demog/plan.h"
#include "sim/draws.h"
#include "sim/input/dfe.h"
#include "sim/long/rows.h"
#include "sim/long/sums.h"
#include "sim/selection.h"

// The rows of a call of the column pass, and the counts whose frequencies
// it works out once a step.
const int graphchunk = 256, graphfew = 64;

// The run's parameters: its demography, mutation rate, s and dom (without
// a DFE) and locus length, and its DFE (null without one; then each new
// mutation takes s and dom).
struct graphparams {
  const demog *d = nullptr;
  double mu = 0.0, s = 0.0, dom = 0.0;
  int len = 0;
  const dfe *fx = nullptr;
};

// A DFE of point masses alone (on): each point's s and h, and in the
// column pass each one's fitnesses at the step's speed-up and its
// frequencies after selection of counts below graphfew in each living
// deme (k by the points by graphfew).
struct graphpoints {
  bool on = false;
  std::vector<double> s, h, w2, w1, few;
};

// Scratch of the drift pass, set up before the loop: a row's parental
// frequencies (k); the frequencies after selection of a chunk of rows,
// graphchunk a living deme (k by graphchunk), and their counts drawn; the
// frequencies of counts below graphfew in each living deme (k by
// graphfew); per row, whether it goes after the column pass (graphput's
// flags), as long as the table's capacity.
struct graphscratch {
  std::vector<double> pp, colp, few;
  std::vector<int> colk;
  std::vector<unsigned char> gone;
};

struct graph {
  graphparams p;
  longclasses cl; // the classes of s the statistics are split by
  longcounts c;   // mutations introduced, fixed, clamped, lost
  plan pl;        // the step's living demes, sizes and parental mixes
  rowtable t;     // the live mutations
  graphpoints pts;
  graphscratch w;
  // The new rows' positions, uniform on the locus, from a generator of
  // their own (seeded from the run's seed), so that they take no draw of
  // the run's.
  splitstream place;
};

// Sets m up for demography d and the run's parameters, with the row table
// reserved to the size a neutral run at d's oldest sizes would reach; with
// a DFE fx (not null), each new mutation's s and h come from it.
void graphsetup(graph &m, const demog *d, double mu, double s, double dom, int len,
                const dfe *fx = nullptr);

// The parental frequencies of the living demes of row c.
inline void graphparents(const plan &m, const int *c, double *pp)
{
  const int *live = m.live.data(), *oldn = m.oldn.data();
  for (int a = 0; a < m.nlive; ++a) {
    int j = live[a];
    if (m.own[(size_t)a]) {
      pp[a] = (double)c[j] / (double)oldn[j];
      continue;
    }
    // With one source of weight 1 this is exactly its frequency.
    double v = 0.0;
    for (int e = m.mix0[(size_t)a]; e < m.mix0[(size_t)a + 1]; ++e) {
      int l = m.mixdeme[(size_t)e];
      v += m.mixw[(size_t)e] * ((double)c[l] / (double)oldn[l]);
    }
    pp[a] = v < 1.0 ? v : 1.0;
  }
}

// Row i, lost (count 0 in every living deme) or else fixed (count the size
// in every living deme): counted (with a DFE by its class of s) and removed
// by moving the last row into its slot.
template <bool fx> void graphdrop(graph &m, int64_t i, bool lost)
{
  rowtable &t = m.t;
  if constexpr (fx) {
    int64_t *by = lost ? m.c.lost.data() : m.c.fixed.data();
    size_t cl = 1 + (size_t)dfeclass(*m.p.fx, t.s[(size_t)i]);
    by[0]++;
    by[cl]++;
    if (!lost) {
      // Every living deme goes on carrying the load of a mutation fixed in
      // all of them.
      double d2, d1;
      longfit(t.s[(size_t)i], t.h[(size_t)i], &d2, &d1);
      m.c.fixedd2[0] += d2;
      m.c.fixedd2[cl] += d2;
    }
  }
  if (!lost) m.c.fixmuts++;
  rowremove<fx>(t, i);
}

// Row i after its draws: a deme that no longer lives gets count 0; a row
// lost or fixed in every living deme goes (graphdrop). Returns whether the
// row stays.
template <bool fx> inline bool graphsettle(graph &m, int64_t i)
{
  int *c = rowcounts(m.t, i);
  const int nl = m.pl.nlive, nd = m.pl.ndead;
  const int *live = m.pl.live.data(), *dead = m.pl.dead.data(), *n = m.pl.n.data();
  bool lost = true, fixed = true;
  for (int a = 0; a < nl; ++a) {
    int x = c[live[a]];
    lost &= x == 0;
    fixed &= x == n[live[a]];
  }
  for (int b = 0; b < nd; ++b)
    c[dead[b]] = 0;
  if (!lost && !fixed) return true;
  graphdrop<fx>(m, i, lost);
  return false;
}

// Step 2 a row at a time. A parental frequency of exactly 0 gives 0
// without a draw. Removal moves the last row into the slot, which is drawn
// next, so every row is drawn once per step.
//
// Selection is on the fitnesses w2 of the derived homozygote and w1 of the
// heterozygote (selfit): without a DFE the run's, 1 + speed s and 1 + dom
// speed s; with one (fx) each row's own (rowfit). Where both are 0 at
// frequency 1 (no genotype survives), selfit is 0/0, which binom takes as 0.
//
// Draws that come a column at a time take graphdriftcolumns instead.
template <bool fx, countdraws D> void graphdriftrows(graph &m, int speed, D &draws)
{
  rowtable &t = m.t;
  const int nl = m.pl.nlive;
  const int *live = m.pl.live.data(), *n = m.pl.n.data();
  double *pp = m.w.pp.data();
  const double v = (double)speed, ss = v * m.p.s;
  double w2 = 1.0 + ss, w1 = m.p.dom * ss + 1.0;
  int64_t i = 0;
  while (i < t.n) {
    int *c = rowcounts(t, i);
    if constexpr (fx) rowfit(t.s[(size_t)i], t.h[(size_t)i], v, &w2, &w1);
    graphparents(m.pl, c, pp);
    for (int a = 0; a < nl; ++a) {
      int j = live[a];
      c[j] = pp[a] == 0.0 ? 0 : draws.binom(n[j], selfit(pp[a], w2, w1));
    }
    if (graphsettle<fx>(m, i)) ++i;
  }
}

// A column's counts x[i] (i < rows) written to c[i k], the counts of one
// deme in rows of k, and each row's flags in gone[i] kept up to date: bit 0
// while the row has count 0 in every deme written so far, bit 1 while it
// has count n; first for the step's first deme.
inline void graphput(int *c, int k, const int *x, int rows, int n, unsigned char *gone, bool first)
{
  for (int i = 0; i < rows; ++i)
    c[(size_t)i * (size_t)k] = x[i];
  if (first)
    for (int i = 0; i < rows; ++i)
      gone[i] = (unsigned char)((x[i] == 0) | (x[i] == n) << 1);
  else
    for (int i = 0; i < rows; ++i)
      gone[i] &= (unsigned char)((x[i] == 0) | (x[i] == n) << 1);
}

// Counts k[i] drawn at (n, p[i]) for i < m: with a DFE from the draws'
// grid when they have one (binomsgrid), for p that seldom recur; but a DFE
// of point masses alone gives rows of the same count and type the same p,
// which recur as without a DFE, so binoms.
template <bool fx, columndraws D>
inline void graphcolumn(const graph &g, D &draws, int n, const double *p, int *k, int m)
{
  if constexpr (fx && griddraws<D>)
    if (!g.pts.on) return draws.binomsgrid(n, p, k, m);
  draws.binoms(n, p, k, m);
}

// For a step where every living deme's parents are its own: each living
// deme's frequencies of its counts below graphfew, worked out once a step
// by the rows' own arithmetic, so they are the same numbers: without a DFE
// after selection (at the run's fitnesses w2 and w1), with one before it
// (each row has its own fitnesses); with a DFE of point masses alone also
// after selection, once for each point.
template <bool fx> void graphfewtables(graph &m, double v, double w2, double w1)
{
  const int nl = m.pl.nlive;
  const int *live = m.pl.live.data(), *oldn = m.pl.oldn.data();
  graphpoints &pt = m.pts;
  for (int a = 0; a < nl; ++a) {
    double *fa = m.w.few.data() + (size_t)a * graphfew, old = (double)oldn[live[a]];
    fa[0] = 0.0;
    for (int c = 1; c < graphfew; ++c)
      fa[c] = fx ? (double)c / old : selfit((double)c / old, w2, w1);
    if (!fx || !pt.on) continue;
    for (size_t e = 0; e < pt.s.size(); ++e) {
      rowfit(pt.s[e], pt.h[e], v, &pt.w2[e], &pt.w1[e]);
      double *fp = pt.few.data() + ((size_t)a * pt.s.size() + e) * graphfew;
      fp[0] = 0.0;
      for (int c = 1; c < graphfew; ++c)
        fp[c] = selfit(fa[c], pt.w2[e], pt.w1[e]);
    }
  }
}

// The frequency after selection of row i with count x in living deme a
// (whose parents are its own; fa its frequencies of counts below
// graphfew), as the row-by-row pass forms it; without a DFE at the run's
// fitnesses w2 and w1.
template <bool fx>
inline double graphownfreq(const graph &m, int64_t i, int x, int a, const double *fa, double old,
                           double v, double w2, double w1)
{
  if constexpr (fx) {
    const rowtable &t = m.t;
    const graphpoints &pt = m.pts;
    double rs = t.s[(size_t)i], rh = t.h[(size_t)i];
    if (pt.on) {
      // The row's point, by its s and h: the same numbers as its own
      // fitnesses give.
      size_t e = 0, np = pt.s.size();
      while (e < np && !(rs == pt.s[e] && rh == pt.h[e]))
        ++e;
      if (e < np) {
        const double *fp = pt.few.data() + (size_t)a * np * graphfew;
        return x < graphfew ? fp[e * graphfew + (size_t)x]
                            : selfit((double)x / old, pt.w2[e], pt.w1[e]);
      }
    }
    double f = x < graphfew ? fa[x] : (double)x / old, a2, a1;
    rowfit(rs, rh, v, &a2, &a1);
    return f == 0.0 ? 0.0 : selfit(f, a2, a1);
  } else {
    (void)m, (void)i, (void)a, (void)v;
    return x < graphfew ? fa[x] : selfit((double)x / old, w2, w1);
  }
}

// Drift where every living deme's parents are its own: a deme's column at
// a time, each from its own counts, a chunk of graphchunk rows a call.
template <bool fx, columndraws D>
void graphdriftown(graph &m, double v, double w2, double w1, D &draws)
{
  graphfewtables<fx>(m, v, w2, w1);
  rowtable &t = m.t;
  const int k = t.k;
  const int *live = m.pl.live.data(), *n = m.pl.n.data(), *oldn = m.pl.oldn.data();
  double *p = m.w.colp.data();
  int *got = m.w.colk.data();
  unsigned char *gone = m.w.gone.data();
  for (int a = 0; a < m.pl.nlive; ++a) {
    const int j = live[a];
    const double *fa = m.w.few.data() + (size_t)a * graphfew, old = (double)oldn[j];
    for (int64_t at = 0; at < t.n; at += graphchunk) {
      const int rows = (int)std::min<int64_t>(graphchunk, t.n - at);
      int *c = rowcounts(t, at) + j;
      for (int i = 0; i < rows; ++i)
        p[i] = graphownfreq<fx>(m, at + i, c[(size_t)i * (size_t)k], a, fa, old, v, w2, w1);
      graphcolumn<fx>(m, draws, n[j], p, got, rows);
      graphput(c, k, got, rows, n[j], gone + at, a == 0);
    }
  }
}

// Drift where some deme's parents are mixed: a chunk at a time, every
// living deme's frequencies from the counts the step starts with, then
// their columns.
template <bool fx, columndraws D>
void graphdriftmixed(graph &m, double v, double w2, double w1, D &draws)
{
  rowtable &t = m.t;
  const int nl = m.pl.nlive, k = t.k;
  const int *live = m.pl.live.data(), *n = m.pl.n.data();
  double *p = m.w.colp.data(), *pp = m.w.pp.data();
  int *got = m.w.colk.data();
  unsigned char *gone = m.w.gone.data();
  for (int64_t at = 0; at < t.n; at += graphchunk) {
    const int rows = (int)std::min<int64_t>(graphchunk, t.n - at);
    int *c0 = rowcounts(t, at);
    for (int i = 0; i < rows; ++i) {
      double a2 = w2, a1 = w1;
      if constexpr (fx) rowfit(t.s[(size_t)(at + i)], t.h[(size_t)(at + i)], v, &a2, &a1);
      graphparents(m.pl, c0 + (size_t)i * (size_t)k, pp);
      for (int a = 0; a < nl; ++a)
        p[(size_t)a * graphchunk + (size_t)i] = pp[a] == 0.0 ? 0.0 : selfit(pp[a], a2, a1);
    }
    for (int a = 0; a < nl; ++a) {
      int *c = c0 + live[a];
      graphcolumn<fx>(m, draws, n[live[a]], p + (size_t)a * graphchunk, got, rows);
      graphput(c, k, got, rows, n[live[a]], gone + at, a == 0);
    }
  }
}

// The column pass's last part: a deme that lived in the previous step and
// no longer does gets count 0 (the others have 0 already: new rows have 0
// outside their deme); then the removals, in the row-by-row pass's order.
template <bool fx> void graphremove(graph &m)
{
  rowtable &t = m.t;
  unsigned char *gone = m.w.gone.data();
  for (int b = 0; b < m.pl.ndead; ++b)
    if (m.pl.oldn[(size_t)m.pl.dead[(size_t)b]] > 0)
      for (int64_t i = 0; i < t.n; ++i)
        rowcounts(t, i)[m.pl.dead[(size_t)b]] = 0;
  if (m.pl.nlive == 0) std::fill(gone, gone + t.n, (unsigned char)1);
  int64_t i = 0;
  while (i < t.n) {
    if (!gone[i]) {
      ++i;
      continue;
    }
    graphdrop<fx>(m, i, gone[i] & 1);
    gone[i] = gone[t.n]; // the last row's, moved in
  }
}

// Step 2 on draws that come a column at a time (the fast engine's, which
// follow no stated order): the frequencies after selection of a chunk of
// rows, then each living deme's counts drawn in one call; then the
// removals of the row-by-row pass, in its order. Each row is drawn once at
// the same (n, p) as there, and whether a row goes, and where the last row
// moves, depends only on the rows' own counts: the table comes out as the
// row-by-row pass leaves it for the same counts, with the same fixations
// and losses. A parental frequency of 0 is passed as 0, which the draws
// return 0 for without drawing. With a DFE of any continuous type almost no
// two rows share a p, and the draws take it a column at a time from their
// grid (graphcolumn).
template <bool fx, columndraws D> void graphdriftcolumns(graph &m, int speed, D &draws)
{
  const double v = (double)speed, ss = v * m.p.s;
  const double w2 = 1.0 + ss, w1 = m.p.dom * ss + 1.0;
  if (m.pl.allown)
    graphdriftown<fx>(m, v, w2, w1, draws);
  else
    graphdriftmixed<fx>(m, v, w2, w1, draws);
  graphremove<fx>(m);
}

template <bool fx, countdraws D> void graphdrift(graph &m, int speed, D &draws)
{
  if constexpr (columndraws<D>)
    graphdriftcolumns<fx>(m, speed, draws);
  else
    graphdriftrows<fx>(m, speed, draws);
}

// Step 3: Poisson numbers of new mutations in the living demes, in the
// graph's order, each mean the deme's size times param; a new row holds 1
// in its deme and 0 elsewhere, at a position of the place generator. With a DFE (fx) the draws of a
// deme are, in this order: its Poisson count, then for each of its new rows in row order dfedraw's
// (a uniform choosing the type, then the type's own draw of s); the mutations whose fitness the
// step's speed-up makes negative are counted as clamped.
template <bool fx, countdraws D>
void graphmutate(graph &m, double param, int speed, int gen, D &draws)
{
  rowtable &t = m.t;
  for (int a = 0; a < m.pl.nlive; ++a) {
    int j = m.pl.live[(size_t)a];
    double v = draws.poiss((double)m.pl.n[(size_t)j] * param);
    // Decided on the double, before any conversion, as the built-in model
    // does: a draw beyond the table's limit (or not a number) stops the run.
    if (!(v <= (double)(maxrows - t.n))) fatalx("overflow\n");
    int64_t add = (int64_t)v;
    m.c.totmuts += add;
    if (t.n + add > t.cap) {
      rowgrow(t, t.n + add);
      m.w.gone.resize((size_t)t.cap);
    }
    for (int64_t i = t.n; i < t.n + add; ++i) {
      int *c = rowcounts(t, i);
      for (int l = 0; l < t.k; ++l)
        c[l] = 0;
      c[j] = 1;
      size_t u = (size_t)i;
      t.origin[u] = gen;
      t.pos[u] = (int)splitbelow(m.place, (uint64_t)m.p.len);
      t.id[u] = (uint32_t)(m.c.totmuts - add + (i - t.n));
      if constexpr (fx) {
        dfedraw(*m.p.fx, draws, &t.s[u], &t.h[u]);
        if (fitnessneg(t.s[u], t.h[u], (double)speed)) m.c.clamped++;
      }
    }
    t.n += add;
  }
}

// One step of generation gen at speed-up speed: s and the mutation input
// are multiplied by speed, as in the built-in model, in the same order.
// Draws without the samplers of s (a test's) run only without a DFE.
template <countdraws D> void graphstep(graph &m, int gen, int speed, D &draws)
{
  planstep(m.pl, gen, speed);
  double param = (double)m.p.len * ((double)speed * m.p.mu);
  if constexpr (effectdraws<D>) {
    if (m.p.fx) {
      graphdrift<true>(m, speed, draws);
      graphmutate<true>(m, param, speed, gen, draws);
      return;
    }
  } else if (m.p.fx) {
    fatalx("graphstep: a DFE without its draws\n");
  }
  graphdrift<false>(m, speed, draws);
  graphmutate<false>(m, param, speed, gen, draws);
}
