// The command line: options, then the nine arguments, read and checked once.
#include "args.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

#include "lib/base/fatal.h"
#include "sim/builtin/schedule.h"
#include "sim/mutfile.h"
#include "sim/quote.h"
#include "version.h"

static const char usage[] =
    "usage: twopop [options] mu s dom len burnin1 burnin2 speedup1 speedup2 outfile\n"
    "       twopop --demes FILE --resolve\n";
static const char seedusage[] =
    "usage: twopop-seed [options] seed mu s dom len burnin1 burnin2 speedup1 speedup2 outfile\n"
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
    "  outfile   output table (tab-separated), created or truncated\n"
    "options, before the first argument:\n"
    "  --engine exact|fast  exact (the default): a seed repeats a table byte for byte;\n"
    "                       fast: the same model on pcg64 and Boost's samplers, many times\n"
    "                       faster, the same in distribution but not draw for draw\n"
    "  --mutations FILE     also write every live mutation at the end of the run, one line\n"
    "                       each (tab-separated): gen count0 count1 size0 size1 origin;\n"
    "                       with --demes, --dfe or the linked model: gen origin, linked\n"
    "                       pos, with --dfe s h, then count_DEME size_DEME for each deme\n"
    "  --mutations-at G1,G2,...\n"
    "                       and at these scheduled generations when the run visits them\n"
    "  --demes FILE         run the Demes graph in FILE (YAML) instead of the built-in\n"
    "                       schedule, on the fast engine; the table is a long one\n"
    "  --resolve            with --demes: print the fully resolved graph as JSON\n"
    "  --dfe FILE|NAME      each new mutation draws its own s and h from the DFE in FILE\n"
    "                       (YAML), or NAME of the models' dfe folder; s must be 0 and\n"
    "                       dom is unused; on the fast engine, the table is a long one\n"
    "  --recombination R    the linked model: diploid individuals whose genomes recombine,\n"
    "                       R (0 to 0.5) per gap between adjacent bases and generation;\n"
    "                       on the fast engine, the table is a long one\n"
    "  --recombination-map FILE\n"
    "                       the linked model on a map: lines 'start end rate'\n"
    "  --sample DEME=N,...  draw N diploid individuals from each DEME at the last\n"
    "                       generation (built-in demes: pop0, pop1); their statistics\n"
    "                       go to the long table (built-in model: --sample-stats)\n"
    "  --sample-at T,...    and at these times ago (the graph's time units; the built-in\n"
    "                       model's in generations)\n"
    "  --vcf FILE           the sampled individuals' genotypes as VCF (FILE.gz: BGZF)\n"
    "  --individuals FILE   one row per sampled individual and class: load, masked\n"
    "                       load, heterozygous and homozygous derived sites\n"
    "  --sample-stats FILE  the built-in model's sample statistics, as a long table\n";
static const char seedhelp[] =
    "  --seed N             the run's seed instead of one from the clock (|N| <= 2^53)\n";
static const char opthelp[] =
    "  --check              check the arguments only: print nothing, create no file,\n"
    "                       exit 0 if a run would start, 2 if not\n"
    "  --version            print the version and the source revision; with --verbose\n"
    "                       also the built-in schedule's boundaries\n"
    "  --help               print this help\n";

static void printusage(FILE *f, int seedfirst)
{
  fputs(seedfirst ? seedusage : usage, f);
  fputs(arghelp, f);
  if (!seedfirst) fputs(seedhelp, f);
  fputs(opthelp, f);
}

const char *versionline() { return "twopop " TWOPOP_VERSION " (" TWOPOP_REVISION ")"; }

// The version line; verbose, then the built-in schedule's boundaries, a
// tab-separated name and value a line, for the tools.
static void printversion(int verbose)
{
  printf("%s\n", versionline());
  if (verbose)
    printf("lastgen\t%d\nsplitgen\t%d\nrefoundgen\t%d\ngrowthgen\t%d\n", lastgen, splitgen,
           refoundgen, growthgen);
}

