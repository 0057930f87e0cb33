// The linked model's cost: the out-of-Africa graph (models/ooa.yaml) on a
// 1 Mb locus with Kim 2017's gamma DFE, the same neutral, and a 100 kb
// locus at R 1e-6 with the DFE; each run a process of its own (this program
// again), timed from outside with its peak memory. A run prints the neutral
// pi of each deme at the last generation.
//
//   benchlinked [-r reps] [-s seed] [case ...]
//   benchlinked --run case [seed [progress]]
//
// The second form is one run in this process, on the model's own functions
// (the graph by demesload and demogbuild, the DFE by dfefind and dfeload,
// genloop over the model, a census at every scheduled generation, no table
// written): twopop --recombination runs the same workload with its files.
// progress prints the time and the store's size at every scheduled
// generation on standard error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "benchhelp.h"
#include "benchspawn.h"
#include "lib/fast/draws.h"
#include "sim/linked/model.h"
#include "sim/loop.h"

struct linkcase {
  const char *name;
  const char *dfe; // nullptr: neutral
  int len;
  double rate;
};

static const linkcase cases[] = {
    {"ooa-dfe", "gamma_kim2017", 1000000, 1e-8},
    {"ooa-neutral", nullptr, 1000000, 1e-8},
    {"ooa-100kb", "gamma_kim2017", 100000, 1e-6},
    {"ooa-100kb-neutral", nullptr, 100000, 1e-6},
};

// The model over the loop: a census at every scheduled generation.
struct linkrun {
  linked m;
  fastdraws dr;
  rowtable t;
  longsums sums;
  int last = 0;
  std::vector<double> pi;
  void step(int gen, int speed) { linkedstep(m, gen, speed, dr); }
  bool progress = false;
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
  void row(int gen, int)
  {
    linkedtally(m, &t);
    if (progress)
      fprintf(stderr, "gen %d %.2f s: %ld mutations, %zu nodes, %zu leaves\n", gen,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
              (long)m.st.nmuts, m.st.nodes.size() - m.st.freenodes.size(),
              m.st.leaves.size() - m.st.freeleaves.size());
    if (gen != last) return;
    // The neutral class: class 1 with a DFE (dfeclass 0), else all.
    longsum(t, m.pl, m.cl, m.counts, m.len, &sums);
    size_t c = m.cl.fx ? 1 : 0, k = (size_t)m.d->k;
    for (int a = 0; a < m.pl.nlive; ++a)
      pi.push_back(sums.pi[c * k + (size_t)a]);
  }
};

static int runcase(const char *name, int64_t seed, bool progress)
{
  const linkcase *c = nullptr;
  for (const linkcase &x : cases)
    if (strcmp(x.name, name) == 0) c = &x;
  if (!c) {
    fprintf(stderr, "benchlinked: no case %s\n", name);
    return 2;
  }
  std::string err, path;
  demesgraph g;
  demog d;
  if (!demesload(TWOPOP_MODELS_DIR "/ooa.yaml", &g, &err) || !demogbuild(g, &d, &err)) {
    fprintf(stderr, "benchlinked: %s\n", err.c_str());
    return 2;
  }
  timing tm = {-100000, -10000 - 1, 10, 1, d.lastgen};
  if (!demogfits(d, tm, &err, 2)) {
    fprintf(stderr, "benchlinked: %s\n", err.c_str());
    return 2;
  }
  dfe fx;
  if (c->dfe && (!dfefind(c->dfe, &path, &err) || !dfeload(path.c_str(), &fx, &err))) {
    fprintf(stderr, "benchlinked: %s\n", err.c_str());
    return 2;
  }
  auto t0 = std::chrono::steady_clock::now();
  linkrun r;
  linkedsetup(r.m, &d, 2.36e-8, 0.0, 0.5, c->len, c->rate, c->dfe ? &fx : nullptr);
  r.dr.seed(seed);
  r.last = d.lastgen;
  sumsetup(r.sums, d.k, 1 + r.m.cl.nclass);
  r.progress = progress;
  genloop(tm, r);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  printf("%s seed %ld: wall %.2f s\n", c->name, (long)seed, wall);
  for (size_t a = 0; a < r.pi.size(); ++a)
    printf("  %s neutral pi %.6g\n", d.names[(size_t)r.m.pl.live[a]].c_str(), r.pi[a]);
  const linked &m = r.m;
  printf("  mutations %ld introduced, %ld fixed, %ld lost, %ld live; clamped %ld\n",
         (long)m.counts.totmuts, (long)m.counts.fixmuts, (long)m.counts.lost[0], (long)m.st.nmuts,
         (long)m.counts.clamped);
  printf("  parent candidates %ld, exact fitnesses %ld, all-zero demes %ld\n", (long)m.tries,
         (long)m.exact, (long)m.zerodemes);
  printf("  nodes %zu, leaves %zu, pool %zu words\n", m.st.nodes.size(), m.st.leaves.size(),
         m.st.pool.size());
  return 0;
}

static const char usage[] =
    "usage: benchlinked [-r reps] [-s seed] [case ...]\n"
    "       benchlinked --run case [seed [progress]]\n"
    "  times the linked model on the out-of-Africa graph: ooa-dfe (1 Mb, gamma_kim2017, R 1e-8),\n"
    "  ooa-neutral (the same, s 0), ooa-100kb (100 kb, R 1e-6, the DFE), ooa-100kb-neutral;\n"
    "  mu 2.36e-8, burnin1 100000, burnin2 10000, speedup1 10, speedup2 1\n";

int main(int argc, char **argv)
{
  benchhelp(argc, argv, usage);
  if (argc > 2 && strcmp(argv[1], "--run") == 0)
    return runcase(argv[2], argc > 3 ? atol(argv[3]) : 1,
                   argc > 4 && strcmp(argv[4], "progress") == 0);
  int reps = 1;
  long seed = 1;
  if (!benchrepseed(argc, argv, usage, &reps, &seed)) return 2;
  std::vector<std::string> which;
  for (int i = optind; i < argc; ++i)
    which.push_back(argv[i]);
  if (which.empty())
    for (const linkcase &c : cases)
      which.push_back(c.name);
  for (const std::string &w : which) {
    std::vector<double> wall, rss;
    for (int r = 0; r < reps; ++r) {
      runfig f = spawnrun({"/proc/self/exe", "--run", w, std::to_string(seed + r)}, "benchlinked",
                          w + " run");
      wall.push_back(f.wall);
      rss.push_back(f.rssmb);
      printf("%-18s run %d  wall %7.2f s  cpu %7.2f s  peak RSS %7.1f MB\n", w.c_str(), r + 1,
             f.wall, f.cpu, f.rssmb);
      fflush(stdout);
    }
    printf("%-18s median wall %.2f s, peak RSS %.1f MB\n", w.c_str(), median(wall), median(rss));
  }
  return 0;
}
