// The vector path's first-stage decisions against the literal test on many
// random attempts in each shape band (26 to 64, 64 to 1024, 1024 to
// 600000): for each band the attempts decided, the wrong ones (there must
// be none), those left to the literal test and the rejections that draw
// one uniform (always left to it). Argument: attempts per band (default
// 1e8). Exits 1 on any wrong decision.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "benchhelp.h"
#include "lib/exact/blockvec.h"
#include "lib/base/seed.h"

// Uniforms on drand2's grid from splitmix64, independent of the generator.
static uint64_t z = 20261222;
static double uniform()
{
  long c = (long)(splitmix64(z) >> 33);
  return blockjoin(c, (long)(splitmix64(z) >> 33));
}

static const char usage[] =
    "usage: benchdecide [attempts]\n"
    "  checks the vector path's first-stage decisions against the literal test on this many\n"
    "  attempts per shape band (default 1e8); exits 1 on any wrong decision\n";

int main(int argc, char **argv)
{
  benchhelp(argc, argv, usage);
  if (!blockvecok()) {
    printf("no vector path on this CPU: nothing to check\n");
    return 0;
  }
  long per = argc > 1 ? (long)atof(argv[1]) : 100000000L;
  const int n = 4096;
  std::vector<double> r1(n), r2(n);
  std::vector<signed char> v(n);
  struct band {
    double lo, hi;
  } bands[] = {{26, 64}, {64, 1024}, {1024, 600000}};
  long totalwrong = 0;
  printf("%-16s %12s %11s %8s %9s %9s %7s\n", "shapes", "attempts", "decided", "wrong", "left",
         "at once", "time");
  for (const band &b : bands) {
    long done = 0, decided = 0, wrong = 0, left = 0, once = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; done < per; ++k, done += n) {
      // Shapes spread evenly in log over the band, most of them whole as a
      // run's are.
      double a = exp(log(b.lo) + (log(b.hi) - log(b.lo)) * (double)(splitmix64(z) >> 11) * 0x1p-53);
      if (k % 4) a = floor(a);
      for (int i = 0; i < n; ++i) {
        r1[i] = uniform();
        r2[i] = uniform();
      }
      blockvecdecide(a, r1.data(), r2.data(), n, v.data());
      for (int i = 0; i < n; ++i) {
        int lit = randev1verdict(a, r1[i], r2[i]);
        if (lit < 0) {
          ++once;
        } else if (v[i] == blockvecundecided) {
          ++left;
        } else {
          ++decided;
          if (v[i] != (lit == 1 ? blockvecaccept : blockvecreject) && wrong++ < 5)
            printf("wrong: shape %.17g r1 %.17g r2 %.17g\n", a, r1[i], r2[i]);
        }
      }
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    char name[32];
    snprintf(name, sizeof name, "%g to %g", b.lo, b.hi);
    printf("%-16s %12ld %10.6f%% %8ld %9ld %9ld %6.1fs\n", name, done,
           100.0 * (double)decided / (double)(done - once), wrong, left, once, secs);
    totalwrong += wrong;
  }
  printf("(decided: of the attempts that reach the log test or the squeeze)\n");
  return totalwrong ? 1 : 0;
}
