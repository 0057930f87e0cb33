// The long table's lines (one row per value, keyed by generation, deme,
// other deme, class and statistic), its end mark, the progress line, and
// the rows of the mutations file of a model with a row table.
#pragma once
#ifndef TWOPOP_GRAPH
#error "the general model is not part of the exact engine or the built-in model"
#endif
#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/long/sums.h"
#include "sim/tableout.h"

extern const char longheader[];

// The keys of the rows of one generation (gen, gen's time ago in
// generations) of run seed, and the table they go to.
struct longkeys {
  tableout &o;
  int64_t seed;
  int gen;
  int64_t ago;
};

// One row of o: an integer value, or a number with ten significant digits
// (within 5e-10 of it, relative; nan for not a number), counted in o.rows;
// a failed write is kept in o.err.
void longint(const longkeys &k, const char *deme, const char *other, const char *cls,
             const char *stat, int64_t v);
void longnum(const longkeys &k, const char *deme, const char *other, const char *cls,
             const char *stat, double v);

// The rows of generation gen of run seed to o, flushed, counted in o.rows:
// the sizes as they stood in the step (each deme's chromosomes times the
// step's speed-up, so that a row at the speed-up's switch shows the size
// in force, not one at the other speed-up); a failed write or flush is kept in o.err. Then the
// progress line on standard output. With a DFE, also the mutations
// clamped, lost and fixed, each class's target (its expected share of new
// mutations), and each statistic of a deme or pair by class of s after
// class all, with the loads among them.
void longrow(tableout &o, int64_t seed, const plan &pl, const longclasses &cl,
             const longcounts &c, const longsums &r, int gen);

// The end mark, the long table's last line: "# end rows=" and the value
// rows written. A table without it is incomplete.
void longend(tableout &o);

// The mutations file's header: gen origin (with positions, pos, then pos;
// with a DFE, fx, then s h), then count_<deme> size_<deme> for each deme in
// the graph's order.
std::string longmutheader(const demog &d, bool fx = false, bool pos = false);

// One line per row of t at generation gen: with positions (pos) its pos,
// with a DFE its s and h, then the counts and the sizes of this step (the
// plan's, in chromosomes; 0 and 0 where a deme does not live).
void longmuts(FILE *f, const rowtable &t, const plan &pl, int gen, bool pos = false);
