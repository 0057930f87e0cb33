# Reads twopop output tables and the workflow's replicate summaries into data
# frames, with base R only:
#
#   source("tools/twopop.R")
#   t <- read_twopop("out.tsv")      # list(rows=, hist=, engine=, about=)
#   s <- read_twopop_summary("results/<set>/summary.tsv")
#   l <- read_twopop_long("long.tsv")   # a Demes graph's run: one row per value
#   m <- read_mutations("muts.tsv")     # the rows written with --mutations
#   f <- read_fs("sfs.fs")              # a spectrum written by twopop-sfs
#   ls <- read_twopop_long_summary("results/<cell>/summary.tsv")  # a long summary
#   g <- read_twopop_grid("results/grid.tsv")   # the workflow's grid of cells
#
# Seeds are kept as character strings: a seed may exceed 2^53, beyond which a
# double (R's only wide number) no longer holds every integer. totmuts and
# fixmuts are 64-bit counters in twopop (a long run passes 2^31 - 1): they are
# read as doubles, exact up to 2^53; the other counts are R integers.

twopop_columns <- c(
  "seed", "absolute_gen", "gen_in_past", "speedup1", "speedup2", "burnin1", "burnin2",
  "enddate", "locus_length_in_bp", "mu", "s", "h", "totmuts", "fixmuts", "segmuts",
  "pop0", "pop1", "pi0", "pi1", "theta0", "theta1", "mean0", "mean1", "recburd0",
  "recburd11", "addburd0", "addburd1")
twopop_int_columns <- twopop_columns[c(2:9, 15:17)]
twopop_wide_columns <- c("totmuts", "fixmuts")
twopop_hist_columns <- c("lower", "upper", "pop0", "pop1")
twopop_hist_bins <- 100

twopop_fail <- function(path, ...) stop(paste0(path, ": ", ...), call. = FALSE)

# The file's text, refusing what is not ASCII text (or, with utf8, UTF-8 text:
# a graph run's files, where a deme's name may hold letters beyond ASCII).
twopop_text <- function(path, utf8 = FALSE, what = "a twopop table") {
  size <- file.size(path)
  if (is.na(size)) twopop_fail(path, "no such file")
  bytes <- readBin(path, "raw", size)
  if (any(bytes == as.raw(0)) || (!utf8 && any(bytes > as.raw(127))))
    twopop_fail(path, "not ", what, ": not an ASCII text file")
  text <- rawToChar(bytes)
  if (utf8) {
    if (!validUTF8(text)) twopop_fail(path, "not ", what, ": not a UTF-8 text file")
    Encoding(text) <- "UTF-8"
  }
  text
}

twopop_split <- function(text) strsplit(text, "\n", fixed = TRUE)[[1]]

# Numbers as twopop prints them ("nan" and "-nan" are NaN); a bad cell is an error.
twopop_numbers <- function(path, text, what, first_line) {
  x <- suppressWarnings(as.numeric(text))
  bad <- which(is.na(x) & !is.nan(x))
  if (length(bad))
    twopop_fail(path, "line ", first_line + bad[1] - 1, ": ", what, ": '", text[bad[1]],
                "' is not a number")
  x
}

twopop_frame <- function(path, fields, columns, first_line, int_columns = character(0),
                         wide_columns = character(0)) {
  n <- lengths(fields)
  if (any(n != length(columns))) {
    k <- which(n != length(columns))[1]
    twopop_fail(path, "line ", first_line + k - 1, ": ", n[k], " fields, expected ",
                length(columns))
  }
  cells <- matrix(as.character(unlist(fields)), ncol = length(columns), byrow = TRUE)
  out <- data.frame(row.names = seq_len(nrow(cells)))
  for (j in seq_along(columns)) {
    name <- columns[j]
    col <- cells[, j]
    if (name == "seed") {
      if (!all(grepl("^-?[0-9]+$", col))) twopop_fail(path, "seed column is not all integers")
      out[[name]] <- col
    } else if (name %in% int_columns) {
      x <- twopop_numbers(path, col, name, first_line)
      if (any(is.nan(x) | x != round(x) | abs(x) > .Machine$integer.max))
        twopop_fail(path, name, ": not a 32-bit integer")
      out[[name]] <- as.integer(x)
    } else if (name %in% wide_columns) {
      x <- twopop_numbers(path, col, name, first_line)
      if (any(is.nan(x) | x != round(x) | abs(x) >= 2^53))
        twopop_fail(path, name, ": not an integer below 2^53")
      out[[name]] <- x
    } else {
      out[[name]] <- twopop_numbers(path, col, name, first_line)
    }
  }
  out
}

