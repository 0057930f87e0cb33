# tools/twopop.R on real twopop tables, a workflow summary and broken files.
# usage: Rscript test_twopop.R <source folder> <scratch folder>, with the
# binaries in $TWOPOP_BIN_DIR.
args <- commandArgs(trailingOnly = TRUE)
root <- args[1]
scratch <- args[2]
bin <- Sys.getenv("TWOPOP_BIN_DIR")
dir.create(scratch, showWarnings = FALSE, recursive = TRUE)
source(file.path(root, "tools", "twopop.R"))

failures <- 0
check <- function(what, ok) {
  if (!isTRUE(ok)) {
    cat("FAILED:", what, "\n")
    failures <<- failures + 1
  }
}
error_of <- function(expr) tryCatch({
  expr
  ""
}, error = conditionMessage)

run <- function(seed, params, name, options = character(0)) {
  path <- file.path(scratch, name)
  status <- system2(file.path(bin, "twopop"), c(options, "--seed", seed, params, path),
                    stdout = FALSE)
  if (status != 0) stop("twopop-seed failed for ", name)
  path
}
write_text <- function(name, text) {
  path <- file.path(scratch, name)
  writeLines(text, path, sep = "")
  path
}
same_numbers <- function(x, y) identical(is.nan(x), is.nan(y)) && all(x == y, na.rm = TRUE)

QUICK <- c("1e-7", "-0.01", "0.5", "10000", "5000", "2000", "50", "5")
quick <- run("11", QUICK, "quick.tsv")
t <- read_twopop(quick)

# Rows: seed as text, counts as integer, the rest as double, each equal to an
# independent reading of the same cells by read.delim.
r <- t$rows
check("27 columns in order", identical(names(r), twopop_columns))
check("seed is character", is.character(r$seed) && all(r$seed == "11"))
check("counts are integer", all(vapply(r[twopop_int_columns], is.integer, TRUE)))
check("64-bit counters are double", is.double(r$totmuts) && is.double(r$fixmuts))
ref <- read.delim(quick, nrows = nrow(r), colClasses = "character")
for (name in setdiff(twopop_columns, "seed")) {
  check(paste("column", name), same_numbers(r[[name]], as.numeric(ref[[name]])))
}
# Steps of 50 from -5000 visit -5000; steps of 5 from the switch at -2000 visit
# every multiple of 100 from 0 to 5900, and 5920 but not 5921.
check("generations", identical(r$absolute_gen, as.integer(c(-5000, seq(0, 5900, 100)))))
check("engine exact", t$engine == "exact" && length(t$about) == 0)
h <- t$hist
check("histogram bins", nrow(h) == 100 && isTRUE(all.equal(h$lower, (0:99) / 100)))
check("histogram proportions", abs(sum(h$pop0) - 1) < 1e-3 && abs(sum(h$pop1) - 1) < 1e-3)

# A seed above 2^53 stays exact (a double would make it ...776000).
text <- readChar(quick, file.size(quick), useBytes = TRUE)
big <- gsub("(^|\n)11\t", "\\16923673710043775696\t", text)
check("big seed", all(read_twopop(write_text("big.tsv", big))$rows$seed == "6923673710043775696"))

# totmuts and fixmuts are 64-bit counters: a long run's 3000000000 (above
# 2^31 - 1) is read exactly; from 2^53 on, where a double no longer holds every
# integer (2^53 + 1 reads as 2^53), a value is refused.
table_lines <- strsplit(text, "\n", fixed = TRUE)[[1]]
with_counts <- function(tot, fix) {
  cells <- strsplit(table_lines[2], "\t", fixed = TRUE)[[1]]
  cells[13:14] <- c(tot, fix)
  paste0(paste(c(table_lines[1], paste(cells, collapse = "\t"), table_lines[-(1:2)]),
               collapse = "\n"), "\n")
}
long <- read_twopop(write_text("long.tsv", with_counts("3000000000", "2147483648")))$rows
check("totmuts above 2^31 - 1", long$totmuts[1] == 3e9 && long$fixmuts[1] == 2^31 &&
        identical(long$totmuts[-1], r$totmuts[-1]))
for (bad in list(c("9007199254740993", "0"), c("0", "1.5"))) {
  message <- error_of(read_twopop(write_text("wide.tsv", with_counts(bad[1], bad[2]))))
  check(paste("wide counter refused:", bad[1], bad[2]),
        grepl("not an integer below 2^53", message, fixed = TRUE))
}

