/*
 * Builds, shares and frees genomes kept as reference-counted tries in one linkstore, whose nodes,
 * leaves and mutations are ids into vectors with free lists. storesetup must run first; mutnew
 * then makes mutation ids, and gamete walks both parental tries down to the leaves, reusing what
 * is unchanged and making new nodes elsewhere. Dropping a root runs the other way: counts that
 * reach 0 free nodes, then leaves, then mutation ids. For a census, storereach lists the nodes in
 * use, storedropfixed edits their leaves in place, and storeresum must follow to bring the sums up
 * to date.
 */
#include "sim/linked/genomes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lib/base/fatal.h"
#include "sim/long/sums.h"
#include "sim/selection.h"

namespace
{

// The permanent nodes of the empty genome are never dropped to 0.
const int32_t forever = 1 << 29;

// Takes the head of the class's free list, whose first word is the offset of the next free chunk,
// or else grows the pool. Growing can move the pool's storage, so no pointer or iterator into it
// may be held across a call.
int32_t chunknew(linkstore &st, int cls)
{
  int32_t off = st.freechunk[cls];
  if (off >= 0) {
    st.freechunk[cls] = st.pool[(size_t)off];
    return off;
  }
  size_t at = st.pool.size();
  // Offsets are int32_t, so the pool may not grow past INT32_MAX words.
  if (at + ((size_t)1 << cls) > (size_t)INT32_MAX) fatalx("linked: leaf pool overflow\n");
  st.pool.resize(at + ((size_t)1 << cls));
  return (int32_t)at;
}

void chunkfree(linkstore &st, int32_t off, int cls)
{
  // Class -1 marks an empty leaf, which owns no chunk.
  if (cls < 0) return;
  st.pool[(size_t)off] = st.freechunk[cls];
  st.freechunk[cls] = off;
}

// Each selected mutation lands in one place: the nz count alone, or a plus one of the heavy,
// negative or positive b sums. Keeping light b apart by sign stops the two from cancelling, so
// each sum can serve as a bound.
void addterm(const linkstore &st, int32_t m, linksum &s)
{
  uint8_t f = st.flag[(size_t)m];
  if (!(f & mutsel)) return;
  if (f & mutnz) {
    s.nz++;
    return;
  }
  s.a += st.ma[(size_t)m];
  double b = st.mb[(size_t)m];
  if (f & mutheavy) {
    s.nh++;
    s.bh += b;
  } else if (b < 0.0) {
    s.ln += b;
  } else {
    s.lp += b;
  }
}

void addsum(linksum &to, const linksum &x)
{
  to.a += x.a;
  to.ln += x.ln;
  to.lp += x.lp;
  to.bh += x.bh;
  to.nh += x.nh;
  to.nz += x.nz;
}

linksum leafsum(const linkstore &st, const linkleaf &f)
{
  linksum s;
  for (int32_t i = 0; i < f.n; ++i)
    addterm(st, st.pool[(size_t)(f.off + i)], s);
  return s;
}

// Reads the children's stored sums, so these must already be current.
linksum nodesumof(const linkstore &st, const linknode &x, int l)
{
  linksum s;
  for (int c = 0; c < linkfan; ++c)
    addsum(s, nodesum(st, x.c[c], l + 1));
  return s;
}

// A slot of v: a freed one, or a new one at the end.
template <class T> int32_t slotnew(std::vector<T> &v, std::vector<int32_t> &freed)
{
  if (!freed.empty()) {
    int32_t id = freed.back();
    freed.pop_back();
    return id;
  }
  if (v.size() >= (size_t)INT32_MAX) fatalx("linked: too many nodes\n");
  v.push_back(T());
  return (int32_t)(v.size() - 1);
}

// A new leaf holding buf, one reference taken; its mutations gain one leaf.
int32_t leafnew(linkstore &st, const std::vector<int32_t> &buf)
{
  int32_t id = slotnew(st.leaves, st.freeleaves);
  linkleaf f;
  f.n = (int32_t)buf.size();
  f.cls = -1;
  f.off = -1;
  if (f.n > 0) {
    f.cls = 0;
    // Rounds the size up to a power of two: 5 mutations give class 3, a chunk of 8 words, and 1
    // gives class 0.
    while ((1 << f.cls) < f.n)
      ++f.cls;
    f.off = chunknew(st, f.cls);
  }
  for (int32_t i = 0; i < f.n; ++i) {
    int32_t m = buf[(size_t)i];
    st.pool[(size_t)(f.off + i)] = m;
    // Counts leaves, not genomes: a leaf shared by many genomes adds one.
    st.mref[(size_t)m]++;
  }
  f.ref = 1;
  f.sum = leafsum(st, f);
  st.leaves[(size_t)id] = f;
  return id;
}

// The new node takes over the caller's reference to each child; it adds none itself.
int32_t nodenew(linkstore &st, const int32_t *c, int l)
{
  int32_t id = slotnew(st.nodes, st.freenodes);
  linknode x;
  for (int k = 0; k < linkfan; ++k)
    x.c[k] = c[k];
  x.ref = 1;
  x.sum = nodesumof(st, x, l);
  st.nodes[(size_t)id] = x;
  return id;
}

// The caller has already brought the mutation's leaf count to 0. The array passed as by, lost or
// fixed, decides how it is tallied; the id can be reused at once.
void mutgone(linkstore &st, int32_t m, std::vector<int64_t> &by)
{
  size_t u = (size_t)m;
  by[0]++;
  if (by.size() > 1) by[1 + (size_t)st.cls[u]]++;
  st.flag[u] = 0;
  st.freemuts.push_back(m);
  st.nmuts--;
}

// The leaf of a gamete at this stretch: the strands' leaves x[0] and x[1]
// taken in turn between the switches, then the new mutations merged in.
int32_t leafbuild(linkstore &st, const int32_t *x, int strand, const int *sw, int nsw,
                  const int32_t *m, int nm)
{
  std::vector<int32_t> &buf = st.buf;
  buf.clear();
  const linkleaf f[2] = {st.leaves[(size_t)x[0]], st.leaves[(size_t)x[1]]};
  int32_t at[2] = {0, 0};
  int si = 0, mi = 0;
  for (;;) {
    // The segment up to the next switch, from the current strand.
    int64_t end = si < nsw ? sw[si] : INT64_MAX;
    const linkleaf &g = f[strand];
    int32_t &i = at[strand];
    while (i < g.n) {
      int32_t e = st.pool[(size_t)(g.off + i)];
      // An entry at the switch position itself belongs to the next strand. With a switch at 10,
      // strand 0 holding 4 and 12 and strand 1 holding 7 and 15, starting on strand 0 gives 4 and
      // 15.
      if (st.pos[(size_t)e] >= end) break;
      while (mi < nm && mutbefore(st, m[mi], e))
        buf.push_back(m[mi++]);
      buf.push_back(e);
      ++i;
    }
    // New mutations of this segment may still be pending here; they go in before the next entry
    // taken, which lies at or past the switch, so the order holds.
    if (si == nsw) break;
    // Skip the other strand's entries before the switch.
    const linkleaf &o = f[strand ^ 1];
    int32_t &j = at[strand ^ 1];
    while (j < o.n && st.pos[(size_t)st.pool[(size_t)(o.off + j)]] < end)
      ++j;
    strand ^= 1;
    ++si;
  }
  while (mi < nm)
    buf.push_back(m[mi++]);
  // A crossover where both strands agree gives one of them back: shared.
  for (int s = 0; s < 2 && nm == 0; ++s)
    if (f[s].n == (int32_t)buf.size() &&
        std::equal(buf.begin(), buf.end(), st.pool.begin() + (f[s].n > 0 ? f[s].off : 0))) {
      st.leaves[(size_t)x[s]].ref++;
      return x[s];
    }
  return leafnew(st, buf);
}

// Builds the stretch of width positions from lo and returns its node with one reference taken. sw
// and m hold only the switches and new mutations inside this stretch, and strand is the one in
// force at lo.
int32_t build(linkstore &st, int l, const int32_t *x, int strand, int64_t lo, int64_t width,
              const int *sw, int nsw, const int32_t *m, int nm)
{
  int32_t cur = x[strand];
  // With no new mutation, a stretch without a switch, or one where both parents have the same
  // node, is shared as it stands and the descent ends.
  if (nm == 0 && (nsw == 0 || x[0] == x[1])) {
    noderef(st, cur, l);
    return cur;
  }
  if (l == st.depth) return leafbuild(st, x, strand, sw, nsw, m, nm);
  // Copies, not references: the recursive calls can add nodes and move the vector's storage.
  const linknode a = st.nodes[(size_t)x[0]], b = st.nodes[(size_t)x[1]];
  int64_t cw = width / linkfan;
  int32_t kids[linkfan];
  int si = 0, mi = 0;
  for (int c = 0; c < linkfan; ++c) {
    int64_t clo = lo + c * cw, chi = clo + cw;
    // Switches at or before the child's start flip the strand first; those strictly inside are
    // passed down. With children 4 wide and switches at 4 and 6, child 1 starts flipped by 4 and
    // receives 6, and child 2 flips again for 6, because si is not moved past switches passed
    // down.
    while (si < nsw && sw[si] <= clo) {
      strand ^= 1;
      ++si;
    }
    int sj = si;
    while (sj < nsw && sw[sj] < chi)
      ++sj;
    int mj = mi;
    while (mj < nm && st.pos[(size_t)m[mj]] < chi)
      ++mj;
    const int32_t y[2] = {a.c[c], b.c[c]};
    kids[c] = build(st, l + 1, y, strand, clo, cw, sw + si, sj - si, m + mi, mj - mi);
    mi = mj;
  }
  // Children all a strand's own: that strand's node, shared.
  for (int s = 0; s < 2; ++s) {
    const linknode &o = s == 0 ? a : b;
    if (!std::equal(kids, kids + linkfan, o.c)) continue;
    // The calls above took a reference to each child. The strand's node holds its own, so giving
    // these back frees nothing.
    for (int c = 0; c < linkfan; ++c)
      nodedrop(st, kids[c], l + 1);
    noderef(st, x[s], l);
    return x[s];
  }
  return nodenew(st, kids, l);
}

bool nob(const linksum &s) { return s.nh == 0 && s.ln == 0.0 && s.lp == 0.0; }

// The sum of b_m over the mutations that x and y (nodes at level l) share:
// the heavy ones only (heavy), or all. Nodes shared whole give their sums;
// a subtree without such mutations on either side gives 0.
template <bool heavy> double sharedat(const linkstore &st, int32_t x, int32_t y, int l)
{
  const linksum &sx = nodesum(st, x, l), &sy = nodesum(st, y, l);
  // The same id means the same contents, so the stored sum answers without a descent.
  if (x == y) return heavy ? sx.bh : (sx.ln + sx.lp) + sx.bh;
  if (heavy ? sx.nh == 0 || sy.nh == 0 : nob(sx) || nob(sy)) return 0.0;
  double t = 0.0;
  if (l == st.depth) {
    const linkleaf &f = st.leaves[(size_t)x], &g = st.leaves[(size_t)y];
    int32_t i = 0, j = 0;
    // A merge walk: both leaves are sorted by mutbefore, so the smaller entry cannot occur later
    // in the other leaf and is passed over.
    while (i < f.n && j < g.n) {
      int32_t e = st.pool[(size_t)(f.off + i)], h = st.pool[(size_t)(g.off + j)];
      if (e == h) {
        uint8_t fl = st.flag[(size_t)e];
        if (heavy ? (fl & mutheavy) : (fl & mutsel) && !(fl & mutnz)) t += st.mb[(size_t)e];
        ++i;
        ++j;
      } else if (mutbefore(st, e, h)) {
        ++i;
      } else {
        ++j;
      }
    }
    return t;
  }
  const linknode &a = st.nodes[(size_t)x], &b = st.nodes[(size_t)y];
  for (int c = 0; c < linkfan; ++c)
    t += sharedat<heavy>(st, a.c[c], b.c[c], l + 1);
  return t;
}

void mutsat(const linkstore &st, int32_t x, int l, std::vector<int32_t> *out)
{
  if (l == st.depth) {
    const linkleaf &f = st.leaves[(size_t)x];
    for (int32_t i = 0; i < f.n; ++i)
      out->push_back(st.pool[(size_t)(f.off + i)]);
    return;
  }
  for (int c = 0; c < linkfan; ++c)
    mutsat(st, st.nodes[(size_t)x].c[c], l + 1, out);
}

} // namespace

