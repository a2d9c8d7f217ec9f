# The airline series (logs) with observations 3 (inside the first 13, the initial stretch of
# (1-B)(1-B^12)) and 30 missing: R's estimates and its smoother on a freshly initialised model.
# Run: Rscript tests/data/air_miss_initial.R > tests/data/air_miss_initial.txt
y <- log(as.numeric(AirPassengers)); y[c(3, 30)] <- NA
fit <- arima(y, order=c(0,1,1), seasonal=list(order=c(0,1,1),period=12), method="ML", optim.control=list(reltol=1e-12))
print(coef(fit)); print(fit$loglik)
cf <- coef(fit)
theta <- c(cf[1], rep(0, 10), cf[2], cf[1] * cf[2])
delta <- c(1, rep(0, 10), 1, -1)
m <- makeARIMA(phi = numeric(0), theta = theta, Delta = delta, kappa = 1e6)
ks <- KalmanSmooth(y, m)
v <- sapply(c(3, 30), function(t) sum(m$Z * ks$smooth[t, ]))
s <- sapply(c(3, 30), function(t) drop(t(m$Z) %*% ks$var[t, , ] %*% m$Z))
cat("smooth", sprintf("%.10f", v), "\n"); cat("se", sprintf("%.10f", sqrt(s*fit$sigma2)), "\n"); cat("sigma2", fit$sigma2, "\n")