# A leading comment line names the engine; the rows are read as before.
line <- "# twopop 1.1.0 engine=fast boost=1.81.0 pcg=0.98 revision=57c1643\n"
f <- read_twopop(write_text("fast.tsv", paste0(line, text)))
check("fast engine", f$engine == "fast" && f$about[["version"]] == "1.1.0" &&
        f$about[["boost"]] == "1.81.0" && f$about[["revision"]] == "57c1643")
check("fast rows", identical(f$rows, t$rows) && identical(f$hist, t$hist))
# And the fast engine's own table.
real <- read_twopop(run("11", QUICK, "fast-real.tsv", c("--engine", "fast")))
check("real fast table", real$engine == "fast" &&
        all(c("version", "boost", "pcg", "revision") %in% names(real$about)) &&
        identical(real$rows$absolute_gen, t$rows$absolute_gen) && all(real$rows$seed == "11"))

# mu 0: no mutation, so the mean frequencies and the histogram are NaN; a run
# whose only step, 5910, is not a scheduled generation has no rows.
e <- read_twopop(run("1", c("0", "0", "0.5", "1000", "0", "0", "100", "100"), "empty.tsv"))
check("nan means", all(is.nan(e$rows$mean0)) && all(is.nan(e$hist$pop1)))
n <- read_twopop(run("1", c("0", "0", "0.5", "1000", "-5910", "0", "100", "100"), "none.tsv"))
check("no rows", nrow(n$rows) == 0 && ncol(n$rows) == 27 && is.integer(n$rows$absolute_gen))

# Broken files: one error naming the file and what is wrong.
lines <- strsplit(text, "\n", fixed = TRUE)[[1]]
join <- function(x) paste0(paste(x, collapse = "\n"), "\n")
broken <- list(
  list("", "empty file"),
  list(join(lines[1:5]), "no frequency histogram"),
  list(join(c(lines[1:2], paste(strsplit(lines[3], "\t")[[1]][1:10], collapse = "\t"))),
       "line 3: 10 fields, expected 27"),
  list(join(head(lines, -50)), "histogram has 50 lines"),
  list(substr(text, 1, nchar(text) - 3), "no newline at its end"),
  list(join(sub("\t0.500\t", "\tx\t", lines)), "line 2: h: 'x' is not a number"),
  list("replicates\t2\nseeds\t1\t2\n", "a summary of replicates, not a table of the built-in model"),
  list("seed\tabsolute_gen\tgen\n", "unexpected header"),
  list("\x89PNG\r\n", "not an ASCII text file"))
# Each case: list(text, part of the message); the message must name the file.
check_refusals <- function(label, reader, cases) {
  for (case in cases) {
    path <- file.path(scratch, "broken.tsv")
    writeBin(charToRaw(case[[1]]), path)
    message <- error_of(reader(path))
    check(paste(label, case[[2]]),
          startsWith(message, path) && grepl(case[[2]], message, fixed = TRUE))
  }
}
check_refusals("broken file:", read_twopop, broken)
check("missing file", grepl("no such file", error_of(read_twopop(file.path(scratch, "nope")))))

# A summary made by the workflow's aggregate script from two replicates.
second <- read_twopop(run("12", QUICK, "quick12.tsv"))
summary <- file.path(scratch, "summary.tsv")
status <- system2("/usr/bin/python3", c(file.path(root, "workflow", "scripts", "aggregate.py"),
                                        "--seeds", "11,12", "--out", summary, quick,
                                        file.path(scratch, "quick12.tsv")))
check("aggregate ran", status == 0)
s <- read_twopop_summary(summary)
check("summary head", s$replicates == 2 && identical(s$seeds, c("11", "12")) &&
        s$engine == "exact")
check("summary mean", isTRUE(all.equal(s$rows$pi0_mean, (r$pi0 + second$rows$pi0) / 2,
                                       tolerance = 1e-9)))
check("summary count", all(s$rows$pi0_n == 2))
check("summary histogram", nrow(s$hist) == 100 && "pop1_se" %in% names(s$hist))
check("a table is no summary", grepl("a table of the built-in model, not a summary of replicates",
                                     error_of(read_twopop_summary(quick)), fixed = TRUE))
check("no per-replicate values without sample spectra", length(s$extra) == 0)

