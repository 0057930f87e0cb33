#include "lib/fast/table.h"

#include <climits>
#include <cmath>

namespace
{
// 1 / d to a few units of long double's last place: the double quotient
// and one Newton step, which squares its error of 2^-53; cheaper than the
// x87 division.
inline long double recip(long d)
{
  long double y = 1.0 / (double)d;
  return y * (2.0L - (long double)d * y);
}

// The ratios of successive probabilities of a pair, in long double:
// up(k) = P(k + 1) / P(k) and down(k) = P(k - 1) / P(k), for values in
// [0, top]. Binomial: x = p / (1 - p), up(k) = (n - k) x / (k + 1). Poisson
// (n -1): x is the mean, up(k) = x / (k + 1).
struct ratios {
  int n;
  long double x, xinv;
  long top;
  long double up(long k) const
  {
    long double r = x * recip(k + 1);
    return n < 0 ? r : (long double)(n - k) * r;
  }
  long double down(long k) const
  {
    long double r = (long double)k * xinv;
    return n < 0 ? r : r * recip(n - k + 1);
  }
};

ratios ratiosof(int n, double p)
{
  if (n < 0) return {n, (long double)p, 1.0L / (long double)p, INT_MAX};
  long double x = (long double)p / (1.0L - (long double)p);
  return {n, x, 1.0L / x, n};
}

// A weight in units, nonnegative and below 2^63, to the nearest unit or
// one off: its double part and what the double leaves, each by the SSE
// conversion (the x87 one switches the rounding mode twice).
inline uint64_t units(long double y)
{
  double hi = (double)y;
  return (uint64_t)hi + (uint64_t)(int64_t)(double)(y - (long double)hi);
}

// The central values [a, b] with their weights in wk.w (the mode's 1, at
// fasttabmax) and their sum s, and the escape's weight below (elo) and
// above (ehi): the geometric bound on each tail, 0 where it holds no value.
struct span {
  long a, b;
  long double s, elo, ehi;
};

// From the mode outward; each side stops once the bound on the rest is at
// most cut times the weights so far. False when the central values and
// the escape would take more than fasttabmax cells.
bool weights(fasttabwork &wk, const ratios &q, long mode, long double cut, span *sp)
{
  long double *w = wk.w + fasttabmax; // w[k - mode] is the weight of k
  w[0] = 1.0L;
  long double s = 1.0L, elo = 0.0L, ehi = 0.0L;
  long a = mode, b = mode;
  while (b < q.top) {
    long double r = q.up(b), wb = w[b - mode];
    if (r < 1.0L && wb * r <= cut * s * (1.0L - r)) {
      ehi = wb * r / (1.0L - r);
      break;
    }
    if (b - a + 3 > fasttabmax) return false;
    w[b + 1 - mode] = wb * r;
    s += wb * r;
    ++b;
  }
  while (a > 0) {
    long double r = q.down(a), wa = w[a - mode];
    if (r < 1.0L && wa * r <= cut * s * (1.0L - r)) {
      elo = wa * r / (1.0L - r);
      break;
    }
    if (b - a + 3 > fasttabmax) return false;
    w[a - 1 - mode] = wa * r;
    s += wa * r;
    --a;
  }
  *sp = {a, b, s, elo, ehi};
  return true;
}

// The alias table of the central values and the escape into t; returns
// the words used.
int alias(uint32_t *t, fasttabwork &wk, const ratios &q, double p, long mode, const span &sp)
{
  const uint64_t unit = 1ULL << (64 - fasttabalias); // a cell's mass
  int k = (int)(sp.b - sp.a + 2);
  const long double *w = wk.w + (fasttabmax - mode + sp.a); // w[i] is the weight of a + i
  uint64_t *m = wk.m;
  // Whole units, k of them in all (k * 2^52 <= 2^63): the central values'
  // rounded, the escape's rounded up, what is left over (under k units
  // either way) to the mode. The sums wrap modulo 2^64, and the result is in
  // range.
  long double esc = sp.elo + sp.ehi;
  long double scale = (long double)k * (long double)unit / (sp.s + esc);
  uint64_t left = (uint64_t)k * unit;
  for (int i = 0; i < k - 1; ++i) {
    m[i] = units(w[i] * scale);
    left -= m[i];
  }
  m[k - 1] = esc > 0.0L ? units(esc * scale) + 1 : 0;
  left -= m[k - 1];
  m[mode - sp.a] += left;
  // Vose: a cell below one unit is topped up from one at or above it, whose
  // remainder goes back to the lists.
  int ns = 0, nl = 0;
  for (int i = 0; i < k; ++i)
    if (m[i] < unit)
      wk.small[ns++] = i;
    else
      wk.large[nl++] = i;
  uint32_t *cell = t + fasttabhead, *low = cell + k;
  while (ns > 0 && nl > 0) {
    int s = wk.small[--ns], l = wk.large[nl - 1];
    m[l] -= unit - m[s];
    cell[s] = (uint32_t)(m[s] >> 32) << fasttabalias | (uint32_t)l;
    low[s] = (uint32_t)m[s];
    if (m[l] < unit) {
      --nl;
      wk.small[ns++] = l;
    }
  }
  // The rest hold exactly one unit each (the units are whole and sum to k
  // cells): their own outcome always, as threshold 0 with themselves as
  // alias.
  while (nl > 0) {
    int l = wk.large[--nl];
    cell[l] = (uint32_t)l;
    low[l] = 0;
  }
  while (ns > 0) {
    int s = wk.small[--ns];
    cell[s] = (uint32_t)s;
    low[s] = 0;
  }
  fasttabtail e = {w[0], w[k - 2], sp.elo, sp.ehi, p, q.n};
  memcpy(low + k, &e, sizeof e);
  t[0] = (uint32_t)k;
  t[1] = (uint32_t)(int32_t)sp.a;
  return fasttabwords(k);
}

int build(uint32_t *t, fasttabwork &wk, int n, double p, long mode, long double cut)
{
  ratios q = ratiosof(n, p);
  span sp;
  if (!weights(wk, q, mode, cut, &sp)) return 0;
  return alias(t, wk, q, p, mode, sp);
}
} // namespace

