#include "sim/linked/model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// Mutations a leaf holds, about, at the oldest sizes: a neutral genome
// carries about 4 N mu len of them.
const double leafmuts = 16.0;

// The light mutations' expected share of a genome's bound gap: the sum of
// |b_m| f_m over them. The census sets the heavy threshold so that it stays
// below this, which keeps the exact fitnesses that a parent draw works out
// to about this share of the candidates, while the heavy lists stay as
// short as that allows (a recessive DFE has many more heavy mutations).
const double linkgap = 1e-3;

// The roots of the current generation.
void reachall(linked &m) { storereach(m.st, m.ind.data(), 2 * m.at[(size_t)m.d->k], &m.reach); }

// The alias table of weights w[0 .. c) (not all 0) into the cells at o.
void aliasbuild(linked &m, int64_t o, int64_t c, double *w)
{
  double sum = 0.0;
  for (int64_t i = 0; i < c; ++i)
    sum += w[i];
  int32_t *sm = m.wsmall.data(), *lg = m.wlarge.data();
  int64_t ns = 0, nl = 0;
  for (int64_t i = 0; i < c; ++i) {
    w[i] = w[i] * (double)c / sum;
    if (w[i] < 1.0)
      sm[ns++] = (int32_t)i;
    else
      lg[nl++] = (int32_t)i;
  }
  linkcell *cell = m.cells.data() + o;
  while (ns > 0 && nl > 0) {
    int32_t s = sm[--ns], l = lg[nl - 1];
    cell[s] = {(uint64_t)(w[s] * 0x1p64), l};
    w[l] = (w[l] + w[s]) - 1.0;
    if (w[l] < 1.0) {
      --nl;
      sm[ns++] = l;
    }
  }
  // What rounding leaves is 1.
  while (nl > 0) {
    int32_t l = lg[--nl];
    cell[l] = {UINT64_MAX, l};
  }
  while (ns > 0) {
    int32_t s = sm[--ns];
    cell[s] = {UINT64_MAX, s};
  }
}

// x >= 0 as a float at or below it, and at or above it: moved by 2^-22
// of itself first, more than the conversion's rounding (2^-24) and the
// double's own error.
inline float floatdown(double x) { return (float)(x * (1.0 - 0x1p-22)); }
inline float floatup(double x) { return (float)(x * (1.0 + 0x1p-22)); }

} // namespace

void linkedsetup(linked &m, const demog *d, double mu, double s, double dom, int len, double rate,
                 const dfe *fx, const std::vector<recinterval> *map)
{
  m = linked();
  m.d = d;
  m.mu = mu;
  m.s = s;
  m.dom = dom;
  m.len = len;
  m.fx = fx;
  m.cl = longclassesof(fx);
  countsetup(m.counts, m.cl);
  if (fx) {
    for (const dfetype &t : fx->types)
      m.sel = m.sel || t.dist != dfefixed || t.args[0] != 0.0;
  } else {
    m.sel = s != 0.0;
  }
  plansetup(m.pl, d, 2);
  double g = 0.0;
  for (int i = 0; i < d->k; ++i) {
    if (d->born[(size_t)i] != INT_MIN) continue;
    double n = (double)demogsize(d->eps[(size_t)d->ep0[(size_t)i]], INT_MIN) / 2.0;
    g = std::max(g, 4.0 * n * mu * (double)len);
  }
  int64_t span = g > leafmuts ? (int64_t)((double)len * leafmuts / g) : (int64_t)len;
  storesetup(m.st, len, m.cl.nclass, span);
  recsetup(m.rec, len, rate, map);
  size_t k = (size_t)d->k;
  m.at.assign(k + 1, 0);
  m.nxtat.assign(k + 1, 0);
  m.top.assign(k, 0.0);
  m.how.assign(k, pickuniform);
}

void linkedspeed(linked &m, int v)
{
  recatspeed(m.rec, v);
  m.lambda = (double)m.len * ((double)v * m.mu);
  double e = exp(-m.lambda);
  m.pm0c = -expm1(-m.lambda);
  m.fast = m.rec.p0 >= 0.25 && e >= 0.25;
  m.p00 = m.rec.p0 * e;
  linkstore &st = m.st;
  for (size_t i = 0; i < st.flag.size(); ++i)
    if (st.flag[i] & mutlive) mutweigh(st, (int32_t)i, v);
  st.wspeed = v;
  reachall(m);
  storeresum(st, m.reach);
}

double linkedlogfit(const linked &m, int32_t x, int32_t y)
{
  const linksum &sx = nodesum(m.st, x, 0), &sy = nodesum(m.st, y, 0);
  if (sx.nz + sy.nz > 0) return -std::numeric_limits<double>::infinity();
  double a = sx.a + sy.a;
  if (x == y) return a + ((sx.ln + sx.lp) + sx.bh);
  return a + allshared(m.st, x, y);
}

