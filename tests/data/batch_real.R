# Exports the real series of the batch fixture once, from R's datasets and the forecast
# package, in the series format of the input file (title line, header "NZ year period MQ",
# the observations eight to a line), and the model forecast::auto.arima chooses for each on the
# data as they stand, with its AIC.
#
#   Rscript tests/data/batch_real.R    (R 4.2.2, forecast 8.20; writes batch_real.txt and
#                                        batch_real_auto_arima.txt next to this script)
suppressMessages(library(forecast))

args <- commandArgs(trailingOnly = FALSE)
here <- dirname(normalizePath(sub("^--file=", "", args[grep("^--file=", args)])))

series <- list(
  AIRPASS = AirPassengers, NOTTEM = nottem, UKDRIVER = UKDriverDeaths,
  USACCDEATHS = USAccDeaths, CO2 = co2, LDEATHS = ldeaths, MDEATHS = mdeaths,
  FDEATHS = fdeaths, FRONTSEATS = Seatbelts[, "front"], GASPROD = gas, WINEIND = wineind,
  JOHNSON = JohnsonJohnson, UKGAS = UKgas, AUSTRES = austres, WOOLYRNQ = woolyrnq,
  NILE = Nile, LYNX = lynx, HURON = LakeHuron, NHTEMP = nhtemp, SUNSPOTYEAR = sunspot.year,
  DISCOVERIES = discoveries, BJSALES = BJsales, WWWUSAGE = WWWusage, PRECIPTREND = uspop)

# uspop has 19 values: too short for the automatic procedure; replaced by a longer series.
series$PRECIPTREND <- NULL
series$TREERING <- window(treering, start = 1500)   # the last 480 annual ring widths

fixture <- file.path(here, "batch_real.txt")
reference <- file.path(here, "batch_real_auto_arima.txt")
con <- file(fixture, "w")
ref <- file(reference, "w")
writeLines(c("# forecast::auto.arima on the series as they stand (stepwise defaults):",
             "# title p d q P D Q period drift_or_mean AIC"), ref)
for (name in names(series)) {
  y <- series[[name]]
  f <- frequency(y)
  st <- start(y)
  period <- if (length(st) > 1) st[2] else 1
  writeLines(sprintf("%-80s", name), con)
  writeLines(sprintf("%d %d %d %d", length(y), as.integer(st[1]), as.integer(period),
                     as.integer(f)), con)
  v <- as.numeric(y)
  for (i in seq(1, length(v), by = 8)) {
    writeLines(paste(sprintf("%.6g", v[i:min(i + 7, length(v))]), collapse = " "), con)
  }
  fit <- auto.arima(y)
  o <- arimaorder(fit)
  if (length(o) == 3) o <- c(o, 0, 0, 0, f)
  constant <- as.integer(any(names(coef(fit)) %in% c("intercept", "drift", "mean")))
  writeLines(sprintf("%s %d %d %d %d %d %d %d %d %.3f", name, o[1], o[2], o[3], o[4], o[5],
                     o[6], o[7], constant, fit$aic), ref)
}
close(con)
close(ref)
