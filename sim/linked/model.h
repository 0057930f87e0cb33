// The linked model: diploid individuals whose two genomes recombine along
// the locus, in any demography (sim/demog/plan.h with sizes in
// individuals). A step of generation gen at speed-up v is
//   1. the plan: living demes, their sizes, each one's parental mix;
//   2. the parents' fitnesses: each individual's bounds (sim/linked/genomes.h)
//      and a Walker alias table of the upper bounds, a living deme at a time;
//   3. the offspring of each living deme in the graph's order, each from two
//      parents drawn independently (one individual may be drawn twice) in
//      proportion to their fitness, both from the deme's own previous
//      generation or both from one deme drawn from its mix (a migrant is an
//      individual); each parent gives a gamete: its
//      two genomes recombined (sim/linked/recomb.h) and new mutations,
//      Poisson(len v mu) at uniform positions, each with its s and h;
//   4. the parents' genomes dropped: a mutation in no genome is lost.
// Mutations fixed in every living deme are found and removed by the census
// (linkedtally), which also counts each mutation's copies in every deme.
//
// A census changes nothing of the model's distribution, but the heavy
// threshold it tunes changes how later draws use the stream: a run repeats
// from its seed when its censuses fall at the same generations.
//
// One pcg64 stream in a fixed order: per offspring, its parents' deme from
// its mix (a word, where the mix has more than one deme), then per parent
// the parent (linkedparent) and its gamete (linkedgametefrom).
#pragma once
#ifndef TWOPOP_GRAPH
#error "the general model is not part of the exact engine or the built-in model"
#endif
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "lib/base/fatal.h"
#include "lib/base/seed.h"
#include "sim/demog/demog.h"
#include "sim/demog/plan.h"
#include "sim/draws.h"
#include "sim/input/dfe.h"
#include "sim/linked/genomes.h"
#include "sim/linked/recomb.h"
#include "sim/long/rows.h"
#include "sim/long/sums.h"
#include "sim/selection.h"

struct linkpar {
  int32_t g[2];
  float lo, hi;
};

struct linkcell {
  uint64_t q;
  int64_t alias;
};

enum : uint8_t { pickuniform, pickflat, pickalias };

struct linked {
  const demog *d = nullptr;
  double mu = 0.0, s = 0.0, dom = 0.0;
  int len = 0;
  const dfe *fx = nullptr;
  longclasses cl;   // the classes of s: all, and with a DFE each dfeclass
  bool sel = false; // some mutation may be selected
  linkrec rec;
  plan pl;
  linkstore st;

  // The generation: deme j's individuals are at at[j] .. at[j + 1] - 1,
  // individual i's genomes (roots) at ind[2 i] and ind[2 i + 1]; nxt and
  // nxtat are the next one's, while a step draws it.
  std::vector<int32_t> ind, nxt;
  std::vector<int64_t> at, nxtat;

  // The parents of a step, by individual (par, at the generation's index):
  // its genomes and bounds on its fitness relative to its deme's largest
  // upper bound (exp(log w - top)), lo rounded down and hi up. Per deme:
  // top, and how its parents are drawn (how): uniformly (all fitnesses 0),
  // a uniform candidate accepted with probability w (flat: the fitnesses'
  // mean is at least half the largest bound), or a candidate from a Walker
  // alias table of hi (cells: probability q in 2^-64, alias) accepted with
  // w / hi.
  std::vector<linkpar> par;
  std::vector<linkcell> cells;
  std::vector<double> top;
  std::vector<uint8_t> how;
  std::vector<double> work;
  std::vector<int32_t> wsmall, wlarge;
  // The roots the offspring hold, while a step draws them: a bit each.
  std::vector<uint64_t> keep;
  // Raw words, drawn 64 at a time; wat of them used.
  uint64_t wbuf[64];
  int wat = 64;

  // The event counts of a gamete, where neither is often above 0: none
  // with probability p00, no crossover with rec.p0 (fast); and the mean
  // number of new mutations.
  bool fast = false;
  double p00 = 1.0, lambda = 0.0, pm0c = 0.0;

  // Mutations introduced, clamped at birth, lost and fixed (by class, and
  // the fixed ones' d2), as the long table's statistics take them: lost
  // and fixed as of the last census (linkedtally).
  longcounts counts;
  int64_t zerodemes = 0; // parental demes, step by step, whose fitnesses were all 0
  int64_t exact = 0;     // parents whose exact fitness was worked out
  int64_t tries = 0;     // parent candidates drawn

  // Scratch: a gamete's switches and new mutations; the census's nodes,
  // their copies by deme, the mutations' copies and the list of them.
  std::vector<int> sw;
  std::vector<int32_t> nm;
  linkreach reach;
  std::vector<int32_t> multn, multl, cnt, mlist;
  std::vector<std::pair<double, double>> tune;
};

