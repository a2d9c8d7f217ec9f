#!/usr/bin/env bash
# Time per series of a batch with given models, for the whole job: the batch of
# bench/batch_input.sh (N real series, default 1000, each with its own namelist, a full report
# and 24 forecasts) run by the Release build of virex RUNS times (default 5), each run in a
# fresh output tree; prints the best time per series and the spread of the runs. When R is
# installed (Rscript), it also times stats::arima on the same series and models in one R
# process (bench/arima_batch.R, R_RUNS passes, default 1; 0 leaves R out) and prints the ratio.
# A benchmark, not a test: it asserts nothing about the times.
#   bench/batch_speed.sh [N] [RUNS]
# BUILD_DIR (default build-release) holds the Release build; VIREX=path times a given binary
# instead of building.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
n="${1:-1000}"
runs="${2:-5}"
. "$root/bench/release_virex.sh"

dir="$(mktemp -d "${TMPDIR:-/tmp}/virex_batch_XXXXXX")"
trap 'rm -rf "$dir"' EXIT
"$root/bench/batch_input.sh" "$n" > "$dir/serie"

times=()
for r in $(seq 1 "$runs"); do
  rm -rf "$dir/output" "$dir/graph"
  start=$(date +%s%N)
  status=0
  (cd "$dir" && "$virex" >/dev/null 2>"$dir/stderr.txt") || status=$?
  end=$(date +%s%N)
  reports=$(find "$dir/output" -name 's*.out' 2>/dev/null | wc -l)
  if [ "$status" -ne 0 ] || [ "$reports" -ne "$n" ]; then
    echo "run $r: exit $status, $reports reports of $n" >&2
    cat "$dir/stderr.txt" >&2
    exit 1
  fi
  times+=($((end - start)))
done

# Best, median and worst run in milliseconds per series.
read -r best median worst < <(printf '%s\n' "${times[@]}" | sort -n |
  awk -v n="$n" '{ t[NR] = $1 } END {
    printf "%.4f %.4f %.4f\n", t[1] / 1e6 / n, t[int((NR + 1) / 2)] / 1e6 / n, t[NR] / 1e6 / n }')
echo "virex: $n series, $runs runs: best $best ms per series (median $median, worst $worst;" \
  "spread $(awk -v a="$best" -v b="$worst" 'BEGIN { printf "%.4f", b - a }') ms," \
  "$(awk -v a="$best" -v b="$worst" 'BEGIN { printf "%.1f", 100 * (b - a) / a }') %)"

if [ "${R_RUNS:-1}" -eq 0 ]; then
  exit 0
elif command -v Rscript >/dev/null 2>&1; then
  r_out="$(Rscript "$root/bench/arima_batch.R" "$dir/serie" "${R_RUNS:-1}")"
  arima_ms=$(awk '$1 == "arima_ms" { print $2 }' <<<"$r_out")
  predict_ms=$(awk '$1 == "arima_predict_ms" { print $2 }' <<<"$r_out")
  echo "R stats::arima (method ML): $arima_ms ms per fit ($predict_ms ms with predict of 24" \
    "steps), best of R_RUNS=${R_RUNS:-1} passes over the $n series"
  echo "ratio: R arima / virex = $(awk -v r="$arima_ms" -v v="$best" 'BEGIN { printf "%.1f", r / v }')" \
    "(with predict: $(awk -v r="$predict_ms" -v v="$best" 'BEGIN { printf "%.1f", r / v }'))"
else
  echo "R is not installed (Rscript): no comparison with stats::arima"
fi
