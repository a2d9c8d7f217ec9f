# Reads the forecasts of the automatic procedure (bench/forecast_accuracy.sh) and prints their
# accuracy on the held-back observations beside forecast::auto.arima + forecast() on the same
# stretch. MASE is scaled, as forecast::accuracy does, by the in-sample mean absolute error of
# the seasonal naive forecast (the naive forecast for annual series) on the stretch the models
# were fitted to; MAPE is not defined where a held-back value is 0.
#   Rscript bench/forecast_accuracy.R batch_real.txt forecasts.txt
suppressMessages(library(forecast))
args <- commandArgs(trailingOnly = TRUE)

# The series of the batch file: title line, header "NZ year period MQ", then the values.
read_batch <- function(path) {
  tokens <- readLines(path)
  out <- list()
  k <- 1
  while (k <= length(tokens)) {
    name <- trimws(tokens[k])
    head <- as.numeric(strsplit(trimws(tokens[k + 1]), " +")[[1]])
    values <- numeric(0)
    k <- k + 2
    while (length(values) < head[1]) {
      values <- c(values, as.numeric(strsplit(trimws(tokens[k]), " +")[[1]]))
      k <- k + 1
    }
    out[[name]] <- ts(values, start = c(head[2], head[3]), frequency = head[4])
  }
  out
}

series <- read_batch(args[1])
ours <- read.table(args[2], fill = TRUE, col.names = c("name", "held", paste0("f", 1:12)))

accuracy_of <- function(forecasts, actual, train) {
  m <- frequency(train)
  scale <- mean(abs(diff(as.numeric(train), lag = m)))
  e <- actual - forecasts
  mape <- if (any(actual == 0)) NA else mean(100 * abs(e / actual))
  c(mape = mape, mase = mean(abs(e)) / scale)
}

cat(sprintf("%-12s %4s %5s | %8s %7s | %8s %7s | %6s\n", "series", "freq", "held",
            "virex", "", "auto.arima", "", "MASE"))
cat(sprintf("%-12s %4s %5s | %8s %7s | %8s %7s | %6s\n", "", "", "", "MAPE", "MASE",
            "MAPE", "MASE", "ratio"))
rows <- NULL
for (k in seq_len(nrow(ours))) {
  name <- ours$name[k]
  h <- ours$held[k]
  y <- series[[name]]
  n <- length(y)
  train <- window(y, end = time(y)[n - h])
  actual <- as.numeric(y)[(n - h + 1):n]
  fc <- as.numeric(ours[k, paste0("f", 1:h)])
  a <- if (any(is.na(fc))) c(mape = NA, mase = NA) else accuracy_of(fc, actual, train)
  fit <- auto.arima(train)
  b <- accuracy_of(as.numeric(forecast(fit, h = h)$mean), actual, train)
  ratio <- a[["mase"]] / b[["mase"]]
  rows <- rbind(rows, data.frame(name = name, mape_v = a[["mape"]], mase_v = a[["mase"]],
                                 mape_r = b[["mape"]], mase_r = b[["mase"]], ratio = ratio))
  fmt <- function(x, d) if (is.na(x)) "-" else formatC(x, format = "f", digits = d)
  cat(sprintf("%-12s %4d %5d | %8s %7s | %8s %7s | %6s%s\n", name, frequency(y), h,
              fmt(a[["mape"]], 2), fmt(a[["mase"]], 3), fmt(b[["mape"]], 2),
              fmt(b[["mase"]], 3), fmt(ratio, 2), if (!is.na(ratio) && ratio > 1.5) " *" else ""))
}
ok <- !is.na(rows$mase_v)
both <- ok & !is.na(rows$mape_v)
cat(sprintf("%-12s %4s %5s | %8.2f %7.3f | %8.2f %7.3f | %6.2f\n", "mean", "", "",
            mean(rows$mape_v[both]), mean(rows$mase_v[ok]), mean(rows$mape_r[both]),
            mean(rows$mase_r[ok]), exp(mean(log(rows$ratio[ok])))))
cat(sprintf("series without forecasts: %d; VIREX MASE lower on %d of %d\n", sum(!ok),
            sum(rows$ratio[ok] < 1), sum(ok)))
cat("mean MAPE over the series where it is defined; ratio column: VIREX MASE / auto.arima\n")
cat("MASE, its mean the geometric mean; * marks a ratio above 1.5. For series modelled in logs the\n")
cat("program forecasts the mean of the original series (log-normal correction), auto.arima the median\n")
