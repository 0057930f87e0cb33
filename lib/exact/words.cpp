#include "lib/exact/words.h"

#include <cstring>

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
