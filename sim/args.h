// The command line of twopop and twopop-seed, read and checked once: the
// nine arguments as numbers and the options as given. Nothing here opens a
// model file or knows a model; sim/setup.h turns what is read into a run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The engines: exact, the stated draws on the platform generator (a seed
// repeats a table byte for byte), and fast, the same model on pcg64 and
// Boost's samplers (the same in distribution, not draw for draw).
enum class engine { exact, fast };

// The nine arguments, in the order of the command line.
struct params {
  double mu = 0.0;  // mutation rate per base pair and generation
  double s = 0.0;   // selection coefficient of the derived homozygote
  double dom = 0.0; // dominance coefficient of the heterozygote
  int len = 0;      // locus length in base pairs
  int burnin1 = 0;  // the run starts at generation -burnin1
  int burnin2 = 0;  // speedup2 from the first generation >= -burnin2 - 1
  int speedup1 = 1; // speed-up factor until the switch
  int speedup2 = 1; // speed-up factor from the switch on
  const char *outname = nullptr;
};

// The command line: the nine arguments and what the options ask for.
struct cmdargs {
  params p;
  engine eng = engine::exact;
  bool engineset = false; // --engine was given
  int64_t seed = 0;
  bool hasseed = false; // a seed was given (--seed, or twopop-seed's first argument)
  bool check = false;   // --check: the arguments only, no run
  bool version = false; // --version: print it and stop (--verbose: with the schedule)
  bool verbose = false;
  bool resolve = false; // --resolve: print the resolved graph of --demes and stop
  // --mutations: the file of every live mutation at the end of the run, or
  // null; --mutations-at: scheduled generations also written, increasing.
  const char *mutname = nullptr;
  std::vector<int> mutat;
  const char *demes = nullptr; // --demes: a graph file or name, or null
  const char *dfe = nullptr;   // --dfe: a DFE file or name, or null
  // --sample DEME=N,...: the demes' names and individuals, in the order
  // given; --sample-at T,...: times ago in the model's time units, as
  // given; the files of the samples: --vcf, --individuals, --sample-stats
  // (the built-in model's table of sample statistics), or null.
  std::vector<std::string> samplenames;
  std::vector<int> samplen;
  std::vector<double> sampleat;
  const char *sampletext = nullptr, *sampleattext = nullptr;
  const char *vcf = nullptr, *individuals = nullptr, *samplestats = nullptr;
  // --recombination R (0 <= R <= 0.5 per gap between adjacent bases and
  // generation) or --recombination-map FILE: the linked model.
  bool hasrec = false;
  double rec = 0.0;
  const char *recmap = nullptr;
};

// Reads and checks the command line of twopop (seedfirst 0) or of
// twopop-seed (seedfirst 1: a seed before the nine arguments): options,
// then the nine arguments (not needed with --resolve or --version). Returns
// -1 when the run can go on, otherwise the exit status, after printing the
// usage, the version or one error line.
int getargs(int argc, char **argv, cmdargs *a, int seedfirst);

// The name of the program of seedfirst, for messages.
const char *progname(int seedfirst);

// Reads and checks the eight numeric arguments a[0] to a[7] (mu s dom len
// burnin1 burnin2 speedup1 speedup2) into p, as any model takes them;
// otherwise one line naming prog and the argument, and false.
bool getnumbers(const char *prog, char **a, params *p);

// A seed as printed in a table's first column, at most 2^53 in magnitude;
// otherwise one line naming prog and name, and false.
bool getseed(const char *prog, const char *name, const char *arg, int64_t *seed);

// "twopop <version> (<source revision>)".
const char *versionline();
