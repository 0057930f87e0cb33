// The driver: the run parameters and whole runs.
#pragma once
#include <cstdint>
#include <vector>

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
  int engine; // engexact or engfast
  // --mutations: the file of every live mutation at the end of the run, or
  // null; --mutations-at: scheduled generations also written, increasing.
  const char *mutname = nullptr;
  std::vector<int> mutat;
};

// The engines: exact, the stated draws on the platform generator (a seed
// repeats a table byte for byte), and fast, the same model on pcg64 and
// Boost's samplers (the same in distribution, not draw for draw).
enum { engexact = 0, engfast = 1 };

// Runs the whole simulation on p's engine with the given seed; returns the
// exit status.
int runsim(const params *p, int64_t x);

// The same run on the literal path: random() called for every value and
// the straightforward deviates. It writes the same table; for comparison.
int runsimlit(const params *p, int64_t x);
