// The demography of a run: a resolved Demes graph turned once, before the
// loop, into plain arrays in generations, which the steps only look up.
//
// Time: a graph time t (in its time_units) is t / generation_time
// generations ago, rounded to a whole generation, halves away from zero.
// Generation gen is x - gen generations ago, where x is the graph's oldest
// finite time (generation 0 is x generations ago); the last generation is
// x - y, y the smallest end time. The step of generation gen draws the
// generation that lives t = x - gen ago from its parents, t + 1 ago.
#pragma once
#ifndef TWOPOP_GRAPH
#error "the general model is not part of the exact engine or the built-in model"
#endif
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/input/demes.h"
#include "sim/loop.h"

// Sizes above this many chromosomes are refused: counts are 32-bit.
const int maxchrom = INT_MAX - 1;

// How an epoch's size in chromosomes follows from k = gen - first, the
// generations since its first one.
enum {
  lawconst,  // size
  lawexp,    // 2 a exp(r k / len), to the nearest integer, halves up
  lawlinear, // 2 (a + (b - a) k / len), to the nearest integer, halves up
  lawtrunc,  // trunc(a exp(r k)): the built-in schedule's growth, a in chromosomes
};

struct demogepoch {
  int first; // its first generation; INT_MIN for a root's oldest epoch
  int law;
  int size;    // lawconst: chromosomes
  double a, b; // lawexp, lawlinear: start and end size in individuals
  double r;    // lawexp: log(b / a); lawtrunc: the rate per generation
  int len;     // lawexp, lawlinear: generations from the epoch's start time to its end time
  int src;     // its index among the graph deme's epochs, for messages
};

// A pulse acts in the step of generation gen, whose parents live at the
// pulse's time: dest's parents come from src[k] with proportion prop[k].
struct demogpulse {
  int gen, dest;
  int src0, nsrc; // its sources: psrc[src0 ...], pprop[src0 ...]
};

// A migration acts in the steps first to last, whose parents live in its
// time interval: dest's parents come from source with probability rate.
struct demogmig {
  int dest, source;
  int first, last;
  double rate;
};

struct demog {
  int k = 0; // demes
  std::vector<std::string> names;
  // Deme i lives in the generations born[i] to last[i] (born INT_MIN for
  // a root); in its first generation its parents come from its ancestors,
  // ancdeme[anc0[i] ...] with ancprop, anc0[i + 1] - anc0[i] of them.
  std::vector<int> born, last;
  std::vector<int> anc0, ancdeme;
  std::vector<double> ancprop;
  // Deme i's epochs are eps[ep0[i]] to eps[ep0[i + 1] - 1], oldest first.
  std::vector<int> ep0;
  std::vector<demogepoch> eps;
  std::vector<demogpulse> pulses; // by generation; at one generation in the graph's order
  std::vector<int> psrc;
  std::vector<double> pprop;
  std::vector<demogmig> migs;
  int x = 0;        // the oldest finite time in generations: generation 0 is x generations ago
  int lastgen = 0; // the last generation, x - y
  // The graph's time units and generation time: a time t ago in them is
  // generation x - t / gentime, rounded as the graph's times are.
  std::string units = "generations";
  double gentime = 1.0;
};

// The size of generation gen in chromosomes, in epoch e (gen >= e.first).
inline int demogsize(const demogepoch &e, int gen)
{
  // In 64 bits: a constant epoch may start at INT_MIN.
  double k = (double)((int64_t)gen - e.first);
  switch (e.law) {
  case lawexp: {
    double v = 2.0 * (e.a * exp(e.r * (k / (double)e.len)));
    // exp overflows where start_size is far below 1 individual: the same
    // size through the logarithms, before any conversion to int.
    if (!(v <= (double)maxchrom)) v = 2.0 * exp(log(e.a) + e.r * (k / (double)e.len));
    return (int)floor(v + 0.5);
  }
  case lawlinear:
    return (int)floor(2.0 * (e.a + (e.b - e.a) * (k / (double)e.len)) + 0.5);
  case lawtrunc:
    return (int)trunc(e.a * exp(e.r * k));
  default:
    return e.size;
  }
}

// A size divided by the speed-up: the nearest integer, halves up.
inline int demogscaled(int size, int speed)
{
  return (int)floor((double)size / (double)speed + 0.5);
}

// The index in d.eps of deme i's epoch at generation gen.
int demogepochat(const demog &d, int i, int gen);

// Builds the demography of a resolved graph. What the model cannot run is
// refused (false, and one line in *err naming where): a selfing or cloning
// rate other than 0 (the model has random union of gametes), a size above
// maxchrom, a time beyond 10^9 generations, and times that round to one
// generation where the graph needs them apart (a deme that would live no
// generation, an ancestor or a pulse's source that would not live yet, a
// pulse into a deme that would have ended).
bool demogbuild(const demesgraph &g, demog *d, std::string *err);

// Whether the run of timing t can follow d: every living deme's size is at
// least 1 at every visited step (in units of unit chromosomes, 2 for a
// model of diploid individuals, divided by that step's speed-up), and the
// migration rates into a deme times the speed-up sum to at most 1 (within
// 1e-9). Otherwise false and one line in *err.
bool demogfits(const demog &d, const timing &t, std::string *err, int unit = 1);

// 64-bit FNV-1a of a text: the digest of a graph's JSON form.
uint64_t fnv1a(const std::string &s);
