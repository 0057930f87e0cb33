// The run driver: one for every model. It opens and marks the outputs,
// writes the table's header, seeds the engine's draws, runs the time-only
// loop over the model's steps and rows, writes the mutations at their
// generations and ends the run; a model gives only its header, step, row,
// mutation rows and end.
#pragma once
#include <cstdint>

#include "sim/setup.h"

// Makes sure descriptors 0 to 2 are open (on /dev/null where one is
// closed), so that no file opened later takes the place of a standard
// stream.
void openstd();

// Runs r on its engine with the given seed; returns the exit status.
int runsim(const runconf &r, int64_t seed);

// The built-in model's run of r on the literal path: random() called for
// every value and the straightforward deviates. It writes the same table as
// the exact engine; for comparison.
int runsimlit(const runconf &r, int64_t seed);
