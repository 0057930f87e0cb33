#include "lib/base/fatal.h"

#include <cstdarg>
#include <cstdlib>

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
