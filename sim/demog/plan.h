// The plan of a step: which demes live, their sizes, and where each
// living deme's parents come from (itself; its ancestors in its first
// generation; the migrations and pulses of the step). Worked out step by
// step from the demography (sim/demog/demog.h), the same for every model
// that follows it; the storage is set up once, before the loop.
#pragma once
#ifndef TWOPOP_GRAPH
#error "the general model is not part of the exact engine or the built-in model"
#endif
#include <cstddef>
#include <vector>

#include "sim/demog/demog.h"

struct plan {
  const demog *d = nullptr;
  // The sizes counted in units of unit chromosomes (1: chromosomes; 2:
  // diploid individuals), each the size of the deme's epoch divided by
  // unit times the step's speed-up, to the nearest integer.
  int unit = 1;
  // The step's speed-up; the sizes of this step and of the previous one (0
  // where a deme does not live), the living demes and the others in the
  // graph's order, and each deme's epoch and the first pulse not yet past.
  int speed = 1;
  std::vector<int> n, oldn;
  std::vector<int> live, dead;
  int nlive = 0, ndead = 0;
  std::vector<int> ecur;
  size_t pcur = 0;
  // Where the parents of the a-th living deme come from: its own previous
  // generation when own[a], otherwise the previous generations of the demes
  // mixdeme[mix0[a] ...] in the proportions mixw (mix0[a + 1] - mix0[a] of
  // them). allown: every living deme's parents are its own.
  std::vector<char> own;
  bool allown = true;
  std::vector<int> mix0, mixdeme;
  std::vector<double> mixw;
  // Scratch (k by k at most).
  std::vector<char> before, newborn, owndeme;
  std::vector<double> birth, mix;
};

// Sets p up for demography d, counting sizes in units of unit chromosomes.
void plansetup(plan &p, const demog *d, int unit = 1);

// Deme j's size in the step in chromosomes (0 where it does not live).
inline int planchrom(const plan &p, int j) { return p.unit * p.n[(size_t)j]; }

// The plan of the step of generation gen at speed-up speed; the sizes of
// the step before become oldn. An event falls in the step when its
// generation is in (gen - speed, gen]: a deme born there lives and takes
// its parents from its ancestors, a pulse there acts; a deme lives and a
// migration acts in the step when gen is within their generations.
// Migration rates are multiplied by the speed-up. Steps come in increasing
// generations.
void planstep(plan &p, int gen, int speed);
