# The autocorrelation probability of a fit: the chi-squared distribution value of the Ljung-Box
# statistic of its residuals, with the autocorrelations about zero (no mean subtracted),
# r(k) = sum e(t) e(t-k) / sum e(t)^2, order 24 for monthly residuals and L - p degrees of
# freedom for p ARMA parameters. The residuals: e(t) = 0.2 e(t-1) + cos(0.7 t^2),
# t = 1..120, e(0) = 0.
#   Rscript tests/data/ljung_box_probability.R > tests/data/ljung_box_probability.txt
n <- 120
e <- numeric(n)
prev <- 0
for (t in 1:n) { prev <- 0.2 * prev + cos(0.7 * t^2); e[t] <- prev }
L <- 24
r <- sapply(1:L, function(k) sum(e[(k + 1):n] * e[1:(n - k)]) / sum(e^2))
Q <- n * (n + 2) * sum(r^2 / (n - 1:L))
cat("# Q and the distribution values for p = 2 and p = 0\n")
cat(sprintf("%.12f %.12f %.12f\n", Q, pchisq(Q, L - 2), pchisq(Q, L)))
