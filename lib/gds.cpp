#include "gds.h"

#include <cstring>

ranstate rans = {{0}, ranblock, 0, 0};

void ranstate31(uint32_t seed, uint32_t *w)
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

int ranseed(uint32_t seed)
{
  ranstate31(seed, rans.w + ranblock); // moved to the front by the refill
  rans.platform = 0;
  rans.seeded = 1;
  ranrefill();
  // Compare the block's first few hundred values with the platform's
  // before trusting it; otherwise start again from random().
  srandom(seed);
  for (int k = 0; k < 400; ++k)
    if ((long)(rans.w[31 + k] >> 1) != random()) rans.platform = 1;
  srandom(seed);
  if (rans.platform) ranrefill();
  return rans.platform;
}

void ranrefill()
{
  // Like the platform generator, an unseeded one starts as if seeded with 1.
  if (!rans.seeded) {
    ranseed(1);
    return;
  }
  uint32_t *w = rans.w;
  memmove(w, w + ranblock, 31 * sizeof *w);
  if (rans.platform) {
    // Stored so that the shift by one on reading gives the value back.
    for (int k = 0; k < ranblock; ++k)
      w[31 + k] = (uint32_t)random() << 1;
  } else {
    // Three interleaved chains, since each word depends on the one three
    // back: the running sums stay in registers.
    uint32_t a = w[28], b = w[29], c = w[30];
    for (int k = 0; k < ranblock - 1; k += 3) {
      w[31 + k] = a += w[k];
      w[32 + k] = b += w[k + 1];
      w[33 + k] = c += w[k + 2];
    }
    w[31 + ranblock - 1] = w[ranblock - 1] + w[ranblock + 27];
  }
  rans.pos = 0;
}

static sysuni uni;

double ranpoiss(double xm) { return ranpoiss_t(xm, uni); }
double poidev(double xm) { return poidev_t(xm, uni); }
double ranexp() { return ranexp_t(uni); }
double randev1(double a) { return randev1_t(a, uni); }
double randev0(double a) { return randev0_t(a, uni); }
double rangam(double a) { return rangam_t(a, uni); }
double ranbeta(double a, double b) { return ranbeta_t(a, b, uni); }
int ranb1(int n, double p) { return ranb1_t(n, p, uni); }
int ranbinom(int n, double p) { return ranbinom_t(n, p, uni); }