# The files of twopop, its tools and its workflow, by kind: how a refusal names
# each and the reader it needs. A reader given a file of another kind says which
# kind it is.
twopop_kinds <- list(
  table = c("a table of the built-in model", "read_twopop"),
  long = c("a long table", "read_twopop_long"),
  mutations = c("a mutations file", "read_mutations"),
  summary = c("a summary of replicates", "read_twopop_summary"),
  long_summary = c("a long summary of replicates", "read_twopop_long_summary"),
  grid = c("a workflow's grid table", "read_twopop_grid"),
  spectrum = c("a spectrum (.fs file)", "read_fs"),
  individuals = c("an individuals table", "read_twopop_individuals"))

# The kind of file (a name of twopop_kinds) its lines show, or NULL: the
# summaries by their first line, the others by their header, the first line
# that is not a comment.
twopop_kind <- function(lines) {
  first <- if (length(lines)) lines[1] else ""
  if (startsWith(first, "# twopop-summary ")) return("long_summary")
  if (startsWith(first, "replicates\t")) return("summary")
  top <- twopop_comments(lines)
  header <- if (top < length(lines)) lines[top + 1] else ""
  fields <- strsplit(header, "\t", fixed = TRUE)[[1]]
  starts <- function(x) length(fields) >= length(x) && identical(fields[seq_along(x)], x)
  if (starts(c("seed", "absolute_gen"))) return("table")
  if (starts(c("seed", "gen", "time_ago", "deme", "individual"))) return("individuals")
  if (starts(c("seed", "gen", "time_ago"))) return("long")
  if (starts(c("gen", "count0")) || starts(c("gen", "origin"))) return("mutations")
  if (starts("cell") && all(c("gen", "time_ago", "deme", "other", "class") %in% fields))
    return("grid")
  if (grepl("^[0-9]+( [0-9]+)* (un)?folded( .*)?$", header)) return("spectrum")
  NULL
}

# Refuses, naming its kind, a file whose lines show a kind other than want.
twopop_refuse_kind <- function(path, lines, want) {
  kind <- twopop_kind(lines)
  if (!is.null(kind) && kind != want)
    twopop_fail(path, twopop_kinds[[kind]][1], ", not ", twopop_kinds[[want]][1],
                if (want == "mutations") " (twopop --mutations writes those)", ": use ",
                twopop_kinds[[kind]][2])
}

# One twopop table: rows (the statistics, seed as character, counts as
# integer but totmuts and fixmuts as doubles), hist (the final frequency histogram), engine ("exact" unless a
# leading "# twopop <version> engine=..." line says otherwise) and about (that
# line's version and key=value pairs).
read_twopop <- function(path) {
  text <- twopop_text(path)
  if (text == "") twopop_fail(path, "empty file")
  lines <- twopop_split(text)
  twopop_refuse_kind(path, lines, "table")
  top <- twopop_comments(lines)
  about <- twopop_about(lines[seq_len(top)])
  if (top >= length(lines) || lines[top + 1] != paste(twopop_columns, collapse = "\t"))
    twopop_fail(path, "not a twopop table: unexpected header line")
  if (!endsWith(text, "\n"))
    twopop_fail(path, "truncated: line ", length(lines), " has no newline at its end")
  hist_header <- paste(twopop_hist_columns, collapse = "\t")
  i <- top + 2
  end <- i
  while (end <= length(lines) && !(lines[end] %in% c("", hist_header))) end <- end + 1
  rows <- twopop_frame(path, strsplit(lines[seq_len(end - i) + i - 1], "\t", fixed = TRUE),
                       twopop_columns, i, twopop_int_columns, twopop_wide_columns)
  if (end > length(lines)) twopop_fail(path, "truncated: no frequency histogram after the rows")
  if (lines[end] == "") end <- end + 1
  if (end > length(lines) || lines[end] != hist_header)
    twopop_fail(path, "line ", end, ": expected the histogram header '",
                paste(twopop_hist_columns, collapse = " "), "'")
  bins <- lines[-seq_len(end)]
  if (length(bins) != twopop_hist_bins)
    twopop_fail(path, "histogram has ", length(bins), " lines, expected ", twopop_hist_bins)
  hist <- twopop_frame(path, strsplit(bins, "\t", fixed = TRUE), twopop_hist_columns, end + 1)
  engine <- if ("engine" %in% names(about)) about[["engine"]] else "exact"
  list(rows = rows, hist = hist, engine = engine, about = about)
}

