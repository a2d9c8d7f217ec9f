# Monthly series simulated with known differencing and ARMA orders, for the quality of the
# automatic identification (bench/identification_quality.sh), with forecast's choices on each
# series as an independent column.
#   Rscript tests/data/identification_sim.R > tests/data/identification_sim.txt
# R 4.2.2, forecast 8.x. Each block: "SERIES name n p d q bp bd bq mean" (the true orders; mean 1
# when the differenced series has a nonzero mean), "R nsdiffs ndiffs p d q bp bd bq" (nsdiffs of
# the series, ndiffs of the series seasonally differenced nsdiffs times, the orders of
# auto.arima with its defaults), then the n values, eight to a line.
# Coefficients are in R's signs: y(t) = ar1 y(t-1) + ... + a(t) + ma1 a(t-1) + ...
suppressMessages(library(forecast))
set.seed(20261219)
replicates <- 8
# The stationary part w(t) of a multiplicative ARMA(p,q)(bp,bq)_12, from the expanded
# polynomials, after a burn-in of 200 values.
simulate_arma <- function(n, ar, ma, sar, sma) {
  expand <- function(reg, sea) {
    r <- c(1, -reg)
    s <- c(1, if (length(sea)) as.vector(rbind(matrix(0, 11, length(sea)), -sea)))
    -convolve(r, rev(s), type = "open")[-1]
  }
  ar_full <- if (length(ar) + length(sar)) expand(ar, sar) else numeric(0)
  ma_full <- if (length(ma) + length(sma)) -expand(0 - ma, 0 - sma) else numeric(0)
  as.numeric(arima.sim(list(ar = ar_full, ma = ma_full), n = n, n.start = 200))
}
# Undoes bd seasonal and d regular differences of w.
integrate <- function(w, d, bd) {
  y <- w
  if (bd > 0) y <- as.numeric(diffinv(y, lag = 12, xi = rnorm(12, sd = 3)))
  for (k in seq_len(d)) y <- as.numeric(diffinv(y, xi = 0))
  y
}
models <- list(
  list(name = "AIRL", p = 0, d = 1, q = 1, bp = 0, bd = 1, bq = 1, ar = NULL, ma = -0.4,
       sar = NULL, sma = -0.6, mean = 0, level = 300),
  list(name = "ARSE", p = 1, d = 1, q = 0, bp = 0, bd = 1, bq = 1, ar = 0.5, ma = NULL,
       sar = NULL, sma = -0.5, mean = 0, level = 300),
  list(name = "IMA1", p = 0, d = 1, q = 1, bp = 0, bd = 0, bq = 0, ar = NULL, ma = -0.5,
       sar = NULL, sma = NULL, mean = 0, level = 200),
  list(name = "ARSD", p = 1, d = 0, q = 0, bp = 0, bd = 1, bq = 1, ar = 0.6, ma = NULL,
       sar = NULL, sma = -0.5, mean = 0, level = 300),
  list(name = "AR2I", p = 2, d = 1, q = 0, bp = 0, bd = 0, bq = 0, ar = c(0.5, -0.3), ma = NULL,
       sar = NULL, sma = NULL, mean = 0, level = 200),
  list(name = "AR1M", p = 1, d = 0, q = 0, bp = 0, bd = 0, bq = 0, ar = 0.7, ma = NULL,
       sar = NULL, sma = NULL, mean = 1, level = 50)
)
lengths <- c(120, 132, 144, 156, 168, 180, 126, 150)
for (m in models) {
  for (r in seq_len(replicates)) {
    n <- lengths[r]
    dfull <- m$d + 12 * m$bd
    w <- simulate_arma(n - dfull, m$ar, m$ma, m$sar, m$sma)
    y <- m$level + integrate(w, m$d, m$bd)
    x <- ts(y, start = c(1990, 1), frequency = 12)
    sd <- nsdiffs(x)
    nd <- ndiffs(if (sd > 0) diff(x, lag = 12, differences = sd) else x)
    fit <- auto.arima(x)
    o <- arimaorder(fit)
    if (length(o) == 3) o <- c(o, 0, 0, 0)
    cat(sprintf("SERIES %s%02d %d %d %d %d %d %d %d %d\n", m$name, r, n, m$p, m$d, m$q, m$bp, m$bd,
                m$bq, m$mean))
    cat(sprintf("R %d %d %s\n", sd, nd, paste(o[1:6], collapse = " ")))
    for (k in seq(1, n, by = 8)) cat(sprintf("%.6f", y[k:min(n, k + 7)]), "\n")
  }
}