// Whether c is a blank that may stand before or after a number.
static bool blank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static bool digit(char c) { return c >= '0' && c <= '9'; }

// Whether t is a number in decimal form, blanks aside: an optional sign,
// digits with an optional point (or a point and digits), and an optional
// exponent (e or E, an optional sign, digits). That is strtod's decimal
// form; its hexadecimal form, inf and nan are not numbers here. *whole:
// whether the value is an integer, decided on the digits (no nonzero digit
// below the units once the exponent is applied), so that no rounding can
// make a fraction look whole.
static bool decimal(const char *t, bool *whole)
{
  while (blank(*t))
    ++t;
  if (*t == '+' || *t == '-') ++t;
  const char *m = t;
  int64_t nint = 0, nfrac = 0;
  for (; digit(*t); ++t)
    ++nint;
  if (*t == '.')
    for (++t; digit(*t); ++t)
      ++nfrac;
  if (nint + nfrac == 0) return false;
  const char *mend = t;
  int64_t e = 0;
  if (*t == 'e' || *t == 'E') {
    ++t;
    bool neg = *t == '-';
    if (*t == '+' || *t == '-') ++t;
    if (!digit(*t)) return false;
    // Beyond 10^9 the exponent only says "too large" or "too small".
    for (; digit(*t); ++t)
      if (e < 1000000000) e = e * 10 + (*t - '0');
    if (neg) e = -e;
  }
  while (blank(*t))
    ++t;
  if (*t != '\0') return false;
  // The power of ten each digit stands for, from the first one's down.
  int64_t pw = nint - 1 + e;
  *whole = true;
  for (const char *c = m; c < mend; ++c) {
    if (*c == '.') continue;
    if (*c != '0' && pw < 0) *whole = false;
    --pw;
  }
  return true;
}

// Reads t with strtod in the C locale (a LC_NUMERIC with a decimal comma
// must not change a value) into *v; whether it was read to its end, blanks
// aside.
static bool cread(const char *t, double *v)
{
  static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  if (!c) fatalx("no C locale\n");
  char *end;
  *v = strtod_l(t, &end, c);
  if (end == t) return false;
  while (blank(*end))
    ++end;
  return *end == '\0';
}

// An integer in decimal or exponent form (1e5, 100000.0); a fraction and a
// value outside the 32-bit range are refused.
static bool getint(const char *prog, const char *name, const char *arg, int *v)
{
  bool whole;
  double r;
  if (!decimal(arg, &whole) || !whole || !cread(arg, &r)) {
    fprintf(stderr, "%s: %s: '%s' is not an integer\n", prog, name, quoted(arg).c_str());
    return false;
  }
  // Exact: an integer in the 32-bit range is a double, and strtod rounds
  // correctly.
  if (!(r >= INT_MIN && r <= INT_MAX)) {
    fprintf(stderr, "%s: %s: %s is out of the range of a 32-bit integer\n", prog, name,
            quoted(arg).c_str());
    return false;
  }
  *v = (int)r;
  return true;
}

// A finite number in decimal form.
static bool getdouble(const char *prog, const char *name, const char *arg, double *v)
{
  bool whole;
  bool all = cread(arg, v);
  if (all && !std::isfinite(*v)) {
    fprintf(stderr, "%s: %s: %s is not a finite number\n", prog, name, quoted(arg).c_str());
    return false;
  }
  if (!all || !decimal(arg, &whole)) {
    fprintf(stderr, "%s: %s: '%s' is not a decimal number\n", prog, name, quoted(arg).c_str());
    return false;
  }
  return true;
}

