// The Demes reader: resolution worked out by hand on small graphs, every
// consistency rule refused with its location, and the JSON form.
//
// Checklist: each rule a graph must meet -> the row of the table in
// demesvalidate.EachBrokenRuleIsOneLineNamingWhere (by its label), or the test.
//   The graph as a whole
//     must be a mapping; required fields; no unknown keys at any level;
//     no key twice; types of every field ........... rows "S..."
//     values in range: sizes > 0 and finite, rates in [0, 1], proportions in
//     (0, 1], start_time > 0 or Infinity, end_time >= 0 and finite, pulse time
//     > 0 and finite, generation_time > 0 and finite ........... rows "R..."
//     defaults checked where they are written, even
//     where no entry uses them ....................... rows "F..."
//   generation_time
//     is 1 when time_units is generations ............ G1; (defaults to 1:
//     demesresolve.GenerationTime) must be given with other time_units ............ G2
//   demes
//     at least one deme .............................. D1
//     names unique ................................... D2
//     names valid identifiers (Unicode's XID classes,
//     as Python's str.isidentifier) .................. D3a-D3j; accepted:
//     demesvalidate.UnicodeIdentifiersAsPythonTakesThem
//     start_time Infinity -> no ancestors ............ D4
//     no ancestors -> start_time Infinity ............ D5
//     not its own ancestor ........................... D6
//     ancestors unique ............................... D7
//     proportions as many as ancestors ............... D8a, D8b
//     proportions sum to 1 within 1e-9 ............... D9a, D9b; within:
//     demesvalidate.AcceptsEveryBoundary (resolution) ancestors are demes listed before;
//     proportions and start_time determinable;
//     ancestors exist at the start_time .............. D10a-D10g
//   epochs
//     at least one epoch ............................. E1
//     end_times strictly decreasing .................. E2a, E2b
//     end_times below the deme's start_time .......... E3a, E3b
//     infinite start_time -> size_function constant .. E4a; equal sizes E4b
//     constant -> start_size equals end_size ......... E5
//     (resolution) end_time of a non-last epoch given;
//     a size in the first epoch; known size_function . E6a-E6d;
//     selfing_rate and cloning_rate each in [0, 1] (their sum is not
//     bounded: AcceptsEveryBoundary) ................. R4, R5
//   migrations
//     (resolution) rate given; symmetric or asymmetric
//     decidable, also through defaults; demes: two or
//     more, unique, known ............................ M0a-M0i
//     source is not dest ............................. M1
//     start_time and end_time within both demes ...... M2a, M2b, M2c, M2d
//     start_time above end_time ...................... M3
//     one migration per pair at a time ............... M4a, M4b; back to back: AcceptsEveryBoundary
//     rates into a deme sum to at most 1 ............. M5; exactly 1: AcceptsEveryBoundary
//   pulses
//     (resolution) sources, proportions, dest, time
//     given; demes known ............................. P0a-P0f
//     sources has one element at least ............... P1
//     sources unique ................................. P2
//     dest not among the sources ..................... P3
//     time within each source's (start_time, end_time] P4a, P4b; at the end: AcceptsEveryBoundary
//     time within the dest's [start_time, end_time) .. P5a, P5b; at the start: AcceptsEveryBoundary
//     not Infinity, not 0 ............................ R10, R11
//     proportions as many as sources ................. P7
//     proportions sum to at most 1 ................... P8; exactly 1: AcceptsEveryBoundary
//   YAML syntax: demesparse.SyntaxErrorNamesLineAndColumn; unreadable file: demesload.*
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <ostream>

#include "sim/input/demes.h"
#include "sim/input/demesjson.h"
#include "testutil.h"

bool operator==(const demesepoch &a, const demesepoch &b)
{
  return a.end_time == b.end_time && a.start_size == b.start_size && a.end_size == b.end_size &&
         a.size_function == b.size_function && a.selfing_rate == b.selfing_rate &&
         a.cloning_rate == b.cloning_rate;
}

bool operator==(const demesdeme &a, const demesdeme &b)
{
  return a.name == b.name && a.description == b.description && a.start_time == b.start_time &&
         a.ancestors == b.ancestors && a.proportions == b.proportions && a.epochs == b.epochs;
}

bool operator==(const demesmigration &a, const demesmigration &b)
{
  return a.source == b.source && a.dest == b.dest && a.start_time == b.start_time &&
         a.end_time == b.end_time && a.rate == b.rate;
}

bool operator==(const demespulse &a, const demespulse &b)
{
  return a.sources == b.sources && a.dest == b.dest && a.time == b.time &&
         a.proportions == b.proportions;
}

void PrintTo(const demesepoch &e, std::ostream *os)
{
  *os << "{end " << e.end_time << ", " << e.start_size << " -> " << e.end_size << " "
      << e.size_function << ", selfing " << e.selfing_rate << ", cloning " << e.cloning_rate << "}";
}

void PrintTo(const demesmigration &m, std::ostream *os)
{
  *os << "{" << m.source << " to " << m.dest << " over (" << m.start_time << ", " << m.end_time
      << "] at " << m.rate << "}";
}

void PrintTo(const demespulse &p, std::ostream *os)
{
  *os << "{into " << p.dest << " at " << p.time << " from";
  for (size_t i = 0; i < p.sources.size(); ++i)
    *os << " " << p.sources[i] << " " << p.proportions[i];
  *os << "}";
}

void PrintTo(const demesdeme &d, std::ostream *os)
{
  *os << d.name << " from " << d.start_time << ", " << d.epochs.size() << " epochs";
}

