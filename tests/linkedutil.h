// Helpers of the linked model's tests: a short run on a small deme.
#pragma once
#include <cstdint>

#include "lib/fast/draws.h"
#include "sim/linked/model.h"

// Runs model m (set up by linkedsetup) from generation -gens to 0, a step
// every speed generations on a fast-engine stream of this seed, with f(gen)
// called after each step (a census, statistics, checks).
template <class F> void linkedrun(linked &m, int gens, int64_t seed, F f, int speed = 1)
{
  fastdraws dr;
  dr.seed(seed);
  for (int gen = -gens; gen <= 0; gen += speed) {
    linkedstep(m, gen, speed, dr);
    f(gen);
  }
}
