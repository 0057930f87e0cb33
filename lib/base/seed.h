// The run's seed; splitmix64, which spreads a seed over many bits; and the
// uniforms of whole 64-bit words.
#pragma once
#include <cstdint>

// ((pid + uid) << 15) ^ ticks in 64-bit arithmetic; bits shifted past the
// top are lost.
int64_t seedmix(int64_t pid, uint64_t uid, int64_t ticks);

// The run's seed from the process id, the user id and the clock-tick counter.
int64_t seednum();

// splitmix64: the next output of the sequence with state x, which it
// advances. Spreads a seed over many bits; also a plain source of sampled
// test inputs independent of the generators under test.
inline uint64_t splitmix64(uint64_t &x)
{
  uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A uniform on [0, 1) from a word's top 53 bits.
inline double unit53(uint64_t w) { return (double)(w >> 11) * 0x1p-53; }

// A uniform integer on [0, n), n >= 1, exactly, from whole 64-bit words
// (word() gives the next): Lemire's multiply with rejection. Takes one
// word, and more only for a rejection.
template <class W> inline uint64_t belowof(uint64_t n, W &&word)
{
  unsigned __int128 p = (unsigned __int128)word() * n;
  uint64_t l = (uint64_t)p;
  if (l < n) {
    uint64_t t = (0 - n) % n;
    while (l < t) {
      p = (unsigned __int128)word() * n;
      l = (uint64_t)p;
    }
  }
  return (uint64_t)(p >> 64);
}

// A generator of its own for what must not touch a run's draws (a new
// row's position, the samples): splitmix64 from a state spread from the
// run's seed and a tag, so that streams of different tags start far apart.
struct splitstream {
  uint64_t x = 0;
  // A uniform on [0, 1): the top 53 bits of one output.
  double operator()() { return unit53(splitmix64(x)); }
};

// The tags of the generators of their own: new rows' positions, samples.
const uint64_t postag = 1, sampletag = 2;

// The generator of seed and tag (and a second key, such as a generation).
inline splitstream splitseed(int64_t seed, uint64_t tag, uint64_t key = 0)
{
  uint64_t x = (uint64_t)seed ^ (tag * 0xd1b54a32d192ed03ULL);
  uint64_t a = splitmix64(x);
  x = a ^ (key * 0x9e3779b97f4a7c15ULL);
  return {splitmix64(x)};
}

// A uniform integer on [0, n), n >= 1, exactly (belowof on its outputs).
inline uint64_t splitbelow(splitstream &g, uint64_t n)
{
  return belowof(n, [&g] { return splitmix64(g.x); });
}
