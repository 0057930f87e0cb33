#include "lib/exact/literal.h"

// Starts empty again: -1.0 is no mean.
void poireset() { exact.poi = {-1.0, 0.0, 0.0, 0.0}; }

void libcseed(uint32_t seed)
{
  srandom(seed);
  poireset();
}
