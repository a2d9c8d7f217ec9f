# Monthly airline-type series of 180 observations with three injected outliers, and the
# reference estimates of R's stats::arima (method ML) for it.
# Run: Rscript tests/data/outlier_airline.R > tests/data/outlier_airline.txt
#
# The series: innovations a(t) ~ N(0, 1), the moving average (1 - 0.4 B)(1 - 0.6 B^12) a(t)
# integrated by (1 - B)(1 - B^12), plus 100. The seed is the first from 1 on for which the clean
# series has no standardised residual above 3 under the airline model (no other outlier is to be
# expected) and R's estimates with the three true dummies lie within 0.01 of those of the clean
# series (seed 1 fails the second test: the estimated additive outlier absorbs a large
# innovation, and its moving-average estimate moves by 0.03). Then
#   an additive outlier    of +5.5 at observation  45,
#   a level shift          of -5.5 from observation 95 on,
#   a transitory change    of +6.0 at observation 140, decaying by 0.7 a period,
# sizes in units of the innovation standard deviation (1).
set.seed(2)
n <- 180
a <- rnorm(n + 40)
w <- stats::filter(a, c(1, -0.4, rep(0, 10), -0.6, 0.24), method = "convolution", sides = 1)
w <- w[-(1:13)][1:n]
clean <- numeric(n)
for (t in 1:n) {
  clean[t] <- w[t] + (if (t > 1) clean[t - 1] else 0) + (if (t > 12) clean[t - 12] else 0) -
    (if (t > 13) clean[t - 13] else 0)
}
clean <- clean + 100
ao <- as.numeric(1:n == 45)
ls <- as.numeric(1:n >= 95)
tc <- ifelse(1:n >= 140, 0.7^(pmax(1:n - 140, 0)), 0)
y <- clean + 5.5 * ao - 5.5 * ls + 6.0 * tc

airline <- function(series, xreg = NULL)
  arima(series, order = c(0, 1, 1), seasonal = list(order = c(0, 1, 1), period = 12),
        xreg = xreg, method = "ML", optim.control = list(reltol = 1e-12))
f0 <- airline(clean)
f1 <- airline(y, cbind(ao = ao, ls = ls, tc = tc))
cat("# clean series: ma1 sma1\n")
cat(sprintf("%.6f %.6f\n", coef(f0)[1], coef(f0)[2]))
cat("# series with outliers, the three dummies as xreg: ma1 sma1 ao ls tc, then their t values\n")
cat(sprintf("%.6f", coef(f1)), "\n")
cat(sprintf("%.4f", coef(f1) / sqrt(diag(f1$var.coef))), "\n")
cat("# largest |residual| / sigma of the clean series\n")
cat(sprintf("%.3f\n", max(abs(residuals(f0)[-(1:13)])) / sqrt(f0$sigma2)))
cat("# the 180 observations with outliers (start 2005 1, monthly)\n")
for (i in seq(1, n, by = 6)) cat(sprintf("%.6f", y[i:(i + 5)]), "\n")