void storesetup(linkstore &st, int len, int nclass, int64_t leafspan)
{
  // Resets everything, tau and wspeed included, so settings of the caller's own must come after
  // this call.
  st = linkstore();
  int64_t want = leafspan > 0 ? leafspan : 1;
  st.depth = 1;
  int64_t leaves = linkfan;
  // For len 1000 and leafspan 10 the leaves go 4, 16, 64, 256, giving depth 4; the span is then
  // 1000 / 256 rounded up, 4, and cover is 1024. Depth stops at 12, beyond which leaves cover more
  // positions instead.
  while (leaves * want < (int64_t)len && st.depth < 12) {
    ++st.depth;
    leaves *= linkfan;
  }
  int64_t span = ((int64_t)len + leaves - 1) / leaves; // positions a leaf covers
  if (span < 1) span = 1;
  st.cover = span * leaves;
  for (int32_t &c : st.freechunk)
    c = -1;
  size_t nc = nclass > 0 ? 1 + (size_t)nclass : 1;
  st.lost.assign(nc, 0);
  st.fixed.assign(nc, 0);
  st.fixedd2.assign(nc, 0.0);
  // The empty genome: one empty leaf and one node a level, each node's
  // children all the empty node below. Shared by every place: it holds
  // nothing that depends on where it is.
  st.empty.assign((size_t)st.depth + 1, 0);
  st.buf.clear();
  int32_t below = leafnew(st, st.buf);
  st.leaves[(size_t)below].ref = forever;
  st.empty[(size_t)st.depth] = below;
  for (int l = st.depth - 1; l >= 0; --l) {
    int32_t kids[linkfan];
    for (int32_t &k : kids)
      k = below;
    below = nodenew(st, kids, l);
    st.nodes[(size_t)below].ref = forever;
    st.empty[(size_t)l] = below;
  }
}

