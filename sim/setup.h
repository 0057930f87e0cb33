// Setting a run up: the command line as read (sim/args.h) turned into the
// run's model, engine and files: the demography resolved from its graph
// (or the built-in schedule), the DFE with its path, the last generation,
// and every check that the model can run them, before any file is opened.
// What --resolve prints is printed here.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/args.h"
#include "sim/input/recmap.h"
#include "sim/loop.h"
#include "sim/sample/conf.h"

struct demog; // the general model's demography, sim/demog/demog.h
struct dfe;   // a distribution of fitness effects, sim/input/dfe.h

// A run, as the run driver (sim/run.h) takes it.
struct runconf {
  params p; // the nine arguments
  engine eng = engine::exact;
  // --mutations: its file, or null; --mutations-at: scheduled generations,
  // increasing.
  const char *mutname = nullptr;
  std::vector<int> mutat;
  // The demography of the general model (the graph of --demes, or the
  // built-in schedule as a demography for a DFE without --demes); null for
  // the built-in model.
  std::shared_ptr<const demog> graph;
  std::string demespath; // the --demes file, as found
  // --dfe: the DFE that every new mutation's s and h come from, and the
  // file it was read from; null and empty without one.
  std::shared_ptr<const dfe> effects;
  std::string dfepath;
  int lastgen = 0;  // the last generation
  std::string more; // what the first line of the tables says of the models
  // Lines for standard error before the run (a DFE's note or warning).
  std::vector<std::string> notes;
  // --sample and --sample-at: the samples (no deme without them); their
  // files, or null: --vcf, --individuals, --sample-stats.
  sampleconf samples;
  const char *vcf = nullptr, *individuals = nullptr, *samplestats = nullptr;
  // The linked model (--recombination or --recombination-map): diploid
  // individuals on the demography graph, with crossovers at rec per gap
  // between adjacent bases and generation, or by the map (not empty) read
  // from recmappath.
  bool linked = false;
  double rec = 0.0;
  std::vector<recinterval> recmap;
  std::string recmappath;
};

// The run's output files, by kind: the table, then those of the options,
// in the order their names are checked and they are opened.
enum outkind { outtable, outmuts, outvcf, outind, outstats, nouts };
struct outfile {
  const char *opt;  // what names it: "outfile" (the ninth argument) or its option
  const char *what; // the file as its own messages name it: "output file"
  const char *same; // as another output's messages name it: "the output table"
  const char *(*path)(const runconf &r); // its path in r, or null where not given
};
extern const outfile outfiles[nouts];

// The loop's time for p's burn-in and speed-ups in a run ending at last.
inline timing runtiming(const params &p, int last)
{
  return {-(int64_t)p.burnin1, -(int64_t)p.burnin2 - 1, p.speedup1, p.speedup2, last};
}

// The built-in model's run of p on engine e, with no files but the table.
runconf builtinconf(const params &p, engine e = engine::exact);

// The general model's run of p on demography d (with DFE fx when not
// null) on the fast engine, with no files but the table.
runconf graphconf(const params &p, std::shared_ptr<const demog> d,
                  std::shared_ptr<const dfe> fx = nullptr);

// Sets up the run of the command line a (of twopop, or twopop-seed when
// seedfirst): reads and checks its files and every rule its model and
// engine make; with --resolve prints the resolved graph. Returns -1 when
// the run can go on, otherwise the exit status (0 after --check or
// --resolve, 2 after one line naming what is refused). Reads the
// environment's TWOPOP_NOVECTOR (any value but empty or 0 keeps the exact
// engine off its vector path).
int setup(const cmdargs &a, runconf *r, int seedfirst);

// Whether p's run of the built-in model can start: it starts before the
// schedule's end, no genotype fitness is below 0 or infinite at either
// speed-up, and no speed-up rounds a living population to 0; otherwise one
// line naming prog and the argument, and false.
bool builtinfits(const char *prog, const params &p);
