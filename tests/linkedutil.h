// Helpers of the linked model's tests: a short run on a small deme, and a
// whole run of the linked model through the driver.
#pragma once
#include <cstdint>
#include <memory>

#include "lib/fast/draws.h"
#include "sim/linked/model.h"
#include "sim/setup.h"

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

// The linked model's run of p on demography d (with DFE fx when not null)
// at recombination rate rec per gap, with no files but the table: the
// general model's run with individuals on a recombining locus.
inline runconf linkedspec(const params &p, std::shared_ptr<const demog> d,
                          std::shared_ptr<const dfe> fx, double rec)
{
  runconf r = graphconf(p, std::move(d), std::move(fx));
  r.linked = true;
  r.rec = rec;
  return r;
}
