/*
 * Sizes the mutation table's parallel arrays together, so that one row index holds in each of
 * them.
 */
#include "sim/long/rows.h"

void rowsetup(rowtable &t, int k, int64_t cap, bool fx)
{
  t.k = k;
  t.n = 0;
  t.cap = cap;
  t.fx = fx;
  t.count.assign((size_t)(cap * k), 0);
  t.origin.assign((size_t)cap, 0);
  t.pos.assign((size_t)cap, 0);
  t.id.assign((size_t)cap, 0);
  size_t e = fx ? (size_t)cap : 0;
  t.s.assign(e, 0.0);
  t.h.assign(e, 0.0);
}

__attribute__((noinline, cold)) void rowgrow(rowtable &t, int64_t need)
{
  // Doubling 0 would never end, so the search starts from at least 1; from 1024, a need of 3000
  // gives 4096.
  int64_t cap = t.cap > 0 ? t.cap : 1;
  while (cap < need)
    cap *= 2;
  t.count.resize((size_t)(cap * t.k));
  t.origin.resize((size_t)cap);
  t.pos.resize((size_t)cap);
  t.id.resize((size_t)cap);
  if (t.fx) {
    t.s.resize((size_t)cap);
    t.h.resize((size_t)cap);
  }
  t.cap = cap;
}
