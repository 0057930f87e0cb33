// What a run samples, as its setup (sim/setup.h) resolves the command
// line: the demes (by index in the model's order, increasing) with their
// names and the individuals drawn from each, and the generations,
// increasing, each with its time ago in generations and the suffix of its
// individuals' names ("" at the run's last step, "_T" for a time T ago as
// given). No deme: no sample.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct sampleconf {
  std::vector<int> deme, n;
  std::vector<std::string> name;
  std::vector<int> gen;
  std::vector<int64_t> ago;
  std::vector<std::string> tag;
};