// A seed as printed in a table's first column. Beyond 2^53 a spreadsheet,
// R or awk rounds it, and the rounded value would start another run.
bool getseed(const char *prog, const char *name, const char *arg, int64_t *seed)
{
  char *end;
  errno = 0;
  long long x = strtoll(arg, &end, 10);
  if (errno == ERANGE || end == arg || *end != '\0') {
    fprintf(stderr, "%s: %s: %s is not a 64-bit integer\n", prog, name, quoted(arg).c_str());
    return false;
  }
  if (x > (1LL << 53) || x < -(1LL << 53)) {
    fprintf(stderr,
            "%s: %s: %s is beyond 2^53 in magnitude, where spreadsheets, R and awk round "
            "numbers; use a smaller seed\n",
            prog, name, quoted(arg).c_str());
    return false;
  }
  *seed = (int64_t)x;
  return true;
}

bool getnumbers(const char *prog, char **a, params *p)
{
  if (!getdouble(prog, "mu", a[0], &p->mu) || !getdouble(prog, "s", a[1], &p->s) ||
      !getdouble(prog, "dom", a[2], &p->dom) || !getint(prog, "len", a[3], &p->len) ||
      !getint(prog, "burnin1", a[4], &p->burnin1) || !getint(prog, "burnin2", a[5], &p->burnin2) ||
      !getint(prog, "speedup1", a[6], &p->speedup1) ||
      !getint(prog, "speedup2", a[7], &p->speedup2))
    return false;
  // A negative rate or length would run to an all-zero table that looks
  // like a result.
  if (p->mu < 0.0) {
    fprintf(stderr, "%s: mu: %s is below 0\n", prog, quoted(a[0]).c_str());
    return false;
  }
  if (p->len < 0) {
    fprintf(stderr, "%s: len: %d is below 0\n", prog, p->len);
    return false;
  }
  if (p->speedup1 < 1) {
    fprintf(stderr, "%s: speedup1: %d is below 1\n", prog, p->speedup1);
    return false;
  }
  if (p->speedup2 < 1) {
    fprintf(stderr, "%s: speedup2: %d is below 1\n", prog, p->speedup2);
    return false;
  }
  return true;
}

// The comma-separated items of arg, empty ones included.
static std::vector<std::string> commaitems(const char *arg)
{
  std::vector<std::string> v;
  std::string s = arg;
  size_t a = 0;
  for (size_t b; (b = s.find(',', a)) != std::string::npos; a = b + 1)
    v.push_back(s.substr(a, b - a));
  v.push_back(s.substr(a));
  return v;
}

// --sample DEME=N,...: each item a name, '=' and a positive integer, each
// name once. Otherwise one line and false.
static bool readsample(const char *prog, const char *arg, cmdargs *c)
{
  c->sampletext = arg;
  c->samplenames.clear();
  c->samplen.clear();
  for (const std::string &item : commaitems(arg)) {
    size_t eq = item.find('=');
    std::string name = item.substr(0, eq == std::string::npos ? 0 : eq);
    std::string num = eq == std::string::npos ? "" : item.substr(eq + 1);
    bool whole;
    double v;
    if (name.empty() || num.empty() || !decimal(num.c_str(), &whole) || !cread(num.c_str(), &v)) {
      fprintf(stderr,
              "%s: --sample: '%s' is not DEME=N (N individuals from deme DEME), or a "
              "comma-separated list of them\n",
              prog, quoted(item.c_str()).c_str());
      return false;
    }
    if (!whole || !(v >= 1 && v <= INT_MAX / 2)) {
      fprintf(stderr, "%s: --sample: %s: N must be a whole number of individuals from 1 to %d\n",
              prog, quoted(item.c_str()).c_str(), INT_MAX / 2);
      return false;
    }
    for (const std::string &o : c->samplenames)
      if (o == name) {
        fprintf(stderr, "%s: --sample: %s is named twice\n", prog, quoted(name.c_str()).c_str());
        return false;
      }
    c->samplenames.push_back(name);
    c->samplen.push_back((int)v);
  }
  return true;
}