# A summary written by the workflow: replicates, seeds (character), engine,
# rows (mean, standard error and count of every statistic per generation),
# hist (the mean histogram) and extra (per-replicate values of the head, such
# as fst_hudson when the workflow made sample spectra, as numbers).
read_twopop_summary <- function(path) {
  lines <- twopop_split(twopop_text(path, what = "a twopop summary"))
  twopop_refuse_kind(path, lines, "summary")
  blank <- which(lines == "")
  if (length(lines) == 0 || !startsWith(lines[1], "replicates\t") || length(blank) != 2)
    twopop_fail(path, "not a twopop summary")
  head <- strsplit(lines[seq_len(blank[1] - 1)], "\t", fixed = TRUE)
  keys <- vapply(head, `[`, "", 1)
  values <- setNames(lapply(head, `[`, -1), keys)
  seeds <- values[["seeds"]]
  count <- suppressWarnings(as.integer(values[["replicates"]]))
  if (is.null(seeds) || length(count) != 1 || is.na(count) || length(seeds) != count)
    twopop_fail(path, "summary head does not give the replicate count and seeds")
  block <- function(from, to) {
    columns <- strsplit(lines[from], "\t", fixed = TRUE)[[1]]
    twopop_frame(path, strsplit(lines[seq_len(to - from) + from], "\t", fixed = TRUE),
                 columns, from + 1)
  }
  rows <- block(blank[1] + 1, blank[2] - 1)
  hist <- block(blank[2] + 1, length(lines))
  if (nrow(hist) != twopop_hist_bins)
    twopop_fail(path, "histogram has ", nrow(hist), " lines, expected ", twopop_hist_bins)
  engine <- if (is.null(values[["engine"]])) "exact" else values[["engine"]][1]
  more <- values[setdiff(names(values), c("replicates", "seeds", "engine"))]
  # Python writes a not-a-number as "nan", which R reads as NaN only when spelt so.
  extra <- lapply(more, function(v)
    suppressWarnings(as.numeric(ifelse(tolower(v) %in% c("nan", "-nan"), "NaN", v))))
  if (any(vapply(extra, function(v) length(v) != count || any(is.na(v) & !is.nan(v)), TRUE)))
    twopop_fail(path, "summary head: a line of per-replicate values is not one number ",
                "per replicate")
  list(replicates = count, seeds = seeds, engine = engine, rows = rows, hist = hist,
       extra = extra)
}

# The number of lines that start with "#" before the header.
twopop_comments <- function(lines) {
  top <- 0
  while (top < length(lines) && startsWith(lines[top + 1], "#")) top <- top + 1
  top
}

# A path of a comment line as it was given: the line writes every byte but
# letters, digits and -._~/+,:@ as %XX, so that a blank, a tab or a % in a
# name keeps it one word; the bytes undone are read as UTF-8.
twopop_unescape <- function(x) {
  if (!grepl("%", x, fixed = TRUE)) return(x)
  bytes <- charToRaw(x)
  out <- raw(0)
  i <- 1
  while (i <= length(bytes)) {
    hex <- if (i + 2 <= length(bytes)) rawToChar(bytes[i + 1:2]) else ""
    if (bytes[i] == charToRaw("%") && grepl("^[0-9A-Fa-f]{2}$", hex)) {
      out <- c(out, as.raw(strtoi(hex, 16L)))
      i <- i + 3
    } else {
      out <- c(out, bytes[i])
      i <- i + 1
    }
  }
  text <- rawToChar(out)
  Encoding(text) <- "UTF-8"
  text
}

# The keys of a comment line that hold a file's path, escaped.
twopop_path_keys <- c("demes", "dfe", "recombination_map")

# A comment line's key=value words as a named character vector, its paths
# unescaped.
twopop_pairs <- function(words) {
  words <- grep("=", words, value = TRUE, fixed = TRUE)
  keys <- sub("=.*$", "", words)
  values <- sub("^[^=]*=", "", words)
  paths <- keys %in% twopop_path_keys
  values[paths] <- vapply(values[paths], twopop_unescape, "", USE.NAMES = FALSE)
  setNames(values, keys)
}

# The version and key=value pairs of a "# twopop <version> key=value ..." line
# among the comment lines (a named character vector; empty without one).
twopop_about <- function(comments) {
  for (line in comments) {
    words <- strsplit(sub("^#", "", line), "[ \t]+")[[1]]
    words <- words[words != ""]
    if (length(words) >= 2 && words[1] == "twopop")
      return(c(version = words[2], twopop_pairs(words[-(1:2)])))
  }
  character(0)
}

twopop_end_mark <- "# end rows="

# The text after the end mark on the last line of a file read by twopop_head,
# refused as incomplete when the file does not end with a whole mark line: a
# file cut anywhere, even inside the mark, has none.
twopop_end <- function(path, f) {
  n <- length(f$lines)
  if (!endsWith(f$text, "\n") || n < f$top + 2 || !startsWith(f$lines[n], twopop_end_mark))
    twopop_incomplete(path, "no end mark; the run that wrote it did not finish")
  substring(f$lines[n], nchar(twopop_end_mark) + 1)
}

twopop_incomplete <- function(path, ...) stop(paste0(path, " is incomplete: ", ...), call. = FALSE)

