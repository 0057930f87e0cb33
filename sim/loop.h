// The generation loop, written once as a template on its steps so that
// tests can record what each step is given; the driver instantiates it with
// the real drift, mutation and statistics calls.
#pragma once
#include <cstdint>

#include "run.h"
#include "schedule.h"

inline bool scheduled(int gen)
{
  return (gen < 0 && gen % 5000 == 0) || (gen >= 0 && gen % 100 == 0) || gen == lastgen;
}

// Walks from -burnin1 to lastgen; st.drift, st.mutate and st.stats stand
// for the model's steps. Returns the row count after the last step.
template <class S> int genloop(const params *p, int (*mat)[3], int *newpop, int *oldpop, S &st)
{
  int split = 0, muts = 0;
  int speed = p->speedup1;
  // In 64 bits: -burnin1 and -burnin2 - 1 may not fit in 32, and gen + speed
  // may pass the top of the range.
  int64_t start = -(int64_t)p->burnin1;
  int64_t switchgen = -(int64_t)p->burnin2 - 1;
  if (start > lastgen) return muts;
  int gen = (int)start;
  for (;;) {
    if (gen > splitgen) split = 1;
    tennessen(gen, newpop, speed);
    muts = st.drift(split, newpop, oldpop, mat, muts, (double)speed * p->s, p->dom);
    muts = st.mutate(split, (double)p->len * ((double)speed * p->mu), newpop, mat, gen, muts);
    if (gen >= switchgen) speed = p->speedup2;
    oldpop[0] = newpop[0];
    oldpop[1] = newpop[1];
    if (scheduled(gen)) st.stats(gen, newpop, muts, speed);
    int64_t next = (int64_t)gen + speed;
    if (next > lastgen) break;
    gen = (int)next;
  }
  return muts;
}
