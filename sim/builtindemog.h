// The built-in schedule as a demography of the general model: the same
// sizes as tennessen at every generation and speed-up.
#pragma once
#include "sim/demog/demog.h"

// Two demes, pop0 and pop1: pop1 lives from the split (splitgen + 1) with
// pop0 as its ancestor; both to lastgen. Generation 0 is lastgen
// generations ago. Runs start in the burn-in at the ancestral size.
demog builtindemog();
