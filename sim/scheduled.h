// The run's time: which generations get a row.
#pragma once

// Every negative multiple of 5000, every multiple of 100 from 0 on, and the
// last generation.
inline bool scheduled(int gen, int last)
{
  return (gen < 0 && gen % 5000 == 0) || (gen >= 0 && gen % 100 == 0) || gen == last;
}