// Changes only the mutation's own terms: sums already stored in leaves and nodes that hold it stay
// as they were until storeresum.
void mutweigh(linkstore &st, int32_t m, int v)
{
  size_t u = (size_t)m;
  double w2, w1;
  rowfit(st.s[u], st.h[u], (double)v, &w2, &w1);
  // Keeps the state flags and works out the selection flags afresh, as a new speed-up can change
  // them.
  uint8_t f = (uint8_t)(st.flag[u] & (mutlive | mutfixed));
  double a = 0.0, b = 0.0;
  if (w1 == 0.0) {
    f |= mutnz | mutsel;
  } else {
    a = log(w1);
    // For s = -0.1, h = 0.5 and v = 1, w1 is 0.95 and w2 is 0.9, so b is about -0.0028, heavy at
    // the default tau. A w2 of 0 gives minus infinity, which is flagged heavy and so never enters
    // the light sums.
    b = w2 == 0.0 ? -std::numeric_limits<double>::infinity() : log(w2) - 2.0 * a;
    if (a != 0.0 || b != 0.0) f |= mutsel;
    if (w2 == 0.0 || fabs(b) > st.tau) f |= mutheavy;
  }
  st.ma[u] = a;
  st.mb[u] = b;
  st.flag[u] = f;
}

