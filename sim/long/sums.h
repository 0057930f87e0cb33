// The statistics of the long table, from a table of mutations' counts by
// deme (sim/long/rows.h) at one generation: per living deme and class of s
// the diversity, the number of segregating mutations, the mean frequency,
// the alleles and homozygotes per genome and the load; per ordered pair of
// living demes dxy and the burdens. Any model that can tell its mutations'
// counts by deme shares them.
#pragma once
#ifndef TWOPOP_GRAPH
#error "the general model is not part of the exact engine or the built-in model"
#endif
#include <cstdint>
#include <string>
#include <vector>

#include "sim/demog/plan.h"
#include "sim/input/dfe.h"
#include "sim/long/rows.h"

// The classes the statistics are split by: class 0 is all rows, and with a
// DFE class 1 + c the rows of class c of s (dfeclass), named in names
// ("all" first).
struct longclasses {
  const dfe *fx = nullptr; // null: class all alone
  int nclass = 0;
  std::vector<std::string> names = {"all"};
};

// The classes of a run with DFE fx, or of one without (fx null).
longclasses longclassesof(const dfe *fx);

// A run's counters, by class where they have one (slot 0 all, slot 1 + c
// class c): mutations introduced, fixed in every living deme, clamped at
// birth (a fitness below 0 at their step's speed-up), and lost and fixed
// by class.
struct longcounts {
  int64_t totmuts = 0, fixmuts = 0, clamped = 0;
  std::vector<int64_t> lost, fixed;
};

// Counters of a run with these classes, all 0.
void countsetup(longcounts &c, const longclasses &cl);

// The statistics of one generation, over the living demes (by position a in
// the plan's live), by class: class c of deme a at c * k + a, of the
// ordered pair (a, b) at (c * k + a) * k + b.
struct longsums {
  std::vector<int64_t> seg;                                 // 0 < count < size
  std::vector<double> pi, theta, mean, alleles, homs, load; // per deme
  std::vector<double> dxy, add, rec;                        // per ordered pair
  std::vector<int> hn;                                      // by deme: the size of the harmonic sum
  std::vector<double> hsum;                                 // kept, and its value
  std::vector<int> chrom;                                   // by deme: its chromosomes
};

// Storage for the sums of k demes in nc classes (1 + nclass), set up
// before the loop.
void sumsetup(longsums &r, int k, int nc = 1);

// Σ_{i=1}^{n-1} 1/i, Watterson's harmonic sum: summed from its smallest
// term up to n = 2^20, above that its Euler-Maclaurin expansion, which is as
// close to the sum as a double holds.
double harmonic(int n);

// The sums of the rows of t, whose counts are out of the plan's sizes (in
// chromosomes: each size times the plan's unit), on
// a locus of len base pairs, in all and by class. load, summed with a DFE
// only, is each row's expected fitness reduction of a genome against one
// without derived alleles, -(2 h s f (1 - f) + s f^2), with the row's
// unscaled s and h, summed over the rows (not divided by len).
void longsum(const rowtable &t, const plan &pl, const longclasses &cl, int len, longsums *r);
