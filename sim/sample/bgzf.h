// A file in BGZF, the blocked gzip of bgzip: a series of gzip members of
// at most 64 KiB each, every one naming its size in an extra field, ended
// by the empty block, so that bcftools and tabix can index and seek it and
// any gzip reader reads it whole. On zlib's raw deflate.
#pragma once
#include <cstddef>
#include <cstdio>
#include <vector>

struct bgzf {
  FILE *f = nullptr;
  int err = 0;                    // errno of the first failed write, or 0
  std::vector<unsigned char> in;  // the block being filled
  std::vector<unsigned char> out; // its compressed form
};

// Sets z up to write its blocks to f.
void bgzfsetup(bgzf &z, FILE *f);

// Appends n bytes of text; each full block goes to the file compressed.
void bgzfput(bgzf &z, const char *p, size_t n);

// The last block and the end block.
void bgzfend(bgzf &z);
