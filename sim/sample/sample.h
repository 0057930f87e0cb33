// Samples as data are taken: diploid individuals drawn from demes at a
// generation, and what they carry. A sample is held as its rows, the
// mutations it carries (at least one copy), each with the sorted list of
// the sample's chromosomes that carry it; individual i of a deme is its
// chromosomes 2i and 2i + 1. The models of independent sites fill it row
// by row (sampleadd: the copies hypergeometric, placed on a uniformly
// random subset of the deme's sampled chromosomes); a model of genomes can
// fill it from its individuals' own genomes (samplerowadd). The sample's
// statistics, its individuals' loads and its VCF are worked out from that
// form alone.
#pragma once
#ifndef TWOPOP_GRAPH
#error "the general model is not part of the exact engine or the built-in model"
#endif
#include <cstdint>
#include <string>
#include <vector>

#include "lib/base/seed.h"
#include "sim/long/sums.h"
#include "sim/sample/draw.h"
#include "sim/sample/conf.h"
#include "sim/tableout.h"

// One row as a model hands it to a sample: its counts by deme (the
// model's order), position, origin, serial, s and h (unscaled) and class
// slot (0 without a DFE, 1 + its class of s with one).
struct samplerow {
  const int *count = nullptr;
  int pos = 0, origin = 0;
  uint32_t id = 0;
  double s = 0.0, h = 0.0;
  int cls = 0;
};

// One sample: the individuals of each sampled deme at a generation
// (deme d's chromosomes are first[d] to first[d + 1] - 1), and the rows
// they carry, by the order they were added: row r's key (origin and
// serial: the same mutation in every sample of a run), position, origin,
// s, h and class slot, its chromosomes chrom[at[r]] to chrom[at[r + 1] -
// 1] (ascending) and its copies in deme d at copies[r nd + d]. fixedd2:
// by class slot, the loss of fitness d2 summed over the mutations fixed
// in every deme and no longer rows, which every genome carries twice.
struct sample {
  int gen = 0;
  int64_t ago = 0;
  std::string tag;
  int nd = 0, nc = 1; // demes, class slots
  std::vector<int> deme, n, first, size;
  std::vector<std::string> name;
  std::vector<uint64_t> key;
  std::vector<int> pos, origin, cls;
  std::vector<double> s, h;
  std::vector<int64_t> at = {0};
  std::vector<int> chrom, copies;
  std::vector<double> fixedd2;
};

// The draws and scratch of a run's samples, set up before the loop: a
// generator per sampled deme, seeded afresh for each sample from the
// run's seed, the generation and the deme, so that a deme's sample depends
// on nothing else; the hypergeometric's weights and the placement's marks
// and chosen chromosomes, as large as the largest deme sample.
struct sampler {
  int64_t seed = 0;
  std::vector<splitstream> gens;
  std::vector<double> w;
  std::vector<unsigned char> mark;
  std::vector<int> got;
};

// Sets z up for the samples of sp in a run of seed.
void samplersetup(sampler &z, const sampleconf &sp, int64_t seed);

// Starts sample k of sp in s (nc class slots), empty, with the sizes in
// chromosomes of the model's demes (by the model's order) that the rows'
// counts are out of, and seeds z's generators for it.
void samplebegin(sample &s, sampler &z, const sampleconf &sp, size_t k, int nc, const int *size);

// Appends row r with the copies per deme given in cnt (nd of them) on the
// chromosomes chrom (n, ascending); the row is dropped when it has no copy.
void samplerowadd(sample &s, const samplerow &r, const int *cnt, const int *chrom, int n);

// Keeps row r in s, its copies and chromosomes appended already.
inline void samplekeep(sample &s, const samplerow &r)
{
  s.key.push_back((uint64_t)(uint32_t)r.origin << 32 | r.id);
  s.pos.push_back(r.pos);
  s.origin.push_back(r.origin);
  s.cls.push_back(r.cls);
  s.s.push_back(r.s);
  s.h.push_back(r.h);
  s.at.push_back((int64_t)s.chrom.size());
}

// Draws row r into s: in each sampled deme its copies, hypergeometric from
// the deme's count out of its size, on a uniformly random subset of the
// deme's sampled chromosomes, with uni(d) the uniform source of deme d
// (U: a callable giving deme d's source); kept when the sample carries it.
template <class U> void sampleadd_t(sample &s, sampler &z, const samplerow &r, U &&uni)
{
  int64_t start = (int64_t)s.chrom.size();
  int total = 0;
  size_t row = s.key.size();
  s.copies.resize(s.copies.size() + (size_t)s.nd);
  for (int d = 0; d < s.nd; ++d) {
    int m = s.first[(size_t)d + 1] - s.first[(size_t)d];
    int k = hypergeom_t(s.size[(size_t)d], r.count[s.deme[(size_t)d]], m, uni(d), z.w.data());
    s.copies[row * (size_t)s.nd + (size_t)d] = k;
    if (k == 0) continue;
    place_t(k, m, uni(d), z.got.data(), z.mark.data());
    for (int i = 0; i < k; ++i)
      s.chrom.push_back(s.first[(size_t)d] + z.got[(size_t)i]);
    total += k;
  }
  if (total == 0) {
    s.copies.resize(row * (size_t)s.nd);
    s.chrom.resize((size_t)start);
    return;
  }
  samplekeep(s, r);
}

// The same on the samples' own generators.
inline void sampleadd(sample &s, sampler &z, const samplerow &r)
{
  sampleadd_t(s, z, r, [&z](int d) -> splitstream & { return z.gens[(size_t)d]; });
}

// The sample statistics of s on a locus of len base pairs to the long
// table o (run seed, class names cl): for each sampled deme sample_n (its
// chromosomes), then by class sample_segsites, sample_pi, sample_thetaw,
// tajimasd and singletons; for each ordered pair of sampled demes by class
// sample_dxy and sample_fst. Flushed; a failed write is kept in o.err.
void samplestats(tableout &o, int64_t seed, const sample &s, const longclasses &cl, int len);

// Tajima's D of a sample of m chromosomes with S segregating sites and a
// summed pairwise diversity pi (not per base pair), with the usual
// constants; nan where it is not defined (S 0, m below 4).
double tajimasd(int m, int64_t S, double pi);

// The individuals table's header, and the rows of s: per individual (1 to
// n in each deme) and class, its expressed load (d1 per heterozygous row,
// d2 per homozygous one, with fixedd2), its masked load (d2 - d1 per
// heterozygous row) and its heterozygous and homozygous rows; run seed,
// class names cl. Rows counted in o.rows, flushed.
extern const char indheader[];
void sampleindividuals(tableout &o, int64_t seed, const sample &s, const longclasses &cl);
