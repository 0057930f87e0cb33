#include "mutfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "sim/quote.h"
#include "sim/scheduled.h"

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
              quoted(arg).c_str());
      return false;
    }
    if (errno == ERANGE || g < INT_MIN || g > INT_MAX) {
      fprintf(stderr, "%s: %s: %s is out of the range of a 32-bit integer\n", prog, opt,
              quoted(std::string(p, (size_t)(end - p)).c_str()).c_str());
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

bool checkgens(const char *prog, const char *opt, const std::vector<int> &gens, int last)
{
  for (int g : gens)
    if (g > last || !scheduled(g, last)) {
      fprintf(stderr,
              "%s: %s: %d is not a scheduled generation (a negative multiple of 5000, a "
              "multiple of 100 from 0 to %d, or %d)\n",
              prog, opt, g, last - last % 100, last);
      return false;
    }
  return true;
}

void mutsblock(mutsout &m, long nrows)
{
  m.rows.push_back(nrows);
  errno = 0;
  if (fflush(m.o.f) != 0) tablefail(m.o);
}

void mutsend(mutsout &m)
{
  errno = 0;
  if (fputs("# end rows=", m.o.f) < 0) tablefail(m.o);
  for (size_t i = 0; i < m.rows.size(); ++i)
    if (fprintf(m.o.f, i ? ",%ld" : "%ld", m.rows[i]) < 0) tablefail(m.o);
  if (fputc('\n', m.o.f) == EOF) tablefail(m.o);
}
