#include "lib/exact/block.h"

#include <cstdlib>
#include <cstring>

namespace
{

void refill()
{
  uint32_t *w = exact.w, *b = exact.w + blockkeep;
  memmove(w, w + blocksize, blockkeep * sizeof *w);
  if (exact.platform) {
    // Stored so that the shift by one on reading gives the value back.
    for (int k = 0; k < blocksize; ++k)
      b[k] = (uint32_t)random() << 1;
  } else if (exact.maker && exact.history >= 124) {
    exact.maker(b);
  } else {
    addwords(b, blocksize);
  }
  exact.pos = 0;
  exact.history = blockkeep;
}
} // namespace

int blockseed(uint32_t seed)
{
  // Placed where the refill moves the generator's last 31 words from.
  libcstate(seed, exact.w + blocksize + blockkeep - 31);
  exact.history = 31;
  exact.platform = 0;
  exact.seeded = 1;
  refill();
  // Compare the block's first few hundred values with the platform's
  // before trusting it; otherwise start again from random().
  libcseed(seed);
  for (int k = 0; k < 400; ++k)
    if ((long)(exact.w[blockkeep + k] >> 1) != random()) exact.platform = 1;
  // Rewound: a fill from random() must start at the stream's first value,
  // and random() called by anything else (the literal path) must start
  // where a fresh seeding would.
  srandom(seed);
  if (exact.platform) refill();
  return exact.platform;
}

int blockplatform() { return exact.platform; }


blockcur blockopen() { return {exact.w + blockkeep, exact.pos}; }

void blockclose(const blockcur &g)
{
  blockcheck(g.w == exact.w + blockkeep && g.pos > -blockkeep && g.pos <= blocksize &&
             g.pos % 2 == 0);
  exact.pos = g.pos;
}

void blockrefill(blockcur &g)
{
  blockcheck(g.w == exact.w + blockkeep);
  // Like the platform generator, an unseeded one starts as if seeded with 1.
  if (!exact.seeded)
    blockseed(1);
  else
    refill();
  g.pos = exact.pos;
}

void blockrefillearly(blockcur &g)
{
  blockcheck(g.w == exact.w + blockkeep && g.left() < blockkeep);
  if (!exact.seeded) {
    blockseed(1);
    g.pos = exact.pos;
    return;
  }
  // The refill moves the block's last blockkeep values in front of the new
  // block, so the unread ones keep their order just before position 0.
  int left = g.left();
  refill();
  g.pos = -left;
}

void blockmaker(void (*make)(uint32_t *b)) { exact.maker = make; }