// Sets m up for demography d: mu per position and generation, recombination
// rate rate per gap and generation (or the map), and new mutations' s and
// dom, or with fx (not null) each one's own from the DFE.
void linkedsetup(linked &m, const demog *d, double mu, double s, double dom, int len, double rate,
                 const dfe *fx = nullptr, const std::vector<recinterval> *map = nullptr);

// The terms of every mutation, and the events of a gamete, at speed-up v.
void linkedspeed(linked &m, int v);

// Step 2: every parent's bounds and how each deme's parents are drawn.
void linkedweigh(linked &m);

// A parent's exact log fitness (genomes x and y).
double linkedlogfit(const linked &m, int32_t x, int32_t y);

// Step 4: the parents' genomes dropped, the offspring become the generation.
void linkednext(linked &m);

// The census at the current generation: every mutation's copies in each
// deme (in genomes: 2 per homozygote); those fixed in every living deme are
// counted and removed (m.counts brought up to date). With t (not null) the
// table is filled with every other mutation, by position: its counts
// (graph's order), origin, pos and, with a DFE, s and h; longsum takes it
// with m.pl (sizes in individuals, unit 2: 2 n chromosomes), m.cl and
// m.counts.
void linkedtally(linked &m, rowtable *t);

// The heavy threshold from the census's copies (in m.cnt, m.mlist; of
// genomes in all): the largest |b| at which the light mutations' sum of
// |b| f stays at most linkgap (sim/linked/model.cpp). Returns whether it
// changed, and then the mutations' flags are set anew (the sums are stale).
bool linkedtune(linked &m, int64_t genomes);

// The mutations (ids, by position) of genome which (0 or 1) of individual
// i of deme j, appended to out; m.st.pos, origin, s and h give their
// position, origin and effect.
void linkedgenome(const linked &m, int j, int64_t i, int which, std::vector<int32_t> *out);

// The individuals of deme j in the current generation.
inline int64_t linkedsize(const linked &m, int j) { return m.at[(size_t)j + 1] - m.at[(size_t)j]; }

// The next raw word: from the buffer, refilled 64 at a time (draws.words),
// or one at a time from draws that have no words().
template <class D> inline uint64_t linkword(linked &m, D &draws)
{
  if constexpr (requires { draws.words(m.wbuf, 64); }) {
    if (m.wat == 64) {
      draws.words(m.wbuf, 64);
      m.wat = 0;
    }
    return m.wbuf[m.wat++];
  } else {
    return draws.word();
  }
}

// A uniform integer on [0, n) from whole words, exactly (belowof).
template <class D> inline uint64_t linkbelow(linked &m, uint64_t n, D &draws)
{
  return belowof(n, [&m, &draws] { return linkword(m, draws); });
}

// A parent from deme l of the generation, in proportion to its fitness
// w = exp(log w - top): a candidate (uniform, linkbelow; or from the alias
// table: a cell by linkbelow and a word against its q), then a word whose
// unit u accepts it when below its bound lo (over hi from the table),
// rejects it at hi or above, and in between is compared with its exact w
// (over hi); otherwise again. A deme of no individuals (before the first
// step) is one individual of two empty genomes, index -1.
template <class D> int64_t linkedparent(linked &m, int l, D &draws)
{
  int64_t a = m.at[(size_t)l], c = m.at[(size_t)l + 1] - a;
  if (c == 0) return -1;
  uint8_t how = m.sel ? m.how[(size_t)l] : (uint8_t)pickuniform;
  if (how == pickuniform) return a + (int64_t)linkbelow(m, (uint64_t)c, draws);
  for (;;) {
    m.tries++;
    int64_t i = a + (int64_t)linkbelow(m, (uint64_t)c, draws);
    double scale = 1.0;
    if (how == pickalias) {
      const linkcell &e = m.cells[(size_t)i];
      if (!(linkword(m, draws) < e.q)) i = a + e.alias;
      scale = m.par[(size_t)i].hi;
    }
    const linkpar &p = m.par[(size_t)i];
    double u = unit53(linkword(m, draws)) * scale;
    if (u < p.lo) return i;
    if (u >= p.hi) continue;
    m.exact++;
    if (u < exp(linkedlogfit(m, p.g[0], p.g[1]) - m.top[(size_t)l])) return i;
  }
}

// The new mutations of a gamete: n of them, each at below(len), then its
// s and h (dfedraw with a DFE), in ascending order in m.nm.
template <class D> void linkedmutations(linked &m, int64_t n, int gen, int speed, D &draws)
{
  m.nm.clear();
  for (int64_t k = 0; k < n; ++k) {
    int p = (int)draws.below((uint64_t)m.len);
    double s = m.s, h = m.dom;
    int c = 0;
    if constexpr (effectdraws<D>) {
      if (m.fx) {
        dfedraw(*m.fx, draws, &s, &h);
        c = dfeclass(*m.fx, s);
      }
    }
    if (fitnessneg(s, h, (double)speed)) m.counts.clamped++;
    int32_t id = mutnew(m.st, p, gen, s, h, c, speed);
    m.counts.totmuts++;
    size_t i = m.nm.size();
    m.nm.push_back(id);
    while (i > 0 && mutbefore(m.st, id, m.nm[i - 1])) {
      m.nm[i] = m.nm[i - 1];
      --i;
    }
    m.nm[i] = id;
  }
}

