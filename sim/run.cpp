// Whole runs: the output files and their errors, and the one run driver
// with each model as it runs it.
#include "sim/run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/base/fatal.h"
#include "lib/exact/draws.h"
#include "lib/fast/draws.h"
#include "sim/builtin/model.h"
#include "sim/demog/demog.h"
#include "sim/graph/model.h"
#include "sim/linked/model.h"
#include "sim/long/write.h"
#include "sim/loop.h"
#include "sim/mutfile.h"
#include "sim/sample/sample.h"
#include "sim/sample/vcf.h"
#include "sim/tableout.h"
#include "version.h"

void openstd()
{
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // The lowest free descriptor: fd itself.
      int nd = open("/dev/null", O_RDWR);
      if (nd >= 0 && nd != fd) close(nd);
    }
}

namespace
{
// Rows are flushed one by one; the histogram fits the buffer and reaches
// the file in one write.
char foutbuf[1 << 16];
char moutbuf[1 << 16];

// Whether path can be written without changing anything now: an existing
// file is opened without truncating it, a new one is created and removed
// again. Otherwise one line naming what and the path, and false.
bool canwrite(const char *what, const char *path, struct stat *st, bool *exists)
{
  *exists = stat(path, st) == 0;
  int fd = *exists ? open(path, O_WRONLY) : open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) {
    fprintf(stderr, "twopop: cannot create %s %s: %s\n", what, path, strerror(errno));
    return false;
  }
  close(fd);
  if (!*exists) unlink(path);
  return true;
}

// Whether outputs i and j are one file: by the stats st (existing files,
// or as opened); otherwise one line naming i, and true.
bool samefile(int i, int j, const char **path, const struct stat *st)
{
  if (st[i].st_dev != st[j].st_dev || st[i].st_ino != st[j].st_ino) return false;
  fprintf(stderr, "twopop: cannot create %s %s: it is %s too\n", outfiles[i].what, path[i],
          outfiles[j].same);
  return true;
}

// Checks every output path before any is truncated, then opens them: a
// refused run changes no file. Returns 0, or 2 after one line.
int openouts(const runconf &r, FILE **f)
{
  const char *path[nouts];
  struct stat st[nouts];
  bool existed[nouts] = {};
  for (int i = 0; i < nouts; ++i) {
    f[i] = nullptr;
    path[i] = outfiles[i].path(r);
    if (!path[i]) continue;
    if (!canwrite(outfiles[i].what, path[i], &st[i], &existed[i])) return 2;
    for (int j = 0; j < i; ++j)
      if (path[j] && existed[i] && existed[j] && samefile(i, j, path, st)) return 2;
  }
  auto undo = [&](int upto) {
    for (int j = 0; j < upto; ++j)
      if (f[j]) {
        fclose(f[j]);
        f[j] = nullptr;
        if (!existed[j]) unlink(path[j]);
      }
  };
  for (int i = 0; i < nouts; ++i) {
    if (!path[i]) continue;
    f[i] = fopen(path[i], "w");
    if (!f[i]) {
      fprintf(stderr, "twopop: cannot create %s %s: %s\n", outfiles[i].what, path[i],
              strerror(errno));
      undo(i);
      return 2;
    }
    if (i == outtable) setvbuf(f[i], foutbuf, _IOFBF, sizeof foutbuf);
    if (i == outmuts) setvbuf(f[i], moutbuf, _IOFBF, sizeof moutbuf);
    // Two names of one new file ("x.tsv" and "./x.tsv") show only now.
    fstat(fileno(f[i]), &st[i]);
    for (int j = 0; j < i; ++j)
      if (f[j] && samefile(i, j, path, st)) {
        fclose(f[i]);
        f[i] = nullptr;
        undo(i);
        return 2;
      }
  }
  return 0;
}

// Flushes and closes f, r's output of kind k; a failed write anywhere (a
// full disk) must not pass for success, so the stream's error state is
// checked as well as the close. err: the errno of the first failure seen
// earlier, or 0, which is the one reported. Returns 0, or 1 after one line
// naming the file.
int closeout(const runconf &r, int k, FILE *f, int err)
{
  errno = 0;
  if ((fflush(f) != 0 || ferror(f)) && !err) err = errno ? errno : EIO;
  errno = 0;
  if (fclose(f) != 0 && !err) err = errno ? errno : EIO;
  if (!err) return 0;
  fprintf(stderr, "twopop: error writing %s %s: %s\n", outfiles[k].what, outfiles[k].path(r),
          strerror(err));
  return 1;
}

