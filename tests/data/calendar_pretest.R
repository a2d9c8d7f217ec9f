# Monthly series with known trading-day and Easter effects, and the same series without them,
# for the calendar pretest; with R's numbers for the pretest and for the final model.
#
# Series: 216 months from January 1995, log y = log(100) + 0.01 t + s(t) + 0.015 u + effects,
# with a growth of 1% a month, a fixed seasonal pattern s of amplitude 0.15 and u airline noise
# (1 - B)(1 - B^12) u = (1 - 0.4 B)(1 - 0.6 B^12) e with unit innovations (fixed seed). Effects:
# six trading-day variables (count of Monday .. Saturday minus count of Sundays in the month)
# with coefficients beta, and the Easter variable of a 6-day window before Easter Sunday (the
# share of the window in March and in April, each minus 1/2) with coefficient gamma. The
# regressors are computed here from the calendar (R's weekdays and a Gregorian computus).
#
# Pretest numbers: the default model (0,1,1)(0,1,1) with a mean fitted by exact ML (R arima on
# the differenced logs), then the regression on the mean, the six trading-day and the Easter
# variables refitted by generalised least squares with those MA parameters held: t values with
# sigma2 = SSQ / (n - 2 - k), n differenced observations, k = 8 regression columns.
# Final-model numbers: R arima on the logs with the seven regressors, airline model, no mean.
# The same pretest numbers for the logs of the airline totals (1949-1960) and of R's UKgas
# (quarterly 1960-1986, each regressor the sum over the three months of a quarter), with the one
# trading-day variable (Monday .. Friday minus 5/2 of Saturday and Sunday) and with the six, each
# with the Easter variable: the t values the RSA presets test.
# Run: Rscript tests/data/calendar_pretest.R   (R 4.2.2; writes the three files below)
easter_sunday <- function(year) {
  a <- year %% 19; b <- year %/% 100; c <- year %% 100
  d <- b %/% 4; e <- b %% 4; f <- (b + 8) %/% 25; g <- (b - f + 1) %/% 3
  h <- (19 * a + b - d - g + 15) %% 30; i <- c %/% 4; k <- c %% 4
  l <- (32 + 2 * e + 2 * i - h - k) %% 7; m <- (a + 11 * h + 22 * l) %/% 451
  month <- (h + l - 7 * m + 114) %/% 31; day <- ((h + l - 7 * m + 114) %% 31) + 1
  as.Date(sprintf("%04d-%02d-%02d", year, month, day))
}
weekday_counts <- function(first) {
  last <- seq(first, by = "month", length.out = 2)[2] - 1
  days <- format(seq(first, last, by = "day"), "%u")   # 1 Monday .. 7 Sunday
  tabulate(as.integer(days), nbins = 7)
}
# Calendar regressors of n months from `start`: six trading-day variables, the single one, Easter.
calendar <- function(start, n) {
  months <- seq(as.Date(start), by = "month", length.out = n)
  counts <- t(sapply(months, weekday_counts))
  easter <- sapply(seq_along(months), function(k) {
    y <- as.integer(format(months[k], "%Y")); m <- as.integer(format(months[k], "%m"))
    if (m != 3 && m != 4) return(0)
    window <- easter_sunday(y) - (1:6)
    mean(as.integer(format(window, "%m")) == m) - 0.5
  })
  list(td6 = counts[, 1:6] - counts[, 7],
       td1 = rowSums(counts[, 1:5]) - 2.5 * rowSums(counts[, 6:7]),
       easter = easter)
}
quarterly <- function(x) { x <- as.matrix(x); apply(x, 2, function(v) colSums(matrix(v, nrow = 3))) }
cal <- calendar("1995-01-01", 216)
trading_days <- cal$td6
easter <- cal$easter
set.seed(19950101)
n <- 216; burn <- 60; mt <- n + burn
e <- rnorm(mt); w <- e
for (t in 14:mt) w[t] <- e[t] - 0.4 * e[t - 1] - 0.6 * e[t - 12] + 0.24 * e[t - 13]
u <- numeric(mt)
for (t in 14:mt) u[t] <- w[t] + u[t - 1] + u[t - 12] - u[t - 13]
u <- u[(burn + 1):mt] - u[burn + 1]
beta <- c(0.004, 0.006, -0.002, 0.005, 0.009, -0.003)
gamma <- 0.04
seasonal_pattern <- rep(c(-0.10, -0.15, -0.02, 0.03, 0.06, 0.10, 0.15, 0.12, 0.05, -0.04, -0.08, -0.12), 18)
noise <- log(100) + 0.01 * (1:n) + seasonal_pattern + 0.015 * u
with_effects <- round(exp(noise + trading_days %*% beta + gamma * easter), 3)
without_effects <- round(exp(noise), 3)

