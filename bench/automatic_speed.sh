#!/usr/bin/env bash
# Time per series of the full automatic procedure (LAM=-1, IDIF=3, INIC=3, IATIP=1, ITRAD=-6,
# IEAST=-1, 12 forecasts) on batches of monthly real series (bench/automatic_input.sh), run by
# the Release build of virex: N/4, N/2 and N series (default N = 1000), RUNS runs each (default
# 3), best time per series of each size, so that the growth with the number of series shows.
# When R with the forecast package is installed, the distinct series go once through
# forecast::auto.arima with a 12-step forecast (bench/auto_arima_batch.R) and the ratio of the
# times per series is printed. A benchmark, not a test: it asserts nothing about the times.
#   bench/automatic_speed.sh [N] [RUNS]
# BUILD_DIR (default build-release) holds the Release build; VIREX=path times a given binary.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
n="${1:-1000}"
runs="${2:-3}"
. "$root/bench/release_virex.sh"

dir="$(mktemp -d "${TMPDIR:-/tmp}/virex_auto_XXXXXX")"
trap 'rm -rf "$dir"' EXIT

best_ms=""
for size in $((n / 4)) $((n / 2)) "$n"; do
  "$root/bench/automatic_input.sh" "$size" > "$dir/serie"
  best=""
  for r in $(seq 1 "$runs"); do
    rm -rf "$dir/output" "$dir/graph"
    start=$(date +%s%N)
    status=0
    (cd "$dir" && "$virex" >/dev/null 2>"$dir/stderr.txt") || status=$?
    end=$(date +%s%N)
    reports=$(find "$dir/output" -name 'a*.out' 2>/dev/null | wc -l)
    finals=$(grep -l "MODEL FINALLY CHOSEN" "$dir"/output/a*.out 2>/dev/null | wc -l)
    if [ "$status" -ne 0 ] || [ "$reports" -ne "$size" ] || [ "$finals" -ne "$size" ]; then
      echo "size $size run $r: exit $status, $reports reports, $finals final models" >&2
      cat "$dir/stderr.txt" >&2
      exit 1
    fi
    t=$((end - start))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  best_ms=$(awk -v t="$best" -v n="$size" 'BEGIN { printf "%.4f", t / 1e6 / n }')
  echo "virex automatic: $size series, best of $runs runs: $best_ms ms per series," \
    "$(awk -v t="$best" 'BEGIN { printf "%.3f", t / 1e9 }') s in all"
done

if command -v Rscript >/dev/null 2>&1 && Rscript -e 'library(forecast)' >/dev/null 2>&1; then
  r_out="$(Rscript "$root/bench/auto_arima_batch.R" "$dir/serie")"
  auto_ms=$(awk '$1 == "auto_arima_ms" { print $2 }' <<<"$r_out")
  distinct=$(awk '$1 == "auto_arima_series" { print $2 }' <<<"$r_out")
  echo "R forecast::auto.arima + forecast(h = 12): $auto_ms ms per series (the $distinct" \
    "distinct series once each)"
  echo "ratio: auto.arima / virex automatic = $(awk -v r="$auto_ms" -v v="$best_ms" \
    'BEGIN { printf "%.0f", r / v }')"
else
  echo "R with the forecast package is not installed: no comparison with auto.arima"
fi
