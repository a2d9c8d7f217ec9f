# Airline passenger totals in levels, (0,1,1)(0,1,1)12 with a mean of the differenced series:
# the regression column is 0 for the first 13 months and 1 afterwards, cumulated once regularly
# and once seasonally, so that its differences are 1. Run: Rscript tests/data/air_levels_mean.R
# Output (R 4.2.2), copied into tests/data/air_levels_mean.txt.
y <- as.numeric(AirPassengers)
n <- length(y)
x <- c(rep(0,13), rep(1, n-13))
# cumulate once regularly and once seasonally from row 14 on
for (t in 14:n) x[t] <- x[t] + x[t-1]
for (t in 14:n) x[t] <- x[t] + x[t-12]
fit <- arima(y, order=c(0,1,1), seasonal=list(order=c(0,1,1),period=12), xreg=x, include.mean=FALSE, method="ML", optim.control=list(reltol=1e-12))
print(coef(fit)); print(sqrt(diag(fit$var.coef))); print(fit$loglik); print(fit$aic)
