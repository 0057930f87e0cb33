// The program's main, which twopop and twopop-seed both call: parse, set
// up, run.
#pragma once

// The whole program on its command line; seedfirst: twopop-seed's, whose
// first argument is the seed. Returns the exit status.
int twopopmain(int argc, char **argv, int seedfirst);
