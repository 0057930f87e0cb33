// twopop: converts the arguments, takes a fresh seed and runs.
#include <csignal>
#include <cstdio>

#include "lib/base/seed.h"
#include "args.h"

int main(int argc, char **argv)
{
  // Before any file is opened: a table must never take the place of a
  // closed standard stream.
  openstd();
  // Progress lines must reach a log file or a pipe as they are printed; a
  // reader that goes away (| head) must not stop the run and lose the table.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  signal(SIGPIPE, SIG_IGN);
  params p;
  cmdline c;
  int status = getargs(argc, argv, &p, &c, 0);
  if (status >= 0) return status;
  readenv();
  return runsim(&p, c.hasseed ? c.seed : seednum());
}
