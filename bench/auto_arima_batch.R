# Times forecast::auto.arima (stepwise defaults) with a forecast of 12 steps on the distinct
# series of a batch input file written by bench/automatic_input.sh, and prints the mean time per
# series in milliseconds: "auto_arima_ms <value>".
#   Rscript bench/auto_arima_batch.R SERIE
suppressMessages(library(forecast))
args <- commandArgs(trailingOnly = TRUE)
lines <- readLines(args[1])
series <- list()
i <- 1
while (i <= length(lines)) {
  if (!grepl("^A[0-9]", lines[i])) { i <- i + 1; next }
  header <- scan(text = lines[i + 1], quiet = TRUE)
  i <- i + 2
  values <- numeric(0)
  while (length(values) < header[1]) {
    values <- c(values, scan(text = lines[i], quiet = TRUE))
    i <- i + 1
  }
  key <- sub("^A[0-9]+ MONTHLY SERIES ", "", lines[i - 2 - ceiling(header[1] / 8)])
  if (is.null(series[[key]]))
    series[[key]] <- ts(values, start = c(header[2], header[3]), frequency = header[4])
}
elapsed <- system.time(for (y in series) forecast(auto.arima(y), h = 12))[["elapsed"]]
cat(sprintf("auto_arima_ms %.3f\n", 1000 * elapsed / length(series)))
cat(sprintf("auto_arima_series %d\n", length(series)))
