// Fuzz target: the Demes reader. Any input is read, resolved and checked,
// refused in one line or built into a demography and checked at the
// visited steps of a run; an accepted graph's JSON form must read back
// through the reader to the same JSON.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/demog/demog.h"
#include "sim/input/demesjson.h"

[[noreturn]] static void fail(const char *what, const std::string &detail)
{
  fprintf(stderr, "fuzz_demes: %s\n%s\n", what, detail.substr(0, 4000).c_str());
  abort();
}

static void oneline(const std::string &err)
{
  if (err.empty() || err.find('\n') != std::string::npos) fail("not one line", err);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string text((const char *)data, size), err;
  demesgraph g;
  if (!demesparse(text, &g, &err)) {
    oneline(err);
    return 0;
  }
  demog d;
  if (demogbuild(g, &d, &err)) {
    timing t = {-1000, -100, 10, 1, d.lastgen};
    if (!demogfits(d, t, &err)) oneline(err);
  } else {
    oneline(err);
  }
  std::string json = demesjsontext(g);
  demesgraph b;
  if (!demesparse(json, &b, &err)) fail(("the JSON does not read back: " + err).c_str(), json);
  if (demesjsontext(b) != json) fail("the JSON reads back to another graph", json);
  return 0;
}
