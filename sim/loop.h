// The generation loop. It knows only time: the visited generations, the
// speed-up and its switch, and the generations that get a row. What a step
// does is the model's: m.step(gen, speed) runs one step of generation gen at
// speed-up speed, m.row(gen, speed) writes the row of a scheduled generation.
#pragma once
#include <cstdint>

#include "scheduled.h"

// In 64 bits: -burnin1 and -burnin2 - 1 may not fit in 32.
struct timing {
  int64_t start;     // the first generation, -burnin1
  int64_t switchgen; // speedup2 from the first step at or after it, -burnin2 - 1
  int speedup1, speedup2;
  int last; // the last generation that may be visited
};

// Walks from start to last; the speed-up switches after the step of the
// first generation at least switchgen, so that step is still at speedup1 and
// its row at speedup2.
template <class M> void genloop(const timing &t, M &m)
{
  if (t.start > t.last) return;
  int speed = t.speedup1;
  int gen = (int)t.start;
  for (;;) {
    m.step(gen, speed);
    if (gen >= t.switchgen) speed = t.speedup2;
    if (scheduled(gen, t.last)) m.row(gen, speed);
    // gen + speed may pass the top of the 32-bit range.
    int64_t next = (int64_t)gen + speed;
    if (next > t.last) break;
    gen = (int)next;
  }
}

// The generations genloop visits, as at most two runs of equal steps: run r
// visits first, first + speed, ..., last, each step at speed-up speed (the
// step of the switch is still at speedup1). Returns the number of runs.
struct visitrun {
  int64_t first, last;
  int speed;
};

inline int visitruns(const timing &t, visitrun *r)
{
  if (t.start > t.last) return 0;
  int64_t v1 = t.speedup1, v2 = t.speedup2;
  // The step after which the speed-up switches: the first at or after switchgen.
  int64_t sw =
      t.switchgen <= t.start ? t.start : t.start + (t.switchgen - t.start + v1 - 1) / v1 * v1;
  r[0] = {t.start, sw <= t.last ? sw : t.start + (t.last - t.start) / v1 * v1, t.speedup1};
  if (sw + v2 > t.last) return 1;
  r[1] = {sw + v2, sw + v2 + (t.last - sw - v2) / v2 * v2, t.speedup2};
  return 2;
}

// The first generation of run r at or after g, or INT64_MAX when none is.
inline int64_t visitfrom(const visitrun &r, int64_t g)
{
  int64_t v = g <= r.first ? r.first : r.first + (g - r.first + r.speed - 1) / r.speed * r.speed;
  return v <= r.last ? v : INT64_MAX;
}

// The last generation of run r at or before g, or INT64_MIN when none is.
inline int64_t visitto(const visitrun &r, int64_t g)
{
  int64_t v = g >= r.last ? r.last : r.first + (g - r.first) / r.speed * r.speed;
  return g >= r.first ? v : INT64_MIN;
}