void linkedweigh(linked &m)
{
  const int k = m.d->k;
  int64_t tot = m.at[(size_t)k];
  if ((int64_t)m.par.size() < tot) m.par.resize((size_t)tot);
  for (int64_t i = 0; i < tot; ++i) {
    m.par[(size_t)i].g[0] = m.ind[(size_t)(2 * i)];
    m.par[(size_t)i].g[1] = m.ind[(size_t)(2 * i + 1)];
  }
  if (!m.sel) return;
  if ((int64_t)m.work.size() < tot) m.work.resize((size_t)tot);
  const double ninf = -INFINITY;
  const linkstore &st = m.st;
  for (int l = 0; l < k; ++l) {
    int64_t o = m.at[(size_t)l], c = m.at[(size_t)l + 1] - o;
    if (c == 0) continue;
    // The upper bound of each log fitness, and how far below it the lower
    // bound is (d <= 0, in lo for now: as a float, rounded down).
    double best = ninf, *up = m.work.data() + o;
    linkpar *pa = m.par.data() + o;
    for (int64_t i = 0; i < c; ++i) {
      int32_t x = pa[i].g[0], y = pa[i].g[1];
      const linksum &sx = nodesum(st, x, 0), &sy = nodesum(st, y, 0);
      double u, d = 0.0;
      if (sx.nz + sy.nz > 0) {
        u = ninf;
      } else if (x == y) {
        u = (sx.a + sy.a) + ((sx.ln + sx.lp) + sx.bh);
      } else {
        double base = sx.a + sy.a;
        if (sx.nh > 0 && sy.nh > 0) base += heavyshared(st, x, y);
        u = base + std::min(sx.lp, sy.lp);
        d = (base + std::max(sx.ln, sy.ln)) - u;
      }
      up[i] = u;
      pa[i].lo = (float)(d * (1.0 + 0x1p-22));
      best = std::max(best, u);
    }
    m.top[(size_t)l] = best;
    if (best == ninf) {
      m.how[(size_t)l] = pickuniform;
      m.zerodemes++;
      continue;
    }
    double mean = 0.0;
    // exp(e + d) >= exp(e) (1 + d), and exp's own error is within 2 ulps.
    for (int64_t i = 0; i < c; ++i) {
      double x = exp(up[i] - best), d = (double)pa[i].lo;
      pa[i].hi = floatup(x);
      pa[i].lo = d == 0.0 ? floatdown(x) : floatdown(std::max(x * (1.0 + d), 0.0));
      mean += (double)pa[i].hi;
    }
    if (mean >= 0.5 * (double)c) {
      m.how[(size_t)l] = pickflat;
      continue;
    }
    m.how[(size_t)l] = pickalias;
    if ((int64_t)m.cells.size() < tot) m.cells.resize((size_t)tot);
    if ((int64_t)m.wsmall.size() < c) {
      m.wsmall.resize((size_t)c);
      m.wlarge.resize((size_t)c);
    }
    for (int64_t i = 0; i < c; ++i)
      up[i] = (double)pa[i].hi;
    aliasbuild(m, o, c, up);
  }
}

void linkednext(linked &m)
{
  // A parent's root that no offspring holds goes, once.
  int64_t n = 2 * m.at[(size_t)m.d->k], nn = 2 * m.nxtat[(size_t)m.d->k];
  int32_t none = m.st.empty[0];
  if (m.keep.size() <= m.st.nodes.size() >> 6) m.keep.resize((m.st.nodes.size() >> 6) + 1, 0);
  for (int64_t i = 0; i < n; ++i) {
    int32_t r = m.ind[(size_t)i];
    if (r == none) continue;
    uint64_t &w = m.keep[(size_t)r >> 6], b = (uint64_t)1 << (r & 63);
    if (w & b) continue;
    w |= b;
    rootfree(m.st, r);
  }
  for (int64_t i = 0; i < n; ++i)
    m.keep[(size_t)m.ind[(size_t)i] >> 6] = 0;
  for (int64_t i = 0; i < nn; ++i)
    m.keep[(size_t)m.nxt[(size_t)i] >> 6] = 0;
  std::swap(m.ind, m.nxt);
  std::swap(m.at, m.nxtat);
}

bool linkedtune(linked &m, int64_t genomes)
{
  linkstore &st = m.st;
  const size_t k = (size_t)m.d->k;
  std::vector<std::pair<double, double>> &v = m.tune;
  v.clear();
  for (int32_t e : m.mlist) {
    uint8_t fl = st.flag[(size_t)e];
    double b = fabs(st.mb[(size_t)e]);
    if ((fl & mutfixed) || !(fl & mutsel) || (fl & mutnz) || !std::isfinite(b)) continue;
    int64_t c = 0;
    for (size_t j = 0; j < k; ++j)
      c += m.cnt[(size_t)e * k + j];
    v.push_back({b, b * ((double)c / (double)genomes)});
  }
  if (v.empty()) return false;
  std::sort(v.begin(), v.end());
  double cum = 0.0, tau = 0.0;
  for (const std::pair<double, double> &x : v) {
    if (cum + x.second > linkgap) break;
    cum += x.second;
    tau = x.first;
  }
  if (tau == st.tau) return false;
  st.tau = tau;
  for (int32_t e : m.mlist)
    if (!(st.flag[(size_t)e] & mutfixed)) mutweigh(st, e, st.wspeed);
  return true;
}

