// The built-in model: the two-population schedule, selection and drift, new
// mutations and the 27-column statistics row, as the steps a time-only loop
// calls. A step is the model's arithmetic in its fixed order; the loop
// decides only which generations are visited, at which speed-up, and which
// get a row.
#pragma once
#include <cstdint>

#include "sim/builtin/builtin.h"
#include "sim/builtin/drift.h"
#include "sim/builtin/schedule.h"
#include "sim/builtin/stats.h"

// The room of b's table for mutate (a table that grows makes room), and
// the new rows' positions.
struct builtinroom {
  builtin &b;
  int cap;
  mutrow *grow(int need)
  {
    if (!b.grows) return nullptr;
    mutrow *m = builtingrow(b, need);
    cap = b.cap;
    return m;
  }
  int place() { return (int)splitbelow(b.place, (uint64_t)b.len); }
};

// One step of generation gen at speed-up speed: the split, this step's
// sizes, selection and drift, new mutations, and the sizes kept for the
// next step. s and the mutation input are scaled by speed.
template <countdraws D> void builtinstep(builtin &b, int gen, int speed, D &draws)
{
  if (gen > splitgen) b.split = 1;
  tennessen(gen, b.newpop, speed);
  b.muts = drift(b.split, b.newpop, b.oldpop, b.mat, b.muts, (double)speed * b.s, b.dom,
                 b.fixedmuts, draws);
  b.muts = mutate(b.split, (double)b.len * ((double)speed * b.mu), b.newpop, b.mat, gen, b.muts,
                  b.totmuts, draws, builtinroom{b, b.cap});
  b.oldpop[0] = b.newpop[0];
  b.oldpop[1] = b.newpop[1];
}

// The statistics row of generation gen to o, with the speed-up in force
// after the step's switch.
inline void builtinrow(tableout &o, const builtin &b, int gen, int speed)
{
  calcstats(o, b, gen, speed);
}
