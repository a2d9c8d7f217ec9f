# Series with known differencing and ARMA orders for the identification tests, and R's exact
# maximum-likelihood fits of the models the identification should find.
#   Rscript tests/data/identification_series.R > tests/data/identification_series.txt
# R 4.2.2, stats only. Each block: "SERIES name n mq", the values (12 digits), then "FIT" lines
# "FIT name key value" (R's AR signs; VIREX's phi is minus R's ar).
set.seed(20261218)
emit <- function(name, y, mq) {
  cat("SERIES", name, length(y), mq, "\n")
  cat(sprintf("%.12f", y), sep = "\n")
}
fit_line <- function(name, fit) {
  for (k in names(coef(fit))) cat("FIT", name, k, sprintf("%.10f", coef(fit)[[k]]), "\n")
}
# A random walk with drift, annual: D = 1 and a significant mean.
rw <- 100 + cumsum(0.8 + rnorm(100))
emit("random_walk_drift", rw, 1)
fit_line("random_walk_drift", arima(rw, order = c(0, 1, 1), xreg = seq_along(rw), method = "ML"))
# A monthly series with a stable seasonal pattern on a random-walk level: BD = 1.
pattern <- c(-8, -6, -2, 1, 3, 6, 9, 8, 4, 0, -5, -10)
level <- 200 + cumsum(rnorm(120, sd = 0.7))
seasonal <- level + rep(pattern, 10) + rnorm(120, sd = 0.6)
emit("stable_seasonal", seasonal, 12)
# A stationary AR(1), y(t) = 0.5 y(t-1) + a(t) (phi1 = -0.5 in the plus convention), quarterly.
ar1 <- 50 + arima.sim(list(ar = 0.5), n = 120)
emit("ar1_half", as.numeric(ar1), 4)
fit_line("ar1_half", arima(ar1, order = c(1, 0, 0), method = "ML"))
# A random walk without drift, annual: the differenced series is white noise (its increments
# centred, so that it has no mean).
steps <- rnorm(90)
walk <- 300 + cumsum(steps - mean(steps))
emit("white_noise_differences", walk, 1)
# The airline passengers (logs) with the orders the identification chooses for them.
fit_line("airline_identified",
         arima(log(AirPassengers), order = c(1, 1, 0), seasonal = c(0, 1, 1), method = "ML"))
# An annual series with a pair of complex unit roots: (1 - B + B^2) y(t) = a(t), a cycle of six
# years that neither dies out nor grows.
cycle <- 100 + as.numeric(filter(rnorm(120), c(1, -1), method = "recursive"))
emit("cycle_six", cycle, 1)
