// The statistics row with its header, the progress and diagnostic lines,
// the final frequency histogram and the rows of the mutations file.
#pragma once
#include <cstdint>
#include <cstdio>

#include "sim/builtin/builtin.h"
#include "sim/tableout.h"

// The header line of the output table, in two parts.
extern const char header1[];
extern const char header2[];

// The ten statistics of a row: five kinds, by population.
struct rowsums {
  double pi[2], theta[2], mean[2], recburden[2], addburden[2];
};

// Diversity and burden of both populations over the live rows; prints the
// diagnostic line of a row whose additive term is negative, and stops on a
// negative recessive term.
void sumstats(int gen, mutrow *mat, const int *pop, int muts, int len, rowsums *r);

// One row of the output table of run b to o, flushed so that a run stopped
// from outside keeps every whole row; a failed write or flush is kept in
// o.err.
void printrow(tableout &o, const builtin &b, int gen, int speed, const rowsums &r);

// The progress line on standard output.
void printprogress(int gen, const int *pop, int speed, const rowsums &r);

// The statistics of run b at a scheduled generation: the sums, the row to
// o, the progress line.
void calcstats(tableout &o, const builtin &b, int gen, int speed);

// The frequency histogram block at the end of the output table o.
void printhist(tableout &o, int muts, mutrow *mat, const int *pop);

// The mutations file's header line, and one line per live row: gen, the two
// counts, the sizes they are out of (pop, the scaled sizes of this step)
// and the generation of origin.
extern const char mutheader[];
void printmuts(FILE *f, int gen, mutrow *mat, const int *pop, int muts);
