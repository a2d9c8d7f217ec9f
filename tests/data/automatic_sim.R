# Simulated monthly series with known models, injected outliers and trading-day effects, for the
# end-to-end measurement of the automatic procedure (bench/automatic_sim.sh).
#
# Each series: 180 months from January 2005, a seasonal ARIMA model simulated on the model
# scale (logs for the series marked log = 1, levels otherwise) after a burn-in, then, on the same
# scale, an additive outlier (one observation moved), a level shift (every observation from the
# date on moved), a transitory change (moved by size * 0.7^(t - date) from the date on), each of
# 4 to 6 innovation standard deviations, and for some series a trading-day effect: six
# coefficients on (number of Mondays .. Saturdays - number of Sundays) of the month.
#
#   Rscript tests/data/automatic_sim.R   (R 4.2.2; writes automatic_sim.txt, the series in the
#                                          input format, and automatic_sim_truth.txt next to it)
set.seed(20261218)

args <- commandArgs(trailingOnly = FALSE)
here <- dirname(normalizePath(sub("^--file=", "", args[grep("^--file=", args)])))

n <- 180
start <- c(2005, 1)
burn <- 120

# Trading-day columns of the 180 months: for Monday .. Saturday, its count minus the count of
# Sundays.
trading_day <- function() {
  first <- as.Date("2005-01-01")
  months <- seq(first, by = "month", length.out = n + 1)
  out <- matrix(0, n, 6)
  for (k in seq_len(n)) {
    days <- seq(months[k], months[k + 1] - 1, by = "day")
    wd <- as.POSIXlt(days)$wday  # 0 Sunday .. 6 Saturday
    sundays <- sum(wd == 0)
    for (j in 1:6) out[k, j] <- sum(wd == j) - sundays
  }
  out
}
td_columns <- trading_day()

# A seasonal ARIMA(p,d,q)(P,D,Q)12 path of length n with innovation sd sigma; ar and ma in R's
# signs (1 - ar B ..., 1 + ma B ...), the seasonal parts expanded into the regular ones.
simulate <- function(ar, d, ma, sar, bd, sma, sigma) {
  expand <- function(reg, seas, sign) {
    poly <- c(1, sign * reg)
    if (length(seas) > 0) {
      s <- c(1, rep(0, 11), sign * seas)
      poly <- convolve(poly, rev(s), type = "open")
    }
    sign * poly[-1]
  }
  arp <- expand(ar, sar, -1)
  map <- expand(ma, sma, 1)
  model <- list()
  if (length(arp) > 0) model$ar <- arp
  if (length(map) > 0) model$ma <- map
  w <- arima.sim(model, n = n + burn + 13 * 2, sd = sigma)
  z <- as.numeric(w)
  if (bd > 0) z <- diffinv(z, lag = 12)[-(1:12)]
  if (d > 0) for (k in seq_len(d)) z <- diffinv(z)[-1]
  tail(z, n)
}

cases <- list(
  list(name = "SIMAIR", log = 1, level = log(200), order = c(0, 1, 1, 0, 1, 1),
       ar = numeric(0), ma = -0.4, sar = numeric(0), sma = -0.6, sigma = 0.02,
       outliers = list(c(40, "AO", 5), c(90, "LS", -5), c(140, "TC", 6)), td = NULL),
  list(name = "SIMAIRTD", log = 1, level = log(500), order = c(0, 1, 1, 0, 1, 1),
       ar = numeric(0), ma = -0.5, sar = numeric(0), sma = -0.5, sigma = 0.015,
       outliers = list(c(60, "AO", -5), c(120, "LS", 4.5)),
       td = c(0.004, 0.003, 0.005, 0.002, 0.006, -0.007)),
  list(name = "SIMARS", log = 0, level = 1000, order = c(1, 0, 0, 0, 1, 1),
       ar = 0.7, ma = numeric(0), sar = numeric(0), sma = -0.5, sigma = 8,
       outliers = list(c(30, "AO", 6), c(100, "TC", -5), c(150, "LS", 5)),
       td = c(2, 1.5, 2.5, 1, 3, -3.5)),
  list(name = "SIMARMA", log = 1, level = log(80), order = c(2, 1, 0, 0, 1, 1),
       ar = c(0.5, -0.3), ma = numeric(0), sar = numeric(0), sma = -0.5, sigma = 0.025,
       outliers = list(c(50, "TC", 6), c(130, "AO", -5)), td = NULL),
  list(name = "SIMLEVTD", log = 0, level = 3000, order = c(0, 1, 1, 0, 1, 1),
       ar = numeric(0), ma = -0.3, sar = numeric(0), sma = -0.7, sigma = 20,
       outliers = list(c(70, "LS", 5), c(110, "AO", 6), c(160, "TC", -5)),
       td = c(5, 4, 6, 3, 7, -9)),
  list(name = "SIMCLEAN", log = 1, level = log(300), order = c(0, 1, 1, 0, 1, 1),
       ar = numeric(0), ma = -0.6, sar = numeric(0), sma = -0.4, sigma = 0.02,
       outliers = list(), td = c(0.004, 0.003, 0.005, 0.002, 0.006, -0.007)),
  list(name = "SIMNEARUR", log = 0, level = 500, order = c(1, 0, 1, 0, 1, 1),
       ar = 0.95, ma = -0.3, sar = numeric(0), sma = -0.6, sigma = 5,
       outliers = list(c(45, "LS", 5), c(125, "AO", -6)), td = NULL),
  list(name = "SIMSAR", log = 0, level = 200, order = c(0, 1, 1, 1, 0, 0),
       ar = numeric(0), ma = -0.5, sar = 0.8, sma = numeric(0), sigma = 2,
       outliers = list(c(80, "TC", 5), c(150, "AO", 5)), td = c(0.5, 0.4, 0.6, 0.3, 0.7, -0.9))
)

series_file <- file(file.path(here, "automatic_sim.txt"), "w")
truth_file <- file(file.path(here, "automatic_sim_truth.txt"), "w")
writeLines(c("# name log p d q P D Q trading_day outliers(position:type:size_in_sd ...)"), truth_file)
for (cs in cases) {
  o <- cs$order
  z <- cs$level + simulate(cs$ar, o[2], cs$ma, cs$sar, o[5], cs$sma, cs$sigma)
  for (out in cs$outliers) {
    t0 <- as.integer(out[1]); size <- as.numeric(out[3]) * cs$sigma
    after <- t0:n
    effect <- switch(out[2], AO = ifelse(after == t0, 1, 0), LS = rep(1, length(after)),
                     TC = 0.7^(after - t0))
    z[after] <- z[after] + size * effect
  }
  if (!is.null(cs$td)) z <- z + as.numeric(td_columns %*% cs$td)
  y <- if (cs$log == 1) exp(z) else z
  writeLines(formatC(cs$name, width = -80), series_file)
  writeLines(sprintf("%d %d %d 12", n, start[1], start[2]), series_file)
  for (k in seq(1, n, by = 8)) {
    writeLines(paste(sprintf("%.5f", y[k:min(k + 7, n)]), collapse = " "), series_file)
  }
  listed <- vapply(cs$outliers, function(out) paste(out[1], out[2], out[3], sep = ":"), "")
  writeLines(paste(cs$name, cs$log, paste(o, collapse = " "), ifelse(is.null(cs$td), 0, 1),
                   paste(listed, collapse = " ")), truth_file)
}
close(series_file)
close(truth_file)
