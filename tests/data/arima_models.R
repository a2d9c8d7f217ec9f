# Three more models against R 4.2.2 stats::arima (method ML): AR terms and a seasonal AR on the
# logs of the airline totals, and an ARMA(1,1) with a mean on R's lh series (48 values).
# Run: Rscript tests/data/arima_models.R > tests/data/arima_models.txt
y <- log(as.numeric(AirPassengers))
f1 <- arima(y, order=c(2,1,0), seasonal=list(order=c(0,1,1),period=12), method="ML", optim.control=list(reltol=1e-12))
print(coef(f1)); print(f1$loglik)
f2 <- arima(y, order=c(1,1,1), seasonal=list(order=c(1,1,0),period=12), method="ML", optim.control=list(reltol=1e-12))
print(coef(f2)); print(f2$loglik)
z <- as.numeric(lh)
f3 <- arima(z, order=c(1,0,1), include.mean=TRUE, method="ML", optim.control=list(reltol=1e-12))
print(coef(f3)); print(f3$loglik)
cat(paste(round(z,2), collapse=" "), "\n")
