// twopop-seed: runs twopop with a given seed, to repeat a table exactly from
// the seed printed in its first column.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim.h"

int main(int argc, char **argv)
{
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2 || strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0) {
    FILE *f = argc < 2 ? stderr : stdout;
    fputs("usage: twopop-seed seed mu s dom len burnin1 burnin2 speedup1 speedup2 outfile\n"
          "  seed      the value of a table's seed column; the rest as for twopop\n",
          f);
    return argc < 2 ? 2 : 0;
  }
  char *end;
  errno = 0;
  long long x = strtoll(argv[1], &end, 10);
  if (errno == ERANGE || end == argv[1] || *end != '\0') {
    fprintf(stderr, "twopop-seed: seed: %s is not a 64-bit integer\n", argv[1]);
    return 2;
  }
  params p;
  // The nine arguments follow the seed; argv[1] stands in for the program name.
  int status = getargs(argc - 1, argv + 1, &p);
  if (status >= 0) return status;
  return runsim(&p, (int64_t)x);
}