# A graph run's file (UTF-8) as its text, its lines, the number of comment
# lines before the header and the header ("" when there is none).
twopop_head <- function(path, what) {
  text <- twopop_text(path, utf8 = TRUE, what = what)
  if (text == "") twopop_fail(path, "empty file")
  lines <- twopop_split(text)
  top <- twopop_comments(lines)
  list(text = text, lines = lines, top = top,
       header = if (top < length(lines)) lines[top + 1] else "")
}

twopop_long_columns <- c("seed", "gen", "time_ago", "deme", "other", "class", "stat", "value")
twopop_default_edges <- c(1e-4, 1e-3, 1e-2, 1e-1)
twopop_integer <- "^-?[0-9]+$"
twopop_number <- "^-?([0-9]+([.][0-9]*)?|[.][0-9]+)([eE][-+]?[0-9]+)?$"
# Which cells hold a value as a table writes it: a number, or the C library's
# nan, -nan, inf and -inf.
twopop_value <- function(x) grepl(twopop_number, x) | x %in% c("nan", "-nan", "inf", "-inf")
# A statistic's name: a letter or "_", then letters, digits or "_".
twopop_stat <- "^[A-Za-z_][A-Za-z0-9_]*$"

# A deme's name as twopop takes it: a letter or "_", then letters, digits or
# "_", where any character beyond ASCII counts as a letter.
twopop_deme_name <- function(x)
  grepl("^[A-Za-z_][A-Za-z0-9_]*$", iconv(x, "UTF-8", "ASCII", sub = "a"))
# A deme's name, or "." for none.
twopop_deme_or_none <- function(x) x == "." | twopop_deme_name(x)

# An edge of the classes of s as the class names write it: the shortest
# scientific notation that reads back as the same double, with at least two
# digits of exponent (1e-04, 2.5e-03), as C's "%.*e" prints it.
twopop_edge_text <- function(x) {
  for (digits in 0:16) {
    text <- sprintf("%.*e", digits, x)
    if (as.numeric(text) == x) return(text)
  }
  sprintf("%.16e", x)
}

# The classes of s of these edges of |s|, in order: neutral, del_<lo>_<hi> from
# 0 to inf, beneficial.
twopop_class_names <- function(edges = twopop_default_edges) {
  bounds <- c("0", vapply(edges, twopop_edge_text, ""), "inf")
  c("neutral", paste0("del_", head(bounds, -1), "_", bounds[-1]), "beneficial")
}

# The edges of a comment line's classes= (ascending, positive, finite; empty
# for none), or the default ones without it.
twopop_class_edges <- function(path, about) {
  if (!("classes" %in% names(about))) return(twopop_default_edges)
  text <- about[["classes"]]
  if (text == "") return(numeric(0))
  parts <- strsplit(text, ",", fixed = TRUE)[[1]]
  edges <- suppressWarnings(as.numeric(parts))
  if (!all(grepl(twopop_number, parts)) || length(parts) != length(edges) ||
      endsWith(text, ",") || any(!(edges > 0 & edges < Inf)) || is.unsorted(edges, strictly = TRUE))
    twopop_fail(path, "line 1: classes=", text, ": not ascending positive finite edges")
  edges
}

# The count lines of the file after its first skip lines, tab-separated, as a
# list of character columns, refusing a line of another number of fields (a
# row cut short, a blank line). Read by R's own C routines (count.fields,
# scan), several times faster than splitting the lines in R.
twopop_cells <- function(path, skip, count, columns) {
  if (count == 0) return(setNames(rep(list(character(0)), length(columns)), columns))
  n <- count.fields(path, sep = "\t", quote = "", comment.char = "", blank.lines.skip = FALSE,
                    skip = skip)[seq_len(count)]
  if (any(n != length(columns))) {
    k <- which(n != length(columns))[1]
    twopop_fail(path, "line ", skip + k, ": ", n[k], " fields, expected ", length(columns))
  }
  cells <- scan(path, what = rep(list(""), length(columns)), sep = "\t", quote = "",
                skip = skip, nlines = count, na.strings = character(0), comment.char = "",
                quiet = TRUE, multi.line = FALSE, blank.lines.skip = FALSE, encoding = "UTF-8")
  setNames(cells, columns)
}

# Refuses the earliest row that fails a check: a list of list(column, ok, what).
twopop_first_bad <- function(path, first_line, checks) {
  worst <- NULL
  for (check in checks) {
    k <- which(!check[[2]])
    if (length(k) && (is.null(worst) || k[1] < worst[[1]])) worst <- list(k[1], check)
  }
  if (!is.null(worst))
    twopop_fail(path, "line ", first_line + worst[[1]] - 1, ": ", worst[[2]][[1]], ": ",
                worst[[2]][[3]])
}