# With the workflow's Fst per replicate in the head.
fst <- file.path(scratch, "fst.tsv")
writeLines(c("replicate\tseed\tgen\tdeme\tother\tfst_hudson\tfst_hudson_sample",
             "1\t11\t5920\tpop0\tpop1\t0.125\t0.25", "2\t12\t5920\tpop0\tpop1\t0.5\tnan"),
           fst)
status <- system2("/usr/bin/python3", c(file.path(root, "workflow", "scripts", "aggregate.py"),
                                        "--seeds", "11,12", "--fst", fst, "--out", summary, quick,
                                        file.path(scratch, "quick12.tsv")))
check("aggregate with Fst ran", status == 0)
s <- read_twopop_summary(summary)
check("Fst per replicate", identical(s$extra$fst_hudson, c(0.125, 0.5)) &&
        s$extra$fst_hudson_sample[1] == 0.25 && is.nan(s$extra$fst_hudson_sample[2]))

# Long tables of graph runs: the hand-written files of tests/fixtures.
fixture <- function(name) file.path(root, "tests", "fixtures", name)
fixture_text <- function(name) readChar(fixture(name), file.size(fixture(name)), useBytes = TRUE)
value_of <- function(t, gen, deme, other, class, stat)
  t$value[t$gen == gen & t$deme == deme & t$other == other & t$class == class & t$stat == stat]

l <- read_twopop_long(fixture("long_two_demes.tsv"))
check("long columns", identical(names(l), twopop_long_columns) && nrow(l) == 25)
check("long types", is.character(l$seed) && is.integer(l$gen) && is.integer(l$time_ago) &&
        is.character(l$deme) && is.character(l$stat) && is.double(l$value))
# 2^53 + 1, which a double would read as 2^53.
check("long seed exact", all(l$seed == "9007199254740993"))
check("long generations", identical(l$gen, rep(c(100L, 200L), c(14, 11))))
check("long about", identical(attr(l, "about"), c(
  version = "1.2.0", engine = "fast", boost = "1.74.0", pcg = "0.98.1", revision = "4f3c2a1",
  demes = "models/two.yaml", digest = "0123456789abcdef")))
check("long values", value_of(l, 100, "AFR", ".", "all", "theta") == 0.0009011720001 &&
        value_of(l, 200, "AFR", "EUR", "all", "addburd") == -1.5e-06 &&
        value_of(l, 200, "EUR", "AFR", "all", "addburd") == 2.25e-06 &&
        value_of(l, 200, ".", ".", "all", "totmuts") == 12345678901)
check("long nan and inf", is.nan(value_of(l, 100, "EUR", ".", "all", "mean")) &&
        is.nan(value_of(l, 100, "AFR", "EUR", "all", "fst")) &&
        value_of(l, 200, "EUR", ".", "all", "mean") == Inf)

l3 <- read_twopop_long(fixture("long_three_demes_dfe.tsv"))
# The line's my%20models/three%09demes%C3%A9%2550.yaml: a blank, a tab, the two
# bytes of an e acute in UTF-8 and a per cent sign, as Python reads them too.
check("long paths unescaped", identical(attr(l3, "about")[["demes"]],
                                        "my models/three\tdemes\u00e9%50.yaml"))
check("long classes", nrow(l3) == 18 && all(l3$seed == "-42") &&
        attr(l3, "about")[["classes"]] == "1e-04,1e-03,1e-02,1e-01" &&
        attr(l3, "about")[["dfe"]] == "models/dfe/gamma_kim2017.yaml" &&
        value_of(l3, 5000, "YRI", ".", "del_1e-04_1e-03", "segmuts") == 60 &&
        value_of(l3, 5000, "CEU", "CHB", "del_1e-02_1e-01", "recburd") == 3.5e-07 &&
        identical(unique(l3$deme), c("YRI", "CEU", "CHB", ".")))
check("class names", identical(twopop_class_names(c(2.5e-3, 0.05)), c(
  "neutral", "del_0_2.5e-03", "del_2.5e-03_5e-02", "del_5e-02_inf", "beneficial")) &&
  identical(twopop_class_names(numeric(0)), c("neutral", "del_0_inf", "beneficial")))
utf8 <- write_text("utf8.tsv", gsub("EUR", "Yor\u00f9b\u00e1", fixture_text("long_two_demes.tsv")))
check("deme name beyond ASCII", "Yor\u00f9b\u00e1" %in% read_twopop_long(utf8)$deme)

