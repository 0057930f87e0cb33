// The driver: argument checks, the mutation table and the generation loop.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "run.h"

#include "../lib/ranblock.h"
#include "drift.h"
#include "loop.h"
#include "stats.h"

// The run's state, set up before the loop. The mutation table: counts in
// population 0 and 1, generation of origin.
static int mat[maxmuts][3];
int64_t totmuts = 0;
int64_t fixedmuts = 0;
FILE *fout = nullptr;

// Rows are flushed one by one; the histogram fits the buffer and reaches
// the file in one write.
static char foutbuf[1 << 16];

static const char usage[] =
    "usage: twopop mu s dom len burnin1 burnin2 speedup1 speedup2 outfile\n";
static const char seedusage[] =
    "usage: twopop-seed seed mu s dom len burnin1 burnin2 speedup1 speedup2 outfile\n"
    "  seed      the value of a table's seed column: repeats that table exactly\n";
static const char arghelp[] =
    "  mu        mutation rate per base pair and generation (e.g. 1.5e-8), at least 0\n"
    "  s         selection coefficient: the derived homozygote has fitness 1 + s\n"
    "  dom       dominance: the heterozygote has fitness 1 + dom*s\n"
    "  len       locus length in base pairs, at least 0\n"
    "  burnin1   burn-in length in generations: the run starts at generation -burnin1\n"
    "  burnin2   speedup2 applies from generation -burnin2 - 1 on\n"
    "  speedup1  speed-up factor (generations per step) until the switch, at least 1\n"
    "  speedup2  speed-up factor from the switch to generation 5921, at least 1\n"
    "  outfile   output table (tab-separated), created or truncated\n";

static void printusage(FILE *f, int seedfirst)
{
  fputs(seedfirst ? seedusage : usage, f);
  fputs(arghelp, f);
}

// atoi's reading (leading blanks, longest numeric prefix, 0 for none), but a
// value outside the 32-bit range is refused instead of wrapping.
static bool getint(const char *prog, const char *name, const char *arg, int *v)
{
  errno = 0;
  long r = strtol(arg, nullptr, 10);
  if (errno == ERANGE || r < INT_MIN || r > INT_MAX) {
    fprintf(stderr, "%s: %s: %s is out of the range of a 32-bit integer\n", prog, name, arg);
    return false;
  }
  *v = (int)r;
  return true;
}

static bool getdouble(const char *prog, const char *name, const char *arg, double *v)
{
  *v = atof(arg);
  if (!std::isfinite(*v)) {
    fprintf(stderr, "%s: %s: %s is not a finite number\n", prog, name, arg);
    return false;
  }
  return true;
}

// A fitness below 0 at either speed-up makes the frequency after selection
// meaningless; exactly 0 (a lethal) is allowed.
static bool fitnessok(const char *prog, const char *name, int speed, double s, double dom)
{
  double ss = (double)speed * s;
  if (1.0 + ss < 0.0 || dom * ss + 1.0 < 0.0) {
    fprintf(stderr,
            "%s: s: %g with dom %g at %s %d makes a genotype fitness negative; a smaller "
            "speed-up is needed\n",
            prog, s, dom, name, speed);
    return false;
  }
  return true;
}

static bool getseed(const char *prog, const char *arg, int64_t *seed)
{
  char *end;
  errno = 0;
  long long x = strtoll(arg, &end, 10);
  if (errno == ERANGE || end == arg || *end != '\0') {
    fprintf(stderr, "%s: seed: %s is not a 64-bit integer\n", prog, arg);
    return false;
  }
  *seed = (int64_t)x;
  return true;
}

