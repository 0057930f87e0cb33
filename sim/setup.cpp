#include "sim/setup.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "lib/exact/draws.h"
#include "sim/builtin/drift.h"
#include "sim/builtin/schedule.h"
#include "sim/builtindemog.h"
#include "sim/demog/demog.h"
#include "sim/input/demes.h"
#include "sim/input/demesjson.h"
#include "sim/input/dfe.h"
#include "sim/mutfile.h"
#include "sim/quote.h"
#include "sim/selection.h"

namespace
{

// A fitness below 0 or not finite at either speed-up makes the frequency
// after selection meaningless; exactly 0 (a lethal) is allowed.
bool fitnessok(const char *prog, const char *name, int speed, double s, double dom)
{
  double ss = (double)speed * s;
  if (!std::isfinite(ss) || !std::isfinite(dom * ss)) {
    fprintf(stderr,
            "%s: s: %g with dom %g at %s %d makes a genotype fitness infinite; a smaller "
            "speed-up is needed\n",
            prog, s, dom, name, speed);
    return false;
  }
  if (fitnessneg(s, dom, (double)speed)) {
    fprintf(stderr,
            "%s: s: %g with dom %g at %s %d makes a genotype fitness negative; a smaller "
            "speed-up is needed\n",
            prog, s, dom, name, speed);
    return false;
  }
  return true;
}

// Whether no genotype fitness of p is below 0 or infinite at either
// speed-up; otherwise one line naming the speed-up, and false.
bool fitsboth(const char *prog, const params &p)
{
  return fitnessok(prog, "speedup1", p.speedup1, p.s, p.dom) &&
         fitnessok(prog, "speedup2", p.speedup2, p.s, p.dom);
}

// Whether p's run starts at or before the last generation, last; otherwise
// one line naming burnin1, and false.
bool startsbefore(const char *prog, const params &p, int last)
{
  // A run that starts after the last generation writes no row at all.
  if (p.burnin1 < -last) {
    fprintf(stderr, "%s: burnin1: %d starts the run after the last generation, %d\n", prog,
            p.burnin1, last);
    return false;
  }
  return true;
}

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

// The graph of the --demes argument name (a file, or a graph of the models
// folder), resolved, and its file in *path; or one line naming it and
// false.
bool readgraph(const char *prog, const char *name, demesgraph *g, std::string *path)
{
  std::string err;
  if (demesfind(name, path, &err) && demesload(path->c_str(), g, &err)) return true;
  fprintf(stderr, "%s: --demes: %s\n", prog, err.c_str());
  return false;
}

// The demography of the --demes argument name (a file, or a graph of the
// models folder) in r->graph, checked against the run's timing, its file
// in r->demespath, and what the tables' first line says of it in r->more.
// Otherwise one line naming prog and the file, and 2; 0 when the run can
// go on.
int loaddemes(const char *prog, const char *name, runconf *r)
{
  std::string path, err;
  demesgraph g;
  if (!readgraph(prog, name, &g, &path)) return 2;
  auto d = std::make_shared<demog>();
  if (!demogbuild(g, d.get(), &err) ||
      !demogfits(*d, runtiming(r->p, d->lastgen), &err, r->linked ? 2 : 1)) {
    fprintf(stderr, "%s: --demes: %s: %s\n", prog, quoted(path.c_str()).c_str(), err.c_str());
    return 2;
  }
  char digest[17];
  snprintf(digest, sizeof digest, "%016llx", (unsigned long long)fnv1a(demesjsontext(g)));
  r->more = " demes=" + escapepath(path) + " digest=" + digest;
  r->demespath = path;
  r->graph = d;
  return 0;
}

// The DFE of the --dfe argument name in r->effects and r->dfepath.
// Otherwise one line naming prog and the file or name, and 2; 0 when the
// run can go on.
int loaddfe(const char *prog, const char *name, runconf *r)
{
  std::string path, err;
  auto d = std::make_shared<dfe>();
  if (!dfefind(name, &path, &err) || !dfeload(path.c_str(), d.get(), &err)) {
    fprintf(stderr, "%s: --dfe: %s\n", prog, err.c_str());
    return 2;
  }
  r->dfepath = path;
  r->effects = d;
  std::string note = dfenote(path), warning = dfewarning(*d);
  if (!note.empty()) r->notes.push_back(std::string(prog) + ": note: --dfe: " + note);
  if (!warning.empty())
    r->notes.push_back(std::string(prog) + ": warning: --dfe: " + quoted(path.c_str()) + ": " +
                       warning);
  return 0;
}

// Prints the fully resolved graph of the --demes argument name as JSON
// (--resolve); returns the exit status: 2 after one line for a graph that
// is refused or JSON that could not be written whole.
int printresolved(const char *prog, const char *name)
{
  demesgraph g;
  std::string path;
  if (!readgraph(prog, name, &g, &path)) return 2;
  std::string s = demesjsontext(g);
  errno = 0;
  if (fwrite(s.data(), 1, s.size(), stdout) != s.size() || fflush(stdout) != 0) {
    fprintf(stderr, "%s: --resolve: cannot write the resolved graph: %s\n", prog,
            strerror(errno ? errno : EIO));
    return 2;
  }
  return 0;
}

// The most new mutations one step of r is expected to introduce in one
// deme (population), the deme and the generation: each visited step's
// mean is its size divided by the speed-up times len (speed mu), as the
// models form it. A size law is monotone over its epoch, so the largest
// mean of an epoch is at its first or last visited step.
double mostnew(const runconf &r, int *gen, std::string *where)
{
  const params &p = r.p;
  timing t = runtiming(p, r.lastgen);
  visitrun v[2];
  int nv = visitruns(t, v);
  double most = -1.0;
  auto consider = [&](int size, int speed, int64_t g, const std::string &w) {
    double m = (double)size * ((double)p.len * ((double)speed * p.mu));
    if (!(m <= most)) {
      most = m;
      *gen = (int)g;
      *where = w;
    }
  };
  for (int k = 0; k < nv; ++k) {
    if (!r.graph) {
      // The built-in schedule's sizes grow, but for population 1's fall at
      // the split and the refounding, after which they grow again.
      for (int64_t g : {v[k].first, v[k].last}) {
        int pop[2];
        tennessen((int)g, pop, v[k].speed);
        for (int j = 0; j < 2; ++j)
          consider(pop[j], v[k].speed, g, "population " + std::to_string(j));
      }
      continue;
    }
    const demog &d = *r.graph;
    for (int i = 0; i < d.k; ++i)
      for (int e = d.ep0[(size_t)i]; e < d.ep0[(size_t)i + 1]; ++e) {
        const demogepoch &ep = d.eps[(size_t)e];
        int64_t lo = std::max(ep.first, d.born[(size_t)i]);
        int64_t hi = e + 1 < d.ep0[(size_t)i + 1] ? d.eps[(size_t)e + 1].first - 1 : INT64_MAX;
        hi = std::min(hi, (int64_t)d.last[(size_t)i]);
        for (int64_t g : {visitfrom(v[k], lo), visitto(v[k], hi)})
          if (g >= lo && g <= hi)
            consider(demogscaled(demogsize(ep, (int)g), v[k].speed), v[k].speed, g,
                     "deme " + d.names[(size_t)i]);
      }
  }
  return most;
}

// Whether the mutation table can take the new mutations of every step of
// r: a step whose new mutations are expected beyond the table's room by
// far (ten standard deviations of the Poisson count) would stop the run
// with an overflow, certainly. The exact engine's built-in table holds
// maxmuts rows; the others grow to the 2^31 - 1 rows a count holds.
// Otherwise one line naming prog, mu and len, and false.
bool roomfits(const char *prog, const runconf &r)
{
  int gen = 0;
  std::string where;
  double most = mostnew(r, &gen, &where);
  bool exact = !r.graph && r.eng == engine::exact;
  double room = exact ? (double)maxmuts : (double)INT_MAX;
  if (most < 0 || most - 10.0 * std::sqrt(most) <= room) return true;
  fprintf(stderr,
          "%s: mu: %g with len %d gives about %.3g new mutations in one step (generation %d, %s), "
          "beyond the %.0f rows the %s holds%s\n",
          prog, r.p.mu, r.p.len, most, gen, where.c_str(), room,
          exact ? "exact engine's mutation table" : "mutation table",
          exact ? "; the fast engine's table grows (--engine fast), as does the general "
                  "model's (--demes models/tennessen.yaml)"
                : "");
  return false;
}

// Whether the output file named what (of path out, or null) is none of the
// model files r reads (its --demes file, its DFE's and its recombination
// map): the run would write over its own input. Otherwise one line naming
// it.
bool notamodel(const char *prog, const char *what, const char *out, const runconf &r)
{
  struct stat so, sm;
  if (!out || stat(out, &so) != 0) return true;
  struct {
    const char *opt, *path;
  } models[] = {{"--demes", r.demespath.empty() ? nullptr : r.demespath.c_str()},
                {"--dfe", r.effects ? r.dfepath.c_str() : nullptr},
                {"--recombination-map", r.recmappath.empty() ? nullptr : r.recmappath.c_str()}};
  for (const auto &m : models)
    if (m.path && stat(m.path, &sm) == 0 && so.st_dev == sm.st_dev && so.st_ino == sm.st_ino) {
      fprintf(stderr, "%s: %s: %s is the %s file %s; it would be overwritten\n", prog, what,
              quoted(out).c_str(), m.opt, quoted(m.path).c_str());
      return false;
    }
  return true;
}

// The model's demes by name, and what a sample needs of them at a
// generation: whether deme j lives then, and its chromosomes at the step
// of that generation at speed-up speed.
struct demesof {
  const demog *d = nullptr; // null: the built-in model
  int unit = 1;             // 2: the linked model's individuals, two chromosomes each
  std::vector<std::string> names;
  bool lives(int j, int gen) const
  {
    if (!d) return j == 0 || gen > splitgen;
    return (d->born[(size_t)j] == INT_MIN || d->born[(size_t)j] <= gen) &&
           gen <= d->last[(size_t)j];
  }
  int chromosomes(int j, int gen, int speed) const
  {
    if (!d) {
      int pop[2];
      tennessen(gen, pop, speed);
      return pop[j];
    }
    return unit *
           demogscaled(demogsize(d->eps[(size_t)demogepochat(*d, j, gen)], gen), unit * speed);
  }
};

// A time as the samples' names and the messages write it.
std::string timetext(double t)
{
  char b[64];
  snprintf(b, sizeof b, "%.10g", t);
  return b;
}

// The speed-up of the step of generation gen, or 0 when the run visits
// no such step.
int speedat(const timing &t, int64_t gen)
{
  visitrun v[2];
  int nv = visitruns(t, v);
  for (int k = 0; k < nv; ++k)
    if (visitfrom(v[k], gen) == gen) return v[k].speed;
  return 0;
}

// The samples of a (--sample, --sample-at) in r->samples: each deme by its
// index, each time as the generation it falls in (x - T / generation
// time, rounded as the graph's times), then the run's last step; and the
// files that take them. Refused with one line, and false: a deme that is
// not there, a time outside the run or at a generation the run does not
// visit, a deme that does not live at a sample's generation or has fewer
// than 2N chromosomes at its step; --sample-stats where the table is a
// long one, and a built-in run with no file for its samples.
bool getsamples(const char *prog, const cmdargs &a, runconf *r)
{
  r->vcf = a.vcf;
  r->individuals = a.individuals;
  r->samplestats = a.samplestats;
  if (a.samplenames.empty()) return true;
  demesof m;
  m.d = r->graph.get();
  m.unit = r->linked ? 2 : 1;
  m.names = m.d ? m.d->names : std::vector<std::string>{"pop0", "pop1"};
  if (r->graph && a.samplestats) {
    fprintf(stderr,
            "%s: --sample-stats: a run of --demes or --dfe writes its sample statistics in its "
            "long table\n",
            prog);
    return false;
  }
  if (!r->graph && !a.samplestats && !a.vcf && !a.individuals) {
    fprintf(stderr,
            "%s: --sample: the built-in model's 27 columns have no room for a sample: name its "
            "file with --sample-stats, --vcf or --individuals\n",
            prog);
    return false;
  }
  sampleconf &sp = r->samples;
  // The demes, in the model's order.
  std::vector<int> want(m.names.size(), 0);
  for (size_t i = 0; i < a.samplenames.size(); ++i) {
    auto it = std::find(m.names.begin(), m.names.end(), a.samplenames[i]);
    if (it == m.names.end()) {
      std::string all;
      for (const std::string &n : m.names)
        all += (all.empty() ? "" : ", ") + n;
      fprintf(stderr, "%s: --sample: %s: no such deme (%s: %s)\n", prog,
              quoted(a.samplenames[i].c_str()).c_str(),
              a.demes ? "the graph's demes" : "the built-in model's demes", all.c_str());
      return false;
    }
    want[(size_t)(it - m.names.begin())] = a.samplen[i];
  }
  for (size_t j = 0; j < want.size(); ++j)
    if (want[j]) {
      sp.deme.push_back((int)j);
      sp.n.push_back(want[j]);
      sp.name.push_back(m.names[j]);
    }
  // The generations: each time's, then the last step's.
  timing t = runtiming(r->p, r->lastgen);
  visitrun v[2];
  int nv = visitruns(t, v);
  int last = (int)v[nv - 1].last;
  int x = m.d ? m.d->x : lastgen;
  double gt = m.d ? m.d->gentime : 1.0;
  std::string units = m.d ? m.d->units : "generations";
  auto ago = [&](int64_t g) { return timetext((double)(x - g) * gt) + " " + units + " ago"; };
  std::vector<std::pair<int, std::string>> gens;
  for (double T : a.sampleat) {
    double g = (double)x - std::round(T / gt);
    if (!(g <= (double)r->lastgen) || !(g >= (double)t.start)) {
      fprintf(stderr,
              "%s: --sample-at: %s %s ago is outside the run, from generation %ld (%s) to "
              "%d (%s)\n",
              prog, timetext(T).c_str(), units.c_str(), (long)t.start, ago(t.start).c_str(),
              r->lastgen, ago(r->lastgen).c_str());
      return false;
    }
    if (!speedat(t, (int64_t)g)) {
      fprintf(stderr,
              "%s: --sample-at: %s %s ago is generation %d, which the run's steps do not visit "
              "(sped up there); a smaller speed-up or another time is needed\n",
              prog, timetext(T).c_str(), units.c_str(), (int)g);
      return false;
    }
    gens.push_back({(int)g, (int)g == last ? std::string() : "_" + timetext(T)});
  }
  gens.push_back({last, std::string()});
  std::stable_sort(gens.begin(), gens.end(),
                   [](const auto &p, const auto &q) { return p.first < q.first; });
  for (const auto &g : gens) {
    if (!sp.gen.empty() && sp.gen.back() == g.first) continue;
    int speed = speedat(t, g.first);
    for (size_t i = 0; i < sp.deme.size(); ++i) {
      int j = sp.deme[i];
      std::string item = sp.name[i] + "=" + std::to_string(sp.n[i]);
      if (!m.lives(j, g.first)) {
        fprintf(stderr, "%s: --sample: %s: %s does not live at generation %d (%s)\n", prog,
                item.c_str(), sp.name[i].c_str(), g.first, ago(g.first).c_str());
        return false;
      }
      int c = m.chromosomes(j, g.first, speed);
      if (c < 2 * sp.n[i]) {
        fprintf(stderr,
                "%s: --sample: %s: %s has %d chromosomes at generation %d (%s; speed-up %d), "
                "fewer than the %d of %d individuals\n",
                prog, item.c_str(), sp.name[i].c_str(), c, g.first, ago(g.first).c_str(), speed,
                2 * sp.n[i], sp.n[i]);
        return false;
      }
    }
    sp.gen.push_back(g.first);
    sp.ago.push_back(x - g.first);
    sp.tag.push_back(g.second);
  }
  return true;
}

// What the environment asks of a run: TWOPOP_NOVECTOR (any value but empty
// or 0) keeps the exact engine off its vector path.
void readenv()
{
  const char *nv = getenv("TWOPOP_NOVECTOR");
  if (nv && nv[0] != '\0' && strcmp(nv, "0") != 0) blockvecuse(0);
}

} // namespace

