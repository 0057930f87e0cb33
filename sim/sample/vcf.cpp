#include "sim/sample/vcf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

bool vcfgz(const char *name)
{
  size_t n = strlen(name);
  return n >= 3 && strcmp(name + n - 3, ".gz") == 0;
}

namespace
{
// Text on its way to v, in pieces of 64 KiB.
struct vcftext {
  vcfout &v;
  std::string buf;
  void put(const char *p, size_t n)
  {
    buf.append(p, n);
    if (buf.size() >= 1 << 16) flush();
  }
  void put(const std::string &s) { put(s.data(), s.size()); }
  void flush()
  {
    if (v.gz) {
      bgzfput(v.z, buf.data(), buf.size());
    } else {
      errno = 0;
      if (fwrite(buf.data(), 1, buf.size(), v.f) != buf.size() && !v.err)
        v.err = errno ? errno : EIO;
    }
    buf.clear();
  }
};

// A record: the sample and row of its first sighting, and its row in each
// sample (-1 where it is none).
struct record {
  int pos;
  uint64_t key;
  size_t first, row;
};
} // namespace

void vcfwrite(vcfout &v, const std::vector<sample> &ss, int len, const std::string &about,
              const dfe *fx)
{
  if (v.gz) bgzfsetup(v.z, v.f);
  vcftext o = {v, std::string()};
  dfe edges;
  edges.classes = dfedefaultclasses();
  const dfe &cl = fx ? *fx : edges;
  std::vector<std::string> names = dfeclassnames(cl);
  char line[512];
  o.put("##fileformat=VCFv4.2\n");
  o.put("##source=" + about + "\n");
  snprintf(line, sizeof line, "##contig=<ID=1,length=%d>\n", len);
  o.put(line, strlen(line));
  o.put("##INFO=<ID=S,Number=1,Type=Float,Description=\"Selection coefficient of the derived "
        "homozygote (fitness 1 + S)\">\n"
        "##INFO=<ID=H,Number=1,Type=Float,Description=\"Dominance (the heterozygote's fitness is "
        "1 + H S)\">\n"
        "##INFO=<ID=ORIGIN,Number=1,Type=Integer,Description=\"Generation of the step in which "
        "the mutation arose\">\n"
        "##INFO=<ID=CLASS,Number=1,Type=String,Description=\"Class of S\">\n"
        "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Phased genotype: 0 ancestral, 1 "
        "derived\">\n"
        "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT");
  // The columns: each sample's individuals, deme by deme.
  std::vector<size_t> col0;
  size_t ncol = 0;
  for (const sample &s : ss) {
    col0.push_back(ncol);
    for (int d = 0; d < s.nd; ++d)
      for (int i = 1; i <= s.n[(size_t)d]; ++i) {
        o.put("\t" + s.name[(size_t)d] + "_" + std::to_string(i) + s.tag);
        ncol++;
      }
  }
  o.put("\n", 1);
  // The records, each mutation once, by position, origin and serial.
  std::unordered_map<uint64_t, size_t> seen;
  std::vector<record> rec;
  std::vector<std::vector<int64_t>> rowof(ss.size());
  for (size_t k = 0; k < ss.size(); ++k)
    for (size_t r = 0; r < ss[k].key.size(); ++r) {
      auto [it, fresh] = seen.emplace(ss[k].key[r], rec.size());
      if (fresh) rec.push_back({ss[k].pos[r], ss[k].key[r], k, r});
    }
  for (size_t k = 0; k < ss.size(); ++k) {
    rowof[k].assign(rec.size(), -1);
    for (size_t r = 0; r < ss[k].key.size(); ++r)
      rowof[k][seen[ss[k].key[r]]] = (int64_t)r;
  }
  std::vector<size_t> order(rec.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&rec](size_t a, size_t b) {
    return rec[a].pos != rec[b].pos ? rec[a].pos < rec[b].pos : rec[a].key < rec[b].key;
  });
  // A record's genotypes: "0|0" per column, the carriers' alleles set to 1
  // and put back after it is written.
  std::string gt;
  for (size_t c = 0; c < ncol; ++c)
    gt += "\t0|0";
  gt += "\n";
  for (size_t i : order) {
    const record &e = rec[i];
    const sample &f = ss[e.first];
    double s = f.s[e.row], h = f.h[e.row];
    int c = dfeclass(cl, s);
    snprintf(line, sizeof line, "1\t%d\t.\tA\tT\t.\tPASS\tS=%.10g;H=%.10g;ORIGIN=%d;CLASS=%s\tGT",
             e.pos + 1, s, h, f.origin[e.row], names[(size_t)c].c_str());
    o.put(line, strlen(line));
    for (char allele : {'1', '0'}) {
      for (size_t k = 0; k < ss.size(); ++k) {
        int64_t r = rowof[k][i];
        if (r < 0) continue;
        const sample &t = ss[k];
        for (int64_t a = t.at[(size_t)r]; a < t.at[(size_t)r + 1]; ++a) {
          int ch = t.chrom[(size_t)a];
          gt[4 * (col0[k] + (size_t)ch / 2) + 1 + 2 * (size_t)(ch & 1)] = allele;
        }
      }
      if (allele == '1') o.put(gt);
    }
  }
  o.flush();
  if (v.gz) {
    bgzfend(v.z);
    if (!v.err) v.err = v.z.err;
  }
}