long_text <- fixture_text("long_two_demes.tsv")
long_lines <- strsplit(long_text, "\n", fixed = TRUE)[[1]]
row4 <- strsplit(long_lines[4], "\t", fixed = TRUE)[[1]]
long_with <- function(at = 4, ...) {
  cells <- row4
  names(cells) <- twopop_long_columns
  changes <- list(...)
  cells[names(changes)] <- unlist(changes)
  out <- long_lines
  out[at] <- paste(cells, collapse = "\t")
  join(out)
}
n_long <- length(long_lines)
long_broken <- list(
  list("", "empty file"),
  # A run that did not finish: the end mark is missing, cut or counts other rows.
  list(join(long_lines[-n_long]), "is incomplete: no end mark; the run that wrote it did not"),
  list(substr(long_text, 1, nchar(long_text) - 3), "is incomplete: no end mark"),
  list(substr(long_text, 1, nchar(long_text) - 1), "is incomplete: no end mark"),
  list(join(long_lines[-(n_long - 1)]), "is incomplete: its end mark counts 25 rows, but it holds 24"),
  list(sub("# end rows=25", "# end rows=2x5", long_text, fixed = TRUE),
       "line 29: the end mark '# end rows=2x5' is not '# end rows=' and the number of rows"),
  list(join(c(long_lines[1:3], paste(row4[1:5], collapse = "\t"), long_lines[-(1:4)])),
       "line 4: 5 fields, expected 8"),
  list(long_with(value = ""), "line 4: value: not a number"),
  list(long_with(value = "0,5"), "line 4: value: not a number"),
  list(long_with(value = "0x10"), "line 4: value: not a number"),
  list(long_with(gen = "100.5"), "line 4: gen: not an integer"),
  list(long_with(seed = "9223372036854775808"), "seed: 9223372036854775808 is beyond 64 bits"),
  list(long_with(deme = "1AFR"), "line 4: deme: not a deme's name"),
  list(long_with(deme = ".", other = "EUR"), "line 4: other: a run's statistic"),
  list(long_with(class = "del_1e-4_1e-3"), "line 4: class: not one of the classes all, neutral"),
  list(long_with(at = 5, gen = "99"), "line 5: generation 99 after generation 100"),
  list(join(long_lines[-(1:2)]), "the first line is not '# twopop <version> ...'"),
  list(sub("digest=", "classes=1e-02,1e-03 digest=", long_text, fixed = TRUE),
       "classes=1e-02,1e-03: not ascending"),
  list(fixture_text("muts_three_demes.tsv"), "a mutations file, not a long table"),
  list(text, "a table of the built-in model, not a long table: use read_twopop"),
  list("replicates\t2\nseeds\t1\t2\n", "a summary of replicates, not a long table"))
check_refusals("broken long table:", read_twopop_long, long_broken)
check("largest 64-bit seed", read_twopop_long(write_text("seed.tsv", long_with(
  seed = "9223372036854775807")))$seed[1] == "9223372036854775807")
check("a long table is no built-in table", grepl("a long table, not a table of the built-in model: use read_twopop_long",
                                                 error_of(read_twopop(fixture("long_two_demes.tsv")))))

# Mutations files: a graph run's, with and without s and h, and a real built-in run's.
m3 <- read_mutations(fixture("muts_three_demes.tsv"))
check("graph mutations", identical(names(m3), c("gen", "origin", "count_ANC", "size_ANC",
                                                "count_AFR", "size_AFR", "count_EUR", "size_EUR")) &&
        all(vapply(m3, is.integer, TRUE)) && identical(attr(m3, "demes"), c("ANC", "AFR", "EUR")) &&
        identical(m3$gen, c(100L, 100L, 200L, 200L, 200L)) && identical(m3$count_EUR[3:5], c(2L, 0L, 1L)) &&
        attr(m3, "about")[["demes"]] == "models/three.yaml")
md <- read_mutations(fixture("muts_two_demes_dfe.tsv"))
check("graph mutations with s and h", is.double(md$s) && is.double(md$h) &&
        identical(md$s, c(0, -0.0001, -0.02, 0.0015)) && identical(md$h, c(0.5, 0.5, 0.25, 0.5)) &&
        is.integer(md$count_AFR) && identical(attr(md, "demes"), c("AFR", "EUR")))
