#include "sim/graph/model.h"

#include <algorithm>
#include <cmath>

void graphsetup(graph &m, const demog *d, double mu, double s, double dom, int len,
                const dfe *fx)
{
  m = graph();
  m.d = d;
  if (fx) {
    m.fx = fx;
    m.cnames = dfeclassnames(*fx);
    m.nclass = (int)m.cnames.size();
    m.cnames.insert(m.cnames.begin(), "all");
    m.lost.assign(m.cnames.size(), 0);
    m.fixed.assign(m.cnames.size(), 0);
    m.points = std::all_of(fx->types.begin(), fx->types.end(),
                           [](const dfetype &t) { return t.dist == dfefixed; });
    if (m.points)
      for (const dfetype &t : fx->types) {
        m.pts.push_back(t.args[0]);
        m.pth.push_back(dfeh(t, t.args[0]));
      }
    m.ptw2.assign(m.pts.size(), 0.0);
    m.ptw1.assign(m.pts.size(), 0.0);
    m.ptfew.assign((size_t)d->k * m.pts.size() * graphfew, 0.0);
  }
  m.mu = mu;
  m.s = s;
  m.dom = dom;
  m.len = len;
  size_t k = (size_t)d->k;
  plansetup(m.pl, d);
  m.pp.assign(k, 0.0);
  m.colp.assign(k * graphchunk, 0.0);
  m.colk.assign(graphchunk, 0);
  m.few.assign(k * graphfew, 0.0);
  // A neutral deme of n chromosomes holds about 2 n mu len (ln n + 0.58)
  // segregating rows; the roots at their oldest sizes, half as much again.
  double rows = 1024;
  for (size_t i = 0; i < k; ++i) {
    if (d->born[i] != INT_MIN) continue;
    double c = (double)demogsize(d->eps[(size_t)d->ep0[i]], INT_MIN);
    rows += 1.5 * 2.0 * c * mu * len * (log(c + 1.0) + 0.58);
  }
  rowsetup(m.t, d->k, (int64_t)std::min(rows, (double)(1 << 22)), fx != nullptr);
  m.gone.assign((size_t)m.t.cap, 0);
}

