// The state of a run, defined together in the driver (sim/run.cpp): the
// mutation table, which the driver lends by pointer, the counters that go
// with it and the output table stream.
#pragma once
#include <cstdint>
#include <cstdio>

const int maxmuts = 650000; // capacity of the mutation table

// Mutations introduced and mutations fixed in both populations so far;
// 64-bit so that they stay exact however long the run.
extern int64_t totmuts;
extern int64_t fixedmuts;

// The output table stream.
extern FILE *fout;
