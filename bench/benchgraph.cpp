// The general model's cost: the built-in schedule as a demography in code
// against the built-in model, both on the fast engine, on workload 1 (the
// same seed, hence the same draws: the difference is the model's own
// work); then the two-population out-of-Africa graph with migration on a
// 1 Mb locus, with its time and peak memory. Each run is a process of its
// own (this program again, or twopop), alternating, so that wait4's rusage
// is the run's.
//
//   benchgraph [-r reps] [-s seed]
//   benchgraph --run builtin|graph mu s dom len burnin1 burnin2 speedup1 speedup2 out [seed]
//
// The second form is one in-process run of either model, for timing from
// outside.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "benchhelp.h"
#include "benchspawn.h"
#include "sim/args.h"
#include "sim/builtindemog.h"
#include "sim/run.h"

static const char *const workload = "1.5e-8 -0.001 0.5 100000 100000 5000 20 1";
static const char *const ooaload = "2.36e-8 0 0.5 1000000 100000 10000 10 1";

// A run of prog with the words of load, then more.
static runfig runone(const char *prog, std::vector<std::string> opts, const char *load,
                     std::vector<std::string> more)
{
  std::vector<std::string> a = {prog};
  a.insert(a.end(), opts.begin(), opts.end());
  for (const std::string &w : words(load))
    a.push_back(w);
  a.insert(a.end(), more.begin(), more.end());
  return spawnrun(a, "benchgraph", opts[0] + " " + opts[1] + " run of \"" + load + "\"");
}

// One in-process run of the built-in model or of its demography in code.
static int runmodel(int argc, char **argv)
{
  if (argc < 12 || (strcmp(argv[2], "builtin") != 0 && strcmp(argv[2], "graph") != 0)) {
    fprintf(stderr, "usage: benchgraph --run builtin|graph mu s dom len burnin1 burnin2 "
                    "speedup1 speedup2 out [seed]\n");
    return 2;
  }
  params p;
  if (!getnumbers("benchgraph", argv + 3, &p)) return 2;
  p.outname = argv[11];
  int64_t seed = 1;
  if (argc > 12 && !getseed("benchgraph", "seed", argv[12], &seed)) return 2;
  if (strcmp(argv[2], "graph") == 0)
    return runsim(graphconf(p, std::make_shared<demog>(builtindemog())), seed);
  return runsim(builtinconf(p, engine::fast), seed);
}

static const char usage[] =
    "usage: benchgraph [-r reps] [-s seed]\n"
    "  times the general model on the built-in schedule given in code against the built-in\n"
    "  model on the fast engine (workload 1), alternating, and the out-of-Africa graph\n";

int main(int argc, char **argv)
{
  benchhelp(argc, argv, usage);
  if (argc > 1 && strcmp(argv[1], "--run") == 0) return runmodel(argc, argv);
  int reps = 5;
  long seed = 12345;
  if (!benchrepseed(argc, argv, usage, &reps, &seed)) return 2;
  const char *tmp = getenv("TMPDIR");
  std::string out =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/benchgraph_" + std::to_string(getpid()) + ".tsv";
  printf("workload 1: %s, seed %ld, %d runs of each\n", workload, seed, reps);
  std::vector<double> wall[2], cpu[2], ratio;
  const char *name[2] = {"builtin", "graph"};
  for (int r = 0; r < reps; ++r) {
    runfig f[2];
    for (int k = 0; k < 2; ++k) {
      int m = (k == 0) == (r % 2 == 0) ? 0 : 1; // who goes first alternates
      f[m] = runone("/proc/self/exe", {"--run", name[m]}, workload, {out, std::to_string(seed)});
      wall[m].push_back(f[m].wall);
      cpu[m].push_back(f[m].cpu);
      printf("  run %d %-7s  wall %7.3f s  cpu %7.3f s  peak RSS %5.1f MB\n", r + 1, name[m],
             f[m].wall, f[m].cpu, f[m].rssmb);
      fflush(stdout);
    }
    ratio.push_back(f[1].cpu / f[0].cpu);
  }
  for (int m = 0; m < 2; ++m)
    printf(" %-7s median wall %.3f s, cpu %.3f s\n", name[m], median(wall[m]), median(cpu[m]));
  printf(" graph / builtin cpu: %.3f of the medians, %.3f to %.3f over the pairs\n",
         median(cpu[1]) / median(cpu[0]), *std::min_element(ratio.begin(), ratio.end()),
         *std::max_element(ratio.begin(), ratio.end()));

  printf("out of Africa (models/ooa.yaml): %s, seed %ld\n", ooaload, seed);
  runfig f =
      runone(TWOPOP_BIN, {"--demes", TWOPOP_MODELS_DIR "/ooa.yaml", "--seed", std::to_string(seed)},
             ooaload, {out});
  printf("  wall %.3f s  cpu %.3f s  peak RSS %.1f MB\n", f.wall, f.cpu, f.rssmb);
  unlink(out.c_str());
  return 0;
}