namespace
{

demesgraph ok(const std::string &text)
{
  demesgraph g;
  std::string err;
  EXPECT_TRUE(demesparse(text, &g, &err)) << err << "\nin\n" << text;
  return g;
}

void expectsame(const demesgraph &a, const demesgraph &b)
{
  EXPECT_EQ(a.description, b.description);
  EXPECT_EQ(a.doi, b.doi);
  EXPECT_EQ(a.time_units, b.time_units);
  EXPECT_EQ(a.generation_time, b.generation_time);
  EXPECT_EQ(a.metadata, b.metadata);
  EXPECT_EQ(a.demes, b.demes);
  EXPECT_EQ(a.migrations, b.migrations);
  EXPECT_EQ(a.pulses, b.pulses);
}

const double inf = INFINITY;

// Pieces of the table's graphs.
#define G "time_units: generations\n"
#define ROOT(n) "  - {name: " n ", epochs: [{start_size: 100}]}\n"
#define ONE "demes:\n" ROOT("A")
#define TWO "demes:\n" ROOT("A") ROOT("B")
#define THREE "demes:\n" ROOT("A") ROOT("B") ROOT("C")
// A over (Infinity, 0], B over (1000, 0], C over (500, 100].
#define ABC                                                                                        \
  "demes:\n" ROOT("A") "  - {name: B, ancestors: [A], start_time: 1000, epochs: [{start_size: "    \
                       "1}]}\n"                                                                    \
                       "  - {name: C, ancestors: [A], start_time: 500, epochs: [{start_size: 1, "  \
                       "end_time: 100}]}\n"
#define EPOCHS(e) G "demes: [{name: A, epochs: [" e "]}]\n"
#define DEME1(d) G "demes:\n" ROOT("A") "  - {name: B, " d "}\n"
#define MIG(m) "migrations: [" m "]\n"
#define PULSE(p) "pulses: [" p "]\n"

TEST(demesresolve, EpochsInheritSizesAndGetTheirFunction)
{
  demesgraph g = ok(R"(time_units: generations
demes:
  - name: A
    epochs:
      - {end_time: 100, start_size: 1000}
      - {end_time: 50, end_size: 2000}
      - {end_time: 20}
      - {start_size: 300, end_size: 600, size_function: linear, selfing_rate: 0.25,
         cloning_rate: 0.5}
)");
  ASSERT_EQ(g.demes.size(), 1u);
  const demesdeme &a = g.demes[0];
  EXPECT_EQ(a.start_time, inf);
  EXPECT_TRUE(a.ancestors.empty());
  EXPECT_TRUE(a.proportions.empty());
  EXPECT_EQ(a.description, "");
  // 0: end_size from start_size, constant. 1: starts at 0's end_size 1000,
  // grows to 2000, so exponential. 2: both sizes from 1's end_size. 3: all
  // given; the last epoch ends at 0. Rates default to 0.
  EXPECT_EQ(a.epochs, (std::vector<demesepoch>{{100, 1000, 1000, "constant", 0, 0},
                                               {50, 1000, 2000, "exponential", 0, 0},
                                               {20, 2000, 2000, "constant", 0, 0},
                                               {0, 300, 600, "linear", 0.25, 0.5}}));
}

TEST(demesresolve, DemesStartWhereTheirOnlyAncestorEnds)
{
  demesgraph g = ok(R"(time_units: generations
demes:
  - {name: X, epochs: [{start_size: 100, end_time: 40}]}
  - {name: Y, ancestors: [X], epochs: [{end_size: 50}]}
  - {name: W, epochs: [{start_size: 7}]}
  - {name: Z, ancestors: [Y, W], proportions: [0.25, 0.75], start_time: 10,
     epochs: [{start_size: 5}]}
)");
  ASSERT_EQ(g.demes.size(), 4u);
  // Y: X ends at 40 > 0, so Y starts there with all of its ancestry from X;
  // its only size is end_size, so start_size too.
  EXPECT_EQ(g.demes[1], (demesdeme{"Y", "", 40, {"X"}, {1}, {{0, 50, 50, "constant", 0, 0}}}));
  // Z: two ancestors, both alive at 10: Y over (40, 0], W over (Infinity, 0].
  EXPECT_EQ(g.demes[3],
            (demesdeme{"Z", "", 10, {"Y", "W"}, {0.25, 0.75}, {{0, 5, 5, "constant", 0, 0}}}));
}

TEST(demesresolve, SymmetricMigrationIsBothDirectionsOfEachPairOverTheirOverlap)
{
  demesgraph g = ok(R"(time_units: generations
demes:
  - {name: A, epochs: [{start_size: 100}]}
  - {name: B, ancestors: [A], start_time: 1000, epochs: [{start_size: 100}]}
  - {name: C, ancestors: [A], start_time: 500, epochs: [{start_size: 100, end_time: 100}]}
migrations:
  - {demes: [A, B, C], rate: 1e-5}
)");
  // A exists over (Infinity, 0], B over (1000, 0], C over (500, 100]: each
  // pair's times are min of the start_times, max of the end_times; pairs in
  // the order ab, ac, bc, each one way then back.
  EXPECT_EQ(g.migrations, (std::vector<demesmigration>{{"A", "B", 1000, 0, 1e-5},
                                                       {"B", "A", 1000, 0, 1e-5},
                                                       {"A", "C", 500, 100, 1e-5},
                                                       {"C", "A", 500, 100, 1e-5},
                                                       {"B", "C", 500, 100, 1e-5},
                                                       {"C", "B", 500, 100, 1e-5}}));
}

TEST(demesresolve, DefaultsFillWhatIsLeftOutNearestFirst)
{
  demesgraph g = ok(R"(time_units: generations
defaults:
  epoch: {start_size: 500, selfing_rate: 0.1}
  deme: {description: from defaults, ancestors: [R], start_time: 300}
  migration: {rate: 0.02, start_time: 200}
  pulse: {sources: [R], proportions: [0.3], time: 100}
demes:
  - {name: R, description: root, ancestors: [], start_time: .inf}
  - name: S
    defaults:
      epoch: {start_size: 700}
    epochs:
      - {end_time: 150, end_size: 900}
      - {end_size: 800, selfing_rate: 0}
  - {name: T}
migrations:
  - {source: R, dest: S}
  - {source: S, dest: T, end_time: 50, rate: 0.03}
pulses:
  - {dest: T}
  - {dest: S, time: 120}
)");
  ASSERT_EQ(g.demes.size(), 3u);
  // R's own values beat the deme defaults; its one epoch is all defaults.
  EXPECT_EQ(g.demes[0], (demesdeme{"R", "root", inf, {}, {}, {{0, 500, 500, "constant", 0.1, 0}}}));
  // S: start_size 700 from its own defaults, selfing 0.1 from the top ones
  // (merged field by field); epoch 1 takes the default 700, not epoch 0's
  // end_size 900, since a default comes before inheritance.
  EXPECT_EQ(g.demes[1], (demesdeme{"S",
                                   "from defaults",
                                   300,
                                   {"R"},
                                   {1},
                                   {{150, 700, 900, "exponential", 0.1, 0},
                                    {0, 700, 800, "exponential", 0, 0}}}));
  EXPECT_EQ(
      g.demes[2],
      (demesdeme{"T", "from defaults", 300, {"R"}, {1}, {{0, 500, 500, "constant", 0.1, 0}}}));
  // start_time 200 from the defaults; R to S ends where both do, at 0.
  EXPECT_EQ(g.migrations,
            (std::vector<demesmigration>{{"R", "S", 200, 0, 0.02}, {"S", "T", 200, 50, 0.03}}));
  // The second pulse is older (120 > 100), so first once sorted.
  EXPECT_EQ(g.pulses,
            (std::vector<demespulse>{{{"R"}, "S", 120, {0.3}}, {{"R"}, "T", 100, {0.3}}}));
}

TEST(demesresolve, PulsesSortOldestFirstKeepingTheOrderOfEqualTimes)
{
  demesgraph g = ok(R"(time_units: generations
demes:
  - {name: A, epochs: [{start_size: 100}]}
  - {name: B, epochs: [{start_size: 100}]}
  - {name: C, epochs: [{start_size: 100}]}
pulses:
  - {sources: [A], dest: C, time: 10, proportions: [0.25]}
  - {sources: [B], dest: C, time: 30, proportions: [0.1]}
  - {sources: [B], dest: C, time: 10, proportions: [0.2]}
  - {sources: [A], dest: B, time: 20, proportions: [0.05]}
  - {sources: [C], dest: A, time: 10, proportions: [0.5]}
)");
  EXPECT_EQ(g.pulses, (std::vector<demespulse>{{{"B"}, "C", 30, {0.1}},
                                               {{"A"}, "B", 20, {0.05}},
                                               {{"A"}, "C", 10, {0.25}},
                                               {{"B"}, "C", 10, {0.2}},
                                               {{"C"}, "A", 10, {0.5}}}));
}

TEST(demesresolve, ManyPulsesAtTwoTimesKeepTheirOrder)
{
  // 40 pulses alternating between times 10 and 20, numbered by their
  // proportion i/1024 (exact in binary and in decimal): a sort that is not
  // stable reorders some of a long list.
  std::string text = "time_units: generations\ndemes:\n" ROOT("A") ROOT("B") "pulses:\n";
  for (int i = 1; i <= 40; ++i) {
    char p[32];
    snprintf(p, sizeof p, "%.10g", i / 1024.0);
    text += "  - {sources: [A], dest: B, time: " + std::to_string(i % 2 ? 10 : 20) +
            ", proportions: [" + p + "]}\n";
  }
  demesgraph g = ok(text);
  ASSERT_EQ(g.pulses.size(), 40u);
  // The even-numbered ones (time 20) first, then the odd ones, each rising.
  for (int k = 0; k < 40; ++k) {
    int i = k < 20 ? 2 * (k + 1) : 2 * (k - 20) + 1;
    EXPECT_EQ(g.pulses[k].time, k < 20 ? 20 : 10) << k;
    EXPECT_EQ(g.pulses[k].proportions[0], i / 1024.0) << k;
  }
}

TEST(demesresolve, GenerationTime)
{
  const char *one = "demes: [{name: A, epochs: [{start_size: 1}]}]\n";
  EXPECT_EQ(ok(std::string("time_units: years\ngeneration_time: 25\n") + one).generation_time, 25);
  EXPECT_EQ(ok(std::string("time_units: generations\n") + one).generation_time, 1);
  EXPECT_EQ(
      ok(std::string("time_units: generations\ngeneration_time: 1.0\n") + one).generation_time, 1);
  demesgraph g = ok(std::string("time_units: years\ngeneration_time: 29.5\n") + one);
  EXPECT_EQ(g.time_units, "years");
  EXPECT_EQ(g.generation_time, 29.5);
}

TEST(demesnumbers, IntegersFloatsExponentsAndInfinity)
{
  struct row {
    const char *text;
    double want;
  } sizes[] = {{"1000", 1000},   {"0012", 12},   {"+5", 5},         {"2.5", 2.5},
               {".5", 0.5},      {"7.", 7},      {"1e3", 1000},     {"1E+3", 1000},
               {"2.5e-1", 0.25}, {"1e-5", 1e-5}, {"14474.0", 14474}};
  for (const row &r : sizes) {
    SCOPED_TRACE(r.text);
    demesgraph g = ok(std::string("time_units: generations\ndemes: [{name: A, epochs: "
                                  "[{start_size: ") +
                      r.text + "}]}]\n");
    if (!g.demes.empty()) EXPECT_EQ(g.demes[0].epochs[0].start_size, r.want);
  }
  for (const char *t :
       {".inf", ".Inf", ".INF", "+.inf", "Infinity", "\"Infinity\"", "'Infinity'"}) {
    SCOPED_TRACE(t);
    demesgraph g = ok(std::string("time_units: generations\ndemes: [{name: A, start_time: ") + t +
                      ", epochs: [{start_size: 1}]}]\n");
    if (!g.demes.empty()) EXPECT_EQ(g.demes[0].start_time, inf);
  }
}

TEST(demesvalidate, EachBrokenRuleIsOneLineNamingWhere)
{
  struct row {
    const char *label, *yaml, *want;
  } rows[] = {
      // Structure, keys and types.
      {"S1", G ONE "migration: []\n", "unknown key 'migration' in the graph"},
      {"S2", G "demes: [{name: A, size: 5, epochs: [{start_size: 1}]}]\n",
       "demes[0] (A): unknown key 'size'"},
      {"S3", EPOCHS("{start_size: 1, start_time: 5}"),
       "demes[0] (A): epochs[0]: unknown key 'start_time'"},
      {"S4", G TWO MIG("{source: A, dest: B, rate: 0.1, time: 5}"),
       "migrations[0]: unknown key 'time'"},
      {"S5", G TWO PULSE("{sources: [A], dest: B, time: 5, proportions: [0.1], rate: 1}"),
       "pulses[0]: unknown key 'rate'"},
      {"S6", G "defaults: {epochs: {start_size: 1}}\n" ONE, "defaults: unknown key 'epochs'"},
      {"S7", G "defaults: {deme: {name: X}}\n" ONE, "defaults: deme: unknown key 'name'"},
      {"S8", G "demes: [{name: A, defaults: {migration: {rate: 1}}, epochs: [{start_size: 1}]}]\n",
       "demes[0] (A): defaults: unknown key 'migration'"},
      {"S9", G "demes:\n  - name: A\n    epochs: [{start_size: 1}]\n    name: B\n",
       "demes[0] (A): key 'name' is given twice"},
      {"S10", "- time_units\n", "the graph must be a mapping, not a list"},
      {"S11", "", "the graph must be a mapping, not null"},
      {"S12", ONE, "time_units must be given"},
      {"S13", "time_units: 1\n" ONE, "time_units must be a string, not the number 1"},
      {"S14", G, "demes must be given"},
      {"S15", G "demes: {name: A}\n", "demes must be a list, not a mapping"},
      {"S16", G "demes: [A]\n", "demes[0] must be a mapping, not the string \"A\""},
      {"S17", G "demes: [{epochs: [{start_size: 1}]}]\n", "demes[0]: name must be given"},
      {"S18", G "demes: [{name: 5, epochs: [{start_size: 1}]}]\n",
       "demes[0]: name must be a string, not the number 5"},
      {"S19", G "demes: [{name: A, epochs: {start_size: 1}}]\n",
       "demes[0] (A): epochs must be a list, not a mapping"},
      {"S20", EPOCHS("{start_size: \"100\"}"),
       "demes[0] (A): epochs[0]: start_size must be a number, not the string \"100\""},
      {"S21", EPOCHS("{start_size: true}"), "start_size must be a number, not the boolean true"},
      {"S22", EPOCHS("{start_size: ~}"),
       "demes[0] (A): epochs[0]: start_size must be a number, not null"},
      {"S23", EPOCHS("{start_size: [1]}"), "start_size must be a number, not a list"},
      {"S24", EPOCHS("{start_size: big}"), "start_size must be a number, not the string \"big\""},
      {"S25", EPOCHS("{start_size: .nan}"),
       "demes[0] (A): epochs[0]: start_size is .nan, not a number"},
      {"S26", EPOCHS("{start_size: 1e400}"),
       "demes[0] (A): epochs[0]: start_size 1e400 is too large"},
      {"S27", DEME1("ancestors: A, start_time: 10, epochs: [{start_size: 1}]"),
       "demes[1] (B): ancestors must be a list, not the string \"A\""},
      {"S28", DEME1("ancestors: [1], start_time: 10, epochs: [{start_size: 1}]"),
       "demes[1] (B): ancestors[0] must be a string, not the number 1"},
      {"S29", G "doi: [1]\n" ONE, "doi[0] must be a string, not the number 1"},
      {"S30", G "description: [a]\n" ONE, "description must be a string, not a list"},
      {"S31", G "metadata: [1]\n" ONE, "metadata must be a mapping, not a list"},
      {"S32", G "metadata: {a: {b: 1, b: 2}}\n" ONE, "metadata: a: key 'b' is given twice"},
      {"S33", G TWO "migrations: {source: A}\n", "migrations must be a list, not a mapping"},
      {"S34", G TWO "pulses:\n", "pulses must be a list, not null"},
      // Ranges.
      {"R1", EPOCHS("{start_size: 0}"), "demes[0] (A): epochs[0]: start_size 0 is not above 0"},
      {"R2", EPOCHS("{start_size: 1, end_size: -5}"), "epochs[0]: end_size -5 is not above 0"},
      {"R3", EPOCHS("{start_size: .inf}"), "epochs[0]: start_size Infinity is not finite"},
      {"R4", EPOCHS("{start_size: 1, selfing_rate: 1.5}"),
       "epochs[0]: selfing_rate 1.5 is not between 0 and 1"},
      {"R5", EPOCHS("{start_size: 1, cloning_rate: -0.25}"),
       "epochs[0]: cloning_rate -0.25 is not between 0 and 1"},
      {"R6", G TWO MIG("{source: A, dest: B, rate: 2}"),
       "migrations[0]: rate 2 is not between 0 and 1"},
      {"R7", DEME1("ancestors: [A], proportions: [0], start_time: 10, epochs: [{start_size: 1}]"),
       "demes[1] (B): proportions[0] 0 is not above 0"},
      {"R8", G TWO PULSE("{sources: [A], dest: B, time: 5, proportions: [1.5]}"),
       "pulses[0]: proportions[0] 1.5 is above 1"},
      {"R9", DEME1("ancestors: [A], start_time: 0, epochs: [{start_size: 1}]"),
       "demes[1] (B): start_time 0 is not above 0"},
      {"R10", G TWO PULSE("{sources: [A], dest: B, time: 0, proportions: [0.5]}"),
       "pulses[0]: time 0 is not above 0"},
      {"R11", G TWO PULSE("{sources: [A], dest: B, time: .inf, proportions: [0.5]}"),
       "pulses[0]: time Infinity is not finite"},
      {"R12", DEME1("ancestors: [A], start_time: -.inf, epochs: [{start_size: 1}]"),
       "demes[1] (B): start_time -Infinity is not finite"},
      {"R13", EPOCHS("{start_size: 1, end_time: -1}"), "epochs[0]: end_time -1 is below 0"},
      {"R14", EPOCHS("{start_size: 1, end_time: .inf}"),
       "epochs[0]: end_time Infinity is not finite"},
      {"R15", G TWO MIG("{source: A, dest: B, rate: 0.1, end_time: .inf}"),
       "migrations[0]: end_time Infinity is not finite"},
      {"R16", G TWO MIG("{source: A, dest: B, rate: 0.1, start_time: -1}"),
       "migrations[0]: start_time -1 is not above 0"},
      {"R17", "time_units: years\ngeneration_time: 0\n" ONE, "generation_time 0 is not above 0"},
      {"R18", "time_units: years\ngeneration_time: .inf\n" ONE,
       "generation_time Infinity is not finite"},
      {"R19", "time_units: years\ngeneration_time: \"25\"\n" ONE,
       "generation_time must be a number, not the string \"25\""},
      // Defaults, checked where they are written even when nothing uses them.
      {"F1", G "defaults: {epoch: {start_size: -1}}\n" ONE,
       "defaults: epoch: start_size -1 is not above 0"},
      {"F2",
       G "demes: [{name: A, defaults: {epoch: {cloning_rate: 2}}, epochs: [{start_size: 1}]}]\n",
       "demes[0] (A): defaults: epoch: cloning_rate 2 is not between 0 and 1"},
      {"F3", G "defaults: {deme: {start_time: 0}}\n" ONE,
       "defaults: deme: start_time 0 is not above 0"},
      {"F4", G "defaults: {migration: {demes: [A, B], source: A}}\n" ONE,
       "defaults: migration: demes (symmetric migration) cannot be given with source or dest"},
      {"F5", G "defaults: {migration: {demes: [A]}}\n" ONE,
       "defaults: migration: demes must list at least two demes"},
      {"F6", G "defaults: {pulse: {proportions: [0]}}\n" ONE,
       "defaults: pulse: proportions[0] 0 is not above 0"},
      {"F7", G "defaults: {epoch: {size_function: 3}}\n" ONE,
       "defaults: epoch: size_function must be a string, not the number 3"},
      // A pulse's defaults that no pulse could use (and here none does).
      {"F8", G "defaults: {pulse: {sources: []}}\n" ONE,
       "defaults: pulse: sources must list at least one deme"},
      {"F9", G "defaults: {pulse: {proportions: []}}\n" ONE,
       "defaults: pulse: proportions must list at least one value"},
      {"F10", G "defaults: {pulse: {proportions: [0.5, 0.4, 0.2]}}\n" ONE,
       "defaults: pulse: proportions sum to 1.1, above 1"},
      {"F11", G "defaults: {pulse: {sources: [A, B, A]}}\n" TWO,
       "defaults: pulse: sources: A is listed twice"},
      // generation_time.
      {"G1", G "generation_time: 25\n" ONE,
       "generation_time 25 is not 1 with time_units generations"},
      {"G2", "time_units: years\n" ONE, "generation_time must be given with time_units years"},
      // Demes.
      {"D1", G "demes: []\n", "demes is empty: a graph must have at least one deme"},
      {"D2", G "demes:\n" ROOT("A") ROOT("A"), "demes[1] (A): name A is already used by demes[0]"},
      {"D3a", G "demes:\n" ROOT("1A"), "demes[0]: name \"1A\" is not a valid identifier"},
      {"D3b", G "demes:\n" ROOT("A-B"), "demes[0]: name \"A-B\" is not a valid identifier"},
      {"D3c", G "demes:\n" ROOT("''"), "demes[0]: name \"\" is not a valid identifier"},
      // A digit of any script cannot come first (U+0669 ARABIC-INDIC DIGIT
      // NINE); private use (U+EFFA, U+101011), a combining mark first
      // (U+0301), a space, a NUL, a control character and bytes that are not
      // UTF-8 are no identifier at all.
      {"D3d", G "demes:\n" ROOT("\"\\u0669\""),
       "demes[0]: name \"\u0669\" is not a valid identifier"},
      {"D3e", G "demes:\n" ROOT("\"a\\ueffa\""),
       "demes[0]: name \"a\ueffa\" is not a valid identifier"},
      {"D3f", G "demes:\n" ROOT("\"\\U00101011\""),
       "demes[0]: name \"\U00101011\" is not a valid identifier"},
      {"D3g", G "demes:\n" ROOT("\"\\u0301a\""), "is not a valid identifier"},
      {"D3h", G "demes:\n" ROOT("\"A B\""), "demes[0]: name \"A B\" is not a valid identifier"},
      {"D3i", G "demes:\n" ROOT("\"A\\0B\""),
       "demes[0]: name \"A\\x00B\" is not a valid identifier"},
      {"D3j", G "demes:\n" ROOT("\"A\\x85\""),
       "demes[0]: name \"A\\u0085\" is not a valid identifier"},
      {"D3k", G "demes:\n" ROOT("A\xff"), "demes[0]: name is not UTF-8 text (byte 0xff at byte 2)"},
      {"D4", DEME1("ancestors: [A], start_time: .inf, epochs: [{start_size: 1}]"),
       "demes[1] (B): start_time Infinity with ancestors"},
      {"D5", G "demes: [{name: A, start_time: 100, epochs: [{start_size: 1}]}]\n",
       "demes[0] (A): start_time 100 without ancestors (it must be Infinity)"},
      {"D6", DEME1("ancestors: [B], start_time: 10, epochs: [{start_size: 1}]"),
       "demes[1] (B): ancestors: B is its own ancestor"},
      {"D7",
       DEME1(
           "ancestors: [A, A], proportions: [0.5, 0.5], start_time: 10, epochs: [{start_size: 1}]"),
       "demes[1] (B): ancestors: A is listed twice"},
      {"D8a",
       DEME1("ancestors: [A], proportions: [0.5, 0.5], start_time: 10, epochs: [{start_size: 1}]"),
       "demes[1] (B): proportions has 2 values for 1 ancestors"},
      {"D8b", G "demes: [{name: A, proportions: [1], epochs: [{start_size: 1}]}]\n",
       "demes[0] (A): proportions has 1 values for 0 ancestors"},
      {"D9a",
       G TWO "  - {name: C, ancestors: [A, B], proportions: [0.5, 0.25], start_time: 10, epochs: "
             "[{start_size: 1}]}\n",
       "demes[2] (C): proportions sum to 0.75, not 1"},
      {"D9b",
       G TWO "  - {name: C, ancestors: [A, B], proportions: [0.5, 0.500000002], start_time: 10, "
             "epochs: [{start_size: 1}]}\n",
       "demes[2] (C): proportions sum to 1.000000002, not 1"},
      {"D10a", DEME1("ancestors: [Q], start_time: 10, epochs: [{start_size: 1}]"),
       "demes[1] (B): ancestors: Q is not a deme"},
      {"D10b",
       G "demes:\n  - {name: B, ancestors: [A], start_time: 10, epochs: [{start_size: 1}]}\n" ROOT(
           "A"),
       "demes[0] (B): ancestors: A must be listed before B (it is demes[1])"},
      {"D10c",
       G TWO "  - {name: C, ancestors: [A, B], start_time: 10, epochs: [{start_size: 1}]}\n",
       "demes[2] (C): proportions must be given for 2 ancestors"},
      {"D10d",
       G TWO
       "  - {name: C, ancestors: [A, B], proportions: [0.5, 0.5], epochs: [{start_size: 1}]}\n",
       "demes[2] (C): start_time must be given for 2 ancestors"},
      {"D10e", DEME1("ancestors: [A], epochs: [{start_size: 1}]"),
       "demes[1] (B): start_time must be given (ancestor A ends at time 0)"},
      {"D10f",
       G "demes:\n  - {name: A, epochs: [{start_size: 1, end_time: 200}]}\n"
         "  - {name: B, ancestors: [A], start_time: 100, epochs: [{start_size: 1}]}\n",
       "demes[1] (B): start_time 100 is outside the existence (Infinity, 200] of ancestor A"},
      {"D10g", G ABC "  - {name: D, ancestors: [B], start_time: 2000, epochs: [{start_size: 1}]}\n",
       "demes[3] (D): start_time 2000 is outside the existence (1000, 0] of ancestor B"},
      // Epochs.
      {"E1", G "demes: [{name: A, epochs: []}]\n",
       "demes[0] (A): epochs is empty: a deme must have at least one epoch"},
      {"E2a", EPOCHS("{start_size: 1, end_time: 100}, {end_time: 100}"),
       "demes[0] (A): epochs[1]: end_time 100 is not below start_time 100"},
      {"E2b", EPOCHS("{start_size: 1, end_time: 100}, {end_time: 200}"),
       "demes[0] (A): epochs[1]: end_time 200 is not below start_time 100"},
      {"E3a", DEME1("ancestors: [A], start_time: 50, epochs: [{start_size: 1, end_time: 60}]"),
       "demes[1] (B): epochs[0]: end_time 60 is not below start_time 50"},
      {"E3b", DEME1("ancestors: [A], start_time: 50, epochs: [{start_size: 1, end_time: 50}]"),
       "demes[1] (B): epochs[0]: end_time 50 is not below start_time 50"},
      {"E4a", EPOCHS("{start_size: 100, size_function: exponential}"),
       "demes[0] (A): epochs[0]: size_function exponential in an epoch that starts at Infinity (it "
       "must be constant)"},
      {"E4b", EPOCHS("{start_size: 100, end_size: 200}"),
       "demes[0] (A): epochs[0]: start_size 100 and end_size 200 differ in an epoch that starts at "
       "Infinity"},
      {"E5",
       EPOCHS("{start_size: 100, end_time: 10}, {start_size: 100, end_size: 200, size_function: "
              "constant}"),
       "demes[0] (A): epochs[1]: size_function constant with start_size 100 and end_size 200"},
      {"E6a", EPOCHS("{start_size: 1}, {end_time: 0}"),
       "demes[0] (A): epochs[0]: end_time must be given (only the last epoch ends at 0)"},
      {"E6b", EPOCHS("{end_time: 0}"),
       "demes[0] (A): epochs[0]: start_size or end_size must be given"},
      {"E6c", G "demes: [{name: A}]\n",
       "demes[0] (A): epochs[0]: start_size or end_size must be given"},
      {"E6d", EPOCHS("{start_size: 100, end_time: 10}, {end_size: 50, size_function: logistic}"),
       "demes[0] (A): epochs[1]: size_function logistic is not constant, exponential or linear"},
      // Migrations.
      {"M0a", G TWO MIG("{source: A, dest: B}"), "migrations[0]: rate must be given"},
      {"M0b", G TWO MIG("{source: A, rate: 0.1}"), "migrations[0]: dest must be given"},
      {"M0c", G TWO MIG("{dest: B, rate: 0.1}"), "migrations[0]: source must be given"},
      {"M0d", G TWO MIG("{demes: [A, B], source: A, rate: 0.1}"),
       "migrations[0]: demes (symmetric migration) cannot be given with source or dest"},
      {"M0e", G "defaults: {migration: {source: A}}\n" TWO MIG("{demes: [A, B], rate: 0.1}"),
       "migrations[0]: demes (symmetric migration) cannot be given with source or dest"},
      {"M0f", G TWO MIG("{demes: [A], rate: 0.1}"),
       "migrations[0]: demes must list at least two demes"},
      {"M0g", G TWO MIG("{demes: [A, B, A], rate: 0.1}"),
       "migrations[0]: demes: A is listed twice"},
      {"M0h", G TWO MIG("{demes: [A, Q], rate: 0.1}"), "migrations[0]: demes: Q is not a deme"},
      {"M0i", G TWO MIG("{source: A, dest: B, rate: 0.1}, {source: Q, dest: B, rate: 0.1}"),
       "migrations[1]: source Q is not a deme"},
      {"M1", G TWO MIG("{source: A, dest: A, rate: 0.1}"),
       "migrations[0]: source and dest are both A"},
      {"M2a", G ABC MIG("{source: A, dest: B, rate: 0.1, start_time: 2000}"),
       "migrations[0]: start_time 2000 is above the start_time 1000 of B"},
      {"M2b", G ABC MIG("{source: C, dest: A, rate: 0.1, end_time: 50}"),
       "migrations[0]: end_time 50 is below the end_time 100 of C"},
      {"M2c", G ABC MIG("{demes: [A, C], rate: 0.1, end_time: 50}"),
       "migrations[0] (A to C): end_time 50 is below the end_time 100 of C"},
      {"M2d",
       G "demes:\n  - {name: A, epochs: [{start_size: 1, end_time: 100}]}\n"
         "  - {name: C, ancestors: [A], epochs: [{start_size: 1}]}\n" MIG(
             "{source: A, dest: C, rate: 0.1}"),
       "migrations[0]: A (Infinity, 100] and C (100, 0] never exist at the same time"},
      {"M3", G TWO MIG("{source: A, dest: B, rate: 0.1, start_time: 100, end_time: 100}"),
       "migrations[0]: start_time 100 is not above end_time 100"},
      {"M4a",
       G TWO MIG("{source: A, dest: B, rate: 0.1, start_time: 100}, "
                 "{source: A, dest: B, rate: 0.1, start_time: 200, end_time: 50}"),
       "migrations[1]: A to B overlaps migrations[0] in time"},
      {"M4b",
       G TWO MIG("{demes: [A, B], rate: 0.1}, {source: B, dest: A, rate: 0.2, start_time: 10}"),
       "migrations[1]: B to A overlaps migrations[0] (B to A) in time"},
      {"M5",
       G THREE MIG(
           "{source: B, dest: A, rate: 0.75}, {source: C, dest: A, rate: 0.5, start_time: 100}"),
       "migrations: rates into A sum to 1.25 at time 100 (migrations[0], migrations[1])"},
      // Pulses.
      {"P0a", G TWO PULSE("{dest: B, time: 10, proportions: [0.1]}"),
       "pulses[0]: sources must be given"},
      {"P0b", G TWO PULSE("{sources: [A], dest: B, time: 10}"),
       "pulses[0]: proportions must be given"},
      {"P0c", G TWO PULSE("{sources: [A], time: 10, proportions: [0.1]}"),
       "pulses[0]: dest must be given"},
      {"P0d", G TWO PULSE("{sources: [A], dest: B, proportions: [0.1]}"),
       "pulses[0]: time must be given"},
      {"P0e", G TWO PULSE("{sources: [A], dest: Q, time: 10, proportions: [0.1]}"),
       "pulses[0]: dest Q is not a deme"},
      {"P0f", G TWO PULSE("{sources: [Q], dest: B, time: 10, proportions: [0.1]}"),
       "pulses[0]: sources: Q is not a deme"},
      {"P1", G TWO PULSE("{sources: [], dest: B, time: 10, proportions: []}"),
       "pulses[0]: sources must list at least one deme"},
      {"P2", G TWO PULSE("{sources: [A, A], dest: B, time: 10, proportions: [0.1, 0.1]}"),
       "pulses[0]: sources: A is listed twice"},
      {"P3", G TWO PULSE("{sources: [A], dest: A, time: 10, proportions: [0.1]}"),
       "pulses[0]: sources: A is also the dest"},
      {"P4a", G ABC PULSE("{sources: [B], dest: A, time: 1000, proportions: [0.1]}"),
       "pulses[0]: time 1000 is outside the existence (1000, 0] of source B"},
      {"P4b", G ABC PULSE("{sources: [C], dest: A, time: 50, proportions: [0.1]}"),
       "pulses[0]: time 50 is outside the existence (500, 100] of source C"},
      {"P5a", G ABC PULSE("{sources: [A], dest: B, time: 1001, proportions: [0.1]}"),
       "pulses[0]: time 1001 is outside [1000, 0), when dest B can receive a pulse"},
      {"P5b", G ABC PULSE("{sources: [A], dest: C, time: 100, proportions: [0.1]}"),
       "pulses[0]: time 100 is outside [500, 100), when dest C can receive a pulse"},
      {"P7", G TWO PULSE("{sources: [A], dest: B, time: 10, proportions: [0.1, 0.2]}"),
       "pulses[0]: proportions has 2 values for 1 sources"},
      {"P8",
       G THREE PULSE("{sources: [A], dest: B, time: 5, proportions: [0.5]}, "
                     "{sources: [A, C], dest: B, time: 10, proportions: [0.75, 0.5]}"),
       "pulses[1]: proportions sum to 1.25, above 1"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.label) + ":\n" + r.yaml);
    demesgraph g;
    std::string err;
    g.time_units = "stale";
    EXPECT_FALSE(demesparse(r.yaml, &g, &err));
    EXPECT_NE(err.find(r.want), std::string::npos) << "message: " << err;
    EXPECT_EQ(err.find('\n'), std::string::npos) << "message: " << err;
    EXPECT_TRUE(g.demes.empty() && g.time_units.empty()) << "a refused graph is left empty";
  }
}

