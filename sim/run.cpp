// Whole runs: the run's state, the model's steps on an engine's draws, the
// output files and their errors.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <type_traits>

#include <boost/version.hpp>

#include "run.h"

#include "../lib/ranblock.h"
#include "../lib/ranfast.h"
#include "drift.h"
#include "loop.h"
#include "mutfile.h"
#include "stats.h"
#include "version.h"

// The run's state, set up before the loop. The mutation table: counts in
// population 0 and 1, generation of origin.
static int mat[maxmuts][3];
int64_t totmuts = 0;
int64_t fixedmuts = 0;
FILE *fout = nullptr;

// Rows are flushed one by one; the histogram fits the buffer and reaches
// the file in one write.
static char foutbuf[1 << 16];
// The mutations file, if asked for; written and flushed a generation at a time.
static FILE *mout = nullptr;
static char moutbuf[1 << 16];
static int mouterr = 0; // errno of its first failed write

// The first line of a fast-engine table; an exact-engine table has none.
static void fastmark(FILE *f)
{
  fprintf(f, "# twopop %s engine=fast boost=%d.%d.%d pcg=%s revision=%s\n", TWOPOP_VERSION,
          BOOST_VERSION / 100000, BOOST_VERSION / 100 % 1000, BOOST_VERSION % 100,
          TWOPOP_PCG_VERSION, TWOPOP_REVISION);
}

namespace
{
// The model's real steps, as the loop calls them, on the draws D of an
// engine. With a mutations file it also writes the table's live rows at the
// listed generations; nothing is drawn for them.
template <class D> struct simsteps {
  const params *p;
  int64_t x;
  D draws;
  int stepgen = 0;       // generation of the last step
  bool stepped = false;  // a step has run
  bool stepmuts = false; // the last step's mutations are written
  int drift(int split, const int *newpop, const int *oldpop, int (*m)[3], int muts, double s,
            double dom)
  {
    return ::drift(split, newpop, oldpop, m, muts, s, dom, draws);
  }
  int mutate(int split, double param, const int *pop, int (*m)[3], int gen, int muts)
  {
    stepgen = gen;
    stepped = true;
    stepmuts = false;
    return ::mutate(split, param, pop, m, gen, muts, draws);
  }
  void stats(int gen, const int *newpop, int muts, int speed)
  {
    calcstats(x, gen, p->speedup1, p->speedup2, p->burnin1, p->burnin2, lastgen, p->mu, p->s,
              p->dom, mat, newpop, muts, p->len, speed);
    // Each row reaches the file as it is written: a run stopped from
    // outside keeps every whole row.
    fflush(fout);
    if (mout && std::binary_search(p->mutat.begin(), p->mutat.end(), gen))
      writemuts(gen, newpop, muts);
  }
  void writemuts(int gen, const int *pop, int muts)
  {
    printmuts(mout, gen, mat, pop, muts);
    if (fflush(mout) != 0 && !mouterr) mouterr = errno ? errno : EIO;
    stepmuts = true;
  }
};

// The exact engine's generator takes the low 32 bits of the seed; the fast
// engine's takes all 64.
void seed(libcdraws &, int64_t x) { libcseed((uint32_t)(uint64_t)x); }
void seed(blockdraws &, int64_t x) { blockseed((uint32_t)(uint64_t)x); }
void seed(fastdraws &d, int64_t x) { d.gen = fastgen(x); }

// Flushes and closes f; a failed write anywhere (a full disk) must not pass
// for success, so the stream's error state is checked as well as the close.
// err: the errno of a failure seen earlier, or 0. Returns 0, or 1 after
// one line naming the file.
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

// Whether two open streams write to the same file.
bool samefile(FILE *a, FILE *b)
{
  struct stat sa, sb;
  return fstat(fileno(a), &sa) == 0 && fstat(fileno(b), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

template <class D> int runwith(const params *p, int64_t x)
{
  fout = fopen(p->outname, "w");
  if (!fout) {
    fprintf(stderr, "twopop: cannot create output file %s: %s\n", p->outname, strerror(errno));
    return 2;
  }
  if (p->mutname) {
    mout = fopen(p->mutname, "w");
    const char *why = mout ? nullptr : strerror(errno);
    if (mout && samefile(fout, mout)) why = "it is the output table too";
    if (why) {
      fprintf(stderr, "twopop: cannot create mutations file %s: %s\n", p->mutname, why);
      if (mout) fclose(mout);
      fclose(fout);
      mout = fout = nullptr;
      return 2;
    }
    setvbuf(mout, moutbuf, _IOFBF, sizeof moutbuf);
    mouterr = 0;
    if (std::is_same_v<D, fastdraws>) fastmark(mout);
    fputs(mutheader, mout);
    if (fflush(mout) != 0) mouterr = errno ? errno : EIO;
  }
  setvbuf(fout, foutbuf, _IOFBF, sizeof foutbuf);
  fatalout = fout;
  if (std::is_same_v<D, fastdraws>) fastmark(fout);
  fputs(header1, fout);
  fputs(header2, fout);
  fflush(fout);

  simsteps<D> st = {p, x, {}};
  seed(st.draws, x);
  totmuts = 0;
  fixedmuts = 0;
  int newpop[2] = {0, 0}, oldpop[2] = {0, 0};
  int muts = genloop(p, mat, newpop, oldpop, st);
  printhist(muts, mat, newpop);
  // The end of the run: the last step's rows, unless listed and written.
  if (mout && st.stepped && !st.stepmuts) st.writemuts(st.stepgen, newpop, muts);

  int status = closeout(fout, "output file", p->outname, 0);
  fout = nullptr;
  fatalout = nullptr;
  if (mout) {
    status = std::max(status, closeout(mout, "mutations file", p->mutname, mouterr));
    mout = nullptr;
  }
  return status;
}
} // namespace

int runsim(const params *p, int64_t x)
{
  return p->engine == engfast ? runwith<fastdraws>(p, x) : runwith<blockdraws>(p, x);
}

int runsimlit(const params *p, int64_t x) { return runwith<libcdraws>(p, x); }