# Integer cells as R integers (32 bits), refusing a larger one.
twopop_int32 <- function(path, cells, column, first_line) {
  x <- as.numeric(cells[[column]])
  wide <- which(abs(x) > .Machine$integer.max)
  if (length(wide))
    twopop_fail(path, "line ", first_line + wide[1] - 1, ": ", column, ": ",
                cells[[column]][wide[1]], " is beyond R's 32-bit integers")
  as.integer(x)
}

# The number of rows after a file's header, which its end mark, "# end
# rows=N", counts: refused as incomplete without it or with another count.
twopop_counted_rows <- function(path, f) {
  lines <- f$lines
  mark <- twopop_end(path, f)
  n <- length(lines)
  if (!grepl("^[0-9]+$", mark))
    twopop_fail(path, "line ", n, ": the end mark '", lines[n], "' is not '", twopop_end_mark,
                "' and the number of rows")
  rows <- n - f$top - 2
  if (as.numeric(mark) != rows)
    twopop_incomplete(path, "its end mark counts ", as.numeric(mark), " rows, but it holds ", rows)
  rows
}

# The first line's pairs (about), the classes they give, the cells and the
# line number of the first row of a file of kind (what its text is called)
# that twopop_marked_rows passes.
twopop_marked_cells <- function(path, kind, columns, what) {
  f <- twopop_head(path, what)
  rows <- twopop_marked_rows(path, f, kind, columns)
  about <- twopop_about(f$lines[1])
  list(about = about, classes = c("all", twopop_class_names(twopop_class_edges(path, about))),
       first = f$top + 2, cells = twopop_cells(path, f$top + 1, rows, columns))
}

# The rows of a file of kind (a name of twopop_kinds) that starts with a
# "# twopop <version> ..." line, has the header of columns after its comment
# lines and ends with its end mark; otherwise refused, naming what is wrong.
twopop_marked_rows <- function(path, f, kind, columns) {
  twopop_refuse_kind(path, f$lines, kind)
  what <- paste("not", twopop_kinds[[kind]][1])
  if (f$header != paste(columns, collapse = "\t"))
    twopop_fail(path, what, ": line ", f$top + 1, " is not the header '",
                paste(columns, collapse = " "), "'")
  if (f$top == 0 || !startsWith(f$lines[1], "# twopop "))
    twopop_fail(path, what, ": the first line is not '# twopop <version> ...'")
  twopop_counted_rows(path, f)
}

# The long table of a run of a Demes graph: a data.frame of seed (character),
# gen and time_ago (integer), deme, other, class and stat (character, "." for
# none) and value (double; nan and -nan as NaN, inf as Inf), with attribute
# "about": the version and key=value pairs of the first line (engine, demes,
# digest, and with a DFE dfe and classes; the paths unescaped). A table that
# does not end with its end mark, "# end rows=N" with N its rows, is refused
# as incomplete. The same refusals as Python's twopoptab.read_long.
read_twopop_long <- function(path) {
  m <- twopop_marked_cells(path, "long", twopop_long_columns, "a long table")
  about <- m$about
  classes <- m$classes
  first <- m$first
  cells <- m$cells
  col <- function(name) cells[[name]]
  twopop_first_bad(path, first, list(
    list("seed", grepl(twopop_integer, col("seed")), "not an integer"),
    list("gen", grepl(twopop_integer, col("gen")), "not an integer"),
    list("time_ago", grepl(twopop_integer, col("time_ago")), "not an integer"),
    list("deme", twopop_deme_or_none(col("deme")), "not a deme's name or '.'"),
    list("other", twopop_deme_or_none(col("other")), "not a deme's name or '.'"),
    list("other", col("deme") != "." | col("other") == ".",
         "a run's statistic (deme '.') with another deme"),
    list("class", col("class") %in% classes,
         paste("not one of the classes", paste(classes, collapse = ", "))),
    list("stat", grepl(twopop_stat, col("stat")), "not a statistic's name"),
    list("value", twopop_value(col("value")), "not a number, nan or inf")))
  # Within 64 bits, compared as text: a double cannot tell 2^63 - 1 from 2^63.
  seed <- col("seed")
  digits <- sub("^0+(.)", "\\1", sub("^-", "", seed))
  limit <- ifelse(startsWith(seed, "-"), "9223372036854775808", "9223372036854775807")
  wide <- nchar(digits) > 19 | (nchar(digits) == 19 & digits > limit)
  if (any(wide)) twopop_fail(path, "line ", first + which(wide)[1] - 1, ": seed: ",
                             seed[wide][1], " is beyond 64 bits")
  out <- data.frame(seed = seed, gen = twopop_int32(path, cells, "gen", first),
                    time_ago = twopop_int32(path, cells, "time_ago", first), deme = col("deme"),
                    other = col("other"), class = col("class"), stat = col("stat"),
                    value = as.numeric(col("value")), stringsAsFactors = FALSE)
  back <- which(diff(out$gen) < 0)
  if (length(back))
    twopop_fail(path, "line ", first + back[1], ": generation ", out$gen[back[1] + 1],
                " after generation ", out$gen[back[1]], ": rows out of order")
  attr(out, "about") <- about
  out
}