// The end of a long table, and the warning of a run that clamped the
// fitness of some new mutations.
void longendwarn(tableout &o, const longcounts &c)
{
  longend(o);
  if (c.clamped > 0)
    fprintf(stderr,
            "twopop: warning: %ld new mutations had a genotype fitness below 0 at the speed-up "
            "of their birth step (1 + speed*s < 0 or 1 + speed*h*s < 0); it was set to 0\n",
            (long)c.clamped);
}

// The built-in model as the driver runs it: its 27-column table, ended by
// the frequency histogram, and its mutations file's rows.
struct builtinrunner {
  builtin b;
  void setup(const runconf &r, int64_t seed)
  {
    const params &p = r.p;
    // The fast engine's table grows; the exact engine's holds maxmuts rows.
    builtinsetup(b, seed, p.mu, p.s, p.dom, p.len, p.burnin1, p.burnin2, p.speedup1, p.speedup2,
                 r.eng == engine::fast);
  }
  void header(tableout &o) const
  {
    fputs(header1, o.f);
    fputs(header2, o.f);
  }
  std::string mutheader() const { return ::mutheader; }
  template <class D> void step(int gen, int speed, D &draws) { builtinstep(b, gen, speed, draws); }
  void row(tableout &o, int gen, int speed) { builtinrow(o, b, gen, speed); }
  long muts(FILE *f, int gen) const
  {
    printmuts(f, gen, b.mat, b.newpop, b.muts);
    return b.muts;
  }
  void end(tableout &o) const { printhist(o, b.muts, b.mat, b.newpop); }
  // Its samples: class all alone; the sizes the counts are out of, this
  // step's; every genome carries the mutations fixed in both populations.
  const longclasses &classes() const { return cl; }
  const dfe *effects() const { return nullptr; }
  void take(sample &s, sampler &z, const sampleconf &sp, size_t k) const
  {
    samplebegin(s, z, sp, k, 1, b.newpop);
    double d2, d1;
    longfit(b.s, b.dom, &d2, &d1);
    s.fixedd2[0] = (double)b.fixedmuts * d2;
    for (int i = 0; i < b.muts; ++i)
      sampleadd(s, z, {b.mat[i], b.mat[i][3], b.mat[i][2], (uint32_t)b.mat[i][4], b.s, b.dom, 0});
  }
  longclasses cl;
};

// The general model as the driver runs it: the long table, its end mark,
// and the mutations file's rows with each row's effect when it has a DFE.
struct graphrunner {
  graph m;
  longsums sums;
  int64_t seed = 0;
  void setup(const runconf &r, int64_t x)
  {
    seed = x;
    const params &p = r.p;
    graphsetup(m, r.graph.get(), p.mu, p.s, p.dom, p.len, r.effects.get());
    m.place = splitseed(x, postag);
    sumsetup(sums, r.graph->k, 1 + m.cl.nclass);
  }
  void header(tableout &o) const { fputs(longheader, o.f); }
  std::string mutheader() const { return longmutheader(*m.p.d, m.p.fx != nullptr); }
  template <class D> void step(int gen, int speed, D &draws) { graphstep(m, gen, speed, draws); }
  void row(tableout &o, int gen, int)
  {
    longsum(m.t, m.pl, m.cl, m.c, m.p.len, &sums);
    longrow(o, seed, m.pl, m.cl, m.c, sums, gen);
  }
  long muts(FILE *f, int gen) const
  {
    longmuts(f, m.t, m.pl, gen);
    return (long)m.t.n;
  }
  // Its samples: the sizes the counts are out of, this step's in
  // chromosomes; every genome carries the mutations fixed in every deme
  // (without a DFE, at the run's s and dom).
  const longclasses &classes() const { return m.cl; }
  const dfe *effects() const { return m.p.fx; }
  void take(sample &s, sampler &z, const sampleconf &sp, size_t k)
  {
    const rowtable &t = m.t;
    for (int j = 0; j < t.k; ++j)
      sums.chrom[(size_t)j] = planchrom(m.pl, j);
    samplebegin(s, z, sp, k, 1 + m.cl.nclass, sums.chrom.data());
    const bool fx = m.p.fx != nullptr;
    if (fx) {
      s.fixedd2 = m.c.fixedd2;
    } else {
      double d2, d1;
      longfit(m.p.s, m.p.dom, &d2, &d1);
      s.fixedd2[0] = (double)m.c.fixmuts * d2;
    }
    for (int64_t i = 0; i < t.n; ++i) {
      size_t u = (size_t)i;
      samplerow row = {rowcounts(t, i), t.pos[u], t.origin[u], t.id[u], m.p.s, m.p.dom, 0};
      if (fx) {
        row.s = t.s[u];
        row.h = t.h[u];
        row.cls = 1 + dfeclass(*m.p.fx, row.s);
      }
      sampleadd(s, z, row);
    }
  }
  void end(tableout &o) const { longendwarn(o, m.c); }
};

