// twopop: converts the arguments, takes a fresh seed and runs.
#include <cstdio>

#include "sim.h"

int main(int argc, char **argv)
{
  // Progress lines must reach a log file or a pipe as they are printed.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  params p;
  int status = getargs(argc, argv, &p);
  if (status >= 0) return status;
  return runsim(&p, seednum());
}
