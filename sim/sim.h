// The simulation: run parameters, the generation loop, the population model
// and the statistics.
#pragma once
#include <cstdint>
#include <cstdio>

#include "../lib/gds.h"

const int maxmuts = 650000; // capacity of the mutation table

// Run parameters, in the order of the command line.
struct params {
  double mu;    // mutation rate per base pair and generation
  double s;     // selection coefficient of the derived homozygote
  double dom;   // dominance coefficient of the heterozygote
  int len;      // locus length in base pairs
  int burnin1;  // the run starts at generation -burnin1
  int burnin2;  // speedup2 from the first generation >= -burnin2 - 1
  int speedup1; // speed-up factor until the switch
  int speedup2; // speed-up factor from the switch on
  const char *outname;
};

// Program-wide state of a run: the output table stream and the counters.
// The counters are 64-bit so that they stay exact however long the run.
extern FILE *fout;
extern int64_t totmuts;
extern int64_t fixedmuts;

// Reads and checks the nine arguments. Returns -1 when the run can go on,
// otherwise the exit status, after printing usage or one error line.
int getargs(int argc, char **argv, params *p);

// Runs the whole simulation with the given seed; returns the exit status.
int runsim(const params *p, int64_t x);

// The same run on the literal path: random() called for every value and
// the straightforward deviates. It writes the same table; for comparison.
int runsimlit(const params *p, int64_t x);

// Population sizes of generation gen, divided by speed.
void tennessen(int gen, int *pop, int speed);

// Selection and drift of every live row; returns the new row count.
int drift(int split, const int *newpop, const int *oldpop, int (*mat)[3], int muts, double s,
          double dom);

// New mutations of one step; returns the new row count.
int mutate(int split, double param, const int *pop, int (*mat)[3], int gen, int muts);

extern const char header1[];
extern const char header2[];

// One row of the output table and one progress line.
void calcstats(int64_t x, int gen, int speedup1, int speedup2, int burnin1, int burnin2,
               int lastgen, double mu, double s, double dom, int (*mat)[3], const int *pop,
               int muts, int len, int speed);

// The frequency histogram block at the end of the output table.
void printhist(int muts, int (*mat)[3], const int *pop);
