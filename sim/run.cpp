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
#include "sim/long/write.h"
#include "sim/loop.h"
#include "sim/mutfile.h"
#include "sim/tableout.h"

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

// Checks every output path before any is truncated, then opens them: a
// refused run changes no file. Returns 0, or 2 after one line.
int openouts(const runspec &r, FILE **out, FILE **mout)
{
  struct stat so, sm;
  bool eo, em = false;
  const char *outname = r.p.outname, *mutname = r.mutname;
  if (!canwrite("output file", outname, &so, &eo)) return 2;
  if (mutname) {
    if (!canwrite("mutations file", mutname, &sm, &em)) return 2;
    if (eo && em && so.st_dev == sm.st_dev && so.st_ino == sm.st_ino) {
      fprintf(stderr, "twopop: cannot create mutations file %s: it is the output table too\n",
              mutname);
      return 2;
    }
  }
  *out = fopen(outname, "w");
  if (!*out) {
    fprintf(stderr, "twopop: cannot create output file %s: %s\n", outname, strerror(errno));
    return 2;
  }
  setvbuf(*out, foutbuf, _IOFBF, sizeof foutbuf);
  if (mutname) {
    *mout = fopen(mutname, "w");
    if (!*mout) {
      fprintf(stderr, "twopop: cannot create mutations file %s: %s\n", mutname, strerror(errno));
      fclose(*out);
      return 2;
    }
    setvbuf(*mout, moutbuf, _IOFBF, sizeof moutbuf);
    // Two names of one new file ("x.tsv" and "./x.tsv") show only now.
    if (fstat(fileno(*out), &so) == 0 && fstat(fileno(*mout), &sm) == 0 && so.st_dev == sm.st_dev &&
        so.st_ino == sm.st_ino) {
      fprintf(stderr, "twopop: cannot create mutations file %s: it is the output table too\n",
              mutname);
      fclose(*mout);
      fclose(*out);
      if (!eo) unlink(outname);
      return 2;
    }
  }
  return 0;
}

// Flushes and closes f; a failed write anywhere (a full disk) must not pass
// for success, so the stream's error state is checked as well as the close.
// err: the errno of the first failure seen earlier, or 0, which is the one
// reported. Returns 0, or 1 after one line naming the file.
int closeout(FILE *f, const char *what, const char *name, int err)
{
  errno = 0;
  if ((fflush(f) != 0 || ferror(f)) && !err) err = errno ? errno : EIO;
  errno = 0;
  if (fclose(f) != 0 && !err) err = errno ? errno : EIO;
  if (!err) return 0;
  fprintf(stderr, "twopop: error writing %s %s: %s\n", what, name, strerror(err));
  return 1;
}

// The built-in model as the driver runs it: its 27-column table, ended by
// the frequency histogram, and its mutations file's rows.
struct builtinrunner {
  builtin b;
  void setup(const runspec &r, int64_t seed)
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
};

// The general model as the driver runs it: the long table, its end mark,
// and the mutations file's rows with each row's effect when it has a DFE.
struct graphrunner {
  graph m;
  longsums sums;
  int64_t seed = 0;
  void setup(const runspec &r, int64_t x)
  {
    seed = x;
    const params &p = r.p;
    graphsetup(m, r.graph.get(), p.mu, p.s, p.dom, p.len, r.effects.get());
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
  void end(tableout &o) const
  {
    longend(o);
    if (m.c.clamped > 0)
      fprintf(stderr,
              "twopop: warning: %ld new mutations had a genotype fitness below 0 at the speed-up "
              "of their birth step (1 + speed*s < 0 or 1 + speed*h*s < 0); it was set to 0\n",
              (long)m.c.clamped);
  }
};

// A model's steps and rows as the loop calls them, with the mutations file
// (mo, or null) written at the listed generations; nothing is drawn for it.
template <class M, class D> struct stepper {
  M &m;
  D &draws;
  tableout &out;
  mutsout *mo;
  const std::vector<int> &mutat;
  int stepgen = 0;       // generation of the last step
  bool stepped = false;  // a step has run
  bool stepmuts = false; // the last step's mutations are written
  void step(int gen, int speed)
  {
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
    mutsblock(*mo, m.muts(mo->f, gen));
    stepmuts = true;
  }
};

// The run of r with model M on draws D and the given seed: the outputs
// checked and opened, each marked by the engine (with what r says of its
// models) and given its header; the draws seeded; the loop; the model's
// end of the table; the mutations of the last step unless written at its
// row; the files closed. Returns the exit status.
template <class M, class D> int drive(const runspec &r, int64_t seed)
{
  M m;
  m.setup(r, seed);
  FILE *out = nullptr, *mf = nullptr;
  if (int st = openouts(r, &out, &mf)) return st;
  D draws;
  mutsout mo;
  if (mf) {
    mo.f = mf;
    mo.rows.reserve(r.mutat.size() + 1);
    draws.mark(mf, r.more.c_str());
    errno = 0;
    if (fputs(m.mutheader().c_str(), mf) < 0 || fflush(mf) != 0) mo.err = errno ? errno : EIO;
  }
  tableout o = {out};
  fatalout = out;
  draws.mark(out, r.more.c_str());
  m.header(o);
  errno = 0;
  if (fflush(out) != 0) tablefail(o);

  draws.seed(seed);
  stepper<M, D> st = {m, draws, o, mf ? &mo : nullptr, r.mutat};
  genloop(runtiming(r.p, r.lastgen), st);
  m.end(o);
  // The end of the run: the last step's rows, unless listed and written.
  if (mf && st.stepped && !st.stepmuts) st.writemuts(st.stepgen);

  int status = closeout(out, "output file", r.p.outname, o.err);
  fatalout = nullptr;
  if (mf) {
    mutsend(mo);
    status = std::max(status, closeout(mf, "mutations file", r.mutname, mo.err));
  }
  return status;
}

} // namespace

int runsim(const runspec &r, int64_t seed)
{
  if (r.graph) return drive<graphrunner, fastdraws>(r, seed);
  return r.eng == engine::fast ? drive<builtinrunner, fastdraws>(r, seed)
                               : drive<builtinrunner, blockdraws>(r, seed);
}

int runsimlit(const runspec &r, int64_t seed) { return drive<builtinrunner, libcdraws>(r, seed); }
