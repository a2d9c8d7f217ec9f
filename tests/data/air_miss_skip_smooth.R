# Interpolations of the airline series (log AirPassengers) with observations 30, 75 and 110
# missing, at the reference estimates of /work/shared/reference/air_miss_skip/ref.json, by R's
# KalmanSmooth on a freshly initialised model (makeARIMA). The reference file's own
# interpolations come from KalmanSmooth(y, fit$model): after arima() that model holds the state
# at the end of the sample, not the initial one, which moves the values by up to 2e-3.
# Run: Rscript tests/data/air_miss_skip_smooth.R > tests/data/air_miss_skip_smooth.txt
y <- log(as.numeric(AirPassengers)); y[c(30, 75, 110)] <- NA
ma1 <- -0.386672002606; sma1 <- -0.5515972749233; sigma2 <- 0.001339674565786
theta <- c(ma1, rep(0, 10), sma1, ma1 * sma1)
delta <- c(1, rep(0, 10), 1, -1)
m <- makeARIMA(phi = numeric(0), theta = theta, Delta = delta, kappa = 1e6)
ks <- KalmanSmooth(y, m)
cat("# R", as.character(getRversion()), "stats::KalmanSmooth, makeARIMA(kappa = 1e6)\n")
v <- sapply(c(30, 75, 110), function(t) sum(m$Z * ks$smooth[t, ]))
s <- sapply(c(30, 75, 110), function(t) drop(t(m$Z) %*% ks$var[t, , ] %*% m$Z))
cat("smooth_model_scale", sprintf("%.12f", v), "\n")
cat("smooth_mse_over_sigma2", sprintf("%.12f", s), "\n")
cat("smooth_se", sprintf("%.12f", sqrt(s * sigma2)), "\n")