int getargs(int argc, char **argv, params *p, int seedfirst, int64_t *seed)
{
  const char *prog = seedfirst ? "twopop-seed" : "twopop";
  if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
    printusage(stdout, seedfirst);
    return 0;
  }
  if (argc < 10 + seedfirst) {
    printusage(stderr, seedfirst);
    return 2;
  }
  if (seedfirst) {
    if (!getseed(prog, argv[1], seed)) return 2;
    ++argv;
  }
  if (!getdouble(prog, "mu", argv[1], &p->mu) || !getdouble(prog, "s", argv[2], &p->s) ||
      !getdouble(prog, "dom", argv[3], &p->dom) || !getint(prog, "len", argv[4], &p->len) ||
      !getint(prog, "burnin1", argv[5], &p->burnin1) ||
      !getint(prog, "burnin2", argv[6], &p->burnin2) ||
      !getint(prog, "speedup1", argv[7], &p->speedup1) ||
      !getint(prog, "speedup2", argv[8], &p->speedup2))
    return 2;
  p->outname = argv[9];
  // A negative rate or length would run to an all-zero table that looks
  // like a result.
  if (p->mu < 0.0) {
    fprintf(stderr, "%s: mu: %s is below 0\n", prog, argv[1]);
    return 2;
  }
  if (p->len < 0) {
    fprintf(stderr, "%s: len: %d is below 0\n", prog, p->len);
    return 2;
  }
  if (p->speedup1 < 1) {
    fprintf(stderr, "%s: speedup1: %d is below 1\n", prog, p->speedup1);
    return 2;
  }
  if (p->speedup2 < 1) {
    fprintf(stderr, "%s: speedup2: %d is below 1\n", prog, p->speedup2);
    return 2;
  }
  if (!fitnessok(prog, "speedup1", p->speedup1, p->s, p->dom) ||
      !fitnessok(prog, "speedup2", p->speedup2, p->s, p->dom))
    return 2;
  return -1;
}

namespace
{
// The model's real steps, as the loop calls them, on the draws D of an
// engine.
template <class D> struct simsteps {
  const params *p;
  int64_t x;
  D draws;
  int drift(int split, const int *newpop, const int *oldpop, int (*m)[3], int muts, double s,
            double dom)
  {
    return ::drift(split, newpop, oldpop, m, muts, s, dom, draws);
  }
  int mutate(int split, double param, const int *pop, int (*m)[3], int gen, int muts)
  {
    return ::mutate(split, param, pop, m, gen, muts, draws);
  }
  void stats(int gen, const int *newpop, int muts, int speed)
  {
    calcstats(x, gen, p->speedup1, p->speedup2, p->burnin1, p->burnin2, lastgen, p->mu, p->s,
              p->dom, mat, newpop, muts, p->len, speed);
    // Each row reaches the file as it is written: a run stopped from
    // outside keeps every whole row.
    fflush(fout);
  }
};

// The generator takes the low 32 bits of the seed.
void seed(libcdraws &, int64_t x) { libcseed((uint32_t)(uint64_t)x); }
void seed(blockdraws &, int64_t x) { blockseed((uint32_t)(uint64_t)x); }

template <class D> int runwith(const params *p, int64_t x)
{
  fout = fopen(p->outname, "w");
  if (!fout) {
    fprintf(stderr, "twopop: cannot create output file %s: %s\n", p->outname, strerror(errno));
    return 2;
  }
  setvbuf(fout, foutbuf, _IOFBF, sizeof foutbuf);
  fatalout = fout;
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

  // A failed write anywhere (a full disk) must not pass for success: the
  // stream's error state is checked as well as the close.
  int err = 0;
  errno = 0;
  if (fflush(fout) != 0 || ferror(fout)) err = errno ? errno : EIO;
  errno = 0;
  if (fclose(fout) != 0 && !err) err = errno ? errno : EIO;
  fout = nullptr;
  fatalout = nullptr;
  if (err) {
    fprintf(stderr, "twopop: error writing output file %s: %s\n", p->outname, strerror(err));
    return 1;
  }
  return 0;
}
} // namespace

int runsim(const params *p, int64_t x) { return runwith<blockdraws>(p, x); }

int runsimlit(const params *p, int64_t x) { return runwith<libcdraws>(p, x); }
