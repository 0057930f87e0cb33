// Fuzz target: the DFE reader. Any input is read and checked, refused in
// one line or accepted; an accepted DFE's class shares must be finite and
// sum to 1, and its draws (the fast engine's, from a fixed seed) must give
// finite s, which dfedraw itself stops on otherwise.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/fast/draws.h"
#include "sim/input/dfe.h"

[[noreturn]] static void fail(const char *what, const std::string &detail)
{
  fprintf(stderr, "fuzz_dfe: %s\n%s\n", what, detail.substr(0, 4000).c_str());
  abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string text((const char *)data, size), err;
  dfe d;
  if (!dfeparse(text, &d, &err)) {
    if (err.empty() || err.find('\n') != std::string::npos) fail("not one line", err);
    return 0;
  }
  std::vector<double> share = dfetargets(d);
  double sum = 0;
  for (double x : share) {
    if (!(x >= -1e-12 && x <= 1 + 1e-12)) fail("a share outside [0, 1]", text);
    sum += x;
  }
  if (!(std::fabs(sum - 1) < 1e-9)) fail("the shares do not sum to 1", text);
  if (share.size() != dfeclassnames(d).size()) fail("a share per class", text);
  dfewarning(d);
  fastdraws fd;
  fd.seed(12345);
  for (int i = 0; i < 200; ++i) {
    double s, h;
    dfedraw(d, fd, &s, &h);
    int c = dfeclass(d, s);
    if (!std::isfinite(h) || c < 0 || c >= (int)share.size()) fail("a draw out of range", text);
  }
  return 0;
}