const outfile outfiles[nouts] = {
    {"outfile", "output file", "the output table", [](const runconf &r) { return r.p.outname; }},
    {"--mutations", "mutations file", "the mutations file",
     [](const runconf &r) { return r.mutname; }},
    {"--vcf", "VCF file", "the VCF file", [](const runconf &r) { return r.vcf; }},
    {"--individuals", "individuals file", "the individuals file",
     [](const runconf &r) { return r.individuals; }},
    {"--sample-stats", "sample statistics file", "the sample statistics file",
     [](const runconf &r) { return r.samplestats; }}};

runconf builtinconf(const params &p, engine e)
{
  runconf r;
  r.p = p;
  r.eng = e;
  r.lastgen = lastgen;
  return r;
}

runconf graphconf(const params &p, std::shared_ptr<const demog> d, std::shared_ptr<const dfe> fx)
{
  runconf r = builtinconf(p, engine::fast);
  r.lastgen = d->lastgen;
  r.graph = std::move(d);
  r.effects = std::move(fx);
  return r;
}

bool builtinfits(const char *prog, const params &p)
{
  if (!fitsboth(prog, p) || !startsbefore(prog, p, lastgen)) return false;
  // A population of no chromosome makes every frequency 0/0.
  timing t = runtiming(p, lastgen);
  int gen, pop, size[2];
  int which = emptystep(t.start, t.switchgen, t.speedup1, t.speedup2, &gen, &pop);
  if (which) {
    tennessen(gen, size, 1);
    fprintf(stderr,
            "%s: speedup%d: %d rounds population %d at generation %d (%d chromosomes) to 0; a "
            "smaller speed-up is needed\n",
            prog, which, which == 1 ? p.speedup1 : p.speedup2, pop, gen, size[pop]);
    return false;
  }
  return true;
}

