// An output table as it is written: its stream, the errno of the first
// write or flush that failed (0 while none has: a later failure must not
// hide the cause) and the value rows written so far.
#pragma once
#include <cerrno>
#include <cstdint>
#include <cstdio>

struct tableout {
  FILE *f = nullptr;
  int err = 0;
  int64_t rows = 0;
};

// Keeps errno (EIO where it is 0) as o's error, unless one is kept already.
inline void tablefail(tableout &o)
{
  if (!o.err) o.err = errno ? errno : EIO;
}
