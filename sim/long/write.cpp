/*
 * Turns one generation's sums into tab-separated text. longrow sends its values through longint
 * and longnum, which count rows in the table they share, and then flushes and prints the progress
 * line; longsum must have filled the sums for the same plan first. longend writes that running
 * count, so it comes after the last row. longmutheader and longmuts serve the separate mutations
 * file, and their columns line up only when both get the same choice of positions and effects.
 */
#include "sim/long/write.h"

#include <cerrno>
#include <cmath>

const char longheader[] = "seed\tgen\ttime_ago\tdeme\tother\tclass\tstat\tvalue\n";

void longint(const longkeys &k, const char *deme, const char *other, const char *cls,
             const char *stat, int64_t v)
{
  if (fprintf(k.o.f, "%ld\t%d\t%ld\t%s\t%s\t%s\t%s\t%ld\n", (long)k.seed, k.gen, (long)k.ago, deme,
              other, cls, stat, (long)v) < 0)
    tablefail(k.o);
  k.o.rows++;
}

void longnum(const longkeys &k, const char *deme, const char *other, const char *cls,
             const char *stat, double v)
{
  // The mean over no segregating rows is 0/0, and printf may put a sign on a NaN, so the word is
  // written out here.
  int st = std::isnan(v) ? fprintf(k.o.f, "%ld\t%d\t%ld\t%s\t%s\t%s\t%s\tnan\n", (long)k.seed,
                                   k.gen, (long)k.ago, deme, other, cls, stat)
                         : fprintf(k.o.f, "%ld\t%d\t%ld\t%s\t%s\t%s\t%s\t%.10g\n", (long)k.seed,
                                   k.gen, (long)k.ago, deme, other, cls, stat, v);
  if (st < 0) tablefail(k.o);
  k.o.rows++;
}

void longrow(tableout &o, int64_t seed, const plan &pl, const longclasses &cl, const longcounts &c,
             const longsums &r, int gen)
{
  const demog &d = *pl.d;
  const size_t k = (size_t)d.k, nc = 1 + (size_t)cl.nclass;
  const bool fx = cl.fx != nullptr;
  auto cls = [&cl](size_t y) { return cl.names[y].c_str(); };
  // Chromosomes as the step drew them, times its speed-up.
  auto size = [&pl](int j) { return (int64_t)planchrom(pl, j) * pl.speed; };
  longkeys keys = {o, seed, gen, (int64_t)d.x - gen};
  // Cleared so that an error left by an earlier call is not taken for the cause of a failed write
  // below.
  errno = 0;
  longint(keys, ".", ".", "all", "totmuts", c.totmuts);
  longint(keys, ".", ".", "all", "fixmuts", c.fixmuts);
  if (fx) {
    longint(keys, ".", ".", "all", "clamped", c.clamped);
    for (size_t x = 0; x < nc; ++x) {
      longint(keys, ".", ".", cls(x), "lost", c.lost[x]);
      longint(keys, ".", ".", cls(x), "fixed", c.fixed[x]);
    }
    // Class 0 has no target of its own, so the classes start at 1 and class x reads entry x - 1.
    for (size_t x = 1; x < nc; ++x)
      longnum(keys, ".", ".", cls(x), "target", cl.target[x - 1]);
  }
  for (size_t a = 0; a < (size_t)pl.nlive; ++a) {
    int j = pl.live[a];
    const char *name = d.names[(size_t)j].c_str();
    longint(keys, name, ".", "all", "size", size(j));
    for (size_t y = 0; y < nc; ++y) {
      // Indexed by position a among the living demes, not by deme j, with stride k however few
      // live: for k = 3, class 1 of the second living deme is at 1 * 3 + 1 = 4.
      size_t x = y * k + a;
      longint(keys, name, ".", cls(y), "segmuts", r.seg[x]);
      longnum(keys, name, ".", cls(y), "pi", r.pi[x]);
      longnum(keys, name, ".", cls(y), "theta", r.theta[x]);
      longnum(keys, name, ".", cls(y), "mean", r.mean[x]);
      longnum(keys, name, ".", cls(y), "alleles", r.alleles[x]);
      longnum(keys, name, ".", cls(y), "homs", r.homs[x]);
      if (!fx) continue;
      longnum(keys, name, ".", cls(y), "load", r.load[x]);
      longnum(keys, name, ".", cls(y), "fixedload", r.fixedload[x]);
      longnum(keys, name, ".", cls(y), "masked", r.masked[x]);
      longnum(keys, name, ".", cls(y), "inbreeding", r.inbreeding[x]);
    }
  }
  // Both orders of a pair are written, since the burdens of a against b differ from those of b
  // against a; dxy and fst are symmetric.
  for (size_t a = 0; a < (size_t)pl.nlive; ++a)
    for (size_t b = 0; b < (size_t)pl.nlive; ++b) {
      if (b == a) continue;
      const char *name = d.names[(size_t)pl.live[a]].c_str();
      const char *other = d.names[(size_t)pl.live[b]].c_str();
      for (size_t y = 0; y < nc; ++y) {
        size_t x = (y * k + a) * k + b;
        double dxy = r.dxy[x];
        longnum(keys, name, other, cls(y), "dxy", dxy);
        // One less the mean diversity within the two demes over dxy: pi of 0.001 and 0.003 with
        // dxy 0.004 give 0.5. Without any difference it is 0/0, written as nan.
        longnum(keys, name, other, cls(y), "fst",
                1.0 - ((r.pi[y * k + a] + r.pi[y * k + b]) / 2.0) / dxy);
        longnum(keys, name, other, cls(y), "addburd", r.add[x]);
        longnum(keys, name, other, cls(y), "recburd", r.rec[x]);
      }
    }
  if (fflush(o.f) != 0) tablefail(o);

  printf("%d\t%ld", gen, (long)keys.ago);
  for (size_t a = 0; a < (size_t)pl.nlive; ++a) {
    int j = pl.live[a];
    // Class 0 starts at index 0, so r.pi[a] is the diversity over all rows.
    printf("\t%s\t%ld\t%.6g", d.names[(size_t)j].c_str(), (long)size(j), r.pi[a]);
  }
  printf("\n");
}

void longend(tableout &o)
{
  errno = 0;
  if (fprintf(o.f, "# end rows=%ld\n", (long)o.rows) < 0) tablefail(o);
}

std::string longmutheader(const demog &d, bool fx, bool pos)
{
  std::string h = "gen\torigin";
  if (pos) h += "\tpos";
  if (fx) h += "\ts\th";
  for (const std::string &name : d.names)
    h += "\tcount_" + name + "\tsize_" + name;
  return h + "\n";
}

void longmuts(FILE *f, const rowtable &t, const plan &pl, int gen, bool pos)
{
  const int k = t.k;
  for (int64_t i = 0; i < t.n; ++i) {
    const int *c = rowcounts(t, i);
    fprintf(f, "%d\t%d", gen, t.origin[(size_t)i]);
    if (pos) fprintf(f, "\t%d", t.pos[(size_t)i]);
    // Seventeen significant digits let a reader recover the exact double.
    if (t.fx) fprintf(f, "\t%.17g\t%.17g", t.s[(size_t)i], t.h[(size_t)i]);
    // Goes over the graph's demes, living or not, to match the header's fixed columns.
    for (int j = 0; j < k; ++j)
      fprintf(f, "\t%d\t%d", c[j], planchrom(pl, j));
    fputc('\n', f);
  }
}
