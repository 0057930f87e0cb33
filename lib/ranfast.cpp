#include "ranfast.h"

static uint64_t splitmix64(uint64_t &x)
{
  uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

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
