# The mean test of the calendar and mean pretest on an identified model, for the series of
# tests/data/second_pretest_serie (84 months, automatic orders without outlier detection).
#
# The ARMA search identifies (1,1,1)(0,1,1); the comparison with the default model drops the
# insignificant theta_1 and keeps (1,1,0)(0,1,1). The pretest then holds the current ARMA
# parameters of the identified model, phi_1 and THETA_1 of the search's two-stage estimates
# (in the sign convention 1 + phi_1 B, 1 + THETA_1 B^12):
#   phi_1 = -0.58454945960507043, theta_1 = 0.32141954302732473, THETA_1 = -0.87086410523183733
# and refits the mean of the differenced series by generalised least squares on the exact
# covariance of the ARMA model, sigma2 = SSQ / (n - 2 - 1) with n = 71 differenced observations
# (two ARMA parameters and the mean counted). The t value of the mean is computed for the
# parameters read as the shortened model lays them out (phi_1, THETA_1) and for the vector left
# in the layout of (1,1,1)(0,1,1), where theta_1 is read as THETA_1. R's arima with the ARMA
# parameters fixed gives the same coefficient; its variance uses sigma2 = SSQ / n, so its t
# times sqrt((n - 3) / n) is the t above.
# Run: Rscript tests/data/second_pretest_mean.R > tests/data/second_pretest_mean.txt  (R 4.2.2)
lines <- readLines("tests/data/second_pretest_serie")
y <- scan(text = lines[3:16], quiet = TRUE)
stopifnot(length(y) == 84)
w <- diff(diff(y), lag = 12)
n <- length(w)

gls_mean_t <- function(phi1, sth) {
  # Autocovariances (unit innovation variance) of (1 + phi1 B) w = (1 + sth B^12) a.
  psi <- c(1, ARMAtoMA(ar = -phi1, ma = c(rep(0, 11), sth), lag.max = 4000))
  acov <- sapply(0:(n - 1), function(h) sum(psi[1:(length(psi) - h)] * psi[(1 + h):length(psi)]))
  L <- t(chol(toeplitz(acov)))
  xs <- forwardsolve(L, rep(1, n)); ws <- forwardsolve(L, w)
  b <- sum(xs * ws) / sum(xs * xs)
  sigma2 <- sum((ws - xs * b)^2) / (n - 3)
  c(coef = b, t = b / sqrt(sigma2 / sum(xs * xs)))
}
arima_mean_t <- function(phi1, sth) {
  fit <- arima(w, order = c(1, 0, 0), seasonal = list(order = c(0, 0, 1), period = 12),
               include.mean = TRUE, fixed = c(-phi1, sth, NA), transform.pars = FALSE,
               method = "ML")
  b <- coef(fit)[["intercept"]]
  c(coef = b, t = b / sqrt(fit$var.coef[1, 1]) * sqrt((n - 3) / n))
}
phi1 <- -0.58454945960507043; theta1 <- 0.32141954302732473; sth <- -0.87086410523183733
right <- gls_mean_t(phi1, sth)
wrong <- gls_mean_t(phi1, theta1)
check <- arima_mean_t(phi1, sth)
cat("# Written by tests/data/second_pretest_mean.R\n")
cat(sprintf("search_estimates %.17g %.17g %.17g\n", phi1, theta1, sth))
cat(sprintf("differenced_observations %d\n", n))
cat(sprintf("mean_coefficient_shortened_layout %.10f\n", right[["coef"]]))
cat(sprintf("mean_t_shortened_layout %.10f\n", right[["t"]]))
cat(sprintf("mean_t_old_layout %.10f\n", wrong[["t"]]))
cat(sprintf("mean_t_arima_fixed_shortened_layout %.6f\n", check[["t"]]))
