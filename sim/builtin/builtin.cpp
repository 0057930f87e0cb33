#include "sim/builtin/builtin.h"

#include <algorithm>
#include <climits>

#include "sim/builtin/drift.h"

void builtinsetup(builtin &b, int64_t x, double mu, double s, double dom, int len, int burnin1,
                  int burnin2, int speedup1, int speedup2, bool grows)
{
  b = builtin();
  b.x = x;
  b.mu = mu;
  b.s = s;
  b.dom = dom;
  b.len = len;
  b.burnin1 = burnin1;
  b.burnin2 = burnin2;
  b.speedup1 = speedup1;
  b.speedup2 = speedup2;
  b.table.reset(new mutrow[maxmuts]);
  b.mat = b.table.get();
  b.cap = maxmuts;
  b.grows = grows;
  b.place = splitseed(x, postag);
}

__attribute__((noinline, cold)) mutrow *builtingrow(builtin &b, int need)
{
  int64_t cap = b.cap;
  while (cap < need)
    cap *= 2;
  cap = std::min<int64_t>(cap, INT_MAX);
  mutrow *rows = new mutrow[cap];
  std::copy(b.mat[0], b.mat[0] + rowcols * (size_t)b.muts, rows[0]);
  b.table.reset(rows);
  b.mat = rows;
  b.cap = (int)cap;
  return rows;
}