int setup(const cmdargs &a, runconf *r, int seedfirst)
{
  const char *prog = progname(seedfirst);
  if (a.resolve) return printresolved(prog, a.demes);
  *r = builtinconf(a.p, a.eng);
  r->mutname = a.mutname;
  r->mutat = a.mutat;
  const params &p = r->p;
  // A graph, a DFE or a recombining locus is the general or the linked
  // model's, which run on the fast engine.
  r->linked = a.hasrec || a.recmap;
  if (a.hasrec && a.recmap) {
    fprintf(stderr, "%s: --recombination-map: given with --recombination: a map of rates or one rate, not both\n", prog);
    return 2;
  }
  if (a.demes || a.dfe || r->linked) {
    if (a.engineset && a.eng == engine::exact) {
      const char *what = a.demes ? "--demes" : a.dfe ? "--dfe" : a.recmap ? "--recombination-map"
                                                                          : "--recombination";
      fprintf(stderr, "%s: --engine exact: the exact engine runs the built-in model only, not %s\n",
              prog, what);
      return 2;
    }
    r->eng = engine::fast;
  }
  if (a.dfe && loaddfe(prog, a.dfe, r) != 0) return 2;
  // The fitnesses are checked before the graph is read, as builtinfits
  // checks them first for the built-in schedule (with a DFE, s is 0 and
  // every fitness is 1).
  if (a.demes) {
    if (!fitsboth(prog, p) || loaddemes(prog, a.demes, r) != 0) return 2;
    if (!startsbefore(prog, p, r->graph->lastgen)) return 2;
  } else if (!builtinfits(prog, p)) {
    return 2;
  } else if (r->effects || r->linked) {
    // The built-in schedule in the general or the linked model, which alone
    // have a DFE or individuals.
    r->graph = std::make_shared<demog>(builtindemog());
    r->more = " demes=builtin";
    std::string err;
    if (r->linked && !demogfits(*r->graph, runtiming(p, r->graph->lastgen), &err, 2)) {
      fprintf(stderr, "%s: --recombination: the built-in schedule: %s\n", prog, err.c_str());
      return 2;
    }
  }
  if (r->effects) r->more += " dfe=" + escapepath(r->dfepath) + " classes=" + dfeedges(*r->effects);
  if (a.recmap) {
    std::string err;
    if (!recmapload(a.recmap, p.len, &r->recmap, &err)) {
      fprintf(stderr, "%s: --recombination-map: %s\n", prog, err.c_str());
      return 2;
    }
    r->recmappath = a.recmap;
    r->more += " recombination_map=" + escapepath(a.recmap);
  } else if (a.hasrec) {
    r->rec = a.rec;
    char b[64];
    snprintf(b, sizeof b, " recombination=%.17g", a.rec);
    r->more += b;
  }
  r->lastgen = r->graph ? r->graph->lastgen : lastgen;
  if (!checkgens(prog, "--mutations-at", r->mutat, r->lastgen) || !roomfits(prog, *r)) return 2;
  if (!getsamples(prog, a, r)) return 2;
  // Every output by option and name: none may be a model file or another
  // output (by name here; by file when they are opened).
  for (int i = 0; i < nouts; ++i) {
    const char *opt = outfiles[i].opt, *path = outfiles[i].path(*r);
    if (!notamodel(prog, opt, path, *r)) return 2;
    for (int j = 0; j < i && path; ++j) {
      const char *other = outfiles[j].path(*r);
      if (other && strcmp(path, other) == 0) {
        if (j == outtable)
          fprintf(stderr, "%s: %s: %s is %s too\n", prog, opt, path, outfiles[j].same);
        else
          fprintf(stderr, "%s: %s: %s is the %s file too\n", prog, opt, path, outfiles[j].opt);
        return 2;
      }
    }
  }
  readenv();
  if (a.check) return 0;
  // What a run of this DFE should be told, once it is sure to start.
  for (const std::string &n : r->notes)
    fprintf(stderr, "%s\n", n.c_str());
  return -1;
}
