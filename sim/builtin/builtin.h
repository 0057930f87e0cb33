// The built-in model's run: its parameters as the row prints them, the
// mutation table it owns with its live rows, the split flag, the sizes of
// this step and of the previous one, and the counters that go with the
// table. Set up by builtinsetup; nothing of a run lives outside it.
#pragma once
#include <cstdint>
#include <memory>

#include "lib/base/seed.h"
#include "sim/builtin/drift.h"

struct builtin {
  // The run's parameters, x its seed.
  int64_t x = 0;
  double mu = 0.0, s = 0.0, dom = 0.0;
  int len = 0, burnin1 = 0, burnin2 = 0, speedup1 = 1, speedup2 = 1;
  // The mutation table, cap rows of the counts in population 0 and 1, the
  // generation of origin, the position and the serial (mutrow), lent by
  // pointer as mat; muts rows live. It
  // holds maxmuts rows (sim/builtin/drift.h), and a run that needs more
  // stops, unless it grows (the fast engine's, whose draws follow no
  // stated order: then it doubles where new rows would not fit).
  std::unique_ptr<mutrow[]> table;
  mutrow *mat = nullptr;
  int cap = 0;
  bool grows = false;
  int muts = 0;
  int split = 0;
  int newpop[2] = {0, 0};
  int oldpop[2] = {0, 0};
  // Mutations introduced and mutations fixed in both populations so far;
  // 64-bit so that they stay exact however long the run.
  int64_t totmuts = 0;
  int64_t fixedmuts = 0;
  // The new rows' positions, uniform on the locus, from a generator of
  // their own (seeded from x), so that they take no draw of the run's.
  splitstream place;
};

// A run of seed x with the given parameters, its table of maxmuts rows
// allocated (not written: rows are written before they are read) and
// empty; grows: whether the table may grow.
void builtinsetup(builtin &b, int64_t x, double mu, double s, double dom, int len, int burnin1,
                  int burnin2, int speedup1, int speedup2, bool grows = false);

// Makes room for need rows in b's table, which grows: its capacity doubled
// until they fit, the live rows kept. Returns the table.
mutrow *builtingrow(builtin &b, int need);
