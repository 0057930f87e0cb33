// --help in a benchmark program: its usage on standard output and exit 0,
// before anything runs.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

inline void benchhelp(int argc, char **argv, const char *usage)
{
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "--help") == 0) {
      fputs(usage, stdout);
      exit(0);
    }
}

// The options -r reps and -s seed, by getopt; false (and the usage on
// standard error) for any other.
inline bool benchrepseed(int argc, char **argv, const char *usage, int *reps, long *seed)
{
  int opt;
  while ((opt = getopt(argc, argv, "r:s:")) != -1) {
    if (opt == 'r') {
      *reps = atoi(optarg);
    } else if (opt == 's') {
      *seed = atol(optarg);
    } else {
      fputs(usage, stderr);
      return false;
    }
  }
  return true;
}
