// Random variates. Every deviate is drawn from drand2, which joins two values
// of the platform generator into one uniform in [0, 1).
//
// Each routine's body is a template on its source (U returns a uniform, G a
// generator value) so that tests can feed scripted values. These are the
// deviates as stated, step by step; lib/exact/block.h holds the block copy of
// the platform generator and the fast forms that draw the same values.
//
// Names: libc... draws from the platform's random() one value at a time;
// block... (lib/exact/block.h) from the block copy of the same sequence. The
// exact engine's draws and the plain entry points are in lib/exact/draws.h.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "lib/base/fatal.h"
#include "lib/exact/state.h"

// Uniform from two generator values: a coarse part on a grid of 1/(2^31 - 1)
// plus a fine part below 2^-31. The value 2^31 - 1 reduces to 0 on purpose,
// so 0 carries double weight in each part.
template <class G> inline double drand2_t(G &gen)
{
  double &eps = exact.eps;
  if (eps < 0) {
    // Formed as the difference of two constants on purpose: exactly
    // 2^-31 - 2^-52, so the largest result is 1 - 2^-52.
    double maxran = 1.0 - 0x1p-52;
    double maxran1 = 2147483647.0 / 2147483648.0;
    eps = maxran - maxran1;
  }
  long r1 = gen();
  double x = (double)(r1 % 2147483647L) / 2147483647.0;
  long r2 = gen();
  double y = (double)(r2 % 2147483647L) / 2147483647.0;
  return x + eps * y;
}

// The platform generator, one call per value.
struct libcgen {
  long operator()() const { return random(); }
};

// The literal uniform: two platform random() calls per value.
struct libcuni {
  double operator()() const
  {
    libcgen g;
    return drand2_t(g);
  }
};

// The per-mean values of poidev (exact.poi) are one cache for the process,
// emptied whenever a generator is seeded so that nothing passes from one
// run to the next.
void poireset();

// Poisson deviate: product of uniforms below mean 12, rejection against a
// Lorentzian comparison function from 12 on.
template <class U> double poidev_t(double xm, U &uni)
{
  poicache &c = exact.poi;
  double em, t;
  if (xm < 12.0) {
    if (xm != c.oldm) {
      c.oldm = xm;
      c.g = exp(-xm);
    }
    em = -1;
    t = 1.0;
    do {
      em += 1.0;
      t *= uni();
    } while (t > c.g);
    return em;
  }
  if (xm != c.oldm) {
    c.oldm = xm;
    c.sq = sqrt(xm + xm);
    c.alxm = log(xm);
    c.g = xm * c.alxm - lgamma(xm + 1.0);
  }
  for (;;) {
    double y;
    do {
      // pi to 15 significant digits on purpose: the draws depend on it.
      y = tan(3.14159265358979 * uni());
      em = c.sq * y + xm;
    } while (em < 0.0);
    em = floor(em);
    t = 0.9 * (1.0 + y * y) * exp(em * c.alxm - lgamma(em + 1.0) - c.g);
    if (!(uni() > t)) return em;
  }
}

template <class U> inline double ranpoiss_t(double xm, U &uni) { return poidev_t(xm, uni); }

// Exponential deviate of mean 1 by inversion.
template <class U> inline double ranexp_t(U &uni) { return -log(1.0 - uni()); }

// One attempt of Best's rejection method for a gamma deviate of shape
// a > 1, with e = a - 1 and c = 3a - 0.75: returns 1 and sets *x when it
// accepts, 0 when it rejects. A first uniform with g <= 0 or x <= 0 is
// rejected at once, without drawing the second.
template <class U> int randev1try(double e, double c, U &uni, double *x)
{
  double r1 = uni();
  double g = r1 - r1 * r1;
  if (g <= 0.0) return 0;
  double f = sqrt(c / g) * (r1 - 0.5);
  double v = e + f;
  if (v <= 0.0) return 0;
  double r2 = uni();
  double d = 64.0 * r2 * r2 * g * g * g;
  // The squeeze first, then the exact logarithmic test.
  if (d < (-2.0 * f * f) / v + 1.0 || log(d) < 2.0 * (e * log(v / e) - f)) {
    *x = v;
    return 1;
  }
  return 0;
}

