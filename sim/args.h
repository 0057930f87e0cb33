// The command line of twopop and twopop-seed.
#pragma once
#include <cstdint>

#include "run.h"

// What the command line asks for besides the run parameters.
struct cmdline {
  int check;   // --check: the arguments only, no run
  int hasseed; // a seed was given (--seed, or twopop-seed's first argument)
  int64_t seed;
};

// Reads and checks the command line of twopop (seedfirst 0) or of
// twopop-seed (seedfirst 1: a seed before the nine arguments): options,
// then the nine arguments. Returns -1 when the run can go on, otherwise the
// exit status, after printing the usage, the version or one error line.
int getargs(int argc, char **argv, params *p, cmdline *c, int seedfirst);

// "twopop <version> (<source revision>)".
const char *versionline();
