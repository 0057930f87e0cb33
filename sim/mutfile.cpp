#include "mutfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "loop.h"

const char mutheader[] = "gen\tcount0\tcount1\tsize0\tsize1\torigin\n";

bool readgens(const char *prog, const char *opt, const char *arg, std::vector<int> *gens)
{
  gens->clear();
  const char *p = arg;
  for (;;) {
    char *end;
    errno = 0;
    long g = strtol(p, &end, 10);
    // A number must start the item: strtol would skip blanks and a '+'.
    bool number = end != p && (*p == '-' || (*p >= '0' && *p <= '9'));
    if (!number || (*end != ',' && *end != '\0')) {
      fprintf(stderr, "%s: %s: '%s' is not a comma-separated list of generations\n", prog, opt,
              arg);
      return false;
    }
    if (errno == ERANGE || g < INT_MIN || g > lastgen || !scheduled((int)g)) {
      fprintf(stderr,
              "%s: %s: %.*s is not a scheduled generation (a negative multiple of 5000, a "
              "multiple of 100 from 0 to %d, or %d)\n",
              prog, opt, (int)(end - p), p, lastgen - lastgen % 100, lastgen);
      return false;
    }
    gens->push_back((int)g);
    if (*end == '\0') break;
    p = end + 1;
  }
  std::sort(gens->begin(), gens->end());
  gens->erase(std::unique(gens->begin(), gens->end()), gens->end());
  return true;
}

void printmuts(FILE *f, int gen, int (*mat)[3], const int *pop, int muts)
{
  for (int i = 0; i < muts; ++i)
    fprintf(f, "%d\t%d\t%d\t%d\t%d\t%d\n", gen, mat[i][0], mat[i][1], pop[0], pop[1], mat[i][2]);
}
