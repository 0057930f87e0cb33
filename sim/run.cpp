// The driver: argument checks, the mutation table and the generation loop.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "drift.h"
#include "loop.h"

int64_t totmuts = 0;
int64_t fixedmuts = 0;

// The mutation table: counts in population 0 and 1, generation of origin.
static int mat[maxmuts][3];

static const char usage[] =
    "usage: twopop mu s dom len burnin1 burnin2 speedup1 speedup2 outfile\n"
    "  mu        mutation rate per base pair and generation (e.g. 1.5e-8)\n"
    "  s         selection coefficient: the derived homozygote has fitness 1 + s\n"
    "  dom       dominance: the heterozygote has fitness 1 + dom*s\n"
    "  len       locus length in base pairs\n"
    "  burnin1   burn-in length in generations: the run starts at generation -burnin1\n"
    "  burnin2   speedup2 applies from generation -burnin2 - 1 on\n"
    "  speedup1  speed-up factor (generations per step) until the switch, at least 1\n"
    "  speedup2  speed-up factor from the switch to generation 5921, at least 1\n"
    "  outfile   output table (tab-separated), created or truncated\n";

// atoi's reading (leading blanks, longest numeric prefix, 0 for none), but a
// value outside the 32-bit range is refused instead of wrapping.
static bool getint(const char *name, const char *arg, int *v)
{
  errno = 0;
  long r = strtol(arg, nullptr, 10);
  if (errno == ERANGE || r < INT_MIN || r > INT_MAX) {
    fprintf(stderr, "twopop: %s: %s is out of the range of a 32-bit integer\n", name, arg);
    return false;
  }
  *v = (int)r;
  return true;
}

static bool getdouble(const char *name, const char *arg, double *v)
{
  *v = atof(arg);
  if (!std::isfinite(*v)) {
    fprintf(stderr, "twopop: %s: %s is not a finite number\n", name, arg);
    return false;
  }
  return true;
}

// A fitness below 0 at either speed-up makes the frequency after selection
// meaningless; exactly 0 (a lethal) is allowed.
static bool fitnessok(const char *name, int speed, double s, double dom)
{
  double ss = (double)speed * s;
  if (1.0 + ss < 0.0 || dom * ss + 1.0 < 0.0) {
    fprintf(stderr,
            "twopop: s: %g with dom %g at %s %d makes a genotype fitness negative; a smaller "
            "speed-up is needed\n",
            s, dom, name, speed);
    return false;
  }
  return true;
}

int getargs(int argc, char **argv, params *p)
{
  if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
    fputs(usage, stdout);
    return 0;
  }
  if (argc < 10) {
    fputs(usage, stderr);
    return 2;
  }
  if (!getdouble("mu", argv[1], &p->mu) || !getdouble("s", argv[2], &p->s) ||
      !getdouble("dom", argv[3], &p->dom) || !getint("len", argv[4], &p->len) ||
      !getint("burnin1", argv[5], &p->burnin1) || !getint("burnin2", argv[6], &p->burnin2) ||
      !getint("speedup1", argv[7], &p->speedup1) || !getint("speedup2", argv[8], &p->speedup2))
    return 2;
  p->outname = argv[9];
  if (p->speedup1 < 1) {
    fprintf(stderr, "twopop: speedup1: %d is below 1\n", p->speedup1);
    return 2;
  }
  if (p->speedup2 < 1) {
    fprintf(stderr, "twopop: speedup2: %d is below 1\n", p->speedup2);
    return 2;
  }
  if (!fitnessok("speedup1", p->speedup1, p->s, p->dom) ||
      !fitnessok("speedup2", p->speedup2, p->s, p->dom))
    return 2;
  return -1;
}

namespace
{
// The model's real steps, as the loop calls them; lit selects the literal
// path.
template <bool lit> struct simsteps {
  const params *p;
  int64_t x;
  int (*mat)[3];
  std::conditional_t<lit, libcbinom, fastbinom> binom;
  poiss<std::conditional_t<lit, libcuni, sysuni>> poisson;
  int drift(int split, const int *newpop, const int *oldpop, int (*m)[3], int muts, double s,
            double dom)
  {
    return drift_t(split, newpop, oldpop, m, muts, s, dom, binom);
  }
  int mutate(int split, double param, const int *pop, int (*m)[3], int gen, int muts)
  {
    return mutate_t(split, param, pop, m, gen, muts, poisson);
  }
  void stats(int gen, const int *newpop, int muts, int speed)
  {
    calcstats(x, gen, p->speedup1, p->speedup2, p->burnin1, p->burnin2, lastgen, p->mu, p->s,
              p->dom, mat, newpop, muts, p->len, speed);
  }
};

template <bool lit> int runwith(const params *p, int64_t x)
{
  fout = fopen(p->outname, "w");
  if (!fout) {
    fprintf(stderr, "twopop: cannot create output file %s: %s\n", p->outname, strerror(errno));
    return 2;
  }
  fatalout = fout;
  fputs(header1, fout);
  fputs(header2, fout);
  // The generator takes the low 32 bits of the seed.
  uint32_t seed = (uint32_t)(uint64_t)x;
  if (lit)
    srandom(seed);
  else
    ranseed(seed);

  totmuts = 0;
  fixedmuts = 0;
  int newpop[2] = {0, 0}, oldpop[2] = {0, 0};
  simsteps<lit> st = {p, x, mat, {}, {}};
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

int runsim(const params *p, int64_t x) { return runwith<false>(p, x); }

int runsimlit(const params *p, int64_t x) { return runwith<true>(p, x); }
