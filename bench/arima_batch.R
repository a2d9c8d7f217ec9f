# Times R's stats::arima on the series and models of a VIREX batch input file (as written by
# bench/batch_input.sh): every series is fitted by exact maximum likelihood (method "ML") with
# the orders, transformation (LAM) and mean (IMEAN) of its INPUT namelist, then forecast NPRED
# steps with predict(). A missing observation (-99999) is NA. A mean of a differenced series
# enters as the regressor whose differences are 1 after the initial stretch (as in
# tests/data/air_levels_mean.R), a mean of an undifferenced one as R's intercept.
#   Rscript bench/arima_batch.R SERIE [RUNS]
# Prints the best time over RUNS passes (default 1) per fit, of arima alone and of arima with
# predict, in milliseconds: "arima_ms <value>" and "arima_predict_ms <value>".
args <- commandArgs(trailingOnly = TRUE)
lines <- readLines(args[1])
runs <- if (length(args) >= 2) as.integer(args[2]) else 1L

key <- function(namelist, name, default) {
  m <- regmatches(namelist, regexec(paste0("[ ,$&]", name, " *= *(-?[0-9]+)"), namelist))[[1]]
  if (length(m) == 2) as.integer(m[2]) else default
}

# The series of the file: values, frequency and the namelist keys that define the model.
series <- list()
i <- 1
while (i <= length(lines)) {
  header <- scan(text = lines[i + 1], quiet = TRUE)
  i <- i + 2
  values <- numeric(0)
  while (!grepl("^ *[$&]", lines[i])) {
    values <- c(values, scan(text = lines[i], quiet = TRUE))
    i <- i + 1
  }
  nl <- lines[i]
  i <- i + 1
  values[values == -99999] <- NA
  lam <- key(nl, "LAM", 1)
  series[[length(series) + 1]] <- list(
    y = if (lam == 0) log(values) else values, freq = header[4],
    P = key(nl, "P", 0), D = key(nl, "D", 1), Q = key(nl, "Q", 1),
    BP = key(nl, "BP", 0), BD = key(nl, "BD", 1), BQ = key(nl, "BQ", 1),
    IMEAN = key(nl, "IMEAN", 1), NPRED = key(nl, "NPRED", 0))
}

# Regressor of the mean of the differenced series over the sample and the forecast horizon.
mean_column <- function(s, len) {
  d0 <- s$D + s$BD * s$freq
  x <- c(rep(0, d0), rep(1, len - d0))
  for (k in seq_len(s$D)) for (t in (d0 + 1):len) x[t] <- x[t] + x[t - 1]
  for (k in seq_len(s$BD)) for (t in (d0 + 1):len) x[t] <- x[t] + x[t - s$freq]
  x
}

fit_one <- function(s, forecast) {
  n <- length(s$y)
  seasonal <- list(order = c(s$BP, s$BD, s$BQ), period = s$freq)
  if (s$freq == 1) seasonal <- list(order = c(0, 0, 0), period = NA)
  differenced <- s$D + s$BD > 0
  if (s$IMEAN == 1 && differenced) {
    x <- mean_column(s, n + s$NPRED)
    fit <- arima(s$y, order = c(s$P, s$D, s$Q), seasonal = seasonal, xreg = x[1:n],
                 include.mean = FALSE, method = "ML")
    if (forecast) predict(fit, n.ahead = s$NPRED, newxreg = x[(n + 1):(n + s$NPRED)])
  } else {
    fit <- arima(s$y, order = c(s$P, s$D, s$Q), seasonal = seasonal,
                 include.mean = s$IMEAN == 1, method = "ML")
    if (forecast) predict(fit, n.ahead = s$NPRED)
  }
}

best <- function(forecast) {
  times <- sapply(seq_len(runs), function(r) {
    system.time(for (s in series) fit_one(s, forecast))[["elapsed"]]
  })
  1000 * min(times) / length(series)
}
cat(sprintf("arima_ms %.3f\n", best(FALSE)))
cat(sprintf("arima_predict_ms %.3f\n", best(TRUE)))
