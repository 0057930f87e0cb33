// The demographic schedule: its boundaries, its sizes and rates, and the
// sizes at a generation. Each constant is written here only; the tools get
// the boundaries from the program (twopop --version --verbose), never from
// this file. The schedule follows Tennessen et al.'s two-population model
// without its migration and its ancestral expansion (7310 to 14474
// individuals), with each event 2 to 3.4 generations before Tennessen's,
// so that the present sizes are 4-5 % larger.
#pragma once
#include <cstdint>

const int lastgen = 5921;    // last generation of the schedule
const int splitgen = 3879;   // population 1 separates after it, with 3722
const int refoundgen = 4999; // population 1 refounded at 2064, slow growth
const int growthgen = 5714;  // fast growth of both populations from here

// Sizes in chromosomes and growth rates per generation. A growing phase is
// trunc(size * exp(rate * (gen - its first generation))).
constexpr int ancsize = 28948;    // ancestral, and population 0 until growthgen
constexpr int splitsize = 3722;   // population 1 from the split to the refounding
constexpr int refoundsize = 2064; // population 1 at refoundgen
constexpr double refoundrate = 0.00307;
constexpr double growrate0 = 0.0166; // population 0 from growthgen, from ancsize
constexpr int growsize1 = 18536;     // population 1 at growthgen
constexpr double growrate1 = 0.0195;

// The schedule's sizes: pop[0] and pop[1], the chromosomes of population 0
// and 1 at generation gen, divided by speed (to the nearest integer).
void tennessen(int gen, int *pop, int speed);

// The first step of a run at which a living population has no chromosome
// once divided by the step's speed-up. The steps are those of the loop
// (sim/loop.h): start, then every speedup1 generations up to the first one
// at least switchgen, which is still at speedup1, then every speedup2, up to
// lastgen; the speed-ups are at least 1. Returns the speed-up in force
// then, 1 or 2, and sets *gen and *pop (0 before the split, when only the
// ancestral population lives); 0 when every step has chromosomes.
int emptystep(int64_t start, int64_t switchgen, int speedup1, int speedup2, int *gen, int *pop);