TEST(demesvalidate, AcceptsEveryBoundary)
{
  // Each value sits on the edge of its rule, on the allowed side.
  demesgraph g =
      ok(G ABC R"(  - {name: D, epochs: [{start_size: 1, selfing_rate: 0.75, cloning_rate: 0.5}]}
  - {name: E, ancestors: [A, B, D], proportions: [0.1, 0.2, 0.7], start_time: 500,
     epochs: [{start_size: 1}]}
  - {name: F, ancestors: [A, B], proportions: [0.5, 0.5000000005], start_time: 800,
     epochs: [{start_size: 1}]}
  - {name: H, ancestors: [C], epochs: [{start_size: 1}]}
migrations:
  - {source: A, dest: D, rate: 0.5, start_time: 100}
  - {source: A, dest: D, rate: 0.5, start_time: 200, end_time: 100}
  - {source: B, dest: D, rate: 0.5, start_time: 200}
  - {source: B, dest: A, rate: 0, start_time: 1000, end_time: 0}
pulses:
  - {sources: [A, D], dest: B, time: 1000, proportions: [0.5, 0.5]}
  - {sources: [C], dest: A, time: 100, proportions: [1]}
)");
  // Selfing and cloning rates are each within [0, 1], their sum is not a
  // rule; 0.1 + 0.2 + 0.7 and 0.5 + 0.5000000005 are within 1e-9 of 1; rates into
  // D sum to exactly 1 over (0, 200]; the two A to D migrations meet at 100;
  // the pulse into B is at B's start_time, the one from C at C's end_time;
  // H starts at 100, where C ends.
  ASSERT_EQ(g.demes.size(), 7u);
  EXPECT_EQ(g.demes[3].epochs[0].selfing_rate, 0.75);
  EXPECT_EQ(g.demes[3].epochs[0].cloning_rate, 0.5);
  EXPECT_EQ(g.demes[6].start_time, 100);
  EXPECT_EQ(g.migrations.size(), 4u);
  EXPECT_EQ(g.pulses.size(), 2u);
}