twopop_ind_columns <- c("seed", "gen", "time_ago", "deme", "individual", "class", "load",
                        "masked", "hets", "homs")

# The individuals table of a run with --sample and --individuals: a
# data.frame of one row per sampled individual and class, seed (character),
# gen, time_ago, individual, hets and homs (integer), deme and class
# (character), load and masked (double), with attribute "about" as
# read_twopop_long's. A table without its end mark, "# end rows=N" with N its
# rows, is refused as incomplete; the same refusals as Python's
# twopop.tab.read_individuals.
read_twopop_individuals <- function(path) {
  m <- twopop_marked_cells(path, "individuals", twopop_ind_columns, "an individuals table")
  about <- m$about
  classes <- m$classes
  first <- m$first
  cells <- m$cells
  ints <- c("seed", "gen", "time_ago", "individual", "hets", "homs")
  checks <- lapply(ints, function(c) list(c, grepl(twopop_integer, cells[[c]]), "not an integer"))
  checks <- c(checks, list(
    list("deme", twopop_deme_name(cells$deme), "not a deme's name"),
    list("class", cells$class %in% classes,
         paste("not one of the classes", paste(classes, collapse = ", ")))),
    lapply(c("load", "masked"), function(c)
      list(c, twopop_value(cells[[c]]), "not a number, nan or inf")))
  twopop_first_bad(path, first, checks)
  out <- data.frame(seed = cells$seed, stringsAsFactors = FALSE)
  for (c in twopop_ind_columns[-1])
    out[[c]] <- if (c %in% ints) twopop_int32(path, cells, c, first)
                else if (c %in% c("load", "masked")) as.numeric(cells[[c]]) else cells[[c]]
  attr(out, "about") <- about
  out
}

twopop_mutation_columns <- c("gen", "count0", "count1", "size0", "size1", "origin")
twopop_graph_header <- "gen origin [pos] [s h] count_<deme> size_<deme> ..."

# The rows written with --mutations, of the built-in model (integer columns
# gen count0 count1 size0 size1 origin) or of a Demes graph (gen, origin, a
# linked run's pos, s and h as doubles after a DFE, then count_<deme> and
# size_<deme> of each deme in the graph's order), as a data.frame with
# attribute "about" (the "# twopop" line's version and key=value pairs) and,
# of a graph run's file, "demes". A linked run's positions are at least 0 and
# ascending within each generation. The file must end with its end mark,
# "# end rows=N1,N2,...", and hold the rows of each block it counts: otherwise
# it is refused as incomplete.
read_mutations <- function(path) {
  f <- twopop_head(path, "a twopop mutations file")
  lines <- f$lines
  top <- f$top
  header <- f$header
  twopop_refuse_kind(path, lines, "mutations")
  fields <- strsplit(header, "\t", fixed = TRUE)[[1]]
  demes <- NULL
  if (header == paste(twopop_mutation_columns, collapse = "\t")) {
    columns <- twopop_mutation_columns
  } else if (identical(fields[1:2], c("gen", "origin"))) {
    pos <- identical(fields[3], "pos")
    effects <- identical(fields[3:4 + pos], c("s", "h"))
    pairs <- fields[-seq_len(2 + pos + 2 * effects)]
    demes <- sub("^count_", "", pairs[c(TRUE, FALSE)])
    columns <- c("gen", "origin", if (pos) "pos", if (effects) c("s", "h"),
                 as.vector(rbind(paste0("count_", demes), paste0("size_", demes))))
    if (length(demes) == 0 || !identical(fields, columns) || !all(twopop_deme_name(demes)))
      twopop_fail(path, "line ", top + 1, ": not the header of a graph run's mutations, '",
                  twopop_graph_header, "' with a deme's name in each pair")
    if (anyDuplicated(demes))
      twopop_fail(path, "line ", top + 1, ": deme ", demes[anyDuplicated(demes)],
                  " has two pairs of columns")
  } else {
    twopop_fail(path, "not a twopop mutations file: line ", top + 1, " is not the header '",
                paste(twopop_mutation_columns, collapse = " "), "' or '", twopop_graph_header,
                "'")
  }
  # The end mark counts the rows of each block (one generation's), in file order.
  mark <- twopop_end(path, f)
  n <- length(lines)
  if (!grepl("^([0-9]+(,[0-9]+)*)?$", mark))
    twopop_fail(path, "line ", n, ": the end mark '", lines[n], "' is not '", twopop_end_mark,
                "' and a comma-separated list of row counts")
  counts <- if (mark == "") numeric(0) else as.numeric(strsplit(mark, ",", fixed = TRUE)[[1]])
  first <- top + 2
  cells <- twopop_cells(path, top + 1, n - first, columns)
  real <- columns %in% c("s", "h")
  twopop_first_bad(path, first, lapply(seq_along(columns), function(j)
    if (real[j]) list(columns[j], grepl(twopop_number, cells[[j]]), "not a finite number")
    else list(columns[j], grepl(twopop_integer, cells[[j]]), "not an integer")))
  muts <- as.data.frame(lapply(setNames(seq_along(columns), columns), function(j)
    if (real[j]) as.numeric(cells[[j]]) else twopop_int32(path, cells, columns[j], first)))
  counted <- grep("^count", columns, value = TRUE)
  sizes <- sub("^count", "size", counted)
  ok <- muts$origin <= muts$gen
  for (j in seq_along(counted))
    ok <- ok & muts[[counted[j]]] >= 0 & muts[[counted[j]]] <= muts[[sizes[j]]]
  if (!all(ok))
    twopop_fail(path, "line ", first + which(!ok)[1] - 1, ": a count outside 0..size or an ",
                "origin after the generation")
  for (z in sizes) {
    spread <- tapply(muts[[z]], muts$gen, function(x) length(unique(x)))
    if (any(spread > 1))
      twopop_fail(path, "generation ", names(spread)[spread > 1][1],
                  ": rows with different population sizes")
  }
  if ("pos" %in% columns) {
    p <- muts$pos
    k <- seq_along(p)[-1]
    bad <- p < 0 | c(FALSE, p[k] < p[k - 1] & muts$gen[k] == muts$gen[k - 1])
    if (any(bad)) {
      i <- which(bad)[1]
      twopop_fail(path, "line ", first + i - 1, ": pos: ", p[i], " is ",
                  if (p[i] < 0) "below 0"
                  else paste0("below the row before's ", p[i - 1], ": rows out of order"))
    }
  }
  # A block of no rows leaves no line to count: only the others are compared.
  written <- counts[counts > 0]
  found <- rle(muts$gen)$lengths
  if (!identical(as.numeric(found), as.numeric(written)))
    twopop_incomplete(path, "its end mark counts ", sum(counts), " rows in blocks of ",
               if (length(written)) paste(written, collapse = ", ") else "none",
               ", but it holds ", nrow(muts), " in blocks of ",
               if (length(found)) paste(found, collapse = ", ") else "none")
  attr(muts, "about") <- twopop_about(lines[seq_len(top)])
  if (!is.null(demes)) attr(muts, "demes") <- demes
  muts
}

