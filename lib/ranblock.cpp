#include "ranblock.h"

#include <cstdlib>
#include <cstring>

namespace
{
// The last 31 words of the generator, then the words of the block; each
// value handed out is a word >> 1.
struct blockstate {
  uint32_t w[31 + blocksize];
  int pos;      // next value of the block to hand out
  int platform; // 1: fill from random()
  int seeded;   // 0 until blockseed
};
blockstate rans = {{0}, blocksize, 0, 0};

void refill()
{
  uint32_t *w = rans.w;
  memmove(w, w + blocksize, 31 * sizeof *w);
  if (rans.platform) {
    // Stored so that the shift by one on reading gives the value back.
    for (int k = 0; k < blocksize; ++k)
      w[31 + k] = (uint32_t)random() << 1;
  } else {
    // Three interleaved chains, since each word depends on the one three
    // back: the running sums stay in registers. A single loop is
    // vectorised two-wide by the compiler and stalls on store forwarding.
    uint32_t a = w[28], b = w[29], c = w[30];
    for (int k = 0; k < blocksize - 1; k += 3) {
      w[31 + k] = a += w[k];
      w[32 + k] = b += w[k + 1];
      w[33 + k] = c += w[k + 2];
    }
    w[31 + blocksize - 1] = w[blocksize - 1] + w[blocksize + 27];
  }
  rans.pos = 0;
}
} // namespace

void libcstate(uint32_t seed, uint32_t *w)
{
  // The platform's seeding: a Lehmer sequence x' = 16807 x mod (2^31 - 1)
  // by Schrage's method on a signed 32-bit word, seed 0 taken as 1.
  int32_t s[31];
  if (seed == 0) seed = 1;
  s[0] = (int32_t)seed;
  int32_t word = (int32_t)seed;
  for (int i = 1; i < 31; ++i) {
    int64_t hi = word / 127773, lo = word % 127773;
    int64_t v = 16807 * lo - 2836 * hi;
    if (v < 0) v += 2147483647;
    word = (int32_t)v;
    s[i] = word;
  }
  // The feedback pointer starts 3 places ahead of the other, so the oldest
  // word is s[3] and the one 3 back is s[0].
  for (int k = 0; k < 31; ++k)
    w[k] = (uint32_t)s[(k + 3) % 31];
  for (int t = 0; t < 310; ++t) {
    uint32_t v = w[0] + w[28];
    memmove(w, w + 1, 30 * sizeof *w);
    w[30] = v;
  }
}

int blockseed(uint32_t seed)
{
  libcstate(seed, rans.w + blocksize); // moved to the front by the refill
  rans.platform = 0;
  rans.seeded = 1;
  refill();
  // Compare the block's first few hundred values with the platform's
  // before trusting it; otherwise start again from random().
  libcseed(seed);
  for (int k = 0; k < 400; ++k)
    if ((long)(rans.w[31 + k] >> 1) != random()) rans.platform = 1;
  srandom(seed);
  if (rans.platform) refill();
  return rans.platform;
}

int blockplatform() { return rans.platform; }

blockcur blockopen() { return {rans.w + 31, rans.pos}; }

void blockclose(const blockcur &g)
{
  blockcheck(g.w == rans.w + 31 && g.pos >= 0 && g.pos <= blocksize && g.pos % 2 == 0);
  rans.pos = g.pos;
}

void blockrefill(blockcur &g)
{
  blockcheck(g.w == rans.w + 31);
  // Like the platform generator, an unseeded one starts as if seeded with 1.
  if (!rans.seeded)
    blockseed(1);
  else
    refill();
  g.pos = rans.pos;
}

double drand2()
{
  blockuni u;
  return u();
}