TEST(demesvalidate, UnicodeIdentifiersAsPythonTakesThem)
{
  // Each is str.isidentifier() in Python: letters of any script, '_',
  // U+2118 (Other_ID_Start), a digit of another script (U+0669) or a
  // combining mark (U+0301) or U+00B7 (Other_ID_Continue) after the first,
  // a fullwidth letter.
  for (const char *name : {"\u00e9", "_x", "\u03a9mega", "a\u0669", "\u540d\u524d", "x\u0301",
                           "\u2118", "x\u00b7", "\uff58"}) {
    demesgraph g =
        ok(G "demes: [{name: \"" + std::string(name) + "\", epochs: [{start_size: 1}]}]\n");
    if (!g.demes.empty()) EXPECT_EQ(g.demes[0].name, name);
  }
}

// A text of n copies of s.
static std::string times(const std::string &s, int n)
{
  std::string o;
  for (int i = 0; i < n; ++i)
    o += s;
  return o;
}

TEST(demesparse, HostileInputIsOneLineNamingWhere)
{
  // 600 levels of nesting, in block and in flow style: level k (the graph
  // 1, metadata's mapping 2, ...) opens in block style on line k + 1 at
  // column k (its first key, k - 1 blanks in), in flow style on line 2 at
  // column 12 + k (from k = 3, the brackets after "metadata: {a: ").
  std::string block = G "metadata:\n", flow = G "metadata: {a: ";
  for (int k = 3; k <= 600; ++k)
    block += std::string((size_t)k - 2, ' ') + "a:\n";
  block += std::string(600, ' ') + "a: 1\n" ONE;
  flow += times("[", 600) + times("]", 600) + "}\n" ONE;
  // A billion laughs: nine levels of ten aliases of the level below.
  std::string laughs = G "metadata:\n  l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int k = 1; k <= 9; ++k) {
    std::string prev = "*l" + std::to_string(k - 1) + ", ";
    laughs += "  l" + std::to_string(k) + ": &l" + std::to_string(k) + " [" + times(prev, 9) +
              "*l" + std::to_string(k - 1) + "]\n";
  }
  laughs += ONE;
  // An alias of a node 60 deep, used 50 deep.
  std::string deepalias = G "metadata:\n  d: &d " + times("[", 60) + times("]", 60) +
                          "\n  e: " + times("[", 48) + "*d" + times("]", 48) + "\n" ONE;
  std::string many = G "metadata:\n  s: &s 1\n  l: [" + times("*s, ", 10000) + "*s]\n" ONE;
  std::string longname = G "demes:\n" ROOT("\"" + std::string(1000000, 'x') + "-\"");
  std::string longkey = G "? " + std::string(1000000, 'k') + "\n: 1\n" ONE;
  std::string longmeta = G "metadata:\n  ? " + std::string(1100, 'k') + "\n  : 1\n" ONE;
  struct row {
    const char *label;
    std::string yaml, want;
  } rows[] = {
      {"self alias", G "metadata: &m {self: *m}\n" ONE,
       "line 2, column 21: alias *m is inside the node it names (a cycle)"},
      {"self alias deeper", G "metadata: {a: &m [1, {b: [*m]}]}\n" ONE,
       "alias *m is inside the node it names (a cycle)"},
      {"billion laughs", laughs,
       ": the aliases expand the document by more than 1000000 nodes and bytes"},
      {"many aliases", many, "alias *s: more than 10000 aliases"},
      {"deep alias", deepalias, "alias *d nests deeper than 100 levels"},
      {"deep block", block, "line 102, column 101: nesting deeper than 100 levels"},
      {"deep flow", flow, "line 2, column 113: nesting deeper than 100 levels"},
      {"tab", G "demes:\n\t- name: A\n",
       "line 3, column 1: a tab in the indentation (YAML indents with spaces only)"},
      // yaml-cpp's own message quotes the character it could not read.
      {"escape", G "description: \"a\\\x01\"\n" ONE, ": unknown escape character: \\x01"},
      {"tab after blanks", G "metadata:\n  a: 1\n  \tb: 2\n" ONE,
       "line 4, column 3: a tab in the indentation (YAML indents with spaces only)"},
      // A long value is quoted to 72 bytes and its length.
      {"long name", longname,
       "demes[0]: name \"" + std::string(72, 'x') +
           "... (1000001 bytes)\" is not a valid identifier"},
      {"long key", longkey, "unknown key '" + std::string(72, 'k') + "... (1000000 bytes)'"},
      // A computed sum to 12 digits: 0.7 + 0.1 + 0.1 is 0.8999999999999999
      // in doubles, 0.7 + 0.2 + 0.2 is 1.0999999999999999.
      {"sum 0.9",
       G THREE "  - {name: D, ancestors: [A, B, C], proportions: [0.7, 0.1, 0.1], start_time: 10, "
               "epochs: [{start_size: 1}]}\n",
       "demes[3] (D): proportions sum to 0.9, not 1"},
      {"rates 1.1",
       G THREE "  - {name: D, epochs: [{start_size: 1}]}\n" MIG(
           "{source: A, dest: D, rate: 0.7}, {source: B, dest: D, rate: 0.2}, "
           "{source: C, dest: D, rate: 0.2}"),
       "migrations: rates into D sum to 1.1 at time Infinity (migrations[0], migrations[1], "
       "migrations[2])"},
      {"pulse 1.1", G THREE PULSE("{sources: [A, C], dest: B, time: 10, proportions: [0.9, 0.2]}"),
       "pulses[0]: proportions sum to 1.1, above 1"},
      // Text that is not UTF-8, where the format takes any text.
      {"description", G "description: \"ab\xfe\"\n" ONE,
       "description is not UTF-8 text (byte 0xfe at byte 3)"},
      {"metadata value", G "metadata: {k: [x, \"\xc3\x28\"]}\n" ONE,
       "metadata: k[1]: a string is not UTF-8 text (byte 0xc3 at byte 1)"},
      {"metadata key", G "metadata: {\"\xed\xa0\x80\": 1}\n" ONE,
       "metadata: key '\\xed\\xa0\\x80' is not UTF-8 text (byte 0xed at byte 1)"},
      {"doi", G "doi: [\"\xc0\xaf\"]\n" ONE, "doi[0] is not UTF-8 text (byte 0xc0 at byte 1)"},
      // A key that JSON would write beyond the 1024 bytes YAML reads.
      {"metadata long key", longmeta,
       "metadata: key '" + std::string(72, 'k') +
           "... (1100 bytes)' is 1102 bytes long in JSON, beyond the 1024 bytes YAML reads as a "
           "key"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.label);
    demesgraph g;
    std::string err;
    EXPECT_FALSE(demesparse(r.yaml, &g, &err));
    EXPECT_NE(err.find(r.want), std::string::npos) << "message: " << err.substr(0, 400);
    EXPECT_EQ(err.find('\n'), std::string::npos);
    EXPECT_LT(err.size(), 300u) << "a message quotes at most 80 bytes of a value";
  }
}

