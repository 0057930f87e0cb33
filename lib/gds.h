// Random variates. Every deviate is drawn from drand2, which joins two values
// of the platform generator into one uniform in [0, 1).
//
// Each routine's body is a template on its source (U returns a uniform, G a
// generator value) so that tests can feed scripted values; the plain entry
// points instantiate it with the real source, which inlines to a direct call.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "strsubs.h"

// Weight of the fine part of drand2; -1.0 until the first call.
inline double &drand2eps()
{
  static double eps = -1.0;
  return eps;
}

// Uniform from two generator values: a coarse part on a grid of 1/(2^31 - 1)
// plus a fine part below 2^-31. The value 2^31 - 1 reduces to 0 on purpose,
// so 0 carries double weight in each part.
template <class G> inline double drand2_t(G &gen)
{
  double &eps = drand2eps();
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
struct sysgen {
  long operator()() const { return random(); }
};

// The platform generator's own sequence, made here in blocks: the additive
// feedback generator r[i] = r[i-31] + r[i-3] (mod 2^32), each value r >> 1.
// If a check at seeding finds that the platform's random() draws another
// sequence, the blocks are filled from random() instead, so the values are
// always the platform's.
const int ranblock = 1024;
struct ranstate {
  uint32_t w[31 + ranblock]; // the last 31 words, then the words of a block
  int pos;                   // next value to hand out: w[31 + pos] >> 1
  int platform;              // 1: fill from random()
  int seeded;                // 0 until ranseed; unseeded draws act as seed 1
};
extern ranstate rans;

// Seeds both the platform generator and the blocks; returns 1 when the
// blocks must come from random() because the sequences differ.
int ranseed(uint32_t seed);
void ranrefill();

// Fills a 31-word state as srandom(seed) does, after its 310 discarded
// values, oldest word first.
void ranstate31(uint32_t seed, uint32_t *w);

// A cursor on the blocks, for the inner loops: the position stays in a
// register for the length of one routine and is written back by save().
// Nothing else may draw while a cursor is open.
struct rancur {
  int pos = rans.pos;
  // Makes the next value available, refilling an exhausted block.
  void fill()
  {
    if (pos == ranblock) {
      ranrefill();
      pos = 0;
    }
  }
  long operator()()
  {
    fill();
    return (long)(rans.w[31 + pos++] >> 1);
  }
  void save() const { rans.pos = pos; }
  // Values still in the block, the i-th of them, and skipping k of them.
  int left() const { return ranblock - pos; }
  long at(int i) const { return (long)(rans.w[31 + pos + i] >> 1); }
  void skip(int k) { pos += k; }
};

// Generator values 0 to 2^31 - 1 reduced mod 2^31 - 1 by a compare.
inline long ranred(long r) { return r == 2147483647L ? 0 : r; }

// The uniform of drand2 from its two generator values, with the remainder
// as a compare and eps as the constant it always takes.
inline double ranjoin(long r1, long r2)
{
  const double eps = 0x1p-31 - 0x1p-52;
  double x = (double)ranred(r1) / 2147483647.0;
  double y = (double)ranred(r2) / 2147483647.0;
  return x + eps * y;
}

// drand2 on the block generator.
template <class G> inline double drand2f_t(G &gen)
{
  long r1 = gen();
  return ranjoin(r1, gen());
}

inline double drand2()
{
  rancur g;
  double u = drand2f_t(g);
  g.save();
  return u;
}

// The real uniform source of every deviate.
struct sysuni {
  double operator()() const { return drand2(); }
};

// The literal source: two platform random() calls per uniform.
struct libcuni {
  double operator()() const
  {
    sysgen g;
    return drand2_t(g);
  }
};

// Per-mean values of poidev, kept between calls.
struct poicache {
  double oldm, g, sq, alxm;
};

template <class U> inline poicache &poidevcache()
{
  static poicache c = {-1.0, 0.0, 0.0, 0.0};
  return c;
}

// Poisson deviate: product of uniforms below mean 12, rejection against a
// Lorentzian comparison function from 12 on.
template <class U> double poidev_t(double xm, U &uni)
{
  poicache &c = poidevcache<U>();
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

// Gamma deviate for shape a > 1, Best's rejection method: two uniforms per
// attempt, a squeeze before the exact logarithmic test.
template <class U> double randev1_t(double a, U &uni)
{
  double e = a - 1.0;
  double c = 3.0 * a - 0.75;
  for (;;) {
    double r1 = uni();
    double g = r1 - r1 * r1;
    if (g <= 0.0) continue;
    double f = sqrt(c / g) * (r1 - 0.5);
    double x = e + f;
    if (x <= 0.0) continue;
    double r2 = uni();
    double d = 64.0 * r2 * r2 * g * g * g;
    if (d < (-2.0 * f * f) / x + 1.0) return x;
    if (log(d) < 2.0 * (e * log(x / e) - f)) return x;
  }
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
// statistic and go on with one side, down to at most 50 trials, which
// trials(n, p) counts. The recursion is written as a loop; each level is the
// same tests in the same order.
template <class U, class T> int ranbinom_split(int n, double p, U &uni, T trials)
{
  int base = 0;
  for (;;) {
    if (p >= 1.0) return base + n;
    if (p <= 0.0) return base;
    if (n < 1) return base;
    if (n <= 50) return base + trials(n, p);
    int a = n / 2 + 1;
    int b = n + 1 - a;
    double x = ranbeta_t((double)a, (double)b, uni);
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
  return ranbinom_split(n, p, uni, [&](int k, double q) { return ranb1_t(k, q, uni); });
}

// Bernoulli trials on generator values: a trial's coarse value alone
// decides u <= p unless it lies right at p (at most a few of the 2^31
// coarse values), where the fine value is used as well. Both values of a
// trial are always consumed. The same counts as ranb1_t for every stream.
template <class G> int ranb1f_t(int n, double p, G &gen)
{
  const double m = 2147483647.0;
  const double eps = 0x1p-31 - 0x1p-52;
  const double finemax = eps * (2147483646.0 / m);
  int k = 0;
  if (p != p) { // not a number: no uniform is at or below it
    for (int i = 0; i < n; ++i) {
      gen();
      gen();
    }
    return 0;
  }
  // hi: the smallest coarse value whose uniforms all exceed p; lo: the
  // largest whose uniforms are all at or below p. Uniforms grow with both
  // parts, so every coarse value up to lo succeeds and from hi on fails.
  long hi = p <= 0.0 ? 0 : p >= 1.0 ? 2147483647L : (long)(p * m);
  while (hi > 0 && (double)(hi - 1) / m > p)
    --hi;
  while (hi < 2147483647L && (double)hi / m <= p)
    ++hi;
  long lo = hi - 1;
  while (lo >= 0 && (double)lo / m + finemax > p)
    --lo;
  auto trial = [&](long r1, long r2) {
    long c = ranred(r1);
    k += c <= lo;
    // lo < c < hi as one rarely true test, so that the count is branch-free.
    if ((unsigned long)(c - lo - 1) < (unsigned long)(hi - lo - 1)) k += ranjoin(r1, r2) <= p;
  };
  if constexpr (requires { gen.at(0); }) {
    // On the block: as many trials at a time as it holds, no check per value.
    for (int i = 0; i < n;) {
      gen.fill(); // values are taken in pairs, so a block never ends on one
      int take = std::min(n - i, gen.left() / 2);
      for (int t = 0; t < take; ++t)
        trial(gen.at(2 * t), gen.at(2 * t + 1));
      gen.skip(2 * take);
      i += take;
    }
  } else {
    for (int i = 0; i < n; ++i) {
      long c = gen();
      trial(c, gen());
    }
  }
  return k;
}

// Uniform of drand2 from a generator, for the fast routines.
template <class G> struct genuni {
  G &gen;
  double operator()() { return drand2f_t(gen); }
};

// The binomial of ranbinom_t on generator values, with the fast trials.
template <class G> int ranbinomf_t(int n, double p, G &gen)
{
  genuni<G> uni{gen};
  return ranbinom_split(n, p, uni, [&](int k, double q) { return ranb1f_t(k, q, gen); });
}

double ranpoiss(double xm);
double poidev(double xm);
double ranexp();
double randev1(double a);
double randev0(double a);
double rangam(double a);
double ranbeta(double a, double b);
int ranb1(int n, double p);
int ranbinom(int n, double p);
