// The mutations file: its list of generations and its blocks of rows, one
// block per generation written, ended by a mark that says it is complete.
#pragma once
#include <cstdio>
#include <vector>

#include "sim/tableout.h"

// Reads a comma-separated list of generations into gens, in increasing
// order without repeats. A bad list prints one line naming prog and opt and
// returns false.
bool readgens(const char *prog, const char *opt, const char *arg, std::vector<int> *gens);

// Whether every generation of gens is scheduled in a run ending at last;
// otherwise one line naming prog, opt and the first one that is not.
bool checkgens(const char *prog, const char *opt, const std::vector<int> &gens, int last);

// An open mutations file: its stream and first failed write or flush (o),
// and the rows of each block written so far.
struct mutsout {
  tableout o;
  std::vector<long> rows;
};

// Ends a block of nrows rows: flushes it, so that a run stopped from
// outside keeps every whole block.
void mutsblock(mutsout &m, long nrows);

// The end mark, the file's last line: "# end rows=" and the rows of each
// block, comma-separated. A file without it is incomplete.
void mutsend(mutsout &m);
