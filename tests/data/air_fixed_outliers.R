# Airline passenger totals on the logs, (0,1,1)(0,1,1)12 without mean, with three fixed outliers
# as regressors: an additive outlier at observation 30 (June 1951), a level shift from 80
# (August 1955) and a transitory change at 110 (February 1958) decaying by 0.7 a month.
# Run: Rscript tests/data/air_fixed_outliers.R > tests/data/air_fixed_outliers.txt (R 4.2.2).
#
# The program concentrates the regression coefficients out of the likelihood: its standard
# errors are the generalised least squares ones for the ARMA parameters at their estimates,
# scaled by its residual variance SSQ / (NW - NPAR), NW = 131 differenced observations and
# NPAR = 2 + 3 parameters. R's are the joint ones of its Hessian, with SSQ / NW. The script
# prints both, and the GLS ones rescaled to the program's residual variance.
y <- log(as.numeric(AirPassengers))
n <- length(y)
t <- seq_len(n)
x <- cbind(ao = as.numeric(t == 30), ls = as.numeric(t >= 80),
           tc = ifelse(t >= 110, 0.7^(t - 110), 0))
airline <- list(order = c(0, 1, 1), seasonal = list(order = c(0, 1, 1), period = 12))
fit <- arima(y, order = airline$order, seasonal = airline$seasonal, xreg = x,
             include.mean = FALSE, method = "ML", optim.control = list(reltol = 1e-12))
se <- sqrt(diag(fit$var.coef))
cat("coef", format(coef(fit), digits = 12), "\n")
cat("se", format(se, digits = 12), "\n")
cat("t", format(coef(fit) / se, digits = 12), "\n")
cat("sigma2", format(fit$sigma2, digits = 12), "loglik", format(fit$loglik, digits = 12),
    "nobs", fit$nobs, "\n")
# GLS standard errors of the regression coefficients with the ARMA parameters fixed at their
# estimates, then scaled to SSQ / (131 - 5).
gls <- arima(y, order = airline$order, seasonal = airline$seasonal, xreg = x,
             include.mean = FALSE, method = "ML", fixed = c(coef(fit)[1:2], NA, NA, NA),
             transform.pars = FALSE)
se_gls <- sqrt(diag(gls$var.coef))
cat("se_gls", format(se_gls, digits = 12), "\n")
cat("se_gls_dof", format(se_gls * sqrt(fit$nobs / (fit$nobs - 5)), digits = 12), "\n")
