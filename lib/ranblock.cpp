#include "ranblock.h"

#include <cstdlib>
#include <cstring>

#include "ranblockvec.h"

namespace
{
// The vector path: -1 until chosen, then 0 or 1.
int vecmode = -1;

// The last blockkeep words before the block, then the words of the block;
// each value handed out is a word >> 1.
struct blockstate {
  uint32_t w[blockkeep + blocksize];
  int pos;       // next value of the block to hand out
  int platform;  // 1: fill from random()
  int seeded;    // 0 until blockseed
  unsigned made; // blocks made so far
  int history;   // generator words before the block: 31 after seeding
};
blockstate rans = {{0}, blocksize, 0, 0, 0, 0};

void refill()
{
  uint32_t *w = rans.w, *b = rans.w + blockkeep;
  memmove(w, w + blocksize, blockkeep * sizeof *w);
  if (rans.platform) {
    // Stored so that the shift by one on reading gives the value back.
    for (int k = 0; k < blocksize; ++k)
      b[k] = (uint32_t)random() << 1;
  } else if (vecmode > 0 && rans.history >= 124) {
    blockvecgen(b);
  } else {
    // b[k] = b[k - 31] + b[k - 3] as three interleaved chains, since each
    // word depends on the one three back: the running sums stay in
    // registers. A single loop is vectorised two-wide by the compiler and
    // stalls on store forwarding.
    uint32_t x = b[-3], y = b[-2], z = b[-1];
    for (int k = 0; k < blocksize - 1; k += 3) {
      b[k] = x += b[k - 31];
      b[k + 1] = y += b[k - 30];
      b[k + 2] = z += b[k - 29];
    }
    b[blocksize - 1] = b[blocksize - 32] + b[blocksize - 4];
  }
  rans.pos = 0;
  ++rans.made;
  rans.history = blockkeep;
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
  blockvecon(); // the path is chosen before the first draw
  // Placed where the refill moves the generator's last 31 words from.
  libcstate(seed, rans.w + blocksize + blockkeep - 31);
  rans.history = 31;
  rans.platform = 0;
  rans.seeded = 1;
  refill();
  // Compare the block's first few hundred values with the platform's
  // before trusting it; otherwise start again from random().
  libcseed(seed);
  for (int k = 0; k < 400; ++k)
    if ((long)(rans.w[blockkeep + k] >> 1) != random()) rans.platform = 1;
  srandom(seed);
  if (rans.platform) refill();
  return rans.platform;
}

int blockplatform() { return rans.platform; }

unsigned blockmade() { return rans.made; }

blockcur blockopen() { return {rans.w + blockkeep, rans.pos}; }

void blockclose(const blockcur &g)
{
  blockcheck(g.w == rans.w + blockkeep && g.pos > -blockkeep && g.pos <= blocksize &&
             g.pos % 2 == 0);
  rans.pos = g.pos;
}

void blockrefill(blockcur &g)
{
  blockcheck(g.w == rans.w + blockkeep);
  // Like the platform generator, an unseeded one starts as if seeded with 1.
  if (!rans.seeded)
    blockseed(1);
  else
    refill();
  g.pos = rans.pos;
}

void blockrefillearly(blockcur &g)
{
  blockcheck(g.w == rans.w + blockkeep && g.left() < blockkeep);
  if (!rans.seeded) {
    blockseed(1);
    g.pos = rans.pos;
    return;
  }
  // The refill moves the block's last blockkeep values in front of the new
  // block, so the unread ones keep their order just before position 0.
  int left = g.left();
  refill();
  g.pos = -left;
}

int blockbinom(int n, double p, blockcur &g)
{
  return blockvecon() ? blockvecbinom(n, p, g) : blockbinom_t(n, p, g);
}

int blockbinomdraw(int n, double p)
{
  blockcur g = blockopen();
  int k = blockbinom(n, p, g);
  blockclose(g);
  return k;
}

int blockvecwanted(const char *novector)
{
  return novector == nullptr || novector[0] == '\0' || strcmp(novector, "0") == 0;
}

int blockvecon()
{
  if (vecmode < 0) vecmode = blockvecwanted(getenv("TWOPOP_NOVECTOR")) && blockvecok();
  return vecmode;
}

void blockvecuse(int on) { vecmode = on && blockvecok(); }

double drand2()
{
  blockuni u;
  return u();
}
