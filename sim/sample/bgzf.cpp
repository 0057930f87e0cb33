#include "sim/sample/bgzf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <zlib.h>

#include "lib/base/fatal.h"

namespace
{
// bgzip's input per block: deflate's worst case on it, with the 18 bytes
// of header and 8 of footer, stays within the 64 KiB a block may hold.
const size_t bgzfblock = 0xff00;

void put16(unsigned char *p, unsigned v)
{
  p[0] = (unsigned char)(v & 0xff);
  p[1] = (unsigned char)(v >> 8 & 0xff);
}

void put32(unsigned char *p, unsigned long v)
{
  put16(p, (unsigned)(v & 0xffff));
  put16(p + 2, (unsigned)(v >> 16 & 0xffff));
}

void bgzfwrite(bgzf &z, const unsigned char *p, size_t n)
{
  errno = 0;
  if (fwrite(p, 1, n, z.f) != n && !z.err) z.err = errno ? errno : EIO;
}

// The block of z.in, compressed, to the file.
void bgzfflush(bgzf &z)
{
  z_stream s;
  memset(&s, 0, sizeof s);
  if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    fatalx("bgzf: deflateInit2 failed\n");
  z.out.assign(65536, 0);
  s.next_in = z.in.data();
  s.avail_in = (uInt)z.in.size();
  s.next_out = z.out.data() + 18;
  s.avail_out = (uInt)(z.out.size() - 26);
  if (deflate(&s, Z_FINISH) != Z_STREAM_END) fatalx("bgzf: a block does not fit\n");
  size_t clen = s.total_out;
  deflateEnd(&s);
  static const unsigned char head[16] = {31, 139, 8, 4, 0, 0, 0, 0, 0, 255, 6, 0, 66, 67, 2, 0};
  unsigned char *o = z.out.data();
  memcpy(o, head, sizeof head);
  size_t total = 18 + clen + 8;
  put16(o + 16, (unsigned)(total - 1));
  unsigned long crc = crc32(0L, z.in.data(), (uInt)z.in.size());
  put32(o + 18 + clen, crc);
  put32(o + 22 + clen, (unsigned long)z.in.size());
  bgzfwrite(z, o, total);
  z.in.clear();
}
} // namespace

void bgzfsetup(bgzf &z, FILE *f)
{
  z = bgzf();
  z.f = f;
  z.in.reserve(bgzfblock);
}

void bgzfput(bgzf &z, const char *p, size_t n)
{
  while (n > 0) {
    size_t take = std::min(n, bgzfblock - z.in.size());
    z.in.insert(z.in.end(), (const unsigned char *)p, (const unsigned char *)p + take);
    p += take;
    n -= take;
    if (z.in.size() == bgzfblock) bgzfflush(z);
  }
}

void bgzfend(bgzf &z)
{
  if (!z.in.empty()) bgzfflush(z);
  // The end-of-file block: an empty member, as bgzip writes it.
  static const unsigned char eof[28] = {31, 139, 8,  4, 0, 0, 0, 0, 0, 255, 6, 0, 66, 67,
                                        2,  0,   27, 0, 3, 0, 0, 0, 0, 0,   0, 0, 0,  0};
  bgzfwrite(z, eof, sizeof eof);
}