// The linked model as the driver runs it: the long table of the general
// model, from the census of its genomes at each scheduled generation; the
// mutations file's rows with each mutation's position; samples of its
// individuals' own genomes.
struct linkedrunner {
  linked m;
  rowtable t;
  longsums sums;
  int64_t seed = 0;
  int tallied = INT_MIN; // the generation of the census in t
  // A sample's scratch: the individuals drawn, each sampled genome's
  // mutations, and the (mutation, chromosome) pairs of the sample.
  std::vector<int64_t> pick;
  std::vector<int32_t> ids;
  std::vector<std::pair<int32_t, int>> pairs;
  std::vector<int> chroms;
  void setup(const runconf &r, int64_t x)
  {
    seed = x;
    const params &p = r.p;
    linkedsetup(m, r.graph.get(), p.mu, p.s, p.dom, p.len, r.rec, r.effects.get(),
                r.recmap.empty() ? nullptr : &r.recmap);
    rowsetup(t, r.graph->k, 1024, r.effects != nullptr);
    sumsetup(sums, r.graph->k, 1 + m.cl.nclass);
  }
  void header(tableout &o) const { fputs(longheader, o.f); }
  std::string mutheader() const { return longmutheader(*m.d, m.fx != nullptr, true); }
  template <class D> void step(int gen, int speed, D &draws) { linkedstep(m, gen, speed, draws); }
  // The census of generation gen, once: the row and the mutations file of
  // one generation share it.
  void tally(int gen)
  {
    if (tallied == gen) return;
    linkedtally(m, &t);
    tallied = gen;
  }
  void row(tableout &o, int gen, int)
  {
    tally(gen);
    longsum(t, m.pl, m.cl, m.counts, m.len, &sums);
    longrow(o, seed, m.pl, m.cl, m.counts, sums, gen);
  }
  long muts(FILE *f, int gen)
  {
    tally(gen);
    longmuts(f, t, m.pl, gen, true);
    return (long)t.n;
  }
  const longclasses &classes() const { return m.cl; }
  const dfe *effects() const { return m.fx; }
  // A sample: in each sampled deme, its individuals drawn without
  // replacement on the deme's own generator (a partial shuffle), their
  // genomes read as they are (no census: a sample draws nothing of the
  // run's stream and changes none of its state).
  void take(sample &s, sampler &z, const sampleconf &sp, size_t k)
  {
    const int nd = m.d->k;
    for (int j = 0; j < nd; ++j)
      sums.chrom[(size_t)j] = 2 * (int)linkedsize(m, j);
    samplebegin(s, z, sp, k, 1 + m.cl.nclass, sums.chrom.data());
    s.fixedd2 = m.counts.fixedd2;
    const linkstore &st = m.st;
    pairs.clear();
    for (int d = 0; d < s.nd; ++d) {
      int j = s.deme[(size_t)d];
      int64_t c = linkedsize(m, j), want = s.first[(size_t)d + 1] - s.first[(size_t)d];
      pick.resize((size_t)c);
      for (int64_t i = 0; i < c; ++i)
        pick[(size_t)i] = i;
      for (int64_t i = 0; i < want / 2; ++i) {
        int64_t r = i + (int64_t)splitbelow(z.gens[(size_t)d], (uint64_t)(c - i));
        std::swap(pick[(size_t)i], pick[(size_t)r]);
        for (int g = 0; g < 2; ++g) {
          ids.clear();
          linkedgenome(m, j, pick[(size_t)i], g, &ids);
          int chrom = s.first[(size_t)d] + (int)(2 * i) + g;
          for (int32_t e : ids)
            pairs.push_back({e, chrom});
        }
      }
    }
    // The rows by position, as a census lists them, each with its sampled
    // chromosomes (ascending) and copies in each sampled deme.
    std::sort(pairs.begin(), pairs.end(), [&st](const auto &x, const auto &y) {
      return x.first != y.first ? mutbefore(st, x.first, y.first) : x.second < y.second;
    });
    std::vector<int> cnt((size_t)s.nd);
    for (size_t i = 0; i < pairs.size();) {
      int32_t e = pairs[i].first;
      chroms.clear();
      std::fill(cnt.begin(), cnt.end(), 0);
      int d = 0;
      for (; i < pairs.size() && pairs[i].first == e; ++i) {
        int c = pairs[i].second;
        while (d + 1 < s.nd && c >= s.first[(size_t)d + 1])
          ++d;
        cnt[(size_t)d]++;
        chroms.push_back(c);
      }
      size_t u = (size_t)e;
      samplerow row = {nullptr, st.pos[u], st.origin[u], (uint32_t)e, st.s[u], st.h[u], 0};
      if (m.fx) row.cls = 1 + dfeclass(*m.fx, row.s);
      samplerowadd(s, row, cnt.data(), chroms.data(), (int)chroms.size());
    }
  }
  void end(tableout &o) const
  {
    longendwarn(o, m.counts);
    if (m.zerodemes > 0)
      fprintf(stderr,
              "twopop: warning: in %ld steps a deme's parents all had fitness 0; they were drawn "
              "uniformly\n",
              (long)m.zerodemes);
  }
};