TEST(demesparse, SyntaxErrorNamesLineAndColumn)
{
  demesgraph g;
  std::string err;
  // The second ':' on line 3 (column 12) starts a map where a value was.
  EXPECT_FALSE(demesparse("time_units: generations\ndemes:\n  - name: A: B\n", &g, &err));
  EXPECT_EQ(err, "line 3, column 12: illegal map value");
  // The alias on line 2, column 8, names no anchor.
  EXPECT_FALSE(demesparse("time_units: generations\ndemes: *nope\n", &g, &err));
  EXPECT_EQ(err, "line 2, column 8: the referenced anchor is not defined");
}

TEST(demesload, NamesTheFileAndTheReason)
{
  demesgraph g;
  std::string err;
  EXPECT_FALSE(demesload("/nonexistent/graph.yaml", &g, &err));
  EXPECT_EQ(err, "/nonexistent/graph.yaml: No such file or directory");
  std::string dir = testing::TempDir();
  EXPECT_FALSE(demesload(dir.c_str(), &g, &err));
  EXPECT_EQ(err, dir + ": Is a directory");

  std::string path = tmpname("demes") + ".yaml";
  writefile(path, "time_units: generations\ndemes: [{name: A, epochs: [{start_size: 0}]}]\n");
  EXPECT_FALSE(demesload(path.c_str(), &g, &err));
  EXPECT_EQ(err, path + ": demes[0] (A): epochs[0]: start_size 0 is not above 0");
  unlink(path.c_str());
}

