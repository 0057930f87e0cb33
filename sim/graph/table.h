// The general model's output: the long table (one row per value, keyed by
// generation, deme, other deme, class and statistic), the progress line and
// the mutations file's rows.
#pragma once
#ifndef TWOPOP_GRAPH
#error "the general model is not part of the exact engine or the built-in model"
#endif
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/graph/model.h"
#include "sim/tableout.h"

extern const char graphheader[];

// The statistics of one generation, over the living demes (by position a
// in m.live), by class: class 0 is all rows, and with a DFE class 1 + c
// the rows of class c of s. Class c of deme a at c * k + a, of the ordered
// pair (a, b) at (c * k + a) * k + b.
struct graphsums {
  std::vector<int64_t> seg;                                 // 0 < count < size
  std::vector<double> pi, theta, mean, alleles, homs, load; // per deme
  std::vector<double> dxy, add, rec;                        // per ordered pair
  std::vector<int> hn;                                      // by deme: the size of the harmonic sum
  std::vector<double> hsum;                                 // kept, and its value
};

// Storage for the sums of a model of k demes in nc classes (1 + m.nclass),
// set up before the loop.
void sumsetup(graphsums &r, int k, int nc = 1);

// Σ_{i=1}^{n-1} 1/i, Watterson's harmonic sum: summed from its smallest
// term up to n = 2^20, above that its Euler-Maclaurin expansion, which is as
// close to the sum as a double holds.
double harmonic(int n);

// The sums of model m's rows at its current step, in all and, with a DFE,
// by class. load, summed with a DFE only, is each row's expected fitness
// reduction of a genome against one without derived alleles,
// -(2 h s f (1 - f) + s f^2), with the row's unscaled s and h, summed over
// the rows (not divided by len).
void graphsum(const graph &m, graphsums *r);

// The rows of generation gen of run seed at speed-up speed (the speed-up in
// force after the step, as the built-in row's sizes are) to o, flushed,
// counted in o.rows; a failed write or flush is kept in o.err. Then the
// progress line on standard output. With a DFE, also the mutations
// clamped, lost and fixed, and each statistic of a deme or pair by class
// of s after class all, with load among them.
void graphrow(tableout &o, int64_t seed, const graph &m, const graphsums &r, int gen, int speed);

// The end mark, the long table's last line: "# end rows=" and the value
// rows written. A table without it is incomplete.
void graphend(tableout &o);

// The mutations file's header: gen origin (with a DFE, fx, then s h), then
// count_<deme> size_<deme> for each deme in the graph's order.
std::string graphmutheader(const demog &d, bool fx = false);

// One line per live row at generation gen: with a DFE its s and h, then
// the counts and the sizes of this step (divided by its speed-up; 0 and 0
// where a deme does not live).
void graphmuts(FILE *f, const graph &m, int gen);