muts_path <- file.path(scratch, "muts.tsv")
invisible(run("11", QUICK, "quick-muts.tsv", c("--mutations", muts_path, "--mutations-at", "3800")))
mb <- read_mutations(muts_path)
muts_lines <- readLines(muts_path)
ref <- read.delim(text = muts_lines[-length(muts_lines)])
check("built-in mutations", identical(names(mb), twopop_mutation_columns) &&
        all(vapply(mb, is.integer, TRUE)) && nrow(mb) > 0 && is.null(attr(mb, "demes")) &&
        all(mapply(function(a, b) all(a == b), mb, ref)) &&
        identical(unique(mb$gen), c(3800L, 5920L)))

dfe_text <- fixture_text("muts_two_demes_dfe.tsv")
dfe_lines <- strsplit(dfe_text, "\n", fixed = TRUE)[[1]]
muts_broken <- list(
  list(join(head(dfe_lines, -1)), "is incomplete: no end mark"),
  list(substr(dfe_text, 1, nchar(dfe_text) - 3), "is incomplete: no end mark"),
  list(join(dfe_lines[-3]), "is incomplete: its end mark counts 4 rows in blocks of 4, but it holds 3"),
  list(join(sub("\t1\t4\t0\t2$", "\t5\t4\t0\t2", dfe_lines)), "line 3: a count outside 0..size"),
  list(join(sub("^300\t250\t0\t", "300\t250\tnan\t", dfe_lines)), "line 3: s: not a finite number"),
  list(join(sub("size_EUR", "size_EU", dfe_lines, fixed = TRUE)), "line 2: not the header of a graph"),
  list(join(c(sub("\t2$", "\t3", dfe_lines[1:3]), dfe_lines[4:7])),
       "generation 300: rows with different population sizes"),
  list(long_text, "a long table, not a mutations file"),
  list(text, "a table of the built-in model, not a mutations file (twopop --mutations writes those): use read_twopop"))
check_refusals("broken mutations file:", read_mutations, muts_broken)

# A linked run's mutations: pos after origin, ascending within a generation.
linked_text <- fixture_text("muts_linked_dfe.tsv")
linked_lines <- strsplit(linked_text, "\n", fixed = TRUE)[[1]]
ml <- read_mutations(fixture("muts_linked_dfe.tsv"))
check("linked mutations", identical(names(ml)[1:5], c("gen", "origin", "pos", "s", "h")) &&
        identical(ml$pos, c(7L, 50L, 7L, 7L, 99L)) &&
        identical(attr(ml, "demes"), c("AFR", "EUR")) &&
        as.numeric(attr(ml, "about")[["recombination"]]) == 1e-6)
# Without a DFE: the fourth and fifth fields dropped.
no_effects <- vapply(strsplit(linked_lines[-c(1, length(linked_lines))], "\t", fixed = TRUE),
                     function(f) paste(f[-(4:5)], collapse = "\t"), "")
mp <- read_mutations(write_text("linked.tsv", join(c(linked_lines[1], no_effects,
                                                     linked_lines[length(linked_lines)]))))
check("linked mutations without s and h", identical(names(mp)[3:4], c("pos", "count_AFR")) &&
        all(vapply(mp, is.integer, TRUE)) && identical(mp$pos, ml$pos))
check_refusals("broken linked mutations file:", read_mutations, list(
  list(join(sub("^300\t250\t7\t", "300\t250\t6\t", linked_lines)),
       "line 6: pos: 6 is below the row before's 7: rows out of order"),
  list(join(sub("^200\t150\t7\t", "200\t150\t-1\t", linked_lines)), "line 3: pos: -1 is below 0"),
  list(join(sub("^200\t150\t7\t", "200\t150\t7.5\t", linked_lines)), "line 3: pos: not an integer"),
  list(join(sub("\tpos\ts\th\t", "\ts\th\tpos\t", linked_lines)),
       "line 2: not the header of a graph")))
# The long table of a run on a map, its path unescaped as Python does.
lm <- read_twopop_long(fixture("long_linked_map.tsv"))
check("linked long table's map", identical(attr(lm, "about")[["recombination_map"]],
                                           "maps/hot spots%\u00e9.txt") && nrow(lm) == 5)
# A real linked run: two demes of 100 and 50 individuals; its last block's
# pi of A is the table's.
graph <- file.path(root, "tests", "demes", "small_split.yaml")
linked_muts <- file.path(scratch, "linked-muts.tsv")
linked <- run("3", c("1e-5", "-0.01", "0.5", "10000", "400", "0", "1", "1"), "linked.tsv",
              c("--recombination", "1e-3", "--demes", graph, "--mutations", linked_muts))
