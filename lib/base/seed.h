// The run's seed, and splitmix64, which spreads a seed over many bits.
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