// The samples of a run as the driver takes them: what to sample, the
// samples' draws, the next one to take, the tables their statistics go to
// (the long table, or --sample-stats; null for none) and --individuals'
// (f null for none), and with --vcf every sample taken, for the end.
struct samplesout {
  const sampleconf *sp = nullptr;
  sampler z;
  size_t next = 0;
  tableout *stats = nullptr;
  tableout ind;
  bool keep = false;
  std::vector<sample> kept;
  sample one;
  int64_t seed = 0;
  int len = 0;
};

// A model's steps and rows as the loop calls them, with the mutations file
// (mo, or null) written at the listed generations and the samples (so,
// or null) taken after the row of theirs, before the next step; nothing is
// drawn for them from the run's draws.
template <class M, class D> struct stepper {
  M &m;
  D &draws;
  tableout &out;
  mutsout *mo;
  const std::vector<int> &mutat;
  samplesout *so = nullptr;
  int stepgen = 0;       // generation of the last step
  bool stepped = false;  // a step has run
  bool stepmuts = false; // the last step's mutations are written
  void step(int gen, int speed)
  {
    if (stepped) takesamples(stepgen);
    m.step(gen, speed, draws);
    stepgen = gen;
    stepped = true;
    stepmuts = false;
  }
  void row(int gen, int speed)
  {
    m.row(out, gen, speed);
    if (mo && std::binary_search(mutat.begin(), mutat.end(), gen)) writemuts(gen);
  }
  void writemuts(int gen)
  {
    mutsblock(*mo, m.muts(mo->o.f, gen));
    stepmuts = true;
  }
  // The sample of generation gen, when one is due: its statistics and
  // individuals written, and kept for the VCF.
  void takesamples(int gen)
  {
    if (!so || so->next >= so->sp->gen.size() || so->sp->gen[so->next] != gen) return;
    sample &s = so->keep ? so->kept.emplace_back() : so->one;
    m.take(s, so->z, *so->sp, so->next++);
    if (so->stats) samplestats(*so->stats, so->seed, s, m.classes(), so->len);
    if (so->ind.f) sampleindividuals(so->ind, so->seed, s, m.classes());
  }
};

// The first line of the samples' own files: the draws' mark, or the exact
// engine's, which marks nothing else.
template <class D> std::string markline(const D &draws, const std::string &more)
{
  char *buf = nullptr;
  size_t n = 0;
  FILE *f = open_memstream(&buf, &n);
  if (!f) fatalx("open_memstream failed\n");
  draws.mark(f, more.c_str());
  fclose(f);
  std::string line(buf, n);
  free(buf);
  if (line.empty())
    line = std::string("# twopop ") + TWOPOP_VERSION + " engine=exact revision=" + TWOPOP_REVISION +
           more + "\n";
  return line;
}

