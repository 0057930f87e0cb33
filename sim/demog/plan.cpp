#include "sim/demog/plan.h"

#include <algorithm>

void plansetup(plan &p, const demog *d, int unit)
{
  p = plan();
  p.d = d;
  p.unit = unit;
  size_t k = (size_t)d->k;
  p.n.assign(k, 0);
  p.oldn.assign(k, 0);
  p.live.assign(k, 0);
  p.dead.assign(k, 0);
  p.ecur.assign(k, 0);
  for (size_t i = 0; i < k; ++i)
    p.ecur[i] = d->ep0[i];
  p.own.assign(k, 1);
  p.owndeme.assign(k, 1);
  p.mix0.assign(k + 1, 0);
  p.mixdeme.assign(k * k, 0);
  p.mixw.assign(k * k, 0.0);
  p.before.assign(k, 0);
  p.newborn.assign(k, 0);
  p.birth.assign(k * k, 0.0);
  p.mix.assign(k, 0.0);
}

namespace
{

// The parents of deme l as they stand at the step's start, added to row
// with weight w: l itself when it lived in the previous step, otherwise
// (born in the step) its ancestors' mix.
void addbase(plan &m, double *row, int l, double w)
{
  size_t k = (size_t)m.d->k;
  if (m.before[(size_t)l] || !m.newborn[(size_t)l]) {
    row[l] += w;
    return;
  }
  const double *b = m.birth.data() + (size_t)l * k;
  for (size_t j = 0; j < k; ++j)
    row[j] += w * b[j];
}

void scale(double *row, int k, double f)
{
  for (int j = 0; j < k; ++j)
    row[j] *= f;
}

} // namespace

void planstep(plan &m, int gen, int speed)
{
  const demog &d = *m.d;
  m.speed = speed;
  m.oldn = m.n;
  const int k = d.k;
  int64_t prev = (int64_t)gen - speed;
  m.nlive = m.ndead = 0;
  for (int j = 0; j < k; ++j) {
    size_t u = (size_t)j;
    m.before[u] = d.born[u] <= prev && prev <= d.last[u];
    m.newborn[u] = d.born[u] > prev && d.born[u] <= gen;
    if (d.born[u] <= gen && gen <= d.last[u]) {
      m.live[(size_t)m.nlive++] = j;
      int &e = m.ecur[u];
      while (e + 1 < d.ep0[u + 1] && d.eps[(size_t)e + 1].first <= gen)
        ++e;
      m.n[u] = demogscaled(demogsize(d.eps[(size_t)e], gen), m.unit * speed);
    } else {
      m.dead[(size_t)m.ndead++] = j;
      m.n[u] = 0;
    }
  }
  // The pulses of the step: generations in (prev, gen].
  size_t np = d.pulses.size(), p0 = m.pcur;
  while (p0 < np && d.pulses[p0].gen <= prev)
    ++p0;
  size_t p1 = p0;
  while (p1 < np && d.pulses[p1].gen <= gen)
    ++p1;
  m.pcur = p1;

  // A deme's parents are its own unless it is born, or receives migrants
  // or a pulse, in the step.
  char *mine = m.owndeme.data();
  for (int j = 0; j < k; ++j)
    mine[j] = !m.newborn[(size_t)j];
  for (const demogmig &g : d.migs)
    if (g.first <= gen && gen <= g.last) mine[g.dest] = 0;
  for (size_t p = p0; p < p1; ++p)
    mine[d.pulses[p].dest] = 0;
  m.allown = true;
  for (int a = 0; a < m.nlive; ++a) {
    m.own[(size_t)a] = mine[m.live[(size_t)a]];
    m.allown = m.allown && m.own[(size_t)a];
  }
  if (m.allown) return;

  // The first generation of a deme born in the step: its ancestors'
  // parents, in their proportions. Ancestors come before their descendants.
  for (int j = 0; j < k; ++j) {
    if (!m.newborn[(size_t)j]) continue;
    double *b = m.birth.data() + (size_t)j * (size_t)k;
    std::fill(b, b + k, 0.0);
    for (int e = d.anc0[(size_t)j]; e < d.anc0[(size_t)j + 1]; ++e)
      addbase(m, b, d.ancdeme[(size_t)e], d.ancprop[(size_t)e]);
  }

  // Each other living deme's mix: its own parents or its first
  // generation's; then the migrants (rates times the speed-up) replacing
  // their share; then the pulses in order, each replacing its share of
  // what is there, so that migration is conditional on not arriving by a
  // pulse. Kept as the demes of nonzero weight, in the graph's order.
  double *row = m.mix.data();
  int e = 0;
  for (int a = 0; a < m.nlive; ++a) {
    int j = m.live[(size_t)a];
    m.mix0[(size_t)a] = e;
    if (m.own[(size_t)a]) continue;
    std::fill(row, row + k, 0.0);
    addbase(m, row, j, 1.0);
    double tot = 0.0;
    for (const demogmig &g : d.migs)
      if (g.dest == j && g.first <= gen && gen <= g.last) tot += (double)speed * g.rate;
    if (tot > 0.0) {
      scale(row, k, std::max(1.0 - tot, 0.0));
      for (const demogmig &g : d.migs)
        if (g.dest == j && g.first <= gen && gen <= g.last)
          addbase(m, row, g.source, (double)speed * g.rate);
    }
    for (size_t p = p0; p < p1; ++p) {
      const demogpulse &q = d.pulses[p];
      if (q.dest != j) continue;
      double sum = 0.0;
      for (int s = q.src0; s < q.src0 + q.nsrc; ++s)
        sum += d.pprop[(size_t)s];
      scale(row, k, std::max(1.0 - sum, 0.0));
      for (int s = q.src0; s < q.src0 + q.nsrc; ++s)
        addbase(m, row, d.psrc[(size_t)s], d.pprop[(size_t)s]);
    }
    for (int l = 0; l < k; ++l)
      if (row[l] != 0.0) {
        m.mixdeme[(size_t)e] = l;
        m.mixw[(size_t)e] = row[l];
        ++e;
      }
  }
  m.mix0[(size_t)m.nlive] = e;
}
