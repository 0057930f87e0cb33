#include "sim/builtin/builtin.h"

#include "sim/builtin/drift.h"

void builtinsetup(builtin &b, int64_t x, double mu, double s, double dom, int len, int burnin1,
                  int burnin2, int speedup1, int speedup2)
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
  b.table.reset(new int[maxmuts][3]);
  b.mat = b.table.get();
}
