#!/usr/bin/env bash
# Forecast accuracy of the automatic procedure on the 24 real series of tests/data/batch_real.txt
# beside forecast::auto.arima + forecast() on the same stretch. Each series loses its last
# observations (12 for monthly, 8 for quarterly, 5 for annual and other non-seasonal series);
# the program runs as one batch on the rest with LAM=-1, IDIF=3, INIC=3, IATIP=1, ITRAD=-6,
# IEAST=-1 and 12 forecasts, and the forecasts of the original series are read from the
# per-series .FTX files. MAPE and MASE per series and overall (bench/forecast_accuracy.R).
# Needs R with the forecast package; prints a table. KEEP=dir keeps the run (reports) in dir.
#   bench/forecast_accuracy.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/release_virex.sh"
virex="$(cd "$(dirname "$virex")" && pwd)/$(basename "$virex")"
if [ -n "${KEEP:-}" ]; then
  dir="$KEEP"; mkdir -p "$dir"
else
  dir="$(mktemp -d "${TMPDIR:-/tmp}/virex_accuracy_XXXXXX")"
  trap 'rm -rf "$dir"' EXIT
fi
data="$root/tests/data/batch_real.txt"
# The batch without the held-back observations; the namelist follows the first series and is
# kept for the others (ITER=2).
awk 'function held(f) { return f == 12 ? 12 : (f == 4 ? 8 : 5) }
  /^[A-Z]/ { print; title = 1; next }
  title == 1 { title = 0; split($0, h, " "); left = h[1] - held(h[4]); count = 0; line = ""
               printf "%d %s %s %s\n", left, h[2], h[3], h[4]; next }
  left > 0 { for (i = 1; i <= NF && left > 0; i++) {
               line = line " " $i; left--; count++
               if (count == 8 || left == 0) { print substr(line, 2); line = ""; count = 0 } }
             if (left == 0 && !done) {
               print " $INPUT ITER=2, LAM=-1, IDIF=3, INIC=3, IATIP=1, ITRAD=-6, IEAST=-1, NPRED=12 $END"
               done = 1 } }' "$data" > "$dir/serie"
(cd "$dir" && "$virex" >/dev/null 2>&1) || true
# One line per series: title, the number held back, then the forecasts of the original series
# (the third value of each step line of the .FTX file, after six header lines and NPRED + 1
# observed lines).
awk '/^[A-Z]/ { t = $1; getline; print t, $4 }' "$data" | while read -r name freq; do
  case "$freq" in 12) held=12 ;; 4) held=8 ;; *) held=5 ;; esac
  ftx="$dir/graph/forecast/$(echo "${name:0:8}" | tr 'A-Z' 'a-z').ftx"
  if [ -f "$ftx" ]; then
    forecasts="$(awk 'NR == 1 { n = $1 } NR > 7 + n && NR <= 7 + 2 * n { printf " %s", $3 }' "$ftx")"
  else
    forecasts=""
  fi
  echo "$name $held$forecasts"
done > "$dir/forecasts.txt"
Rscript "$root/bench/forecast_accuracy.R" "$data" "$dir/forecasts.txt" 2>/dev/null
