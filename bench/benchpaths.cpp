// Runs one workload on the literal path (random() per value, the
// straightforward deviates) and on the fast path with the same seed, checks
// that the two tables are byte-identical, and prints both wall times, their
// ratio and the peak memory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "benchargs.h"

static std::string slurp(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

template <class F> static double timed(F run)
{
  auto t0 = std::chrono::steady_clock::now();
  if (run() != 0) {
    fprintf(stderr, "benchpaths: run failed\n");
    exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int main(int argc, char **argv)
{
  // Arguments: mu s dom len burnin1 burnin2 speedup1 speedup2 [seed] [fast|lit|both].
  params p = {1.5e-8, -0.001, 0.5, 100000, 100000, 5000, 20, 1, nullptr};
  long seed = 12345;
  std::string which = "both";
  benchargs(argc, argv, &p, &seed);
  if (argc >= 11) which = argv[10];
  std::string dir = "/tmp/benchpaths_" + std::to_string(getpid());
  std::string lit = dir + "_lit.tsv", fast = dir + "_fast.tsv";
  // Progress lines go to /dev/null, they would only time the terminal; the
  // figures go to the original standard output.
  fflush(stdout);
  FILE *o = fdopen(dup(1), "w");
  if (!o || !freopen("/dev/null", "w", stdout)) return 1;
  double tl = 0, tf = 0;
  if (which != "fast") {
    p.outname = lit.c_str();
    tl = timed([&] { return runsimlit(&p, seed); });
  }
  if (which != "lit") {
    p.outname = fast.c_str();
    tf = timed([&] { return runsim(&p, seed); });
  }
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  if (which != "fast") fprintf(o, "literal path   %8.3f s\n", tl);
  if (which != "lit") fprintf(o, "fast path      %8.3f s\n", tf);
  int rc = 0;
  if (which == "both") {
    bool same = slurp(lit) == slurp(fast);
    fprintf(o, "ratio          %8.2f\n", tl / tf);
    fprintf(o, "tables         %s\n", same ? "byte-identical" : "DIFFER");
    rc = same ? 0 : 1;
  }
  fprintf(o, "peak memory    %8.1f MB\n", (double)ru.ru_maxrss / 1024.0);
  fclose(o);
  unlink(lit.c_str());
  unlink(fast.c_str());
  return rc;
}