lr <- read_mutations(linked_muts)
ll <- read_twopop_long(linked)
ca <- lr$count_A
na <- lr$size_A
check("a real linked run", is.integer(lr$pos) && nrow(lr) > 0 &&
        all(lr$pos >= 0 & lr$pos < 10000) &&
        as.numeric(attr(ll, "about")[["recombination"]]) == 1e-3 &&
        isTRUE(all.equal(sum(2 * ca * (na - ca) / (na * (na - 1))) / 10000,
                         value_of(ll, max(ll$gen), "A", ".", "all", "pi"), tolerance = 1e-9)))

# .fs files: row-major values in R's [i + 1, j + 1, ...].
fs <- read_fs(write_text("a.fs", '# a comment\n2 3 unfolded "a" "b"\n0 1 2 3 4 5\n1 0 0 0 0 1\n'))
check("fs of two samples", identical(dim(fs$data), c(2L, 3L)) && fs$data[1, 3] == 2 &&
        fs$data[2, 1] == 3 && fs$mask[1, 1] && fs$mask[2, 3] && sum(fs$mask) == 2 &&
        identical(fs$pop_ids, c("a", "b")) && !fs$folded)
fs3 <- read_fs(write_text("b.fs", '2 2 2 folded "x" "y" "z"\n0 1 2 3 4 5 6 7\n1 0 0 0 0 0 0 1\n'))
check("fs of three samples", fs3$folded && fs3$data[2, 1, 1] == 4 && fs3$data[1, 1, 2] == 1 &&
        fs3$data[1, 2, 1] == 2)
check("broken fs", grepl("2 values and 3 mask entries",
                         error_of(read_fs(write_text("c.fs", '3 unfolded "p"\n1 2\n1 0 1\n')))))
# The spectrum twopop-sfs writes of the fixture's generation 200, samples of 2
# of AFR and 1 of EUR. Mutation 1: AFR 1 of 4 (1/2, 1/2, 0), EUR 2 of 6 (2/3,
# 1/3); mutation 2: AFR 4 of 4 (0, 0, 1), EUR 0; mutation 3: AFR 0, EUR 1 of 6
# (5/6, 1/6). Their outer products add up to rows (7/6, 1/3), (1/3, 1/6), (1, 0).
out <- file.path(scratch, "graph.fs")
status <- system2("/usr/bin/python3", c(file.path(root, "tools", "twopop-sfs"), "--demes", "AFR,EUR",
                                        fixture("muts_three_demes.tsv"), "2", "1", out), stdout = FALSE)
fs <- read_fs(out)
check("fs from twopop-sfs", status == 0 && identical(fs$pop_ids, c("AFR", "EUR")) &&
        isTRUE(all.equal(fs$data, rbind(c(7 / 6, 1 / 3), c(1 / 3, 1 / 6), c(1, 0)),
                         tolerance = 1e-14)))

# A long summary and a grid's table: the hand-written files of tests/fixtures,
# the values the Python readers' tests read from them.
ls <- read_twopop_long_summary(fixture("summary_long_two_demes.tsv"))
check("long summary columns", identical(names(ls), twopop_long_summary_columns) &&
        is.integer(ls$gen) && is.integer(ls$n) && is.double(ls$mean) && is.character(ls$class))
check("long summary values", identical(ls$stat, c("totmuts", "pi", "load", "fst", "segmuts",
                                                  "fst_hudson")) &&
        ls$mean[2] == 0.00125 && is.nan(ls$se[3]) && ls$n[4] == 0L && is.nan(ls$mean[4]) &&
        ls$class[5] == "neutral")
check("long summary about", attr(ls, "about")[["seeds"]] == "11,12" &&
        attr(ls, "about")[["classes"]] == "1e-03,1e-02" && attr(ls, "about")[["replicates"]] == "2" &&
        attr(ls, "about")[["dfe"]] == "models/dfe/gamma kim2017.yaml")
