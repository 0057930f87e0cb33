/*
 * Fills samples of diploid individuals with mutation rows and turns them into a table of
 * statistics and a table of individual loads. The sampler is sized once for a run; samplebegin
 * then empties a sample, lays out its chromosomes and reseeds the generators, after which rows are
 * appended. Both writers read only the finished sample and the class names: samplestats through
 * per-deme sums, sampleindividuals through the chromosome lists. Class slot 0 gathers all rows,
 * and a row with a nonzero class is counted a second time in its own slot.
 */
#include "sim/sample/sample.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "sim/long/write.h"

void samplersetup(sampler &z, const sampleconf &sp, int64_t seed)
{
  z = sampler();
  z.seed = seed;
  int most = 0;
  for (int n : sp.n)
    most = std::max(most, 2 * n);
  z.gens.assign(sp.deme.size(), splitstream());
  // Copies can run from 0 to m, so the weights need one entry more than the largest sample has
  // chromosomes.
  z.w.assign((size_t)most + 1, 0.0);
  // place_t expects these marks to be 0 and clears them again, so zeroing them once serves the
  // whole run.
  z.mark.assign((size_t)most, 0);
  z.got.assign((size_t)most, 0);
}

void samplebegin(sample &s, sampler &z, const sampleconf &sp, size_t k, int nc, const int *size)
{
  // The reset also puts back the leading 0 in at, which the first row's chromosome range starts
  // from.
  s = sample();
  s.gen = sp.gen[k];
  s.ago = sp.ago[k];
  s.tag = sp.tag[k];
  s.nd = (int)sp.deme.size();
  s.nc = nc;
  s.deme = sp.deme;
  s.n = sp.n;
  s.name = sp.name;
  s.first.assign(1, 0);
  for (int d = 0; d < s.nd; ++d) {
    // Two chromosomes per individual: n of 3 and 2 gives first = 0, 6, 10.
    s.first.push_back(s.first.back() + 2 * sp.n[(size_t)d]);
    s.size.push_back(size[sp.deme[(size_t)d]]);
    z.gens[(size_t)d] = splitseed(z.seed, sampletag,
                                  (uint64_t)(uint32_t)s.gen << 32 | (uint32_t)sp.deme[(size_t)d]);
  }
  s.fixedd2.assign((size_t)nc, 0.0);
}

void samplerowadd(sample &s, const samplerow &r, const int *cnt, const int *chrom, int n)
{
  // Leaving before anything is inserted keeps copies at exactly nd entries per kept row.
  if (n == 0) return;
  s.copies.insert(s.copies.end(), cnt, cnt + s.nd);
  s.chrom.insert(s.chrom.end(), chrom, chrom + n);
  // Must come after the chromosomes are appended, since it records the length of chrom as the
  // row's end.
  samplekeep(s, r);
}

double tajimasd(int m, int64_t S, double pi)
{
  // Below 4 the variance vanishes: m = 3 gives a1 = 1.5 and b1 = 2/3, so c1 is 0, and c2 is 0 too.
  if (S <= 0 || m < 4) return NAN;
  double n = (double)m, a1 = 0.0, a2 = 0.0;
  // Adds the smallest terms first, which loses less to rounding.
  for (int i = m - 1; i >= 1; --i) {
    a1 += 1.0 / (double)i;
    a2 += 1.0 / ((double)i * (double)i);
  }
  double b1 = (n + 1.0) / (3.0 * (n - 1.0));
  double b2 = 2.0 * (n * n + n + 3.0) / (9.0 * n * (n - 1.0));
  double c1 = b1 - 1.0 / a1;
  double c2 = b2 - (n + 2.0) / (a1 * n) + a2 / (a1 * a1);
  double e1 = c1 / a1, e2 = c2 / (a1 * a1 + a2), dS = (double)S;
  return (pi - dS / a1) / sqrt(e1 * dS + e2 * dS * (dS - 1.0));
}

namespace
{
// The sums of a sample by deme and class slot (slot y of deme d at
// y nd + d; of the ordered pair (d, e) at (y nd + d) nd + e).
struct samplesums {
  std::vector<int64_t> seg, single;
  std::vector<double> pi, dxy;
};

samplesums sumsof(const sample &s)
{
  const size_t nd = (size_t)s.nd, nc = (size_t)s.nc;
  samplesums r;
  r.seg.assign(nc * nd, 0);
  r.single.assign(nc * nd, 0);
  r.pi.assign(nc * nd, 0.0);
  r.dxy.assign(nc * nd * nd, 0.0);
  for (size_t i = 0; i < s.key.size(); ++i) {
    const int *k = s.copies.data() + i * nd;
    size_t slots[2] = {0, (size_t)s.cls[i]};
    int nslot = slots[1] == 0 ? 1 : 2;
    for (size_t d = 0; d < nd; ++d) {
      int m = s.first[d + 1] - s.first[d];
      double f = (double)k[d] / (double)m;
      bool seg = 0 < k[d] && k[d] < m;
      // The chance that two different chromosomes of the deme differ: 1 copy in 4 gives 2 * 1 * 3
      // / (4 * 3) = 0.5.
      double pi =
          seg ? 2.0 * (double)k[d] * (double)(m - k[d]) / ((double)m * (double)(m - 1)) : 0.0;
      for (int y = 0; y < nslot; ++y) {
        size_t x = slots[y] * nd + d;
        r.seg[x] += seg;
        r.single[x] += k[d] == 1;
        r.pi[x] += pi;
        for (size_t e = 0; e < nd; ++e) {
          if (e == d) continue;
          double g = (double)k[e] / (double)(s.first[e + 1] - s.first[e]);
          // The chance that one chromosome from each deme differs: f = 0.25 and g = 0.5 give 0.125
          // + 0.375 = 0.5. A row fixed in d but absent from e adds 1 here, though it segregates in
          // neither.
          r.dxy[x * nd + e] += f * (1.0 - g) + g * (1.0 - f);
        }
      }
    }
  }
  return r;
}
} // namespace

