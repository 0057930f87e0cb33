#include "sim/graph/table.h"

#include <cerrno>
#include <cmath>

const char graphheader[] = "seed\tgen\ttime_ago\tdeme\tother\tclass\tstat\tvalue\n";

void sumsetup(graphsums &r, int k, int nc)
{
  size_t u = (size_t)k, c = (size_t)nc;
  r.seg.assign(c * u, 0);
  for (std::vector<double> *v : {&r.pi, &r.theta, &r.mean, &r.alleles, &r.homs, &r.load})
    v->assign(c * u, 0.0);
  for (std::vector<double> *v : {&r.dxy, &r.add, &r.rec})
    v->assign(c * u * u, 0.0);
  r.hn.assign(u, -1);
  r.hsum.assign(u, 0.0);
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
void graphsum(const graph &m, graphsums *r)
{
  const int nl = m.pl.nlive;
  const size_t k = (size_t)m.d->k, nc = 1 + (size_t)m.nclass;
  for (size_t c = 0; c < nc; ++c)
    for (size_t a = 0; a < (size_t)nl; ++a) {
      size_t x = c * k + a;
      r->seg[x] = 0;
      r->pi[x] = r->mean[x] = r->alleles[x] = r->homs[x] = r->load[x] = 0.0;
      for (size_t b = 0; b < (size_t)nl; ++b)
        r->dxy[x * k + b] = r->add[x * k + b] = r->rec[x * k + b] = 0.0;
    }
  const int *live = m.pl.live.data(), *n = m.pl.n.data();
  const bool fx = m.fx != nullptr;
  for (int64_t i = 0; i < m.t.n; ++i) {
    const int *c = rowcounts(m.t, i);
    // The row's class slot besides class 0; its effect, for the load.
    double s = fx ? m.t.s[(size_t)i] : 0.0, h = fx ? m.t.h[(size_t)i] : 0.0;
    size_t cl = fx ? 1 + (size_t)dfeclass(*m.fx, s) : 0;
    for (size_t a = 0; a < (size_t)nl; ++a) {
      int j = live[a], cj = c[j], nj = n[j];
      double dc = (double)cj, dn = (double)nj, f = dc / dn;
      bool seg = 0 < cj && cj < nj;
      double pi = seg ? ((double)(nj - cj) * (2.0 * dc)) / (dn * (double)(nj - 1)) : 0.0;
      double hj = ((double)(cj - 1) * dc) / ((double)(nj - 1) * dn);
      double load = fx ? -((2.0 * h) * s * (f * (1.0 - f)) + s * (f * f)) : 0.0;
      for (size_t x : {a, cl * k + a}) {
        if (seg) {
          r->seg[x]++;
          r->pi[x] += pi;
          r->mean[x] += f;
        }
        r->alleles[x] += 2.0 * f;
        r->homs[x] += f * f;
        r->load[x] += load;
        if (!fx) break;
      }
      for (size_t b = 0; b < (size_t)nl; ++b) {
        if (b == a) continue;
        int l = live[b], cl2 = c[l], nk = n[l];
        double dl = (double)cl2, dnk = (double)nk, g = dl / dnk;
        double hk = ((double)(cl2 - 1) * dl) / ((double)(nk - 1) * dnk);
        double dxy = f * (1.0 - g) + g * (1.0 - f), add = (1.0 - g) * f, rec = (1.0 - hk) * hj;
        for (size_t x : {a * k + b, (cl * k + a) * k + b}) {
          r->dxy[x] += dxy;
          r->add[x] += add;
          r->rec[x] += rec;
          if (!fx) break;
        }
      }
    }
  }
  double len = (double)m.len;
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
      r->theta[x] = (double)r->seg[x] / (len * r->hsum[(size_t)live[a]]);
      r->mean[x] /= (double)r->seg[x];
      r->pi[x] /= len;
      for (size_t b = 0; b < (size_t)nl; ++b) {
        r->dxy[x * k + b] /= len;
        r->add[x * k + b] /= len;
        r->rec[x * k + b] /= len;
      }
    }
}

namespace
{

// The keys of the rows of one generation, and the table they go to.
struct rowkeys {
  tableout &o;
  int64_t seed;
  int gen;
  int64_t ago;
};

void putint(const rowkeys &k, const char *deme, const char *other, const char *cls,
            const char *stat, int64_t v)
{
  if (fprintf(k.o.f, "%ld\t%d\t%ld\t%s\t%s\t%s\t%s\t%ld\n", (long)k.seed, k.gen, (long)k.ago,
              deme, other, cls, stat, (long)v) < 0)
    tablefail(k.o);
  k.o.rows++;
}

// Ten significant digits: within 5e-10 of the value, relative.
void putnum(const rowkeys &k, const char *deme, const char *other, const char *cls,
            const char *stat, double v)
{
  int st = std::isnan(v) ? fprintf(k.o.f, "%ld\t%d\t%ld\t%s\t%s\t%s\t%s\tnan\n", (long)k.seed,
                                   k.gen, (long)k.ago, deme, other, cls, stat)
                         : fprintf(k.o.f, "%ld\t%d\t%ld\t%s\t%s\t%s\t%s\t%.10g\n", (long)k.seed,
                                   k.gen, (long)k.ago, deme, other, cls, stat, v);
  if (st < 0) tablefail(k.o);
  k.o.rows++;
}

} // namespace

