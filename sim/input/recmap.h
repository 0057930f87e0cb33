// A recombination map: intervals [start, end) of positions on the locus,
// each with its rate R per gap between adjacent bases and per generation,
// read from a text file of one interval a line, `start end rate`
// separated by tabs or blanks (the form of a rate map's text and of
// BED-like maps, which may have a chromosome's name first: `chrom start end
// rate`, the name ignored). Blank lines and lines from # on are skipped,
// and a first line whose start is not a number is a header.
#pragma once
#ifndef TWOPOP_GRAPH
#error "the general model is not part of the exact engine or the built-in model"
#endif
#include <string>
#include <vector>

struct recinterval {
  int start, end; // positions [start, end)
  double rate;    // R per gap and generation, 0 <= R <= 0.5
};

// The map of the text on a locus of len positions: the intervals in
// order, covering [0, len) (an interval past the locus's end is cut there;
// one wholly past it dropped). On failure false and one line in *err
// naming the line and the rule: a field that is not a number, an interval
// that is empty or negative, a rate outside [0, 0.5], a gap, an overlap or
// an interval out of order, a map that does not start at 0 or ends before
// len.
bool recmapparse(const std::string &text, int len, std::vector<recinterval> *map,
                 std::string *err);

// The same from a file: its messages prefixed with "<path>: ", a file that
// cannot be read "<path>: <reason>".
bool recmapload(const char *path, int len, std::vector<recinterval> *map, std::string *err);
