// twopop-seed: runs twopop with a given seed, to repeat a table exactly from
// the seed printed in its first column.
#include "sim/main.h"

int main(int argc, char **argv) { return twopopmain(argc, argv, 1); }
