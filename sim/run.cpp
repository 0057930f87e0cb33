// Whole runs: the output files and their errors, the built-in model's
// steps on an engine's draws, and the general model's on a demography.
#include "run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/exact/draws.h"
#include "lib/fast/draws.h"
#include "loop.h"
#include "mutfile.h"
#include "sim/builtin/model.h"
#include "sim/input/demes.h"
#include "sim/input/demesjson.h"
#include "sim/demog/demog.h"
#include "sim/input/dfe.h"
#include "sim/graph/table.h"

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

// A path as the first line of a table writes it: every byte but letters,
// digits and -._~/+,:@ as %XX (two upper-case hex digits), so that a blank,
// a tab, a newline or a % in a file's name reads back the same in every
// reader (which undoes the escapes).
std::string escapepath(const std::string &path)
{
  static const char keep[] = "-._~/+,:@";
  std::string o;
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 (c != 0 && strchr(keep, c));
    if (plain) {
      o += (char)c;
    } else {
      char buf[4];
      snprintf(buf, sizeof buf, "%%%02X", c);
      o += buf;
    }
  }
  return o;
}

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
int openouts(const params *p, FILE **out, FILE **mout)
{
  struct stat so, sm;
  bool eo, em = false;
  if (!canwrite("output file", p->outname, &so, &eo)) return 2;
  if (p->mutname) {
    if (!canwrite("mutations file", p->mutname, &sm, &em)) return 2;
    if (eo && em && so.st_dev == sm.st_dev && so.st_ino == sm.st_ino) {
      fprintf(stderr, "twopop: cannot create mutations file %s: it is the output table too\n",
              p->mutname);
      return 2;
    }
  }
  *out = fopen(p->outname, "w");
  if (!*out) {
    fprintf(stderr, "twopop: cannot create output file %s: %s\n", p->outname, strerror(errno));
    return 2;
  }
  setvbuf(*out, foutbuf, _IOFBF, sizeof foutbuf);
  if (p->mutname) {
    *mout = fopen(p->mutname, "w");
    if (!*mout) {
      fprintf(stderr, "twopop: cannot create mutations file %s: %s\n", p->mutname, strerror(errno));
      fclose(*out);
      return 2;
    }
    setvbuf(*mout, moutbuf, _IOFBF, sizeof moutbuf);
    // Two names of one new file ("x.tsv" and "./x.tsv") show only now.
    if (fstat(fileno(*out), &so) == 0 && fstat(fileno(*mout), &sm) == 0 && so.st_dev == sm.st_dev &&
        so.st_ino == sm.st_ino) {
      fprintf(stderr, "twopop: cannot create mutations file %s: it is the output table too\n",
              p->mutname);
      fclose(*mout);
      fclose(*out);
      if (!eo) unlink(p->outname);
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

// Starts the mutations file mf, when there is one, after the engine's line:
// the header.
void startmuts(mutsout *mo, FILE *mf, const params *p, const std::string &header)
{
  if (!mf) return;
  mo->f = mf;
  mo->rows.reserve(p->mutat.size() + 1);
  fputs(header.c_str(), mf);
  if (fflush(mf) != 0) mo->err = errno ? errno : EIO;
}

// Closes the table (err: its first failed write) and the mutations file mf,
// when there is one, after its end mark; returns the run's exit status.
int endrun(const params *p, FILE *out, int err, FILE *mf, mutsout *mo)
{
  int status = closeout(out, "output file", p->outname, err);
  fatalout = nullptr;
  if (mf) {
    mutsend(*mo);
    status = std::max(status, closeout(mf, "mutations file", p->mutname, mo->err));
  }
  return status;
}

// The built-in model's steps on the draws D of an engine, as the loop calls
// them. With a mutations file it also writes the table's live rows at the
// listed generations; nothing is drawn for them.
template <class D> struct builtinrun {
  builtin b;
  D &draws;
  const std::vector<int> &mutat;
  mutsout *mo;           // the mutations file, or null
  int stepgen = 0;       // generation of the last step
  bool stepped = false;  // a step has run
  bool stepmuts = false; // the last step's mutations are written
  void step(int gen, int speed)
  {
    builtinstep(b, gen, speed, draws);
    stepgen = gen;
    stepped = true;
    stepmuts = false;
  }
  void row(int gen, int speed)
  {
    builtinrow(b, gen, speed);
    if (mo && std::binary_search(mutat.begin(), mutat.end(), gen)) writemuts(gen);
  }
  void writemuts(int gen)
  {
    printmuts(mo->f, gen, b.mat, b.newpop, b.muts);
    mutsblock(*mo, b.muts);
    stepmuts = true;
  }
};

template <class D> int runwith(const params *p, int64_t x)
{
  FILE *mf = nullptr;
  if (int st = openouts(p, &fout, &mf)) return st;
  D draws;
  mutsout mo;
  if (mf) draws.mark(mf);
  startmuts(&mo, mf, p, mutheader);
  fouterr = 0;
  fatalout = fout;
  draws.mark(fout);
  fputs(header1, fout);
  fputs(header2, fout);
  if (fflush(fout) != 0) fouterr = errno ? errno : EIO;

  draws.seed(x);
  totmuts = 0;
  fixedmuts = 0;
  builtinrun<D> r = {{.x = x,
                      .mu = p->mu,
                      .s = p->s,
                      .dom = p->dom,
                      .len = p->len,
                      .burnin1 = p->burnin1,
                      .burnin2 = p->burnin2,
                      .speedup1 = p->speedup1,
                      .speedup2 = p->speedup2},
                     draws,
                     p->mutat,
                     mf ? &mo : nullptr};
  genloop(runtiming(p, lastgen), r);
  printhist(r.b.muts, r.b.mat, r.b.newpop);
  // The end of the run: the last step's rows, unless listed and written.
  if (mf && r.stepped && !r.stepmuts) r.writemuts(r.stepgen);

  int status = endrun(p, fout, fouterr, mf, &mo);
  fout = nullptr;
  return status;
}

// The general model's steps on the draws D, as the loop calls them, with
// the long table and the mutations file.
template <class D> struct graphrun {
  graph m;
  graphsums sums;
  D &draws;
  const std::vector<int> &mutat;
  mutsout *mo; // the mutations file, or null
  tableout out;
  int64_t seed;
  int stepgen = 0;
  bool stepped = false, stepmuts = false;
  void step(int gen, int speed)
  {
    graphstep(m, gen, speed, draws);
    stepgen = gen;
    stepped = true;
    stepmuts = false;
  }
  void row(int gen, int speed)
  {
    graphsum(m, &sums);
    graphrow(out, seed, m, sums, gen, speed);
    if (mo && std::binary_search(mutat.begin(), mutat.end(), gen)) writemuts(gen);
  }
  void writemuts(int gen)
  {
    graphmuts(mo->f, m, gen);
    mutsblock(*mo, (long)m.t.n);
    stepmuts = true;
  }
};

template <class D> int rungraph(const params *p, int64_t x)
{
  const demog &dg = *p->graph;
  const dfe *fx = p->effects.get();
  FILE *out = nullptr, *mf = nullptr;
  if (int st = openouts(p, &out, &mf)) return st;
  // The first line names the graph, and the DFE with its classes' edges.
  std::string more = dg.more;
  if (fx) more += " dfe=" + escapepath(p->dfepath) + " classes=" + dfeedges(*fx);
  D draws;
  mutsout mo;
  if (mf) draws.mark(mf, more.c_str());
  startmuts(&mo, mf, p, graphmutheader(dg, fx != nullptr));
  graphrun<D> r = {{}, {}, draws, p->mutat, mf ? &mo : nullptr, {out}, x};
  fatalout = out;
  draws.mark(out, more.c_str());
  fputs(graphheader, out);
  if (fflush(out) != 0) tablefail(r.out);

  draws.seed(x);
  graphsetup(r.m, &dg, p->mu, p->s, p->dom, p->len, fx);
  sumsetup(r.sums, dg.k, 1 + r.m.nclass);
  genloop(runtiming(p, dg.lastgen), r);
  // The end of the run: the last step's rows, unless listed and written.
  if (mf && r.stepped && !r.stepmuts) r.writemuts(r.stepgen);
  if (r.m.clamped > 0)
    fprintf(stderr,
            "twopop: warning: %ld new mutations had a genotype fitness below 0 at the speed-up "
            "of their birth step (1 + speed*s < 0 or 1 + speed*h*s < 0); it was set to 0\n",
            (long)r.m.clamped);
  graphend(r.out);
  return endrun(p, out, r.out.err, mf, &mo);
}

// The graph of path, resolved, or one line naming it and false.
bool readgraph(const char *prog, const char *path, demesgraph *g)
{
  std::string err;
  if (demesload(path, g, &err)) return true;
  fprintf(stderr, "%s: --demes: %s\n", prog, err.c_str());
  return false;
}
} // namespace

int loaddemes(const char *prog, params *p)
{
  demesgraph g;
  if (!readgraph(prog, p->demes, &g)) return 2;
  auto d = std::make_shared<demog>();
  std::string err;
  if (!demogbuild(g, d.get(), &err) || !demogfits(*d, runtiming(p, d->lastgen), &err)) {
    fprintf(stderr, "%s: --demes: %s: %s\n", prog, p->demes, err.c_str());
    return 2;
  }
  char digest[17];
  snprintf(digest, sizeof digest, "%016llx", (unsigned long long)fnv1a(demesjsontext(g)));
  d->more = " demes=" + escapepath(p->demes) + " digest=" + digest;
  p->graph = d;
  return 0;
}

int loaddfe(const char *prog, params *p)
{
  std::string path, err;
  auto d = std::make_shared<dfe>();
  if (!dfefind(p->dfename, &path, &err) || !dfeload(path.c_str(), d.get(), &err)) {
    fprintf(stderr, "%s: --dfe: %s\n", prog, err.c_str());
    return 2;
  }
  p->dfepath = path;
  p->effects = d;
  return 0;
}

int printresolved(const char *prog, const char *path)
{
  demesgraph g;
  if (!readgraph(prog, path, &g)) return 2;
  demesjson(stdout, g);
  return 0;
}

int runsim(const params *p, int64_t x)
{
  if (p->graph) return rungraph<fastdraws>(p, x);
  return p->eng == engine::fast ? runwith<fastdraws>(p, x) : runwith<blockdraws>(p, x);
}

int runsimlit(const params *p, int64_t x) { return runwith<libcdraws>(p, x); }
