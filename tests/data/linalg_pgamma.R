# Reference values of the regularised lower incomplete gamma function P(a, x) = pgamma(x, a)
# for tests/model/incomplete_gamma_test.cpp. Regenerate with:
#   Rscript tests/data/linalg_pgamma.R > tests/data/linalg_pgamma.txt
cases <- rbind(c(0.5, 0.1), c(1, 0.5), c(2.5, 1.0), c(5, 3), c(10, 9.5), c(0.25, 1.2),
               c(3, 4.1), c(0.5, 20), c(50, 40), c(50, 60), c(12, 18.2), c(1, 30),
               c(7.5, 2), c(100, 95), c(2, 1e-3))
cat("# a x P(a,x) from R", R.version.string, "pgamma(x, shape = a)\n")
for (i in seq_len(nrow(cases))) {
  a <- cases[i, 1]; x <- cases[i, 2]
  cat(sprintf("%.17g %.17g %.17g\n", a, x, pgamma(x, shape = a)))
}
