#include "lib/base/seed.h"

#include <sys/times.h>
#include <unistd.h>

int64_t seedmix(int64_t pid, uint64_t uid, int64_t ticks)
{
  // Unsigned arithmetic: the shift may push bits past the top, which is
  // well defined only for unsigned values.
  uint64_t sum = (uint64_t)pid + uid;
  return (int64_t)((sum << 15) ^ (uint64_t)ticks);
}

int64_t seednum()
{
  int64_t a = getpid();
  uint64_t b = getuid();
  struct tms tbuf;
  int64_t d = (int64_t)times(&tbuf);
  return seedmix(a, b, d);
}
