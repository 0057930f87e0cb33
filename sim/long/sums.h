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
#include "sim/selection.h"

// The classes the statistics are split by: class 0 is all rows, and with a
// DFE class 1 + c the rows of class c of s (dfeclass), named in names
// ("all" first).
struct longclasses {
  const dfe *fx = nullptr; // null: class all alone
  int nclass = 0;
  std::vector<std::string> names = {"all"};
  // Each class's expected share of new mutations under the DFE (dfetargets,
  // class c at c - 1): a statistic of the class per base pair of its own
  // mutational target is its value divided by this.
  std::vector<double> target;
};

// The classes of a run with DFE fx, or of one without (fx null).
longclasses longclassesof(const dfe *fx);

// A run's counters, by class where they have one (slot 0 all, slot 1 + c
// class c): mutations introduced, fixed in every living deme, clamped at
// birth (a fitness below 0 at their step's speed-up), lost and fixed by
// class, and with a DFE the sum of d2 (longfit) of the mutations removed
// as fixed in every living deme, by class. That sum is the load every
// living deme carries from them: a deme alive at their removal carried
// them, and a deme born later descends from demes that did.
struct longcounts {
  int64_t totmuts = 0, fixmuts = 0, clamped = 0;
  std::vector<int64_t> lost, fixed;
  std::vector<double> fixedd2;
};

// The losses of fitness of a mutation of selection coefficient s and
// dominance h, unscaled, as selection forms its fitnesses (rowfit at
// speed-up 1: a fitness below 0 set to 0): d2 = 1 - max(0, 1 + s) of the
// derived homozygote, d1 = 1 - max(0, 1 + h s) of the heterozygote.
inline void longfit(double s, double h, double *d2, double *d1)
{
  double w2, w1;
  rowfit(s, h, 1.0, &w2, &w1);
  *d2 = 1.0 - w2;
  *d1 = 1.0 - w1;
}

// Counters of a run with these classes, all 0.
void countsetup(longcounts &c, const longclasses &cl);

// The statistics of one generation, over the living demes (by position a in
// the plan's live), by class: class c of deme a at c * k + a, of the
// ordered pair (a, b) at (c * k + a) * k + b.
struct longsums {
  std::vector<int64_t> seg;                                 // 0 < count < size
  std::vector<double> pi, theta, mean, alleles, homs;       // per deme
  std::vector<double> load, fixedload, masked, inbreeding; // per deme, with a DFE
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
// chromosomes: each size times the plan's unit), on a locus of len base
// pairs, in all and by class. With a DFE (c's counters), the loads of a
// diploid individual, summed over the locus (not divided by len), relative
// to the ancestral genotype, from each row's d2 and d1 (longfit) at its
// frequency f in the deme:
//   load       the expressed load, sum of 2 d1 f (1 - f) + d2 f^2, derived
//              alleles fixed in the deme included, and those removed as
//              fixed in every deme (c.fixedd2);
//   fixedload  the part of load from alleles fixed in the deme;
//   masked     what an individual's heterozygous sites would lose more as
//              homozygotes, on average sum of 2 f (1 - f) (d2 - d1);
//   inbreeding the inbreeding load, sum of f (1 - f) (d2 - 2 d1), in haploid
//              lethal equivalents (Morton, Crow and Muller's B).
// A beneficial row's d2 and d1 are below 0: its contributions are negative.
void longsum(const rowtable &t, const plan &pl, const longclasses &cl, const longcounts &c,
             int len, longsums *r);
