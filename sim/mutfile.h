// The mutations file: every live row of the mutation table, at the end of
// the run and at chosen scheduled generations.
#pragma once
#include <cstdio>
#include <vector>

extern const char mutheader[];

// Reads a comma-separated list of scheduled generations (at most lastgen)
// into gens, in increasing order without repeats. A bad list prints one
// line naming prog and opt and returns false.
bool readgens(const char *prog, const char *opt, const char *arg, std::vector<int> *gens);

// One line per live row: gen, the two counts, the sizes they are out of
// (pop, the scaled sizes of this step) and the generation of origin.
void printmuts(FILE *f, int gen, int (*mat)[3], const int *pop, int muts);
