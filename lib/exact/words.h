// The platform generator's words, made here: glibc's random() is the
// additive feedback generator r[i] = r[i-31] + r[i-3] (mod 2^32), each
// value r >> 1, seeded by a Lehmer sequence. The block generator
// (lib/exact/block.h) fills its blocks with these kernels.
#pragma once
#include <cstdint>

// Fills a 31-word state as srandom(seed) does, after its 310 discarded
// values, oldest word first.
void libcstate(uint32_t seed, uint32_t *w);

// The next n words b[0] to b[n - 1] from the 31 before them (b[-31] to
// b[-1]). Inline, so that a caller's constant n shapes the loop.
inline void addwords(uint32_t *b, int n)
{
  // b[k] = b[k - 31] + b[k - 3] as three interleaved chains, since each
  // word depends on the one three back: the running sums stay in
  // registers. A single loop is vectorised two-wide by the compiler and
  // stalls on store forwarding.
  uint32_t x = b[-3], y = b[-2], z = b[-1];
  int k = 0;
  for (; k + 3 <= n; k += 3) {
    b[k] = x += b[k - 31];
    b[k + 1] = y += b[k - 30];
    b[k + 2] = z += b[k - 29];
  }
  for (; k < n; ++k)
    b[k] = b[k - 31] + b[k - 3];
}
