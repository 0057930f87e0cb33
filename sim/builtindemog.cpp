#include "builtindemog.h"

#include "sim/builtin/schedule.h"

namespace
{

demogepoch constant(int first, int size)
{
  demogepoch e{};
  e.first = first;
  e.law = lawconst;
  e.size = size;
  return e;
}

// tennessen's growth: trunc(size exp(rate (gen - first))) in chromosomes.
demogepoch growing(int first, int size, double rate)
{
  demogepoch e{};
  e.first = first;
  e.law = lawtrunc;
  e.a = (double)size;
  e.r = rate;
  return e;
}

} // namespace

demog builtindemog()
{
  demog d;
  d.k = 2;
  d.names = {"pop0", "pop1"};
  d.born = {INT_MIN, splitgen + 1};
  d.last = {lastgen, lastgen};
  d.anc0 = {0, 0, 1};
  d.ancdeme = {0};
  d.ancprop = {1.0};
  d.ep0 = {0, 2, 5};
  d.eps = {constant(INT_MIN, ancsize), growing(growthgen, ancsize, growrate0),
           constant(splitgen + 1, splitsize), growing(refoundgen, refoundsize, refoundrate),
           growing(growthgen, growsize1, growrate1)};
  for (int i = 0; i < 5; ++i)
    d.eps[(size_t)i].src = i < 2 ? i : i - 2;
  d.x = lastgen;
  d.lastgen = lastgen;
  return d;
}
