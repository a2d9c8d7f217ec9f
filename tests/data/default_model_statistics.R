# The default model of the pretest on the logs of the airline passengers: (0,1,1)(0,1,1)12 with
# a mean of the differenced series (the regression column whose differences are 1 after the
# first 13 months, as in air_levels_mean.R), exact maximum likelihood; the innovation standard
# deviation sqrt(sigma2) and the t values of theta_1 and THETA_1.
#   Rscript tests/data/default_model_statistics.R > tests/data/default_model_statistics.txt
y <- log(as.numeric(AirPassengers))
n <- length(y)
x <- c(rep(0, 13), rep(1, n - 13))
for (t in 14:n) x[t] <- x[t] + x[t - 1]
for (t in 14:n) x[t] <- x[t] + x[t - 12]
fit <- arima(y, order = c(0, 1, 1), seasonal = list(order = c(0, 1, 1), period = 12), xreg = x,
             include.mean = FALSE, method = "ML", optim.control = list(reltol = 1e-12))
t <- coef(fit) / sqrt(diag(fit$var.coef))
cat("# sigma t_theta t_btheta\n")
cat(sprintf("%.10f %.6f %.6f\n", sqrt(fit$sigma2), t[1], t[2]))