int32_t mutnew(linkstore &st, int p, int gen, double s, double h, int c, int v)
{
  int32_t m;
  if (!st.freemuts.empty()) {
    m = st.freemuts.back();
    st.freemuts.pop_back();
  } else {
    if (st.pos.size() >= (size_t)INT32_MAX) fatalx("linked: too many mutations\n");
    m = (int32_t)st.pos.size();
    // The arrays grow together, so that one id indexes them all.
    for (std::vector<int32_t> *a : {&st.pos, &st.origin, &st.mref})
      a->push_back(0);
    for (std::vector<double> *a : {&st.s, &st.h, &st.ma, &st.mb})
      a->push_back(0.0);
    st.flag.push_back(0);
    st.cls.push_back(0);
  }
  size_t u = (size_t)m;
  st.pos[u] = p;
  st.origin[u] = gen;
  // The count rises only when a leaf is made with the mutation in it.
  st.mref[u] = 0;
  st.s[u] = s;
  st.h[u] = h;
  st.cls[u] = (uint8_t)c;
  // Set before mutweigh, which keeps this flag and adds the selection ones.
  st.flag[u] = mutlive;
  mutweigh(st, m, v);
  st.nmuts++;
  return m;
}

void nodedrop(linkstore &st, int32_t x, int l)
{
  if (l == st.depth) {
    linkleaf &f = st.leaves[(size_t)x];
    if (--f.ref > 0) return;
    for (int32_t i = 0; i < f.n; ++i) {
      int32_t m = st.pool[(size_t)(f.off + i)];
      if (--st.mref[(size_t)m] == 0) mutgone(st, m, st.lost);
    }
    // Comes after the loop, since freeing overwrites the chunk's first word.
    chunkfree(st, f.off, f.cls);
    st.freeleaves.push_back(x);
    return;
  }
  linknode &n = st.nodes[(size_t)x];
  // A node holds one reference to each child however many parents it has, so the children are
  // dropped only with its last reference.
  if (--n.ref > 0) return;
  int32_t kids[linkfan];
  for (int c = 0; c < linkfan; ++c)
    kids[c] = n.c[c];
  st.freenodes.push_back(x);
  for (int c = 0; c < linkfan; ++c)
    nodedrop(st, kids[c], l + 1);
}

