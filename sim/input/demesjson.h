// The JSON form of a resolved Demes graph, and JSON text of YAML nodes for
// the reader's metadata.
#pragma once
#ifndef TWOPOP_GRAPH
#error "the general model is not part of the exact engine or the built-in model"
#endif
#include <yaml-cpp/yaml.h>

#include <string>

#include "sim/input/demes.h"

// The YAML node n as JSON text, appended to *o: a float JSON cannot write
// (NaN, infinite) as a string, as infinite times are written; a key that
// is not a name or is given twice is refused, naming at.
void jsonnode(std::string *o, const YAML::Node &n, const std::string &at);

// The fully resolved graph as JSON (every field present, infinite times as
// the string "Infinity"), ending with a newline.
std::string demesjsontext(const demesgraph &g);