pretest_t <- function(y, regressors = cbind(trading_days, easter), mq = 12) {
  ly <- log(y)
  wd <- diff(diff(ly), lag = mq)
  fit <- arima(wd, order = c(0, 0, 1), seasonal = list(order = c(0, 0, 1), period = mq),
               include.mean = TRUE, method = "ML", optim.control = list(reltol = 1e-12))
  th <- coef(fit)[["ma1"]]; sth <- coef(fit)[["sma1"]]
  X <- cbind(1, apply(as.matrix(regressors), 2, function(x) diff(diff(x), lag = mq)))
  nn <- length(wd)
  psi <- c(1, th, rep(0, mq - 2), sth, th * sth)
  q <- mq + 1
  acov <- sapply(0:(nn - 1), function(h) if (h > q) 0 else sum(psi[1:(q + 1 - h)] * psi[(1 + h):(q + 1)]))
  Omega <- toeplitz(acov)
  L <- t(chol(Omega))
  Xs <- forwardsolve(L, X); ws <- forwardsolve(L, wd)
  b <- qr.coef(qr(Xs), ws)
  r <- ws - Xs %*% b
  sigma2 <- sum(r^2) / (nn - 2 - ncol(X))
  se <- sqrt(diag(sigma2 * solve(crossprod(Xs))))
  list(t = b / se, ma = c(th, sth))
}
write_series <- function(file, title, y, namelist) {
  lines <- c(title, "216 1995 1 12")
  for (k in seq(1, length(y), by = 8)) lines <- c(lines, paste(format(y[k:min(k + 7, length(y))], nsmall = 3), collapse = " "))
  writeLines(c(lines, namelist), file)
}
namelist <- " $INPUT LAM=-1, IMEAN=0, ITRAD=-6, IEAST=-1 $END"
write_series("tests/data/calendar_effects_serie", "CALENDAR EFFECTS", with_effects, namelist)
write_series("tests/data/calendar_none_serie", "NO CALENDAR EFFECTS", without_effects, namelist)

final <- arima(log(with_effects), order = c(0, 1, 1), seasonal = list(order = c(0, 1, 1), period = 12),
               xreg = cbind(trading_days, easter), method = "ML", optim.control = list(reltol = 1e-12))
pe <- pretest_t(with_effects); pn <- pretest_t(without_effects)
out <- c("# Written by tests/data/calendar_pretest.R",
  paste("pretest_ma_with", paste(format(pe$ma, digits = 10), collapse = " ")),
  paste("pretest_t_with", paste(format(pe$t, digits = 10), collapse = " ")),
  paste("pretest_ma_without", paste(format(pn$ma, digits = 10), collapse = " ")),
  paste("pretest_t_without", paste(format(pn$t, digits = 10), collapse = " ")),
  paste("final_coef", paste(format(coef(final), digits = 10), collapse = " ")),
  paste("final_se", paste(format(sqrt(diag(final$var.coef)), digits = 10), collapse = " ")))
air <- as.numeric(AirPassengers)
cal_air <- calendar("1949-01-01", 144)
gas <- as.numeric(UKgas)
cal_gas <- lapply(calendar("1960-01-01", 324), quarterly)
out <- c(out,
  paste("airline_td1_t", paste(format(pretest_t(air, cbind(cal_air$td1, cal_air$easter))$t, digits = 10), collapse = " ")),
  paste("airline_td6_t", paste(format(pretest_t(air, cbind(cal_air$td6, cal_air$easter))$t, digits = 10), collapse = " ")),
  paste("ukgas_td1_t", paste(format(pretest_t(gas, cbind(cal_gas$td1, cal_gas$easter), 4)$t, digits = 10), collapse = " ")),
  paste("ukgas_td6_t", paste(format(pretest_t(gas, cbind(cal_gas$td6, cal_gas$easter), 4)$t, digits = 10), collapse = " ")))
writeLines(out, "tests/data/calendar_pretest.txt")