void rootfree(linkstore &st, int32_t x)
{
  // Overrides the count so that the drop goes through; nobody else may still be using x.
  st.nodes[(size_t)x].ref = 1;
  nodedrop(st, x, 0);
}

int32_t gamete(linkstore &st, const int32_t *r, int first, const int *sw, int nsw, const int32_t *m,
               int nm)
{
  return build(st, 0, r, first, 0, st.cover, sw, nsw, m, nm);
}

double heavyshared(const linkstore &st, int32_t x, int32_t y)
{
  return sharedat<true>(st, x, y, 0);
}

double allshared(const linkstore &st, int32_t x, int32_t y) { return sharedat<false>(st, x, y, 0); }

void genomemuts(const linkstore &st, int32_t x, std::vector<int32_t> *out)
{
  mutsat(st, x, 0, out);
}

void storereach(const linkstore &st, const int32_t *roots, int64_t n, linkreach *r)
{
  size_t levels = (size_t)st.depth + 1;
  r->at.resize(levels);
  if (r->seen.size() < st.nodes.size()) r->seen.resize(st.nodes.size(), 0);
  if (r->seenleaf.size() < st.leaves.size()) r->seenleaf.resize(st.leaves.size(), 0);
  // Clears only the marks left by the previous call, found through its lists, so r must be kept
  // unaltered between calls.
  for (size_t l = 0; l < levels; ++l) {
    std::vector<uint8_t> &mark = l == levels - 1 ? r->seenleaf : r->seen;
    for (int32_t x : r->at[l])
      mark[(size_t)x] = 0;
    r->at[l].clear();
  }
  for (int64_t i = 0; i < n; ++i) {
    int32_t x = roots[i];
    if (r->seen[(size_t)x]) continue;
    r->seen[(size_t)x] = 1;
    r->at[0].push_back(x);
  }
  for (size_t l = 0; l + 1 < levels; ++l) {
    // Leaf ids and node ids are numbered separately, so the last step marks in an array of its
    // own.
    std::vector<uint8_t> &mark = l + 2 == levels ? r->seenleaf : r->seen;
    for (int32_t x : r->at[l])
      for (int c = 0; c < linkfan; ++c) {
        int32_t y = st.nodes[(size_t)x].c[c];
        if (mark[(size_t)y]) continue;
        mark[(size_t)y] = 1;
        r->at[l + 1].push_back(y);
      }
  }
}

void storeresum(linkstore &st, const linkreach &r)
{
  for (int32_t x : r.at[(size_t)st.depth])
    st.leaves[(size_t)x].sum = leafsum(st, st.leaves[(size_t)x]);
  // Parents add up their children's stored sums, so the levels must go upwards.
  for (int l = st.depth - 1; l >= 0; --l)
    for (int32_t x : r.at[(size_t)l])
      st.nodes[(size_t)x].sum = nodesumof(st, st.nodes[(size_t)x], l);
}

// Packs each leaf in place, which changes every genome sharing it. r must list each leaf once and
// reach all the leaves that hold a fixed mutation, or its count does not come to 0 and its id
// stays in use.
void storedropfixed(linkstore &st, const linkreach &r)
{
  for (int32_t x : r.at[(size_t)st.depth]) {
    linkleaf &f = st.leaves[(size_t)x];
    int32_t k = 0;
    for (int32_t i = 0; i < f.n; ++i) {
      int32_t m = st.pool[(size_t)(f.off + i)];
      if (!(st.flag[(size_t)m] & mutfixed)) {
        st.pool[(size_t)(f.off + k++)] = m;
        continue;
      }
      // Only the last leaf to let go tallies the mutation, so d2 and the fixed count go up once
      // each.
      if (--st.mref[(size_t)m] > 0) continue;
      double d2, d1;
      longfit(st.s[(size_t)m], st.h[(size_t)m], &d2, &d1);
      st.fixedd2[0] += d2;
      if (st.fixedd2.size() > 1) st.fixedd2[1 + (size_t)st.cls[(size_t)m]] += d2;
      mutgone(st, m, st.fixed);
    }
    // The chunk keeps its class, even if the leaf is now empty, so it is later freed at its true
    // size.
    f.n = k;
  }
}
