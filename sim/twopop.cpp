// twopop: converts the arguments, takes a fresh seed and runs.
#include "sim/main.h"

int main(int argc, char **argv) { return twopopmain(argc, argv, 0); }