// The verdict of one attempt of shape a on the uniforms r1 and r2: 1 it
// accepts, 0 it rejects, -1 it rejects at once (r2 not drawn).
inline int randev1verdict(double a, double r1, double r2)
{
  struct two {
    double v[2];
    int n;
    double operator()() { return v[n++]; }
  } u{{r1, r2}, 0};
  double x;
  int acc = randev1try(a - 1.0, 3.0 * a - 0.75, u, &x);
  return u.n == 1 ? -1 : acc;
}

// Gamma deviate for shape a > 1, Best's rejection method: attempts of two
// uniforms until one accepts.
template <class U> double randev1_t(double a, U &uni)
{
  double e = a - 1.0;
  double c = 3.0 * a - 0.75;
  double x;
  while (!randev1try(e, c, uni, &x)) {
  }
  return x;
}

// Gamma deviate for shape 0 < a < 1: rejection from a power piece on
// [0, 1 - a] and an exponential piece beyond it.
template <class U> double randev0_t(double a, U &uni)
{
  double t = 1.0 - a;
  double p = t / (a * exp(-t) + t);
  double s = 1.0 / a;
  for (;;) {
    double x, w;
    double r1 = uni();
    if (r1 <= p) {
      x = pow(r1 / p, s) * t;
      w = x;
    } else {
      x = t + log((1.0 - p) / (1.0 - r1));
      w = t * log(x / t);
    }
    double r2 = uni();
    bool accept;
    if (w < 1.0 - r2)
      accept = true;
    else if (w >= 1.0 / r2 - 1.0)
      accept = false;
    else
      accept = w < -log(r2);
    if (accept) {
      // The power can underflow; a gamma deviate is never exactly 0.
      if (x == 0.0) x = 1e-20;
      return x;
    }
  }
}

// Gamma deviate of shape a and scale 1.
template <class U> double rangam_t(double a, U &uni)
{
  if (a <= 0.0) fatalx("rangam called with bad param.  a:  %9.3f\n", a);
  if (a < 1.0) return randev0_t(a, uni);
  if (a == 1.0) return ranexp_t(uni);
  return randev1_t(a, uni);
}

// Beta deviate as the ratio of two gamma deviates, a's drawn first.
template <class U> double ranbeta_t(double a, double b, U &uni)
{
  if (a <= 0.0 || b <= 0.0) fatalx("(ranbeta) bad parameters: %9.3f %9.3f\n", a, b);
  double xa = rangam_t(a, uni);
  double xb = rangam_t(b, uni);
  return xa / (xa + xb);
}

// Binomial deviate by counting n <= 50 Bernoulli trials; u == p succeeds.
template <class U> int ranb1_t(int n, double p, U &uni)
{
  int k = 0;
  for (int i = 0; i < n; ++i)
    if (uni() <= p) ++k;
  return k;
}

// Binomial deviate: split the n trials at the beta-distributed a-th order
// statistic, beta(a, b) as ranbeta_t draws it, and go on with one side, down
// to at most 50 trials, which trials(n, p) counts. The recursion is written
// as a loop; each level is the same tests in the same order.
template <class B, class T> int ranbinom_split(int n, double p, B beta, T trials)
{
  int base = 0;
  for (;;) {
    if (p >= 1.0) return base + n;
    if (p <= 0.0) return base;
    if (n < 1) return base;
    if (n <= 50) return base + trials(n, p);
    int a = n / 2 + 1;
    int b = n + 1 - a;
    double x = beta((double)a, (double)b);
    if (x >= p) {
      n = a - 1;
      p = p / x;
    } else {
      base += a;
      n = b - 1;
      p = (p - x) / (1.0 - x);
    }
  }
}

template <class U> int ranbinom_t(int n, double p, U &uni)
{
  return ranbinom_split(
      n, p, [&](double a, double b) { return ranbeta_t(a, b, uni); },
      [&](int k, double q) { return ranb1_t(k, q, uni); });
}

// Seeds the platform generator and empties the Poisson cache.
void libcseed(uint32_t seed);

// The literal draws of a run: random() per value and the deviates as
// stated, seeded with the low 32 bits of the run's seed. Its tables carry
// no mark: they are the exact engine's.
struct libcdraws {
  void seed(int64_t x) const { libcseed((uint32_t)(uint64_t)x); }
  void mark(FILE *, const char * = "") const {}
  int binom(int n, double p) const
  {
    libcuni u;
    return ranbinom_t(n, p, u);
  }
  double poiss(double xm) const
  {
    libcuni u;
    return ranpoiss_t(xm, u);
  }
};