TEST(demesload, TheExampleGraphs)
{
  demesgraph g;
  std::string err;
  ASSERT_TRUE(demesload(TWOPOP_DEMES_DIR "/one_deme.yaml", &g, &err)) << err;
  EXPECT_EQ(g.description, "One deme of 10000 individuals.");
  EXPECT_EQ(g.generation_time, 1);
  EXPECT_EQ(g.metadata, "{}");
  EXPECT_EQ(g.demes, (std::vector<demesdeme>{
                         {"pop", "", inf, {}, {}, {{0, 10000, 10000, "constant", 0, 0}}}}));
  EXPECT_TRUE(g.migrations.empty() && g.pulses.empty() && g.doi.empty());

  ASSERT_TRUE(demesload(TWOPOP_DEMES_DIR "/three_demes.yaml", &g, &err)) << err;
  EXPECT_EQ(g.time_units, "years");
  EXPECT_EQ(g.generation_time, 25);
  EXPECT_EQ(g.doi, (std::vector<std::string>{"no doi: a test graph"}));
  EXPECT_EQ(g.metadata, "{\"author\": \"twopop tests\", \"sizes\": [7300, 1500]}");
  // anc: the default size 7300 until 2000. A and B start at anc's end; A's
  // start_size is the default 7300, shrinking to 1500. B's second epoch
  // takes the default 7300 as start_size, not the first epoch's 2000.
  EXPECT_EQ(g.demes,
            (std::vector<demesdeme>{
                {"anc", "the ancestral deme", inf, {}, {}, {{2000, 7300, 7300, "constant", 0, 0}}},
                {"A", "", 2000, {"anc"}, {1}, {{0, 7300, 1500, "exponential", 0, 0}}},
                {"B",
                 "",
                 2000,
                 {"anc"},
                 {1},
                 {{1000, 2000, 2000, "constant", 0, 0}, {0, 7300, 8000, "exponential", 0, 0}}}}));
  EXPECT_EQ(g.migrations,
            (std::vector<demesmigration>{{"A", "B", 1500, 0, 1e-4}, {"B", "A", 1500, 0, 1e-4}}));
  EXPECT_EQ(g.pulses, (std::vector<demespulse>{{{"A"}, "B", 500, {0.1}}}));
}

