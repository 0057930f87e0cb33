#include "sim/main.h"

#include <csignal>
#include <cstdio>

#include "lib/base/seed.h"
#include "sim/args.h"
#include "sim/run.h"
#include "sim/setup.h"

int twopopmain(int argc, char **argv, int seedfirst)
{
  // Before any file is opened: a table must never take the place of a
  // closed standard stream.
  openstd();
  // Progress lines must reach a log file or a pipe as they are printed; a
  // reader that goes away (| head) must not stop the run and lose the table.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  signal(SIGPIPE, SIG_IGN);
  cmdargs a;
  int st = getargs(argc, argv, &a, seedfirst);
  if (st >= 0) return st;
  runconf r;
  st = setup(a, &r, seedfirst);
  if (st >= 0) return st;
  return runsim(r, a.hasseed ? a.seed : seednum());
}
