// The statistics row with its header, the progress and diagnostic lines,
// and the final frequency histogram.
#pragma once
#include <cstdint>

#include "state.h"

// The header line of the output table, in two parts.
extern const char header1[];
extern const char header2[];

// One row of the output table (flushed, so that a run stopped from outside
// keeps every whole row) and one progress line.
void calcstats(int64_t x, int gen, int speedup1, int speedup2, int burnin1, int burnin2,
               int lastgen, double mu, double s, double dom, int (*mat)[3], const int *pop,
               int muts, int len, int speed);

// The frequency histogram block at the end of the output table.
void printhist(int muts, int (*mat)[3], const int *pop);
