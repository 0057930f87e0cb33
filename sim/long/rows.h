// The general model's mutation table: one row per live mutation, held as
// a struct of arrays with the row's index as the key. A row is its count in
// each deme (the k counts side by side, in the graph's order, so that a
// step reads a row in one place), the generation of its origin, its
// position on the locus and its serial (with the origin, what tells it
// from every other mutation); with a DFE also its own selection
// coefficient and dominance, as arrays of their own beside origin, moved
// with the row. Without a DFE those arrays stay
// empty and no step touches them.
#pragma once
#ifndef TWOPOP_GRAPH
#error "the general model is not part of the exact engine or the built-in model"
#endif
#include <cstddef>
#include <cstdint>
#include <vector>

struct rowtable {
  int k = 0;                // demes
  int64_t n = 0;            // live rows
  int64_t cap = 0;          // rows the arrays hold
  bool fx = false;          // the rows have effects of their own (s and h)
  std::vector<int> count;   // row i's counts at count[i * k] to count[i * k + k - 1]
  std::vector<int> origin;  // the generation of the step in which row i arose
  std::vector<int> pos;     // its position on the locus, 0 to len - 1
  std::vector<uint32_t> id; // the low 32 bits of the count of mutations introduced before it
  std::vector<double> s;    // row i's selection coefficient, unscaled
  std::vector<double> h;    // row i's dominance
};

// The most rows a table may hold.
const int64_t maxrows = 1LL << 31;

// An empty table of k demes with room for cap rows; fx: with the arrays of
// each row's effects.
void rowsetup(rowtable &t, int k, int64_t cap, bool fx = false);

// Doubles the capacity until need rows fit. Not on the common path: a
// table reserved to its run's size rarely grows.
void rowgrow(rowtable &t, int64_t need);

// Row i's counts.
inline int *rowcounts(rowtable &t, int64_t i) { return t.count.data() + i * t.k; }
inline const int *rowcounts(const rowtable &t, int64_t i) { return t.count.data() + i * t.k; }

// Moves the last live row into slot i and drops it from the end; fx: its
// effects too (a table with them).
template <bool fx = false> inline void rowremove(rowtable &t, int64_t i)
{
  int64_t l = t.n - 1;
  int *to = rowcounts(t, i);
  const int *from = rowcounts(t, l);
  for (int j = 0; j < t.k; ++j)
    to[j] = from[j];
  size_t u = (size_t)i, v = (size_t)l;
  t.origin[u] = t.origin[v];
  t.pos[u] = t.pos[v];
  t.id[u] = t.id[v];
  if constexpr (fx) {
    t.s[u] = t.s[v];
    t.h[u] = t.h[v];
  }
  t.n = l;
}