// --sample-at T,...: times ago, finite decimal numbers, kept as given.
static bool readtimes(const char *prog, const char *arg, cmdargs *c)
{
  c->sampleattext = arg;
  c->sampleat.clear();
  for (const std::string &item : commaitems(arg)) {
    bool whole;
    double v;
    if (!decimal(item.c_str(), &whole) || !cread(item.c_str(), &v) || !std::isfinite(v)) {
      fprintf(stderr, "%s: --sample-at: '%s' is not a comma-separated list of times ago\n", prog,
              quoted(arg).c_str());
      return false;
    }
    c->sampleat.push_back(v);
  }
  return true;
}

// Whether a looks like an option: -- and more, or - and a letter (-engine
// for --engine); a negative number (-0.001, -.5) does not.
static bool optionlike(const char *a)
{
  return a[0] == '-' &&
         (a[1] == '-' || (a[1] >= 'a' && a[1] <= 'z') || (a[1] >= 'A' && a[1] <= 'Z'));
}

// The options whose value is a path, kept as given.
static const struct {
  const char *name;
  const char *cmdargs::*path;
} pathopts[] = {{"--mutations", &cmdargs::mutname},
                {"--demes", &cmdargs::demes},
                {"--dfe", &cmdargs::dfe},
                {"--vcf", &cmdargs::vcf},
                {"--individuals", &cmdargs::individuals},
                {"--sample-stats", &cmdargs::samplestats},
                {"--recombination-map", &cmdargs::recmap}};

// Reads the options at argv[*i] on, up to the first argument that is not
// one (-h, alone the usage, is an argument here). Returns -1 to go on,
// otherwise the exit status.
static int getopts(int argc, char **argv, int *i, cmdargs *c, int seedfirst)
{
  const char *prog = progname(seedfirst);
  while (*i < argc && optionlike(argv[*i]) && strcmp(argv[*i], "-h") != 0) {
    const char *a = argv[(*i)++];
    if (strcmp(a, "--") == 0) break;
    if (a[1] != '-') {
      fprintf(stderr, "%s: %s: no such option (see %s --help)\n", prog, quoted(a).c_str(), prog);
      return 2;
    }
    const char *eq = strchr(a, '=');
    std::string name = eq ? std::string(a, (size_t)(eq - a)) : std::string(a);
    const char *cmdargs::*path = nullptr;
    for (const auto &o : pathopts)
      if (name == o.name) path = o.path;
    bool takes = path || name == "--engine" || (name == "--seed" && !seedfirst) ||
                 name == "--mutations-at" || name == "--sample" || name == "--sample-at" ||
                 name == "--recombination";
    if (!takes && eq) {
      fprintf(stderr, "%s: %s: takes no value\n", prog, quoted(name.c_str()).c_str());
      return 2;
    }
    const char *val = nullptr;
    if (takes) {
      if (eq)
        val = eq + 1;
      else if (*i < argc)
        val = argv[(*i)++];
      else {
        fprintf(stderr, "%s: %s: missing its value\n", prog, name.c_str());
        return 2;
      }
    }
    if (path) {
      c->*path = val;
    } else if (name == "--help") {
      printusage(stdout, seedfirst);
      return 0;
    } else if (name == "--version") {
      c->version = 1;
    } else if (name == "--verbose") {
      c->verbose = 1;
    } else if (name == "--check") {
      c->check = 1;
    } else if (name == "--resolve") {
      c->resolve = 1;
    } else if (name == "--recombination") {
      if (!getdouble(prog, "--recombination", val, &c->rec)) return 2;
      if (!(c->rec >= 0.0 && c->rec <= 0.5)) {
        fprintf(stderr,
                "%s: --recombination: %s is outside [0, 0.5] (a probability per gap between "
                "adjacent bases and generation)\n",
                prog, quoted(val).c_str());
        return 2;
      }
      c->hasrec = true;
    } else if (name == "--engine") {
      c->engineset = 1;
      if (strcmp(val, "exact") == 0)
        c->eng = engine::exact;
      else if (strcmp(val, "fast") == 0)
        c->eng = engine::fast;
      else {
        fprintf(stderr, "%s: --engine: %s is neither exact nor fast\n", prog, quoted(val).c_str());
        return 2;
      }
    } else if (name == "--seed" && !seedfirst) {
      if (!getseed(prog, "--seed", val, &c->seed)) return 2;
      c->hasseed = 1;
    } else if (name == "--mutations-at") {
      if (!readgens(prog, "--mutations-at", val, &c->mutat)) return 2;
    } else if (name == "--sample") {
      if (!readsample(prog, val, c)) return 2;
    } else if (name == "--sample-at") {
      if (!readtimes(prog, val, c)) return 2;
    } else {
      fprintf(stderr, "%s: %s: no such option (see %s --help)\n", prog, quoted(name.c_str()).c_str(),
              prog);
      return 2;
    }
  }
  return -1;
}

