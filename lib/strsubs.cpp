#include "strsubs.h"

#include <cstdarg>
#include <cstdlib>
#include <sys/times.h>
#include <unistd.h>

char Estr[10000];
FILE *fatalout = nullptr;

void fatalx(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(Estr, sizeof Estr, fmt, ap);
  va_end(ap);
  fflush(stdout);
  fprintf(stderr, "fatalx:\n%s", Estr);
  fflush(stderr);
  if (fatalout) fflush(fatalout);
  abort();
}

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
