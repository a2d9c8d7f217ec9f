#!/usr/bin/env bash
# The final models of the automatic procedure on the 24 real series of tests/data/batch_real.txt
# beside the models forecast::auto.arima chooses, with both models' AIC from R on the same data:
# the series on the scale the procedure chose (logs or levels), each model fitted by
# forecast::Arima (exact ML), auto.arima searched on that scale (lambda 0 for logs). The mean of
# the procedure is R's drift for one difference, its intercept without differences, and left
# out with more (R does not fit it there). Outliers and calendar effects of the final model are
# not part of these fits. Needs R with the forecast package; prints a table.
#   bench/compare_auto_arima.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/release_virex.sh"
dir="$(mktemp -d "${TMPDIR:-/tmp}/virex_compare_XXXXXX")"
trap 'rm -rf "$dir"' EXIT
awk 'BEGIN { first = 1 }
  /^[A-Z]/ { if (!first) {} }
  { print }
  /^[A-Z]/ { title = 1; next }
  title == 1 { title = 0; split($0, h, " "); left = h[1]; next }
  left > 0 { left -= NF; if (left <= 0 && first) {
      print " $INPUT ITER=2, LAM=-1, IDIF=3, INIC=3, IATIP=1, ITRAD=-6, IEAST=-1, NPRED=12 $END"
      first = 0 } }' "$root/tests/data/batch_real.txt" > "$dir/serie"
(cd "$dir" && "$virex" >/dev/null 2>&1)
# One line per series: title, the orders p d q P D Q, logs (1) or levels (0), mean (1 or 0).
for name in $(awk '/^[A-Z]/ { print $1 }' "$root/tests/data/batch_real.txt"); do
  report="$dir/output/$(echo "${name:0:8}" | tr 'A-Z' 'a-z').out"
  awk -v name="$name" '
    /LOGS are Selected|LAM SET TO 0/ { logs = 1 }
    /LEVELS are Selected|LAM CHANGED TO 1/ { logs = 0 }
    /MODEL FINALLY CHOSEN/ { found = 1; next }
    found == 1 && /^  \(/ { gsub(/[()]/, " "); gsub(/,/, " "); n = split($0, o, " ")
                            if (n == 3) { o[4] = 0; o[5] = 0; o[6] = 0 }; found = 2; next }
    found == 2 && /WITH MEAN/ { mean = 1; found = 3 }
    found == 2 && /WITHOUT MEAN/ { mean = 0; found = 3 }
    END { printf "%s %d %d %d %d %d %d %d %d\n", name, o[1], o[2], o[3], o[4], o[5], o[6], logs, mean }
  ' "$report"
done > "$dir/final_models.txt"
Rscript "$root/bench/compare_auto_arima.R" "$dir/final_models.txt"
