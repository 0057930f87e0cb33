// The draws of a sample, written once as templates on their uniform source
// U (a uniform on [0, 1) per call): the copies of a row in a sample drawn
// without replacement from its deme (hypergeometric), and the chromosomes
// of the sample that carry them (a uniformly random subset). The samples'
// generator (lib/base/seed.h's splitstream) and the tests' scripted
// sources both meet U.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

// The probabilities of the hypergeometric of m draws from n of which c
// carry the allele, beyond the mode, fall by the ratio of successive terms,
// which itself only falls: a tail is cut where a geometric bound on the
// rest of it is below hypertail of the weights summed so far.
const double hypertail = 0x1p-60;

// Copies of a row in a sample of m of n chromosomes when c carry it: a
// hypergeometric count, by inversion of its weights worked out from the
// mode outward (the ratio of successive probabilities) into w, which holds
// m + 1 values at least. c 0 gives 0, c n gives m, m 0 gives 0 and m n
// gives c, none with a draw; otherwise one uniform.
template <class U> int hypergeom_t(int n, int c, int m, U &uni, double *w)
{
  if (c <= 0 || m <= 0) return 0;
  if (c >= n) return m;
  if (m >= n) return c;
  // The support, lo to hi, and the mode.
  int lo = std::max(0, m + c - n), hi = std::min(c, m);
  int mode = (int)(((double)m + 1.0) * ((double)c + 1.0) / ((double)n + 2.0));
  mode = std::clamp(mode, lo, hi);
  const double dn = (double)n, dc = (double)c, dm = (double)m;
  w[mode - lo] = 1.0;
  double sum = 1.0;
  // Up from the mode: w(k + 1) / w(k) = (c - k)(m - k) / ((k + 1)(n - c - m + k + 1)).
  int top = mode;
  for (double x = 1.0; top < hi;) {
    double k = (double)top;
    double r = ((dc - k) * (dm - k)) / ((k + 1.0) * (dn - dc - dm + k + 1.0));
    x *= r;
    w[++top - lo] = x;
    sum += x;
    if (r < 1.0 && x * r / (1.0 - r) < hypertail * sum) break;
  }
  // Down: w(k - 1) / w(k) = k (n - c - m + k) / ((c - k + 1)(m - k + 1)).
  int bot = mode;
  for (double x = 1.0; bot > lo;) {
    double k = (double)bot;
    double r = (k * (dn - dc - dm + k)) / ((dc - k + 1.0) * (dm - k + 1.0));
    x *= r;
    w[--bot - lo] = x;
    sum += x;
    if (r < 1.0 && x * r / (1.0 - r) < hypertail * sum) break;
  }
  double u = uni() * sum;
  for (int k = bot; k < top; ++k) {
    u -= w[k - lo];
    if (u < 0.0) return k;
  }
  return top;
}

// A uniformly random k-subset of the m chromosomes 0 to m - 1, ascending,
// into out (k values): Floyd's algorithm on the smaller of the subset and
// its complement, a uniform per chosen value; mark holds m bytes, all 0,
// and is left so. k 0 and k m take no draw.
template <class U> void place_t(int k, int m, U &uni, int *out, unsigned char *mark)
{
  if (k <= 0) return;
  if (k >= m) {
    for (int i = 0; i < m; ++i)
      out[i] = i;
    return;
  }
  bool rest = 2 * k > m; // choose the m - k that do not carry it
  int q = rest ? m - k : k;
  int got = 0;
  for (int j = m - q; j < m; ++j) {
    int t = (int)(uni() * (double)(j + 1));
    if (t > j) t = j; // on purpose: a uniform that rounds up to 1 takes the top
    int x = mark[t] ? j : t;
    mark[x] = 1;
    if (!rest) out[got++] = x;
  }
  if (rest) {
    for (int i = 0; i < m; ++i)
      if (!mark[i])
        out[got++] = i;
      else
        mark[i] = 0;
    return;
  }
  std::sort(out, out + k);
  for (int i = 0; i < k; ++i)
    mark[out[i]] = 0;
}