void samplestats(tableout &o, int64_t seed, const sample &s, const longclasses &cl, int len)
{
  const size_t nd = (size_t)s.nd, nc = (size_t)s.nc;
  samplesums r = sumsof(s);
  longkeys keys = {o, seed, s.gen, s.ago};
  double dlen = (double)len;
  errno = 0;
  for (size_t d = 0; d < nd; ++d) {
    const char *name = s.name[d].c_str();
    int m = s.first[d + 1] - s.first[d];
    double hm = harmonic(m);
    longint(keys, name, ".", "all", "sample_n", m);
    for (size_t y = 0; y < nc; ++y) {
      size_t x = y * nd + d;
      const char *c = cl.names[y].c_str();
      longint(keys, name, ".", c, "sample_segsites", r.seg[x]);
      longnum(keys, name, ".", c, "sample_pi", r.pi[x] / dlen);
      longnum(keys, name, ".", c, "sample_thetaw", (double)r.seg[x] / (dlen * hm));
      // Takes the summed pi, not the value per base pair, to match the raw count of sites.
      longnum(keys, name, ".", c, "tajimasd", tajimasd(m, r.seg[x], r.pi[x]));
      longint(keys, name, ".", c, "singletons", r.single[x]);
    }
  }
  for (size_t d = 0; d < nd; ++d)
    for (size_t e = 0; e < nd; ++e) {
      if (e == d) continue;
      for (size_t y = 0; y < nc; ++y) {
        size_t x = (y * nd + d) * nd + e;
        const char *c = cl.names[y].c_str();
        double dxy = r.dxy[x];
        longnum(keys, s.name[d].c_str(), s.name[e].c_str(), c, "sample_dxy", dxy / dlen);
        // The length cancels, so raw sums serve: pi of 2 and 4 with dxy 6 give 1 - 3 / 6 = 0.5.
        // Without any difference between the demes this is 0 / 0, a nan.
        longnum(keys, s.name[d].c_str(), s.name[e].c_str(), c, "sample_fst",
                1.0 - ((r.pi[y * nd + d] + r.pi[y * nd + e]) / 2.0) / dxy);
      }
    }
  if (fflush(o.f) != 0) tablefail(o);
}

const char indheader[] = "seed\tgen\ttime_ago\tdeme\tindividual\tclass\tload\tmasked\thets\thoms\n";

void sampleindividuals(tableout &o, int64_t seed, const sample &s, const longclasses &cl)
{
  const size_t nc = (size_t)s.nc, ni = (size_t)s.first.back() / 2;
  // By individual (over the whole sample) and class slot: i nc + y.
  std::vector<double> load(ni * nc, 0.0), masked(ni * nc, 0.0);
  // Counts cover the sample's rows only; mutations in fixedd2 add to the load but not to homs.
  std::vector<int64_t> hets(ni * nc, 0), homs(ni * nc, 0);
  // Every genome is homozygous for the mutations fixed everywhere.
  for (size_t i = 0; i < ni; ++i)
    for (size_t y = 0; y < nc; ++y)
      load[i * nc + y] = s.fixedd2[y];
  for (size_t r = 0; r < s.key.size(); ++r) {
    double d2, d1;
    longfit(s.s[r], s.h[r], &d2, &d1);
    size_t slots[2] = {0, (size_t)s.cls[r]};
    int nslot = slots[1] == 0 ? 1 : 2;
    for (int64_t a = s.at[r]; a < s.at[r + 1]; ++a) {
      int c = s.chrom[(size_t)a];
      // Relies on ascending chromosomes: in 4, 5, 7 the even 4 followed by 5 makes individual 2
      // homozygous, and 7 alone makes individual 3 heterozygous.
      bool hom = (c & 1) == 0 && a + 1 < s.at[r + 1] && s.chrom[(size_t)a + 1] == c + 1;
      size_t ind = (size_t)c / 2;
      for (int y = 0; y < nslot; ++y) {
        size_t x = ind * nc + slots[y];
        if (hom) {
          homs[x]++;
          load[x] += d2;
        } else {
          hets[x]++;
          load[x] += d1;
          masked[x] += d2 - d1;
        }
      }
      // Skips the partner, which would otherwise be counted again as a heterozygote.
      if (hom) ++a;
    }
  }
  errno = 0;
  for (int d = 0; d < s.nd; ++d)
    for (int i = 0; i < s.n[(size_t)d]; ++i) {
      // Individuals are numbered through the whole sample here, but from 1 within each deme in the
      // output.
      size_t ind = (size_t)s.first[(size_t)d] / 2 + (size_t)i;
      for (size_t y = 0; y < nc; ++y) {
        size_t x = ind * nc + y;
        if (fprintf(o.f, "%ld\t%d\t%ld\t%s\t%d\t%s\t%.10g\t%.10g\t%ld\t%ld\n", (long)seed, s.gen,
                    (long)s.ago, s.name[(size_t)d].c_str(), i + 1, cl.names[y].c_str(), load[x],
                    masked[x], (long)hets[x], (long)homs[x]) < 0)
          tablefail(o);
        o.rows++;
      }
    }
  if (fflush(o.f) != 0) tablefail(o);
}