void graphrow(tableout &o, int64_t seed, const graph &m, const graphsums &r, int gen, int speed)
{
  const demog &d = *m.d;
  const size_t k = (size_t)d.k, nc = 1 + (size_t)m.nclass;
  const bool fx = m.fx != nullptr;
  auto cls = [&m, fx](size_t c) { return fx ? m.cnames[c].c_str() : "all"; };
  rowkeys keys = {o, seed, gen, (int64_t)d.x - gen};
  errno = 0;
  putint(keys, ".", ".", "all", "totmuts", m.totmuts);
  putint(keys, ".", ".", "all", "fixmuts", m.fixmuts);
  if (fx) {
    putint(keys, ".", ".", "all", "clamped", m.clamped);
    for (size_t c = 0; c < nc; ++c) {
      putint(keys, ".", ".", cls(c), "lost", m.lost[c]);
      putint(keys, ".", ".", cls(c), "fixed", m.fixed[c]);
    }
  }
  for (size_t a = 0; a < (size_t)m.pl.nlive; ++a) {
    int j = m.pl.live[a];
    const char *name = d.names[(size_t)j].c_str();
    putint(keys, name, ".", "all", "size", (int64_t)m.pl.n[(size_t)j] * speed);
    for (size_t c = 0; c < nc; ++c) {
      size_t x = c * k + a;
      putint(keys, name, ".", cls(c), "segmuts", r.seg[x]);
      putnum(keys, name, ".", cls(c), "pi", r.pi[x]);
      putnum(keys, name, ".", cls(c), "theta", r.theta[x]);
      putnum(keys, name, ".", cls(c), "mean", r.mean[x]);
      putnum(keys, name, ".", cls(c), "alleles", r.alleles[x]);
      putnum(keys, name, ".", cls(c), "homs", r.homs[x]);
      if (fx) putnum(keys, name, ".", cls(c), "load", r.load[x]);
    }
  }
  for (size_t a = 0; a < (size_t)m.pl.nlive; ++a)
    for (size_t b = 0; b < (size_t)m.pl.nlive; ++b) {
      if (b == a) continue;
      const char *name = d.names[(size_t)m.pl.live[a]].c_str();
      const char *other = d.names[(size_t)m.pl.live[b]].c_str();
      for (size_t c = 0; c < nc; ++c) {
        size_t x = (c * k + a) * k + b;
        double dxy = r.dxy[x];
        putnum(keys, name, other, cls(c), "dxy", dxy);
        putnum(keys, name, other, cls(c), "fst",
               1.0 - ((r.pi[c * k + a] + r.pi[c * k + b]) / 2.0) / dxy);
        putnum(keys, name, other, cls(c), "addburd", r.add[x]);
        putnum(keys, name, other, cls(c), "recburd", r.rec[x]);
      }
    }
  if (fflush(o.f) != 0) tablefail(o);

  printf("%d\t%ld", gen, (long)keys.ago);
  for (size_t a = 0; a < (size_t)m.pl.nlive; ++a) {
    int j = m.pl.live[a];
    printf("\t%s\t%ld\t%.6g", d.names[(size_t)j].c_str(), (long)m.pl.n[(size_t)j] * speed, r.pi[a]);
  }
  printf("\n");
}

void graphend(tableout &o)
{
  errno = 0;
  if (fprintf(o.f, "# end rows=%ld\n", (long)o.rows) < 0) tablefail(o);
}

std::string graphmutheader(const demog &d, bool fx)
{
  std::string h = fx ? "gen\torigin\ts\th" : "gen\torigin";
  for (const std::string &name : d.names)
    h += "\tcount_" + name + "\tsize_" + name;
  return h + "\n";
}

void graphmuts(FILE *f, const graph &m, int gen)
{
  const int k = m.d->k;
  for (int64_t i = 0; i < m.t.n; ++i) {
    const int *c = rowcounts(m.t, i);
    fprintf(f, "%d\t%d", gen, m.t.origin[(size_t)i]);
    if (m.fx) fprintf(f, "\t%.17g\t%.17g", m.t.s[(size_t)i], m.t.h[(size_t)i]);
    for (int j = 0; j < k; ++j)
      fprintf(f, "\t%d\t%d", c[j], m.pl.n[(size_t)j]);
    fputc('\n', f);
  }
}