TEST(demesjson, SmallGraphByteForByte)
{
  demesgraph g = ok(R"(description: "Two \"demes\"\tand a tab"
doi: ["doi:10/x"]
time_units: generations
metadata: {n: 3, tags: [a, "1"], deep: {x: 0.5, y: null, z: false}}
demes:
  - name: A
    epochs: [{start_size: 14474, end_time: 100}, {end_size: 2.5e4}]
  - {name: B, ancestors: [A], start_time: 200, epochs: [{start_size: 1e6}]}
migrations: [{source: A, dest: B, rate: 1e-5}]
pulses: [{sources: [A], dest: B, time: 50, proportions: [0.125]}]
)");
  // Written from the resolution by hand: A constant 14474 until 100, then
  // growing to 25000; B from A at 200, of 1e6 written as an integer; the
  // migration over B's existence.
  const char *want = R"({
  "description": "Two \"demes\"\tand a tab",
  "doi": ["doi:10/x"],
  "time_units": "generations",
  "generation_time": 1,
  "metadata": {"n": 3, "tags": ["a", "1"], "deep": {"x": 0.5, "y": null, "z": false}},
  "demes": [
    {
      "name": "A",
      "description": "",
      "ancestors": [],
      "proportions": [],
      "start_time": "Infinity",
      "epochs": [
        {"end_time": 100, "start_size": 14474, "end_size": 14474, "size_function": "constant", "cloning_rate": 0, "selfing_rate": 0},
        {"end_time": 0, "start_size": 14474, "end_size": 25000, "size_function": "exponential", "cloning_rate": 0, "selfing_rate": 0}
      ]
    },
    {
      "name": "B",
      "description": "",
      "ancestors": ["A"],
      "proportions": [1],
      "start_time": 200,
      "epochs": [
        {"end_time": 0, "start_size": 1000000, "end_size": 1000000, "size_function": "constant", "cloning_rate": 0, "selfing_rate": 0}
      ]
    }
  ],
  "pulses": [
    {"sources": ["A"], "dest": "B", "time": 50, "proportions": [0.125]}
  ],
  "migrations": [
    {"source": "A", "dest": "B", "start_time": 200, "end_time": 0, "rate": 1e-05}
  ]
}
)";
  EXPECT_EQ(demesjsontext(g), want);
}

