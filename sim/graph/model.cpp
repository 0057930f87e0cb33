/*
 * Readies a graph for the step loop: stores the run's parameters, sizes the plan and drift scratch
 * by the number of demes, and reserves the row table from a neutral estimate.
 */
#include "sim/graph/model.h"

#include <algorithm>
#include <cmath>

void graphsetup(graph &m, const demog *d, double mu, double s, double dom, int len,
                const dfe *fx)
{
  // Resets the place generator too, so it has to be seeded after this call.
  m = graph();
  m.p = {d, mu, s, dom, len, fx};
  m.cl = longclassesof(fx);
  countsetup(m.c, m.cl);
  size_t k = (size_t)d->k;
  if (fx) {
    graphpoints &pt = m.pts;
    pt.on = std::all_of(fx->types.begin(), fx->types.end(),
                        [](const dfetype &t) { return t.dist == dfefixed; });
    if (pt.on)
      for (const dfetype &t : fx->types) {
        pt.s.push_back(t.args[0]);
        pt.h.push_back(dfeh(t, t.args[0]));
      }
    pt.w2.assign(pt.s.size(), 0.0);
    pt.w1.assign(pt.s.size(), 0.0);
    pt.few.assign(k * pt.s.size() * graphfew, 0.0);
  }
  plansetup(m.pl, d);
  m.w.pp.assign(k, 0.0);
  m.w.colp.assign(k * graphchunk, 0.0);
  m.w.colk.assign(graphchunk, 0);
  m.w.few.assign(k * graphfew, 0.0);
  // A neutral deme of n chromosomes holds about 2 n mu len (ln n + 0.58)
  // segregating rows; the roots at their oldest sizes, half as much again.
  double rows = 1024;
  for (size_t i = 0; i < k; ++i) {
    if (d->born[i] != INT_MIN) continue;
    double c = (double)demogsize(d->eps[(size_t)d->ep0[i]], INT_MIN);
    // With c = 20000 and mu len = 0.01 this adds about 6290 rows.
    rows += 1.5 * 2.0 * c * mu * len * (log(c + 1.0) + 0.58);
  }
  // Only a reservation, capped at 4194304 rows: graphmutate grows the table, and gone with it,
  // once new rows exceed the capacity.
  rowsetup(m.t, d->k, (int64_t)std::min(rows, (double)(1 << 22)), fx != nullptr);
  m.w.gone.assign((size_t)m.t.cap, 0);
}