# A spectrum as twopopsfs.write_fs writes it (the .fs text format): list(data =
# an array of one dimension per sample, entry [i + 1, j + 1] for i derived copies
# in the first sample and j in the second; mask = a logical array of the same
# dimensions, TRUE where masked; pop_ids; folded).
read_fs <- function(path) {
  lines <- twopop_split(twopop_text(path, utf8 = TRUE, what = "a spectrum file"))
  twopop_refuse_kind(path, lines, "spectrum")
  lines <- lines[!startsWith(lines, "#")]
  while (length(lines) && trimws(lines[length(lines)]) == "") lines <- head(lines, -1)
  if (length(lines) != 3)
    twopop_fail(path, "not a spectrum file: ", length(lines), " lines besides comments, ",
                "expected 3 (dimensions, values, mask)")
  parts <- strsplit(lines[1], '"', fixed = TRUE)[[1]]
  head <- strsplit(trimws(parts[1]), "[ \t]+")[[1]]
  kind <- head[length(head)]
  if (length(head) < 2 || !(kind %in% c("folded", "unfolded")))
    twopop_fail(path, "not a spectrum file: the first line does not give the dimensions ",
                "and 'folded' or 'unfolded'")
  if (!all(grepl("^[0-9]+$", head[-length(head)])))
    twopop_fail(path, "dimensions are not integers")
  shape <- as.integer(head[-length(head)])
  words <- function(x) {
    w <- strsplit(trimws(x), "[ \t]+")[[1]]
    w[w != ""]
  }
  values <- suppressWarnings(as.numeric(words(lines[2])))
  mask <- suppressWarnings(as.integer(words(lines[3])))
  if (anyNA(values) || anyNA(mask))
    twopop_fail(path, "unreadable values or mask")
  if (length(values) != prod(shape) || length(mask) != prod(shape))
    twopop_fail(path, length(values), " values and ", length(mask), " mask entries for ",
                "dimensions ", paste(shape, collapse = " x "))
  # The file is in row-major order (the last index fastest), R's arrays in
  # column-major order: fill the reversed dimensions, then reverse the axes.
  as_array <- function(x) aperm(array(x, rev(shape)), rev(seq_along(shape)))
  ids <- if (length(parts) > 1) parts[seq(2, length(parts), by = 2)] else character(0)
  list(data = as_array(values), mask = as_array(mask != 0), pop_ids = ids,
       folded = kind == "folded")
}

