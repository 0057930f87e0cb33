// The linked model's genomes: every genome is a persistent trie over the
// locus, linkfan children a node, depth levels of nodes above the leaves;
// a leaf holds the mutations of its stretch of the locus, sorted by
// position. Nodes and leaves are immutable and shared: a gamete without a
// crossover or a new mutation is its parent's genome itself, and one with
// them copies only the path from the root to each stretch that changes,
// so memory holds the distinct stretches, not every genome's full list.
// Every node keeps the sums of its subtree's selection terms, so that a
// genome's log fitness terms are read at its root.
//
// Selection at speed-up v of a mutation of s and h: w1 = 1 + h v s (a
// heterozygous site), w2 = 1 + v s (homozygous), each 0 where below 0. An
// individual's log fitness is
//   log w = sum over g1 of a_m + sum over g2 of a_m + sum over g1 ∩ g2 of b_m
// with a_m = log w1 and b_m = log w2 - 2 log w1. Mutations with w1 = 0
// (any carrier has fitness 0) are counted apart (nz) and have no a_m;
// those with |b_m| above the threshold, or w2 = 0, are heavy: their
// intersection is worked out exactly for every individual, while the
// others' (light) is bounded by the genomes' own sums of negative and
// positive b_m.
#pragma once
#ifndef TWOPOP_GRAPH
#error "the general model is not part of the exact engine or the built-in model"
#endif
#include <cstddef>
#include <cstdint>
#include <vector>

const int linkfan = 4;

// The selection terms of a subtree: the sum of a_m, of the light b_m below
// 0 and above 0, of the heavy b_m, and the counts of heavy and of w1 = 0
// mutations.
struct linksum {
  double a = 0.0, ln = 0.0, lp = 0.0, bh = 0.0;
  uint32_t nh = 0, nz = 0;
};

struct linknode {
  int32_t c[linkfan]; // children: nodes, or leaves below the last level
  int32_t ref;
  linksum sum;
};

struct linkleaf {
  int32_t off, n; // its mutations at pool[off ...], n of them, in a chunk of 2^cls
  int32_t ref;
  int32_t cls;
  linksum sum;
};

// Mutation flags.
enum : uint8_t {
  mutlive = 1,  // the id is in use
  mutheavy = 2, // |b| above the threshold, or w2 = 0
  mutnz = 4,    // w1 = 0
  mutsel = 8,   // a or b not 0
  mutfixed = 16 // found fixed by the census, on its way out
};

struct linkstore {
  int depth = 1;     // levels of nodes; the root is level 0, leaves are level depth
  int64_t cover = 1; // positions the root covers: a leaf's span linkfan^depth >= len
  std::vector<linknode> nodes;
  std::vector<int32_t> freenodes;
  std::vector<linkleaf> leaves;
  std::vector<int32_t> freeleaves;
  std::vector<int32_t> pool;  // leaf contents
  int32_t freechunk[32];      // free chunks of 2^c words, linked through their first word
  std::vector<int32_t> empty; // the empty genome's node at each level, and its leaf last

  // The mutations by id: position, origin, s, h, their terms at the speed-up
  // of the weights, the live leaves holding them, flags, class of s.
  std::vector<int32_t> pos, origin, mref;
  std::vector<double> s, h, ma, mb;
  std::vector<uint8_t> flag, cls;
  std::vector<int32_t> freemuts;
  int64_t nmuts = 0; // ids in use

  double tau = 1e-3; // the heavy threshold on |b|
  int wspeed = 0;    // the speed-up the terms are for

  // Mutations gone: lost (in no genome) and fixed (found fixed by the
  // census), by class: slot 0 all, slot 1 + c class c; and the sum of the
  // fixed ones' d2 (longfit), by class.
  std::vector<int64_t> lost, fixed;
  std::vector<double> fixedd2;

  // Scratch of a leaf being built.
  std::vector<int32_t> buf;
};

// Whether mutation x sorts before y in the order of a leaf, a gamete's new
// mutations and a census's rows: by position, then id.
inline bool mutbefore(const linkstore &st, int32_t x, int32_t y)
{
  int32_t px = st.pos[(size_t)x], py = st.pos[(size_t)y];
  return px < py || (px == py && x < y);
}

// Sets st up for a locus of len positions; nclass classes of s (0 without a
// DFE). The depth is chosen so that a leaf covers about leafspan positions.
void storesetup(linkstore &st, int len, int nclass, int64_t leafspan);

// A new mutation id at position p, of origin gen, with s and h and class
// c, its terms at speed-up v (not yet in any genome).
int32_t mutnew(linkstore &st, int p, int gen, double s, double h, int c, int v);

// a_m, b_m and the flags of mutation m at speed-up v.
void mutweigh(linkstore &st, int32_t m, int v);

// Takes and drops a reference to node x at level l (the root is level 0; a
// leaf at level depth). A leaf dropped for the last time drops its
// mutations; a mutation in no leaf is lost (counted by class).
inline void noderef(linkstore &st, int32_t x, int l)
{
  if (l == st.depth)
    st.leaves[(size_t)x].ref++;
  else
    st.nodes[(size_t)x].ref++;
}
void nodedrop(linkstore &st, int32_t x, int l);

// Frees root x whatever its count: the model's generations hold their
// roots themselves (a root is never another node's child).
void rootfree(linkstore &st, int32_t x);

inline const linksum &nodesum(const linkstore &st, int32_t x, int l)
{
  return l == st.depth ? st.leaves[(size_t)x].sum : st.nodes[(size_t)x].sum;
}

// The gamete of a parent with genomes r[0] and r[1] (roots): strand first
// at position 0, switching to the other strand at each position of sw
// (ascending, in 1 .. len - 1: sw[i] = g + 1 for a crossover in the gap
// between g and g + 1), with the new mutations m (ascending by position,
// then id) added. Returns its root with one reference taken.
int32_t gamete(linkstore &st, const int32_t *r, int first, const int *sw, int nsw, const int32_t *m,
               int nm);

// The sum of b_m over the heavy mutations that genomes x and y (roots)
// share, and over all the mutations they share.
double heavyshared(const linkstore &st, int32_t x, int32_t y);
double allshared(const linkstore &st, int32_t x, int32_t y);

// The mutation ids of genome x (a root), by position, appended to out.
void genomemuts(const linkstore &st, int32_t x, std::vector<int32_t> *out);

// Each level's nodes reached from a set of roots, for the census.
struct linkreach {
  std::vector<std::vector<int32_t>> at; // at[l]: the distinct nodes of level l
  std::vector<uint8_t> seen, seenleaf;
};

// The nodes reached from the n roots (level 0), each once, by level.
void storereach(const linkstore &st, const int32_t *roots, int64_t n, linkreach *r);

// Recomputes the sums of every node of r from its leaves' contents (after
// a change of the terms or of the leaves), deepest level first.
void storeresum(linkstore &st, const linkreach &r);

// Drops the mutations flagged fixed from every leaf of r (counted fixed by
// class), and frees their ids. The sums are stale until storeresum.
void storedropfixed(linkstore &st, const linkreach &r);