ls_lines <- strsplit(fixture_text("summary_long_two_demes.tsv"), "\n", fixed = TRUE)[[1]]
check_refusals("broken long summary:", read_twopop_long_summary, list(
  list(fixture_text("long_two_demes.tsv"), "a long table, not a long summary of replicates"),
  list("# twopop 1.2.0 engine=fast\n", "not a long summary: the first line is not"),
  list(join(c(ls_lines[1:2], sub("\t2$", "\t2.0", ls_lines[3]), ls_lines[-(1:3)])),
       "line 3: n: not a count"),
  list(join(c(ls_lines[1:2], sub("all", "del_1e-04_1e-03", ls_lines[3]), ls_lines[-(1:3)])),
       "line 3: class: not one of the classes")))
g <- read_twopop_grid(fixture("grid_two_cells.tsv"))
# A deme named NA stays a name; NA in a number's column is missing.
check("grid keys", identical(g$deme, rep(c("AFR", "NA", "AFR"), 2)) && g$other[3] == "NA" &&
        identical(g$dfe, rep(".", 6)))
check("grid numbers", identical(g$mu, rep(c(1e-8, 2e-8), each = 3)) && is.integer(g$len) &&
        g$pi_mean[2] == 0.0005 && is.na(g$pi_se[2]) && is.na(g$fst_n[1]) && g$fst_n[3] == 2L)

# Every reader given a file of another kind names that kind and its reader: one
# file of each kind (a real built-in table, the fixtures, a summary's head and a
# spectrum by hand), each reader with its kind's name.
kind_names <- list(
  table = c("a table of the built-in model", "read_twopop"),
  long = c("a long table", "read_twopop_long"),
  mutations = c("a mutations file", "read_mutations"),
  summary = c("a summary of replicates", "read_twopop_summary"),
  long_summary = c("a long summary of replicates", "read_twopop_long_summary"),
  grid = c("a workflow's grid table", "read_twopop_grid"),
  spectrum = c("a spectrum (.fs file)", "read_fs"),
  individuals = c("an individuals table", "read_twopop_individuals"))
kind_files <- list(
  table = quick, long = fixture("long_two_demes.tsv"), mutations = fixture("muts_three_demes.tsv"),
  summary = write_text("kind-summary.tsv", "replicates\t2\nseeds\t11\t12\nengine\texact\n"),
  long_summary = fixture("summary_long_two_demes.tsv"), grid = fixture("grid_two_cells.tsv"),
  spectrum = write_text("kind.fs", '# a spectrum\n2 2 unfolded "a" "b"\n0 1 2 3\n1 0 0 1\n'),
  individuals = write_text("kind-ind.tsv", "# twopop 1.1.0 engine=fast\nseed\tgen\ttime_ago\tdeme\tindividual\tclass\tload\tmasked\thets\thoms\n1\t0\t0\tA\t1\tall\t0\t0\t0\t0\n# end rows=1\n"))
for (want in names(kind_names)) {
  reader <- get(kind_names[[want]][2])
  for (kind in setdiff(names(kind_names), want)) {
    hint <- if (want == "mutations") " (twopop --mutations writes those)" else ""
    said <- error_of(reader(kind_files[[kind]]))
    check(paste(kind_names[[want]][2], "names", kind),
          identical(said, paste0(kind_files[[kind]], ": ", kind_names[[kind]][1], ", not ",
                                 kind_names[[want]][1], hint, ": use ", kind_names[[kind]][2])))
  }
}

# The individuals table and the sample statistics of a sampled run.
ind <- file.path(scratch, "ind.tsv")
sampled <- run("3", c("--demes", file.path(root, "tests", "demes", "three_demes.yaml"), "--dfe",
                      "gamma_kim2017", "--sample", "A=6,B=4", "--individuals", ind,
                      "1e-6", "0", "0.5", "2000", "1000", "100", "10", "1"), "sampled.tsv")
i <- read_twopop_individuals(ind)
check("individuals", is.integer(i$individual) && is.integer(i$hets) && is.double(i$load) &&
        nrow(i[i$class == "all", ]) == 10 && identical(sort(unique(i$individual[i$deme == "A"])), 1:6))
l <- read_twopop_long(sampled)
check("sample statistics", all(l$value[l$stat == "sample_n"] == c(12, 8)) &&
        all(c("tajimasd", "sample_fst", "singletons") %in% l$stat))
cut <- write_text("ind_cut.tsv", sub("# end rows=[0-9]+\n$", "", paste(readLines(ind), collapse = "\n")))
check("individuals without the end mark", grepl("incomplete", error_of(read_twopop_individuals(cut))))

if (failures > 0) quit(status = 1)
cat("all R reader checks passed\n")
