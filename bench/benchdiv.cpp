// Checks the vector path's division by 2^31 - 1 (a product by 1/m and one
// fused correction) against (double)r / 2147483647.0 for every r from 0 to
// 2^31 - 1, and counts how many a product by 1/m alone would get wrong.
// Prints the counts and the time; exits 1 on any mismatch.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "benchhelp.h"
#include "lib/exact/blockvec.h"

static const char usage[] =
    "usage: benchdiv\n"
    "  checks the vector path's division by 2^31 - 1 for every value from 0 to 2^31 - 1\n"
    "  and prints the counts and the time; exits 1 on any mismatch\n";

int main(int argc, char **argv)
{
  benchhelp(argc, argv, usage);
  if (!blockvecok()) {
    printf("no vector path on this CPU: nothing to check\n");
    return 0;
  }
  const double m = 2147483647.0, inv = 1.0 / m;
  const int chunk = 1 << 20;
  std::vector<uint32_t> r(chunk);
  std::vector<double> q(chunk);
  long wrong = 0, productwrong = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (uint64_t base = 0; base < (1ULL << 31); base += chunk) {
    for (int i = 0; i < chunk; ++i)
      r[i] = (uint32_t)(base + i);
    blockvecquot(r.data(), chunk, q.data());
    for (int i = 0; i < chunk; ++i) {
      double want = (double)r[i] / m;
      if (q[i] != want && wrong++ < 5) printf("differs at r = %u\n", r[i]);
      productwrong += (double)r[i] * inv != want;
    }
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  printf("values checked          %llu (every r from 0 to 2^31 - 1)\n", 1ULL << 31);
  printf("vector quotient wrong   %ld\n", wrong);
  printf("product by 1/m wrong    %ld\n", productwrong);
  printf("time                    %.2f s\n", secs);
  return wrong ? 1 : 0;
}
