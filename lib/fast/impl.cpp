// The fast engine's own routines behind lib/fast/impl.h: the generator's
// seeding, the pairs and the ring of their tables, and the draws that leave
// the inline paths (Boost's, the escape to a table's tails, the few lost of
// a grid's draw).
#include "lib/fast/impl.h"

#include <algorithm>
#include <cmath>

#include "lib/base/seed.h"

pcg64 fastgen(int64_t seed)
{
  uint64_t x = (uint64_t)seed;
  uint64_t s[4];
  for (uint64_t &v : s)
    v = splitmix64(x);
  pcg_extras::pcg128_t state = ((pcg_extras::pcg128_t)s[0] << 64) | s[1];
  pcg_extras::pcg128_t stream = ((pcg_extras::pcg128_t)s[2] << 64) | s[3];
  return pcg64(state, stream);
}

// The Boost draws of a pair before its table, as its st: about its cells
// (8 standard deviations and a margin, a little more than it will take)
// times buildwidth / 8, and buildafter at least; or fastwide when wider
// than a table can be. Building a table of k cells costs about as much as
// k of Boost's draws (bench/benchfastdraws).
static int32_t fastcountdown(int n, double p)
{
  double var = n < 0 ? p : (double)n * p * (1.0 - p);
  double cells = 8.0 * std::sqrt(var) + 10.0;
  if (cells > fasttabmax) return fastwide;
  return -std::max(faststate::buildafter, (int)(cells * faststate::buildwidth / 8));
}

fastpair *fastnew(fastpair *set, int n, double p)
{
  fastpair *e = set + faststate::ways - 1;
  *e = {p, n, fastcountdown(n, p)};
  return e;
}

const int fastroom = fasttabwords(fasttabmax); // the widest table's words

// The oldest table, at tail: moved to head when drawn from since it was
// last here (and its pair still holds it), else dropped, its pair back to
// Boost's draws.
static void fastpass(faststate &s)
{
  uint32_t *t = s.pool + s.tail;
  int k = (int)t[0], len = fasttabwords(k);
  fastpair *set = s.sets[t[2]], *owner = nullptr;
  for (int w = 0; w < faststate::ways; ++w)
    if (set[w].st == fasttabref(s.tail, k)) owner = set + w;
  if (owner && t[3]) {
    t[3] = 0;
    memmove(s.pool + s.head, t, sizeof *t * (size_t)len);
    owner->st = fasttabref(s.head, k);
    s.head += len;
  } else {
    if (owner) owner->st = fastcountdown(owner->n, owner->p);
    --s.ntables;
  }
  s.tail += len;
  // A table starts only where the widest has room, as at head.
  if (s.tail + fastroom > faststate::poolwords) s.tail = 0;
}

// Makes room for the widest table at head. The tables from tail up to head
// are in use: while tail is below head the room is after head (or, past
// the end, from the start); otherwise it is between head and tail, and the
// table at tail moves on or goes. Every table moved is marked not drawn
// from, so that a lap at the most ends it.
static void fastmakeroom(faststate &s)
{
  for (;;) {
    if (s.ntables == 0) {
      s.head = s.tail = 0;
      return;
    }
    if (s.tail < s.head) {
      if (s.head + fastroom <= faststate::poolwords) return;
      s.head = 0;
    } else if (s.tail - s.head >= fastroom) {
      return;
    } else {
      fastpass(s);
    }
  }
}

// Builds the table of pair e at head and points e to it, or marks e wide;
// true for a table.
static bool fastbuild(faststate &s, fastpair *e)
{
  fastmakeroom(s);
  uint32_t *t = s.pool + s.head;
  int used = e->n < 0 ? fasttabpoiss(t, s.work, e->p, fasttabsplit)
                      : fasttabbinom(t, s.work, e->n, e->p, fasttabsplit);
  if (used == 0) {
    e->st = fastwide;
    return false;
  }
  t[2] = (uint32_t)((e - &s.sets[0][0]) / faststate::ways);
  t[3] = 0;
  e->st = fasttabref(s.head, (int)t[0]);
  s.head += used;
  ++s.ntables;
  return true;
}

// Counts a Boost draw toward e's table; true when e has one now.
static bool fastcount(faststate &s, fastpair *e)
{
  if (e->st == fastwide || ++e->st < 0) return false;
  return fastbuild(s, e);
}

int fastbinomrest(faststate &s, fastpair *e)
{
  if (fastcount(s, e)) return fasttabof(s, e);
  faststate::cached &c = s.cache[fasthash(e->n, e->p, faststate::cachebits)];
  if (c.n != e->n || c.p != e->p) c = {e->n, e->p, faststate::binomdist(e->n, e->p)};
  return c.dist(s.gen);
}

double fastpoissrest(faststate &s, fastpair *e)
{
  if (fastcount(s, e)) return (double)fasttabof(s, e);
  return (double)boost::random::poisson_distribution<int64_t, double>(e->p)(s.gen);
}

int fastfewrest(int c, double t, double u)
{
  // With m = c t: P(0) = (1 - t)^c lies in [1 - m, 1 - m + m^2 / 2] (below
  // e^-m), and P(2 or more) is at most E[C (C - 1) / 2] = c (c - 1) t^2 / 2
  // <= m^2 / 2. So u below the first bound gives 0, u between the second
  // and 1 - m^2 / 2 gives 1, each less a margin of 2^-50 for the rounding;
  // only the rest, about m^2 of the draws, walks the probabilities.
  double m = (double)c * t, e = 0x1p-50;
  if (u < 1.0 - m - e) return 0;
  if (u >= 1.0 - m + 0.5 * m * m + e && u < 1.0 - 0.5 * m * m - e) return 1;
  // P(0) = (1 - t)^c, then P(j + 1) = P(j) (c - j) / (j + 1) t / (1 - t).
  double pj = std::exp((double)c * std::log1p(-t)), cdf = pj, r = t / (1.0 - t);
  int j = 0;
  while (u >= cdf && j < c) {
    pj *= (double)(c - j) / (double)(j + 1) * r;
    ++j;
    cdf += pj;
  }
  return j;
}

__attribute__((noinline)) int fastbinomdirect(faststate &s, int n, double p)
{
  return faststate::binomdist(n, p)(s.gen);
}
