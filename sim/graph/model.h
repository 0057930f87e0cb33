// The general model: any demography (sim/graph/demog.h) on the row table
// (sim/graph/rows.h), as the steps a time-only loop calls. A step is
//   1. the plan: which demes live, their sizes, where each deme's parents
//      come from (itself; its ancestors in its first generation; the
//      migrations and pulses of the step);
//   2. drift: per row, the parental frequency of each living deme from the
//      previous step's counts, selection, and a binomial draw, deme by deme
//      in the graph's order; rows lost or fixed in every living deme go;
//   3. new mutations: a Poisson number in each living deme; with a DFE
//      each new row draws its own s and h;
// written once as templates on the run's draws D (binom(n, p) and
// poiss(mean), and with a DFE its samplers of s: unit(), gamma(), ...), as
// the built-in model's are.
#pragma once
#ifndef TWOPOP_GRAPH
#error "the general model is not part of the exact engine or the built-in model"
#endif
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/base/fatal.h"
#include "sim/builtin/drift.h"
#include "sim/demog/demog.h"
#include "sim/demog/plan.h"
#include "sim/input/dfe.h"
#include "sim/long/rows.h"

struct graph {
  const demog *d = nullptr;
  double mu = 0.0, s = 0.0, dom = 0.0;
  int len = 0;
  rowtable t;
  int64_t totmuts = 0; // mutations introduced so far
  int64_t fixmuts = 0; // mutations fixed in every living deme so far

  // With a DFE (fx not null; then s and dom are unused): the classes of s
  // (nclass of them) and their names with "all" first; the mutations
  // clamped at birth (a fitness below 0 at their step's speed-up), and
  // those lost and fixed so far, by class: slot 0 all, slot 1 + c class c.
  const dfe *fx = nullptr;
  bool points = false; // every type of the DFE a point mass (one s)
  // The point masses' s and h, and in the column pass each one's fitnesses
  // at the step's speed-up and its frequencies after selection of counts
  // below graphfew in each living deme (k by the points by graphfew).
  std::vector<double> pts, pth, ptw2, ptw1, ptfew;
  int nclass = 0;
  std::vector<std::string> cnames;
  int64_t clamped = 0;
  std::vector<int64_t> lost, fixed;

  // The plan of the step: living demes, sizes, parental mixes.
  plan pl;

  // Scratch of a row, set up before the loop.
  std::vector<double> pp;
  // Scratch of the column pass (graphdriftcolumns): the frequencies after
  // selection of a chunk of rows, graphchunk a living deme (k by
  // graphchunk), their counts drawn, and the frequencies of counts below
  // graphfew in each living deme (k by graphfew).
  std::vector<double> colp;
  std::vector<int> colk;
  std::vector<double> few;
  // Per row, whether it goes after the column pass (graphput's flags); as
  // long as the table's capacity.
  std::vector<unsigned char> gone;
};

// The rows of a call of the column pass, and the counts whose frequencies
// it works out once a step.
const int graphchunk = 256, graphfew = 64;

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

// A row's fitnesses with a DFE at speed-up v: w2 = 1 + v s and w1 =
// h v s + 1 from its own s and h, each formed as selfreq forms them from the
// run's s and dom (so a DFE of one point mass selects exactly as they do),
// and set to 0 where below 0 (a lethal).
inline void rowfit(double s, double h, double v, double *w2, double *w1)
{
  double rs = v * s;
  *w2 = 1.0 + rs;
  *w1 = h * rs + 1.0;
  if (*w2 < 0.0) *w2 = 0.0;
  if (*w1 < 0.0) *w1 = 0.0;
}