const char *progname(int seedfirst) { return seedfirst ? "twopop-seed" : "twopop"; }

int getargs(int argc, char **argv, cmdargs *c, int seedfirst)
{
  const char *prog = progname(seedfirst);
  *c = cmdargs();
  if (argc == 2 && strcmp(argv[1], "-h") == 0) {
    printusage(stdout, seedfirst);
    return 0;
  }
  int i = 1;
  int st = getopts(argc, argv, &i, c, seedfirst);
  if (st >= 0) return st;
  if (c->version) {
    printversion(c->verbose);
    return 0;
  }
  if (c->resolve) {
    if (c->demes) return -1;
    fprintf(stderr, "%s: --resolve: needs --demes FILE to resolve\n", prog);
    return 2;
  }
  if (seedfirst) {
    // The seed stands first; options may also follow it.
    if (i >= argc) {
      printusage(stderr, seedfirst);
      return 2;
    }
    if (!getseed(prog, "seed", argv[i++], &c->seed)) return 2;
    c->hasseed = 1;
    st = getopts(argc, argv, &i, c, seedfirst);
    if (st >= 0) return st;
  }
  if (!c->mutat.empty() && !c->mutname) {
    fprintf(stderr, "%s: --mutations-at: needs --mutations FILE to write to\n", prog);
    return 2;
  }
  // What describes a sample needs one.
  const char *needs[][2] = {{"--sample-at", c->sampleattext},
                            {"--vcf", c->vcf},
                            {"--individuals", c->individuals},
                            {"--sample-stats", c->samplestats}};
  for (const auto &n : needs)
    if (n[1] && !c->sampletext) {
      fprintf(stderr, "%s: %s: needs --sample DEME=N to take a sample\n", prog, n[0]);
      return 2;
    }
  if (argc - i < 9) {
    printusage(stderr, seedfirst);
    return 2;
  }
  argv += i - 1; // the nine arguments are argv[1] to argv[9]
  params *p = &c->p;
  if (!getnumbers(prog, argv + 1, p)) return 2;
  p->outname = argv[9];
  // Anything after them was meant to be read: an option, or an argument
  // that shifted the others.
  if (argc - i > 9) {
    const char *a = argv[10];
    if (optionlike(a))
      fprintf(stderr, "%s: %s: options go before the arguments\n", prog, quoted(a).c_str());
    else
      fprintf(stderr, "%s: %s: an argument after outfile %s\n", prog, quoted(a).c_str(),
              quoted(p->outname).c_str());
    return 2;
  }
  // With a DFE the run's s would be a second, unused selection coefficient.
  if (c->dfe && p->s != 0.0) {
    fprintf(stderr, "%s: s: %s with --dfe: the DFE gives each mutation its s; s must be 0\n",
            prog, quoted(argv[2]).c_str());
    return 2;
  }
  return -1;
}