TEST(demesjson, MetadataKeepsItsTypes)
{
  demesgraph g = ok(G R"(metadata:
  a: 1
  b: [x, "2", 2.50, true, ~, -007, +3, 1e3]
  c: {d: {}, e: [], f: .inf, "g h": 'it''s', ctl: "\x01"}
)" ONE);
  // Plain numbers stay numbers (an integer as written, a float by value),
  // quoted ones are strings; infinity has no JSON number, so a string.
  EXPECT_EQ(g.metadata, "{\"a\": 1, \"b\": [\"x\", \"2\", 2.5, true, null, -7, 3, 1000], "
                        "\"c\": {\"d\": {}, \"e\": [], \"f\": \"Infinity\", \"g h\": \"it's\", "
                        "\"ctl\": \"\\u0001\"}}");
}

TEST(demesjson, ReadsBackToTheSameGraph)
{
  // Values whose text needs all 17 digits, a subnormal time, and sizes far
  // from 1, with metadata and every kind of event.
  std::string awkward = G R"(description: "back\\slash and \u00e9"
metadata: {note: "a \"quoted\" word", list: [0.1, [2, {x: y}]]}
demes:
  - {name: A, epochs: [{start_size: 0.30000000000000004, end_time: 1e-300}, {end_size: 1e300}]}
  - {name: B, ancestors: [A], start_time: 123456.78901234567,
     epochs: [{start_size: 3, end_size: 4, size_function: linear, selfing_rate: 0.1, cloning_rate: 0.7}]}
  - {name: C, ancestors: [A, B], proportions: [0.3333333333333333, 0.6666666666666667],
     start_time: 99.5, epochs: [{start_size: 10}]}
migrations: [{demes: [A, B, C], rate: 0.0001}]
pulses: [{sources: [A, B], dest: C, time: 5e-324, proportions: [0.25, 0.5]}]
)";
  // Free text of every kind the format takes: control characters (NUL
  // included), DEL, C1's NEL, the line separator, a byte order mark, a
  // character beyond the BMP, and a key of 1022 bytes, 1024 with its quotes
  // in JSON, the most that YAML reads back as a key.
  std::string text =
      G R"(description: "tab\t, newline\n, nul\0, \x01\x1f\x7f\x85\u2028\ufeff\U0001F600"
metadata: {"nul\0key": ["\0", "\x7f", "\x85", "\u2028", "\ufeff", "\U0001F600"], )" +
      std::string(1022, 'k') + ": 1}\n" ONE;
  std::string files[] = {slurp(TWOPOP_DEMES_DIR "/one_deme.yaml"),
                         slurp(TWOPOP_DEMES_DIR "/three_demes.yaml"), awkward, text};
  for (const std::string &text : files) {
    demesgraph a = ok(text), b;
    std::string json = demesjsontext(a), err;
    ASSERT_TRUE(demesparse(json, &b, &err)) << err << "\n" << json;
    expectsame(a, b);
    EXPECT_EQ(demesjsontext(b), json);
  }
  demesgraph a = ok(awkward);
  ASSERT_EQ(a.demes.size(), 3u);
  EXPECT_EQ(a.demes[0].epochs[0].start_size, 0.30000000000000004);
  EXPECT_NE(a.demes[0].epochs[0].start_size, 0.3);
  EXPECT_EQ(a.pulses[0].time, 5e-324);
}

TEST(demesfind, APathAsIsElseANameOfTheModelsFolder)
{
  const char *old = getenv("TWOPOP_MODELS");
  std::string saved = old ? old : "";
  std::string path, err, models = TWOPOP_MODELS_DIR;
  unsetenv("TWOPOP_MODELS");
  ASSERT_TRUE(demesfind("im", &path, &err)) << err;
  EXPECT_EQ(path, models + "/im.yaml");
  ASSERT_TRUE(demesfind("outofafrica_2t12.yaml", &path, &err)) << err;
  EXPECT_EQ(path, models + "/outofafrica_2t12.yaml");
  // The old name, a link, resolves to the same graph: the same JSON, so the
  // same digest.
  ASSERT_TRUE(demesfind("ooa", &path, &err)) << err;
  EXPECT_EQ(path, models + "/ooa.yaml");
  demesgraph a, b;
  ASSERT_TRUE(demesload(path.c_str(), &a, &err)) << err;
  ASSERT_TRUE(demesload((models + "/outofafrica_2t12.yaml").c_str(), &b, &err)) << err;
  EXPECT_EQ(demesjsontext(a), demesjsontext(b));
  ASSERT_TRUE(demesfind(TWOPOP_DEMES_DIR "/one_deme.yaml", &path, &err)) << err;
  EXPECT_EQ(path, TWOPOP_DEMES_DIR "/one_deme.yaml");
  // The listing names the graphs, not the link nor the dfe folder.
  EXPECT_FALSE(demesfind("nosuch", &path, &err));
  EXPECT_EQ(err, "nosuch: no such file, nor a graph of " + models +
                     " (it holds im, outofafrica_2t12, pulse3, tennessen)");

  std::string dir = tmpname("demesmodels");
  mkdir(dir.c_str(), 0755);
  writefile(dir + "/mine.yaml", G ONE);
  setenv("TWOPOP_MODELS", dir.c_str(), 1);
  ASSERT_TRUE(demesfind("mine", &path, &err)) << err;
  EXPECT_EQ(path, dir + "/mine.yaml");
  EXPECT_FALSE(demesfind("im", &path, &err));
  EXPECT_EQ(err, "im: no such file, nor a graph of " + dir + " (it holds mine)");
  unlink((dir + "/mine.yaml").c_str());
  rmdir(dir.c_str());
  if (old)
    setenv("TWOPOP_MODELS", saved.c_str(), 1);
  else
    unsetenv("TWOPOP_MODELS");
}

} // namespace
