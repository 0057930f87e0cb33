// A Demes graph: read from its YAML form, resolved to the fully qualified
// form (every field present, defaults applied, symmetric migrations
// expanded, pulses sorted) and validated, all before a run starts. Times
// stay in the graph's time_units here; infinite times are INFINITY.
#pragma once
#ifndef TWOPOP_GRAPH
#error "the general model is not part of the exact engine or the built-in model"
#endif
#include <cstdio>
#include <string>
#include <vector>

struct demesepoch {
  double end_time;
  double start_size, end_size; // individuals
  std::string size_function;   // "constant", "exponential" or "linear"
  double selfing_rate, cloning_rate;
};

struct demesdeme {
  std::string name, description;
  double start_time; // INFINITY for a root deme
  std::vector<std::string> ancestors;
  std::vector<double> proportions;
  std::vector<demesepoch> epochs; // oldest first
};

struct demesmigration {
  std::string source, dest;
  double start_time, end_time, rate;
};

struct demespulse {
  std::vector<std::string> sources;
  std::string dest;
  double time;
  std::vector<double> proportions;
};

struct demesgraph {
  std::string description, time_units;
  double generation_time;
  std::vector<std::string> doi;
  std::string metadata; // the metadata mapping as JSON text ("{}" when none)
  std::vector<demesdeme> demes;
  std::vector<demesmigration> migrations; // asymmetric, in input order
  std::vector<demespulse> pulses;         // sorted by time, oldest first, stable
};

// Reads the YAML text (name: the file, for messages), resolves and validates
// it. On failure returns false and sets *err to one line naming the rule and
// where it is broken, e.g.
//   "demes[1] (EUR): epochs[0]: end_time 3000 is not below start_time 2040"
// or, for YAML syntax, the line and column.
bool demesparse(const std::string &text, demesgraph *g, std::string *err);

// The same from a file; a file that cannot be read is an error naming it.
// Messages of demesparse are prefixed with "<path>: ".
bool demesload(const char *path, demesgraph *g, std::string *err);

// The file of --demes NAME, as --dfe finds its own (dfefind): NAME itself
// when such a path exists, otherwise NAME or NAME.yaml in the models
// directory ($TWOPOP_MODELS when set and not empty, else the source tree's
// models/). On failure one line naming the folder and the graphs it holds:
// "NAME: no such file, nor a graph of <dir> (it holds im, ...)".
bool demesfind(const char *name, std::string *path, std::string *err);
