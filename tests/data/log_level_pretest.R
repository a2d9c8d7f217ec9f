# Log/level decision of the pretest on four series, computed with R's exact maximum likelihood.
# The default model with a mean is fitted to the levels and to the logs: the airline model
# (0,1,1)(0,1,1) for monthly and quarterly data, (0,1,1) for annual data, as an ARMA model with
# a mean on the differenced series (the likelihood of the differenced observations). For each fit
#   F = SSQ |Omega|^(1/n) = n exp((-2 loglik - n log(2 pi) - n) / n),  n differenced observations,
# and with g the geometric mean of the observations the logs are chosen when
#   FCT g^2 F_log <= F_lev,  that is when FCT <= threshold = F_lev / (g^2 F_log).
# Series: the airline passenger totals (multiplicative seasonality), a simulated series with a
# trend and an additive seasonal pattern (fixed seed), R's UKgas (quarterly) and Nile (annual).
# Run: Rscript tests/data/log_level_pretest.R > tests/data/log_level_pretest.txt   (R 4.2.2)
default_fit <- function(y, mq) {
  w <- if (mq > 1) diff(diff(y), lag = mq) else diff(y)
  n <- length(w)
  seasonal <- if (mq > 1) list(order = c(0, 0, 1), period = mq) else list(order = c(0, 0, 0))
  f <- arima(w, order = c(0, 0, 1), seasonal = seasonal, include.mean = TRUE, method = "ML",
             optim.control = list(reltol = 1e-12))
  n * exp((-2 * f$loglik - n * log(2 * pi) - n) / n)
}
# Airline noise with unit innovations: (1 - B)(1 - B^12) u = (1 - 0.5 B)(1 - 0.6 B^12) e.
airline_noise <- function(n, burn = 60) {
  m <- n + burn
  e <- rnorm(m)
  w <- e
  for (t in 14:m) w[t] <- e[t] - 0.5 * e[t - 1] - 0.6 * e[t - 12] + 0.3 * e[t - 13]
  u <- numeric(m)
  for (t in 14:m) u[t] <- w[t] + u[t - 1] + u[t - 12] - u[t - 13]
  u[(burn + 1):m] - u[burn + 1]
}
case <- function(name, y, mq, start_year, start_period) {
  lev <- default_fit(y, mq)
  lg <- default_fit(log(y), mq)
  g <- exp(mean(log(y)))
  cat("case", name, mq, start_year, start_period, length(y), "\n")
  cat("F_levels", format(lev, digits = 12), "\n")
  cat("F_logs", format(lg, digits = 12), "\n")
  cat("geometric_mean", format(g, digits = 12), "\n")
  cat("threshold", format(lev / (g^2 * lg), digits = 10), "\n")
  cat("values", format(y, digits = 15), "\n")
}
case("airline", as.numeric(AirPassengers), 12, 1949, 1)
set.seed(20240611)
n <- 144
seas <- rep(c(-60, -45, -10, 5, 20, 40, 70, 65, 25, -10, -40, -60), 12)
additive <- round(400 + 8 * (1:n) + seas + 6 * airline_noise(n), 2)
case("additive", additive, 12, 1990, 1)
case("ukgas", as.numeric(UKgas), 4, 1960, 1)
case("nile", as.numeric(Nile), 1, 1871, 1)
