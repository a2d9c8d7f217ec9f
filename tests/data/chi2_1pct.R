# Upper 1 % points of the chi-squared distribution for the run summary tests.
# Rscript tests/data/chi2_1pct.R > tests/data/chi2_1pct.txt
df <- c(1:50, 51, 60, 75, 100, 200)
for (k in df) cat(sprintf("%d %.6f\n", k, qchisq(0.99, k)))