// The events of a gamete from the unit u of its word: k crossover
// candidates and n new mutations. Where neither is often above 0 (fast):
// none when u < p00, else no candidate and a count of new mutations given
// one at least when u < rec.p0 (a unit()), else candidates given one at least
// (a unit()) and a Poisson count of new mutations; otherwise both counts
// drawn, binom and poiss.
template <class D> void linkedevents(const linked &m, double u, D &draws, int64_t *k, int64_t *n)
{
  int64_t gaps = (int64_t)m.len - 1;
  *k = *n = 0;
  if (m.fast) {
    if (u < m.p00) return;
    if (u < m.rec.p0) {
      *n = truncpoiss(m.lambda, m.pm0c, draws.unit());
      return;
    }
    *k = truncbinom(gaps, m.rec.rmax, m.rec.p0c, draws.unit());
    *n = (int64_t)draws.poiss(m.lambda);
    return;
  }
  *k = gaps > 0 ? draws.binom((int)gaps, m.rec.rmax) : 0;
  double x = draws.poiss(m.lambda);
  if (!(x <= 1e9)) fatalx("overflow\n");
  *n = (int64_t)x;
}

// The gamete of parent i (-1: the empty individual): one word, its top bit
// the strand at position 0 and the unit of the rest its events
// (linkedevents); then the switches (recswitches) and the new mutations
// (linkedmutations). Returns its root, one reference taken.
template <class D> int32_t linkedgametefrom(linked &m, int64_t i, int gen, int speed, D &draws)
{
  const int32_t none[2] = {m.st.empty[0], m.st.empty[0]};
  const int32_t *r = i < 0 ? none : m.par[(size_t)i].g;
  uint64_t w = linkword(m, draws);
  int first = (int)(w >> 63);
  int64_t k, n;
  linkedevents(m, unit53(w << 1), draws, &k, &n);
  int nsw = 0;
  if (k > 0) {
    if ((int64_t)m.sw.size() < k) m.sw.resize((size_t)k);
    nsw = recswitches(m.rec, k, draws, m.sw.data());
  }
  if (n > 0) linkedmutations(m, n, gen, speed, draws);
  if (nsw == 0 && n == 0) return r[first];
  return gamete(m.st, r, first, m.sw.data(), nsw, m.nm.data(), (int)n);
}

// Marks root r held by an offspring.
inline void linkkeep(linked &m, int32_t r)
{
  size_t w = (size_t)r >> 6;
  if (w >= m.keep.size()) m.keep.resize(2 * w + 64, 0);
  m.keep[w] |= (uint64_t)1 << (r & 63);
}

// Step 3 for the a-th living deme: its n offspring, two parents each, of
// one deme.
template <class D> void linkedoffspring(linked &m, int a, int gen, int speed, D &draws)
{
  const plan &p = m.pl;
  int j = p.live[(size_t)a];
  int64_t o = m.nxtat[(size_t)j];
  int e0 = p.mix0[(size_t)a], e1 = p.mix0[(size_t)a + 1];
  for (int64_t c = 0; c < p.n[(size_t)j]; ++c) {
    int l = j;
    if (!p.own[(size_t)a]) {
      l = p.mixdeme[(size_t)e0];
      if (e1 - e0 > 1) {
        double u = unit53(linkword(m, draws)), cum = 0.0;
        for (int e = e0; e < e1; ++e) {
          l = p.mixdeme[(size_t)e];
          cum += p.mixw[(size_t)e];
          if (u < cum) break;
        }
      }
    }
    for (int g = 0; g < 2; ++g) {
      int64_t par = linkedparent(m, l, draws);
      int32_t r = linkedgametefrom(m, par, gen, speed, draws);
      m.nxt[(size_t)(2 * (o + c) + g)] = r;
      linkkeep(m, r);
    }
  }
}

// One step of generation gen at speed-up speed. Draws D without the
// samplers of s (effectdraws, sim/draws.h; a test's) run only without a DFE.
template <class D> void linkedstep(linked &m, int gen, int speed, D &draws)
{
  if constexpr (!effectdraws<D>)
    if (m.fx) fatalx("linkedstep: a DFE without its draws\n");
  planstep(m.pl, gen, speed);
  if (m.st.wspeed != speed) linkedspeed(m, speed);
  linkedweigh(m);
  const plan &p = m.pl;
  int64_t tot = 0;
  for (int j = 0; j < m.d->k; ++j) {
    m.nxtat[(size_t)j] = tot;
    tot += p.n[(size_t)j];
  }
  m.nxtat[(size_t)m.d->k] = tot;
  if ((int64_t)m.nxt.size() < 2 * tot) m.nxt.resize((size_t)(2 * tot));
  for (int a = 0; a < p.nlive; ++a)
    linkedoffspring(m, a, gen, speed, draws);
  linkednext(m);
}