// Row i, lost (count 0 in every living deme) or else fixed (count the size
// in every living deme): counted (with a DFE by its class of s) and removed
// by moving the last row into its slot.
template <bool fx> void graphdrop(graph &m, int64_t i, bool lost)
{
  rowtable &t = m.t;
  if constexpr (fx) {
    int64_t *by = lost ? m.lost.data() : m.fixed.data();
    by[0]++;
    by[1 + dfeclass(*m.fx, t.s[(size_t)i])]++;
  }
  if (!lost) m.fixmuts++;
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

// Step 2. A parental frequency of exactly 0 gives 0 without a draw.
// Removal moves the last row into the slot, which is drawn next, so every
// row is drawn once per step.
//
// Selection is on the fitnesses w2 of the derived homozygote and w1 of the
// heterozygote (selfit): without a DFE the run's, 1 + speed s and 1 + dom
// speed s; with one (fx) each row's own (rowfit). Where both are 0 at
// frequency 1 (no genotype survives), selfit is 0/0, which binom takes as 0.
//
// Draws that come a column at a time take graphdriftcolumns instead.
template <bool fx, class D> void graphdriftrows(graph &m, int speed, D &draws)
{
  rowtable &t = m.t;
  const int nl = m.pl.nlive;
  const int *live = m.pl.live.data(), *n = m.pl.n.data();
  double *pp = m.pp.data();
  const double v = (double)speed, ss = v * m.s;
  double w2 = 1.0 + ss, w1 = m.dom * ss + 1.0;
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
template <bool fx, class D>
inline void graphcolumn(const graph &g, D &draws, int n, const double *p, int *k, int m)
{
  if constexpr (fx && requires { draws.binomsgrid(n, p, k, m); })
    if (!g.points) return draws.binomsgrid(n, p, k, m);
  draws.binoms(n, p, k, m);
}

// The pass on draws that come a column at a time (the fast engine's, which
// follow no stated order): a chunk of graphchunk rows at a time, the
// frequencies after selection of every living deme from the counts the
// step starts with, then each living deme's counts drawn in one call; then
// the removals of the row-by-row pass, in its order. Each row is drawn once
// at the same (n, p) as there, and whether a row goes, and where the last
// row moves, depends only on the rows' own counts: the table comes out as
// the row-by-row pass leaves it for the same counts, with the same
// fixations and losses. A parental frequency of 0 is passed as 0, which the
// draws return 0 for without drawing.
//
// Where a deme's parents are its own, the frequencies of counts below
// graphfew are worked out once a step, by the same arithmetic, so they are
// the same numbers: without a DFE after selection, with one (each row its
// own fitnesses) before it; with a DFE of point masses alone after
// selection again, once for each point.
//
// With a DFE of any continuous type almost no two rows share a p, and the
// draws take it a column at a time from their grid (graphcolumn).
template <bool fx, class D> void graphdriftcolumns(graph &m, int speed, D &draws)
{
  rowtable &t = m.t;
  const int nl = m.pl.nlive, k = t.k;
  const int *live = m.pl.live.data(), *n = m.pl.n.data(), *oldn = m.pl.oldn.data();
  const char *own = m.pl.own.data();
  const double v = (double)speed, ss = v * m.s;
  const double w2 = 1.0 + ss, w1 = m.dom * ss + 1.0;
  double *p = m.colp.data(), *few = m.few.data(), *pp = m.pp.data();
  int *got = m.colk.data();
  unsigned char *gone = m.gone.data();
  for (int a = 0; a < nl; ++a) {
    if (!own[a]) continue;
    double *fa = few + (size_t)a * graphfew, old = (double)oldn[live[a]];
    fa[0] = 0.0;
    for (int c = 1; c < graphfew; ++c)
      fa[c] = fx ? (double)c / old : selfit((double)c / old, w2, w1);
    if (!fx || !m.points) continue;
    for (size_t e = 0; e < m.pts.size(); ++e) {
      rowfit(m.pts[e], m.pth[e], v, &m.ptw2[e], &m.ptw1[e]);
      double *fp = m.ptfew.data() + ((size_t)a * m.pts.size() + e) * graphfew;
      fp[0] = 0.0;
      for (int c = 1; c < graphfew; ++c)
        fp[c] = selfit(fa[c], m.ptw2[e], m.ptw1[e]);
    }
  }
  if (m.pl.allown) {
    // A deme's column at a time, each from its own counts.
    for (int a = 0; a < nl; ++a) {
      const int j = live[a];
      const double *fa = few + (size_t)a * graphfew, old = (double)oldn[j];
      const size_t npts = m.pts.size();
      const double *fp = m.ptfew.data() + (size_t)a * npts * graphfew;
      for (int64_t at = 0; at < t.n; at += graphchunk) {
        const int rows = (int)std::min<int64_t>(graphchunk, t.n - at);
        int *c = rowcounts(t, at) + j;
        for (int i = 0; i < rows; ++i) {
          int x = c[(size_t)i * (size_t)k];
          if constexpr (fx) {
            if (m.points) {
              // The row's point, by its s and h: the same numbers as its
              // own fitnesses give.
              size_t e = 0;
              double rs = t.s[(size_t)(at + i)], rh = t.h[(size_t)(at + i)];
              while (e < npts && !(rs == m.pts[e] && rh == m.pth[e]))
                ++e;
              if (e < npts) {
                p[i] = x < graphfew ? fp[e * graphfew + (size_t)x]
                                    : selfit((double)x / old, m.ptw2[e], m.ptw1[e]);
                continue;
              }
            }
            double f = x < graphfew ? fa[x] : (double)x / old, a2, a1;
            rowfit(t.s[(size_t)(at + i)], t.h[(size_t)(at + i)], v, &a2, &a1);
            p[i] = f == 0.0 ? 0.0 : selfit(f, a2, a1);
          } else {
            p[i] = x < graphfew ? fa[x] : selfit((double)x / old, w2, w1);
          }
        }
        graphcolumn<fx>(m, draws, n[j], p, got, rows);
        graphput(c, k, got, rows, n[j], gone + at, a == 0);
      }
    }
  } else {
    // Every deme's frequencies of a chunk from the counts the step starts
    // with, then their columns.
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
  // A deme that lived in the previous step and no longer does gets count 0
  // (the others have 0 already: new rows have 0 outside their deme). Then
  // the removals, in the row-by-row pass's order.
  for (int b = 0; b < m.pl.ndead; ++b)
    if (oldn[m.pl.dead[(size_t)b]] > 0)
      for (int64_t i = 0; i < t.n; ++i)
        rowcounts(t, i)[m.pl.dead[(size_t)b]] = 0;
  if (nl == 0) std::fill(gone, gone + t.n, (unsigned char)1);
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

template <bool fx, class D> void graphdrift(graph &m, int speed, D &draws)
{
  if constexpr (columndraws<D>)
    graphdriftcolumns<fx>(m, speed, draws);
  else
    graphdriftrows<fx>(m, speed, draws);
}

// Step 3: Poisson numbers of new mutations in the living demes, in the
// graph's order, each mean the deme's size times param; a new row holds 1
// in its deme and 0 elsewhere. With a DFE (fx) the draws of a deme are, in
// this order: its Poisson count, then for each of its new rows in row
// order dfedraw's (a uniform choosing the type, then the type's own draw of
// s); the mutations whose fitness the step's speed-up makes negative are
// counted as clamped.
template <bool fx, class D> void graphmutate(graph &m, double param, int speed, int gen, D &draws)
{
  rowtable &t = m.t;
  for (int a = 0; a < m.pl.nlive; ++a) {
    int j = m.pl.live[(size_t)a];
    double v = draws.poiss((double)m.pl.n[(size_t)j] * param);
    // Decided on the double, before any conversion, as the built-in model
    // does: a draw beyond the table's limit (or not a number) stops the run.
    if (!(v <= (double)(maxrows - t.n))) fatalx("overflow\n");
    int64_t add = (int64_t)v;
    m.totmuts += add;
    if (t.n + add > t.cap) {
      rowgrow(t, t.n + add);
      m.gone.resize((size_t)t.cap);
    }
    for (int64_t i = t.n; i < t.n + add; ++i) {
      int *c = rowcounts(t, i);
      for (int l = 0; l < t.k; ++l)
        c[l] = 0;
      c[j] = 1;
      size_t u = (size_t)i;
      t.origin[u] = gen;
      if constexpr (fx) {
        dfedraw(*m.fx, draws, &t.s[u], &t.h[u]);
        if (dfeclamped(t.s[u], t.h[u], (double)speed)) m.clamped++;
      }
    }
    t.n += add;
  }
}

// One step of generation gen at speed-up speed: s and the mutation input
// are multiplied by speed, as in the built-in model, in the same order.
// Draws D without the samplers of s (a test's) run only without a DFE.
template <class D> void graphstep(graph &m, int gen, int speed, D &draws)
{
  planstep(m.pl, gen, speed);
  double param = (double)m.len * ((double)speed * m.mu);
  if constexpr (requires { draws.unit(); }) {
    if (m.fx) {
      graphdrift<true>(m, speed, draws);
      graphmutate<true>(m, param, speed, gen, draws);
      return;
    }
  } else if (m.fx) {
    fatalx("graphstep: a DFE without its draws\n");
  }
  graphdrift<false>(m, speed, draws);
  graphmutate<false>(m, param, speed, gen, draws);
}
