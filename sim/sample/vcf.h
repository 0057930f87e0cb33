// The VCF of a run's samples: VCF 4.2, one record per mutation carried by
// any sample, sorted by position (then by origin and serial; positions may
// coincide), with a phased genotype (0|1) for every sampled individual of
// every sample, the samples in the order they were taken; plain text, or
// BGZF (sim/sample/bgzf.h) for a name ending in .gz.
#pragma once
#ifndef TWOPOP_GRAPH
#error "the general model is not part of the exact engine or the built-in model"
#endif
#include <cstdio>
#include <string>
#include <vector>

#include "sim/input/dfe.h"
#include "sim/sample/bgzf.h"
#include "sim/sample/sample.h"

// A VCF as it is written: its stream, plain or BGZF, and the errno of its
// first failed write (0 while none failed).
struct vcfout {
  FILE *f = nullptr;
  bool gz = false;
  bgzf z;
  int err = 0;
};

// Whether a VCF of this name is written in BGZF: it ends in .gz.
bool vcfgz(const char *name);

// Writes the samples ss of a run as a VCF to v: the header (source, the
// run's line about its engine and models, the contig of len positions,
// the INFO and FORMAT keys, the samples' names DEME_i and DEME_i_T for a
// sample T ago), then the records: CHROM 1, POS the 1-based position, REF
// A, ALT T, INFO S, H, ORIGIN and CLASS (the DFE fx's class of s, or
// without one the default edges' class), GT per individual. Sample k's
// individual i of deme d is 0|0 where the record's mutation is not a row
// of that sample.
void vcfwrite(vcfout &v, const std::vector<sample> &ss, int len, const std::string &about,
              const dfe *fx);