int fasttabbinom(uint32_t *t, fasttabwork &wk, int n, double p, long double cut)
{
  // The mode, floor((n + 1) p); a value next to it would do as well, since
  // each side stops only where the ratios are below 1.
  long mode = std::min((long)n, (long)((double)(n + 1) * p));
  return build(t, wk, n, p, mode, cut);
}

int fasttabpoiss(uint32_t *t, fasttabwork &wk, double m, long double cut)
{
  return build(t, wk, -1, m, (long)m, cut);
}

int fasttabescape(const uint32_t *t, uint64_t u)
{
  fasttabtail e;
  memcpy(&e, t + fasttabhead + 2 * t[0], sizeof e);
  ratios q = ratiosof(e.n, e.p);
  long a = (int32_t)t[1], b = a + (long)t[0] - 2;
  // A point of the escape's weight: below elo the lower tail's, the rest
  // the upper tail's. Each walk stops at the value whose weights so far
  // pass the point, or rejects once the bound on the rest of the tail
  // cannot reach it.
  long double r = (long double)u * 0x1p-64L * (e.elo + e.ehi), sum = 0.0L;
  if (r < e.elo) {
    long double w = e.wlo;
    for (long j = a; j > 0; --j) {
      w *= q.down(j);
      sum += w;
      if (r < sum) return (int)(j - 1);
      long double d = q.down(j - 1);
      if (d < 1.0L && sum + w * d / (1.0L - d) <= r) break;
    }
    return fasttabreject;
  }
  r -= e.elo;
  long double w = e.whi;
  for (long j = b; j < q.top; ++j) {
    w *= q.up(j);
    sum += w;
    if (r < sum) return (int)(j + 1);
    long double d = q.up(j + 1);
    if (d < 1.0L && sum + w * d / (1.0L - d) <= r) break;
  }
  return fasttabreject;
}
