# Reads the final models of the automatic procedure (bench/compare_auto_arima.sh) and prints
# them beside forecast::auto.arima's choice, both fitted by R on the same data.
suppressMessages(library(forecast))
args <- commandArgs(trailingOnly = TRUE)
finals <- read.table(args[1], col.names = c("name", "p", "d", "q", "P", "D", "Q", "logs", "mean"))
data <- list(
  AIRPASS = AirPassengers, NOTTEM = nottem, UKDRIVER = UKDriverDeaths,
  USACCDEATHS = USAccDeaths, CO2 = co2, LDEATHS = ldeaths, MDEATHS = mdeaths,
  FDEATHS = fdeaths, FRONTSEATS = Seatbelts[, "front"], GASPROD = gas, WINEIND = wineind,
  JOHNSON = JohnsonJohnson, UKGAS = UKgas, AUSTRES = austres, WOOLYRNQ = woolyrnq,
  NILE = Nile, LYNX = lynx, HURON = LakeHuron, NHTEMP = nhtemp, SUNSPOTYEAR = sunspot.year,
  DISCOVERIES = discoveries, BJSALES = BJsales, WWWUSAGE = WWWusage,
  TREERING = window(treering, start = 1500))
label <- function(o, f) {
  if (f > 1) sprintf("(%d,%d,%d)(%d,%d,%d)", o[1], o[2], o[3], o[4], o[5], o[6])
  else sprintf("(%d,%d,%d)", o[1], o[2], o[3])
}
cat(sprintf("%-12s %-6s %-18s %10s   %-18s %10s\n", "series", "scale", "virex final",
            "AIC", "auto.arima", "AIC"))
for (k in seq_len(nrow(finals))) {
  r <- finals[k, ]
  y <- data[[r$name]]
  # The trailing zero of discoveries is dropped by the program, as any trailing zero.
  while (length(y) > 1 && y[length(y)] == 0) y <- ts(y[-length(y)], start = start(y),
                                                      frequency = frequency(y))
  f <- frequency(y)
  lambda <- if (r$logs == 1) 0 else NULL
  ndiff <- r$d + r$D
  seasonal <- if (f > 1) c(r$P, r$D, r$Q) else c(0, 0, 0)
  ours <- tryCatch(Arima(y, order = c(r$p, r$d, r$q), seasonal = list(order = seasonal, period = f),
                         lambda = lambda, include.mean = r$mean == 1 && ndiff == 0,
                         include.drift = r$mean == 1 && ndiff == 1, method = "ML"),
                   error = function(e) NULL)
  auto <- auto.arima(y, lambda = lambda)
  ao <- arimaorder(auto)
  if (length(ao) == 3) ao <- c(ao, 0, 0, 0)
  mean_ours <- if (r$mean == 1) (if (ndiff <= 1) "+c" else "+c*") else ""
  mean_auto <- if (any(names(coef(auto)) %in% c("intercept", "drift", "mean"))) "+c" else ""
  cat(sprintf("%-12s %-6s %-18s %10s   %-18s %10.2f\n", r$name, if (r$logs == 1) "logs" else "levels",
              paste0(label(unlist(r[2:7]), f), mean_ours),
              if (is.null(ours)) "fails" else sprintf("%.2f", ours$aic),
              paste0(label(ao, f), mean_auto), auto$aic))
}
cat("+c: mean (R: drift with one difference, intercept without); +c*: mean with two or more\n")
cat("differences, not fitted by R\n")
