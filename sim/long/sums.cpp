#include "sim/long/sums.h"

#include <cmath>

longclasses longclassesof(const dfe *fx)
{
  longclasses c;
  if (!fx) return c;
  c.fx = fx;
  std::vector<std::string> v = dfeclassnames(*fx);
  c.nclass = (int)v.size();
  c.names.insert(c.names.end(), v.begin(), v.end());
  c.target = dfetargets(*fx);
  return c;
}

void countsetup(longcounts &c, const longclasses &cl)
{
  c = longcounts();
  c.lost.assign(1 + (size_t)cl.nclass, 0);
  c.fixed.assign(1 + (size_t)cl.nclass, 0);
  c.fixedd2.assign(1 + (size_t)cl.nclass, 0.0);
}

void sumsetup(longsums &r, int k, int nc)
{
  size_t u = (size_t)k, c = (size_t)nc;
  r.seg.assign(c * u, 0);
  for (std::vector<double> *v : {&r.pi, &r.theta, &r.mean, &r.alleles, &r.homs, &r.load,
                                 &r.fixedload, &r.masked, &r.inbreeding})
    v->assign(c * u, 0.0);
  for (std::vector<double> *v : {&r.dxy, &r.add, &r.rec})
    v->assign(c * u * u, 0.0);
  r.hn.assign(u, -1);
  r.hsum.assign(u, 0.0);
  r.chrom.assign(u, 0);
}

double harmonic(int n)
{
  double m = (double)n - 1.0;
  if (n <= (1 << 20)) {
    double h = 0.0;
    for (int i = n - 1; i >= 1; --i)
      h += 1.0 / (double)i;
    return h;
  }
  // Euler's constant to the digits a double holds; the next term, 1/(120
  // m^4), is below 1e-25 here.
  return log(m) + 0.57721566490153286 + 1.0 / (2.0 * m) - 1.0 / (12.0 * m * m);
}

// Per row, as the built-in row sums them: pi over the segregating rows of a
// deme, 2 c (n - c) / (n (n - 1)); the burdens of deme j against deme k,
// (1 - f_k) f_j and (1 - c_k (c_k - 1) / (n_k (n_k - 1))) c_j (c_j - 1) /
// (n_j (n_j - 1)). Divided by len once, at the end. Each row's terms go to
// class 0 and, with a DFE, to its own class: class 0 sums them in row
// order, as a run without a DFE does.
void longsum(const rowtable &t, const plan &pl, const longclasses &cl, const longcounts &cnt,
             int len, longsums *r)
{
  const int nl = pl.nlive;
  const size_t k = (size_t)pl.d->k, nc = 1 + (size_t)cl.nclass;
  for (size_t c = 0; c < nc; ++c)
    for (size_t a = 0; a < (size_t)nl; ++a) {
      size_t x = c * k + a;
      r->seg[x] = 0;
      r->pi[x] = r->mean[x] = r->alleles[x] = r->homs[x] = 0.0;
      // The mutations removed as fixed everywhere, carried by every deme.
      r->load[x] = r->fixedload[x] = cnt.fixedd2.empty() ? 0.0 : cnt.fixedd2[c];
      r->masked[x] = r->inbreeding[x] = 0.0;
      for (size_t b = 0; b < (size_t)nl; ++b)
        r->dxy[x * k + b] = r->add[x * k + b] = r->rec[x * k + b] = 0.0;
    }
  const int *live = pl.live.data();
  int *n = r->chrom.data();
  for (int a = 0; a < nl; ++a)
    n[live[a]] = planchrom(pl, live[a]);
  const bool fx = cl.fx != nullptr;
  for (int64_t i = 0; i < t.n; ++i) {
    const int *c = rowcounts(t, i);
    // The row's class slot besides class 0; its losses of fitness, for
    // the loads.
    double s = fx ? t.s[(size_t)i] : 0.0, d2 = 0.0, d1 = 0.0;
    if (fx) longfit(s, t.h[(size_t)i], &d2, &d1);
    size_t rc = fx ? 1 + (size_t)dfeclass(*cl.fx, s) : 0;
    for (size_t a = 0; a < (size_t)nl; ++a) {
      int j = live[a], cj = c[j], nj = n[j];
      double dc = (double)cj, dn = (double)nj, f = dc / dn;
      bool seg = 0 < cj && cj < nj;
      double pi = seg ? ((double)(nj - cj) * (2.0 * dc)) / (dn * (double)(nj - 1)) : 0.0;
      double hj = ((double)(cj - 1) * dc) / ((double)(nj - 1) * dn);
      double het = f * (1.0 - f), load = 2.0 * d1 * het + d2 * (f * f);
      double fixload = cj == nj ? d2 : 0.0, masked = 2.0 * het * (d2 - d1),
             inbred = het * (d2 - 2.0 * d1);
      for (size_t x : {a, rc * k + a}) {
        if (seg) {
          r->seg[x]++;
          r->pi[x] += pi;
          r->mean[x] += f;
        }
        r->alleles[x] += 2.0 * f;
        r->homs[x] += f * f;
        r->load[x] += load;
        r->fixedload[x] += fixload;
        r->masked[x] += masked;
        r->inbreeding[x] += inbred;
        if (!fx) break;
      }
      for (size_t b = 0; b < (size_t)nl; ++b) {
        if (b == a) continue;
        int l = live[b], cb = c[l], nk = n[l];
        double dl = (double)cb, dnk = (double)nk, g = dl / dnk;
        double hk = ((double)(cb - 1) * dl) / ((double)(nk - 1) * dnk);
        double dxy = f * (1.0 - g) + g * (1.0 - f), add = (1.0 - g) * f, rec = (1.0 - hk) * hj;
        for (size_t x : {a * k + b, (rc * k + a) * k + b}) {
          r->dxy[x] += dxy;
          r->add[x] += add;
          r->rec[x] += rec;
          if (!fx) break;
        }
      }
    }
  }
  double dlen = (double)len;
  for (size_t a = 0; a < (size_t)nl; ++a) {
    int j = live[a];
    if (r->hn[(size_t)j] != n[j]) {
      r->hn[(size_t)j] = n[j];
      r->hsum[(size_t)j] = harmonic(n[j]);
    }
  }
  for (size_t c = 0; c < nc; ++c)
    for (size_t a = 0; a < (size_t)nl; ++a) {
      size_t x = c * k + a;
      r->theta[x] = (double)r->seg[x] / (dlen * r->hsum[(size_t)live[a]]);
      r->mean[x] /= (double)r->seg[x];
      r->pi[x] /= dlen;
      for (size_t b = 0; b < (size_t)nl; ++b) {
        r->dxy[x * k + b] /= dlen;
        r->add[x * k + b] /= dlen;
        r->rec[x * k + b] /= dlen;
      }
    }
}