void linkedtally(linked &m, rowtable *t)
{
  linkstore &st = m.st;
  const size_t k = (size_t)m.d->k;
  reachall(m);
  const linkreach &r = m.reach;
  if (m.multn.size() < st.nodes.size() * k) m.multn.resize(st.nodes.size() * k, 0);
  if (m.multl.size() < st.leaves.size() * k) m.multl.resize(st.leaves.size() * k, 0);
  if (m.cnt.size() < st.pos.size() * k) m.cnt.resize(st.pos.size() * k, 0);
  // Copies of each node by deme, from the roots down.
  for (size_t j = 0; j < k; ++j)
    for (int64_t i = 2 * m.at[j]; i < 2 * m.at[j + 1]; ++i)
      m.multn[(size_t)m.ind[(size_t)i] * k + j]++;
  const int depth = st.depth;
  for (int l = 0; l < depth; ++l) {
    std::vector<int32_t> &below = l + 1 == depth ? m.multl : m.multn;
    for (int32_t x : r.at[(size_t)l])
      for (int c = 0; c < linkfan; ++c) {
        int32_t y = st.nodes[(size_t)x].c[c];
        for (size_t j = 0; j < k; ++j)
          below[(size_t)y * k + j] += m.multn[(size_t)x * k + j];
      }
  }
  // The mutations' copies, and the list of them.
  m.mlist.clear();
  for (int32_t x : r.at[(size_t)depth]) {
    const linkleaf &f = st.leaves[(size_t)x];
    for (int32_t i = 0; i < f.n; ++i) {
      int32_t e = st.pool[(size_t)(f.off + i)];
      int32_t *c = m.cnt.data() + (size_t)e * k;
      bool fresh = true;
      for (size_t j = 0; j < k; ++j)
        fresh = fresh && c[j] == 0;
      if (fresh) m.mlist.push_back(e);
      for (size_t j = 0; j < k; ++j)
        c[j] += m.multl[(size_t)x * k + j];
    }
  }
  // Fixed: every genome of every deme that has individuals.
  bool anyone = false, anyfixed = false;
  for (size_t j = 0; j < k; ++j)
    anyone = anyone || m.at[j + 1] > m.at[j];
  if (anyone)
    for (int32_t e : m.mlist) {
      const int32_t *c = m.cnt.data() + (size_t)e * k;
      bool fixed = true;
      for (size_t j = 0; j < k; ++j)
        fixed = fixed && c[j] == 2 * (m.at[j + 1] - m.at[j]);
      if (!fixed) continue;
      st.flag[(size_t)e] |= mutfixed;
      anyfixed = true;
    }
  // The table, before the fixed go (their ids are freed).
  if (t) {
    if (t->k != (int)k) rowsetup(*t, (int)k, 1024, m.fx != nullptr);
    std::vector<int32_t> &rows = m.nm;
    rows.clear();
    for (int32_t e : m.mlist)
      if (!(st.flag[(size_t)e] & mutfixed)) rows.push_back(e);
    std::sort(rows.begin(), rows.end(),
              [&st](int32_t x, int32_t y) { return mutbefore(st, x, y); });
    t->n = 0;
    if ((int64_t)rows.size() > t->cap) rowgrow(*t, (int64_t)rows.size());
    for (int32_t e : rows) {
      size_t u = (size_t)t->n++, v = (size_t)e;
      int *c = rowcounts(*t, (int64_t)u);
      for (size_t j = 0; j < k; ++j)
        c[j] = m.cnt[v * k + j];
      t->origin[u] = st.origin[v];
      t->pos[u] = st.pos[v];
      t->id[u] = (uint32_t)e;
      if (t->fx) {
        t->s[u] = st.s[v];
        t->h[u] = st.h[v];
      }
    }
  }
  bool retuned = anyone && linkedtune(m, 2 * m.at[k]);
  for (int32_t e : m.mlist)
    for (size_t j = 0; j < k; ++j)
      m.cnt[(size_t)e * k + j] = 0;
  for (int l = 0; l < depth; ++l)
    for (int32_t x : r.at[(size_t)l])
      for (size_t j = 0; j < k; ++j)
        m.multn[(size_t)x * k + j] = 0;
  for (int32_t x : r.at[(size_t)depth])
    for (size_t j = 0; j < k; ++j)
      m.multl[(size_t)x * k + j] = 0;
  if (anyfixed) storedropfixed(st, r);
  if (anyfixed || retuned) storeresum(st, r);
  m.counts.lost = st.lost;
  m.counts.fixed = st.fixed;
  m.counts.fixedd2 = st.fixedd2;
  m.counts.fixmuts = st.fixed[0];
}

void linkedgenome(const linked &m, int j, int64_t i, int which, std::vector<int32_t> *out)
{
  genomemuts(m.st, m.ind[(size_t)(2 * (m.at[(size_t)j] + i) + which)], out);
}