// Writes a file's first lines; a failed write is kept in o.err.
void markfile(tableout &o, const std::string &mark, const char *header)
{
  errno = 0;
  if (fputs(mark.c_str(), o.f) < 0 || fputs(header, o.f) < 0 || fflush(o.f) != 0) tablefail(o);
}

// The run of r with model M on draws D and the given seed: the outputs
// checked and opened, each marked by the engine (with what r says of its
// models) and given its header; the draws seeded; the loop; the model's
// end of the table; the mutations of the last step unless written at its
// row; the files closed. Returns the exit status.
template <class M, enginedraws D> int drive(const runconf &r, int64_t seed)
{
  M m;
  m.setup(r, seed);
  FILE *f[nouts];
  if (int st = openouts(r, f)) return st;
  FILE *out = f[outtable], *mf = f[outmuts];
  D draws;
  mutsout mo;
  if (mf) {
    mo.o.f = mf;
    mo.rows.reserve(r.mutat.size() + 1);
    draws.mark(mf, r.more.c_str());
    errno = 0;
    if (fputs(m.mutheader().c_str(), mf) < 0 || fflush(mf) != 0) tablefail(mo.o);
  }
  tableout o = {out};
  fatalout = out;
  draws.mark(out, r.more.c_str());
  m.header(o);
  errno = 0;
  if (fflush(out) != 0) tablefail(o);
  // The samples' files: each marked as the tables are (the built-in
  // model's, as of demes pop0 and pop1).
  samplesout so;
  tableout stats = {f[outstats]};
  std::string more = r.graph ? r.more : r.more + " demes=builtin";
  std::string mark = markline(draws, more);
  if (!r.samples.deme.empty()) {
    so.sp = &r.samples;
    samplersetup(so.z, r.samples, seed);
    so.seed = seed;
    so.len = r.p.len;
    so.keep = f[outvcf] != nullptr;
    so.ind.f = f[outind];
    so.stats = r.graph ? &o : stats.f ? &stats : nullptr;
    if (stats.f) markfile(stats, mark, longheader);
    if (so.ind.f) markfile(so.ind, mark, indheader);
  }

  draws.seed(seed);
  stepper<M, D> st = {m, draws, o, mf ? &mo : nullptr, r.mutat, so.sp ? &so : nullptr};
  genloop(runtiming(r.p, r.lastgen), st);
  // The last step's samples, then the model's end of the table.
  if (st.stepped) st.takesamples(st.stepgen);
  m.end(o);
  // The end of the run: the last step's rows, unless listed and written.
  if (mf && st.stepped && !st.stepmuts) st.writemuts(st.stepgen);

  int status = closeout(r, outtable, out, o.err);
  fatalout = nullptr;
  if (mf) {
    mutsend(mo);
    status = std::max(status, closeout(r, outmuts, mf, mo.o.err));
  }
  if (stats.f) {
    longend(stats);
    status = std::max(status, closeout(r, outstats, stats.f, stats.err));
  }
  if (so.ind.f) {
    longend(so.ind);
    status = std::max(status, closeout(r, outind, so.ind.f, so.ind.err));
  }
  if (FILE *vf = f[outvcf]) {
    vcfout v;
    v.f = vf;
    v.gz = vcfgz(r.vcf);
    vcfwrite(v, so.kept, r.p.len, mark.substr(2, mark.size() - 3) + " seed=" + std::to_string(seed),
             m.effects());
    status = std::max(status, closeout(r, outvcf, vf, v.err));
  }
  return status;
}

} // namespace

int runsim(const runconf &r, int64_t seed)
{
  if (r.linked) return drive<linkedrunner, fastdraws>(r, seed);
  if (r.graph) return drive<graphrunner, fastdraws>(r, seed);
  return r.eng == engine::fast ? drive<builtinrunner, fastdraws>(r, seed)
                               : drive<builtinrunner, blockdraws>(r, seed);
}

int runsimlit(const runconf &r, int64_t seed) { return drive<builtinrunner, libcdraws>(r, seed); }
