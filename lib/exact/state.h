// The exact engine's state, all of it: the block copy of the platform
// generator (its words, cursor and maker), the Poisson deviate's cache,
// drand2's eps, the path chosen (vector or scalar) and the vector path's
// caches. One object for the process, on purpose: it stands beside the
// platform generator's own state, which is process-wide too, and every
// seeding starts what a run draws from it afresh (blockseed, libcseed).
// Nothing else in the exact engine keeps state between calls.
#pragma once
#include <cstdint>

const int blocksize = 1024; // values per block; even, so a pair never straddles two

// Values kept in front of a new block: the last blockkeep of the old one
// (the generator's last 124 among them, as the vector path makes the next
// block from them) stay readable at positions -blockkeep to -1, so that a
// cursor can ask for up to blockneed values in a row and a new block is
// then made early.
const int blockkeep = 128;
const int blockneed = 64;

// Per-mean values of poidev, kept between calls; oldm -1.0 is no mean.
struct poicache {
  double oldm, g, sq, alxm;
};

// The constants of Best's method for a shape a (e, c and sqrt(c) / e), as
// the vector path forms them; a = 0 marks an empty slot.
struct exactshape {
  double a, e, c, k1;
};

// The vector path's lanes for a level's two shapes a and b (its first
// passes' e, c, k1, 2e and margin, four lanes each), as it forms them;
// a = 0 marks an empty slot.
struct exactlevel {
  alignas(32) double e[4], c[4], k1[4], e2[4], m0[4];
  double a, b;
};

struct exactstate {
  // The block generator: the last blockkeep words before the block, then
  // the block's words; each value handed out is a word >> 1.
  uint32_t w[blockkeep + blocksize];
  int pos = blocksize; // next value of the block to hand out
  int platform = 0;    // 1: blocks filled from random()
  int seeded = 0;      // 0 until blockseed
  int history = 0;     // generator words before the block: 31 after seeding
  // The maker of whole blocks, when one faster than the scalar kernel is
  // in use (the vector path's), else null.
  void (*maker)(uint32_t *b) = nullptr;
  poicache poi = {-1.0, 0.0, 0.0, 0.0};
  // Weight of the fine part of drand2; -1.0 until its first call.
  double eps = -1.0;
  // The vector path: -1 until chosen, then 0 or 1; whether the CPU and the
  // self-test allow it, -1 until asked.
  int vecmode = -1;
  int vecok = -1;
  // The vector path's tables of its logarithm (1 once set) and its caches
  // of the shapes and levels drawn lately (a run draws a few dozen over and
  // over); an entry holds what the path would form anew, so a hit gives the
  // same values.
  double ictab[4] = {}, lntab[4] = {};
  int tables = 0;
  exactshape shapes[512] = {};
  exactlevel levels[256] = {};
};

extern exactstate exact;
