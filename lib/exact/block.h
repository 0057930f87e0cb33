// The block generator: the platform's random() sequence made here in blocks,
// and the block forms of drand2 and of the binomial that read it. Every value
// and every decision is the one the literal routines of lib/exact/literal.h give on the
// same sequence, so a run's table does not depend on which path drew it.
//
// The platform's random() is the additive feedback generator
// r[i] = r[i-31] + r[i-3] (mod 2^32), each value r >> 1. If a check at
// seeding finds that the platform draws another sequence, the blocks are
// filled from random() instead, so the values are always the platform's.
#pragma once
#include <algorithm>
#include <cassert>
#include <cstdint>

#include "lib/exact/literal.h"
#include "lib/exact/state.h"
#include "lib/exact/words.h"

#ifdef TWOPOP_CHECKS
#define blockcheck(cond) assert(cond)
#else
#define blockcheck(cond) ((void)0)
#endif

// Seeds the platform generator and the blocks and empties the Poisson
// cache; returns 1 when the blocks must come from random() because the
// platform's sequence is another. Unseeded draws act as seed 1.
int blockseed(uint32_t seed);

// 1 while the blocks are filled from random().
int blockplatform();

// A cursor on the block, for the inner loops: the position stays in a
// register for the length of one routine; blockopen starts it where the
// last one stopped and blockclose stores its position. Nothing else may draw
// while a cursor is open. The position is always even (values are taken in
// pairs) and lies above -blockkeep, at most blocksize.
struct blockcur {
  const uint32_t *w; // the block's values, w[0] to w[blocksize - 1]
  int pos;           // next value to hand out: w[pos] >> 1
  // Makes the next value available, starting a new block when this one is
  // used up.
  void fill();
  // Makes the next k values (k <= blockneed) available at w + pos.
  void need(int k);
  long operator()()
  {
    fill();
    return (long)(w[pos++] >> 1);
  }
  // Values left in the block, the i-th of them, and skipping k of them.
  int left() const { return blocksize - pos; }
  long at(int i) const
  {
    blockcheck(i >= 0 && pos + i < blocksize);
    return (long)(w[pos + i] >> 1);
  }
  void skip(int k)
  {
    pos += k;
    blockcheck(pos <= blocksize);
  }
};
blockcur blockopen();
void blockclose(const blockcur &g);

// Makes the next block; the cursor starts again at its first value.
void blockrefill(blockcur &g);

// Makes the next block while the cursor still has values of this one
// (fewer than blockkeep), which stay readable in front of the new block.
void blockrefillearly(blockcur &g);

inline void blockcur::fill()
{
  if (pos == blocksize) blockrefill(*this);
  blockcheck(pos > -blockkeep && pos < blocksize);
}

inline void blockcur::need(int k)
{
  blockcheck(k <= blockneed);
  if (left() < k) blockrefillearly(*this);
  blockcheck(pos > -blockkeep && pos + k <= blocksize && pos % 2 == 0);
}

// Generator values 0 to 2^31 - 1 reduced mod 2^31 - 1 by a compare.
inline long blockred(long r) { return r == 2147483647L ? 0 : r; }

// The uniform of drand2 from its two generator values, with the remainder
// as a compare and eps as the constant it always takes.
inline double blockjoin(long r1, long r2)
{
  const double eps = 0x1p-31 - 0x1p-52;
  double x = (double)blockred(r1) / 2147483647.0;
  double y = (double)blockred(r2) / 2147483647.0;
  return x + eps * y;
}

// drand2 from a source of generator values, the first value coarse.
template <class G> inline double blockdrand2_t(G &gen)
{
  long r1 = gen();
  return blockjoin(r1, gen());
}

// drand2 on an open cursor, for the deviates inside one routine.
template <class G> struct blockcuruni {
  G &gen;
  double operator()() { return blockdrand2_t(gen); }
};

// drand2 on the block, opening a cursor per value: for callers outside the
// inner loops.
struct blockuni {
  double operator()() const
  {
    blockcur g = blockopen();
    double u = blockdrand2_t(g);
    blockclose(g);
    return u;
  }
};

// The coarse values that decide a Bernoulli trial u <= p alone, p not a
// number excluded. hi: the smallest coarse value whose uniforms all exceed
// p; lo: the largest whose uniforms are all at or below p. Uniforms grow
// with both parts, so every coarse value up to lo succeeds and from hi on
// fails; between them (at most a few of the 2^31) the fine value decides.
struct blockb1cut {
  long lo, hi;
  // lo < c < hi as one compare.
  bool between(long c) const { return (unsigned long)(c - lo - 1) < (unsigned long)(hi - lo - 1); }
};

inline blockb1cut blockb1bounds(double p)
{
  const double m = 2147483647.0;
  const double eps = 0x1p-31 - 0x1p-52;
  const double finemax = eps * (2147483646.0 / m);
  long hi = p <= 0.0 ? 0 : p >= 1.0 ? 2147483647L : (long)(p * m);
  while (hi > 0 && (double)(hi - 1) / m > p)
    --hi;
  while (hi < 2147483647L && (double)hi / m <= p)
    ++hi;
  long lo = hi - 1;
  while (lo >= 0 && (double)lo / m + finemax > p)
    --lo;
  return {lo, hi};
}

// One trial from its coarse and fine generator values.
inline int blockb1one(const blockb1cut &b, double p, long r1, long r2)
{
  long c = blockred(r1);
  int k = c <= b.lo;
  // The fine value is needed rarely, so the count stays branch-free.
  if (b.between(c)) k += blockjoin(r1, r2) <= p;
  return k;
}

// Bernoulli trials on generator values, decided by the coarse value alone
// except right at p. Both values of a trial are always consumed. The same
// counts as ranb1_t for every stream.
template <class G> int blockb1_t(int n, double p, G &gen)
{
  int k = 0;
  if (p != p) { // not a number: no uniform is at or below it
    for (int i = 0; i < n; ++i) {
      gen();
      gen();
    }
    return 0;
  }
  blockb1cut b = blockb1bounds(p);
  if constexpr (requires { gen.at(0); }) {
    // On the block: as many trials at a time as it holds, no check per value.
    for (int i = 0; i < n;) {
      gen.fill();
      blockcheck(gen.left() % 2 == 0); // values are taken in pairs
      int take = std::min(n - i, gen.left() / 2);
      for (int t = 0; t < take; ++t)
        k += blockb1one(b, p, gen.at(2 * t), gen.at(2 * t + 1));
      gen.skip(2 * take);
      i += take;
    }
  } else {
    for (int i = 0; i < n; ++i) {
      long c = gen();
      k += blockb1one(b, p, c, gen());
    }
  }
  return k;
}

// The binomial of ranbinom_t on generator values, with the coarse trials.
template <class G> int blockbinom_t(int n, double p, G &gen)
{
  blockcuruni<G> uni{gen};
  return ranbinom_split(
      n, p, [&](double a, double b) { return ranbeta_t(a, b, uni); },
      [&](int k, double q) { return blockb1_t(k, q, gen); });
}

// A faster maker of whole blocks from the 124 words before them (the
// vector path's), or null for the scalar kernel. Set by the module that
// chooses the path (lib/exact/draws.h), before the first seeding.
void blockmaker(void (*make)(uint32_t *b));
