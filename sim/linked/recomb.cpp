/*
 * Turns the intervals' rates into the probabilities gametes are drawn with: recsetup first, then
 * recatspeed at each new speed-up.
 */
#include "sim/linked/recomb.h"

void recsetup(linkrec &r, int len, double rate, const std::vector<recinterval> *map)
{
  r = linkrec();
  r.len = len;
  if (map && !map->empty()) {
    for (const recinterval &x : *map) {
      r.start.push_back(x.start);
      r.rate.push_back(x.rate);
    }
  } else {
    r.start.push_back(0);
    r.rate.push_back(rate);
  }
  r.rv.assign(r.rate.size(), 0.0);
}

void recatspeed(linkrec &r, int v)
{
  r.rmax = 0.0;
  for (size_t i = 0; i < r.rate.size(); ++i) {
    r.rv[i] = recspeed(r.rate[i], v);
    if (r.rv[i] > r.rmax) r.rmax = r.rv[i];
  }
  // Stays false where all intervals share one rate, and recswitches then skips its thinning draws.
  r.thin = false;
  for (double x : r.rv)
    r.thin = r.thin || x < r.rmax;
  // A single position has no gaps, so p0 is 1 and p0c 0.
  double gaps = r.len > 1 ? (double)(r.len - 1) : 0.0;
  double l0 = gaps * log1p(-r.rmax); // -inf at rmax 1, never here: rmax <= 0.5
  r.p0 = exp(l0);
  r.p0c = -expm1(l0);
}