twopop_long_summary_columns <- c("gen", "time_ago", "deme", "other", "class", "stat", "mean",
                                 "se", "n")

# A cell's summary in the long form (the workflow's summary.tsv of a graph's
# or a DFE's cell, summary_long.tsv of the built-in model's): a data.frame of
# gen, time_ago and n (integer), deme, other, class and stat (character, "."
# for none), mean and se (double; nan as NaN), with attribute "about": the
# first line's key=value pairs (replicates, engine, seeds, version, demes,
# digest, dfe, classes). The same refusals as Python's
# twopoptab.read_long_summary.
read_twopop_long_summary <- function(path) {
  f <- twopop_head(path, "a long summary")
  lines <- f$lines
  twopop_refuse_kind(path, lines, "long_summary")
  if (!startsWith(lines[1], "# twopop-summary "))
    twopop_fail(path, "not a long summary: the first line is not '# twopop-summary ",
                "replicates=...'")
  if (f$top != 1 || f$header != paste(twopop_long_summary_columns, collapse = "\t"))
    twopop_fail(path, "not a long summary: line 2 is not the header '",
                paste(twopop_long_summary_columns, collapse = " "), "'")
  if (!endsWith(f$text, "\n"))
    twopop_fail(path, "truncated: line ", length(lines), " has no newline at its end")
  about <- twopop_pairs(strsplit(sub("^# twopop-summary ", "", lines[1]), " ", fixed = TRUE)[[1]])
  classes <- c("all", twopop_class_names(twopop_class_edges(path, about)))
  cells <- twopop_cells(path, 2, length(lines) - 2, twopop_long_summary_columns)
  col <- function(name) cells[[name]]
  twopop_first_bad(path, 3, list(
    list("gen", grepl(twopop_integer, col("gen")), "not an integer"),
    list("time_ago", grepl(twopop_integer, col("time_ago")), "not an integer"),
    list("deme", twopop_deme_or_none(col("deme")), "not a deme's name or '.'"),
    list("other", twopop_deme_or_none(col("other")), "not a deme's name or '.'"),
    list("class", col("class") %in% classes,
         paste("not one of the classes", paste(classes, collapse = ", "))),
    list("stat", grepl(twopop_stat, col("stat")), "not a statistic's name"),
    list("mean", twopop_value(col("mean")), "not a number, nan or inf"),
    list("se", twopop_value(col("se")), "not a number, nan or inf"),
    list("n", grepl("^[0-9]+$", col("n")), "not a count")))
  out <- data.frame(gen = twopop_int32(path, cells, "gen", 3),
                    time_ago = twopop_int32(path, cells, "time_ago", 3), deme = col("deme"),
                    other = col("other"), class = col("class"), stat = col("stat"),
                    mean = as.numeric(col("mean")), se = as.numeric(col("se")),
                    n = twopop_int32(path, cells, "n", 3), stringsAsFactors = FALSE)
  attr(out, "about") <- about
  out
}

# The workflow's grid.tsv: one row per cell, generation, deme, pair and class;
# the cell's parameters and keys as character (mu, s, dom as double, the
# integer arguments, gen and time_ago as integer), each statistic's
# <stat>_mean, <stat>_se (double) and <stat>_n (integer), NA where a
# statistic has no value for the row.
read_twopop_grid <- function(path) {
  head <- suppressWarnings(readLines(path, n = 64, encoding = "UTF-8"))
  twopop_refuse_kind(path, head, "grid")
  header <- strsplit(c(head, "")[1], "\t", fixed = TRUE)[[1]]
  if (!all(c("cell", "gen", "deme", "other", "class") %in% header))
    twopop_fail(path, "not a workflow's grid.tsv: no cell, gen, deme, other and class columns")
  # Every cell read as text (a deme may be named NA), then the numbers' columns
  # converted, NA in them missing.
  g <- read.delim(path, colClasses = "character", na.strings = character(0), quote = "",
                  comment.char = "", encoding = "UTF-8", check.names = FALSE)
  number <- function(x) {
    bad <- x != "NA" & is.na(suppressWarnings(as.numeric(x)))
    if (any(bad)) twopop_fail(path, "'", x[bad][1], "' is not a number")
    suppressWarnings(as.numeric(x))
  }
  for (name in header) {
    if (name %in% c("mu", "s", "dom") || grepl("_(mean|se)$", name)) {
      g[[name]] <- number(g[[name]])
    } else if (name %in% c("len", "burnin1", "burnin2", "speedup1", "speedup2", "master_seed",
                           "replicates", "gen", "time_ago") || grepl("_n$", name)) {
      g[[name]] <- as.integer(number(g[[name]]))
    }
  }
  g
}
