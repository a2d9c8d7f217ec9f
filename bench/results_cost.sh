#!/usr/bin/env bash
# The cost of --results on a batch: the batch of N series of bench/batch_input.sh (default
# 1000, given models, full reports, 24 forecasts each) run R times (default 5) with and without
# `--results`, alternately; prints the median wall time of each, the share of the run time the
# results files add, and the peak resident memory of each (from /usr/bin/time -v).
#   bench/results_cost.sh [N] [R] [path/to/virex]
# OUT=3 in the environment runs the batch without reports (OUT=3), as for a large N.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
n="${1:-1000}"
repeats="${2:-5}"
virex="${3:-$root/build/virex}"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
if [ -n "${OUT:-}" ]; then
  "$root/bench/batch_input.sh" "$n" | sed "s/OUT=0/OUT=$OUT/" > "$dir/serie"
else
  "$root/bench/batch_input.sh" "$n" > "$dir/serie"
fi

run_once() {  # label, arguments of virex; prints "seconds peak_kb"
  local work="$dir/$1"
  rm -rf "$work" && mkdir -p "$work" && cp "$dir/serie" "$work/serie"
  local start end
  start=$(date +%s%N)
  (cd "$work" && /usr/bin/time -f "%M" -o time.txt "$virex" "${@:2}" > /dev/null 2>&1 || true)
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))e-6 $(cat "$work/time.txt")"
}

plain=() with=() plain_kb=0 with_kb=0
for _ in $(seq 1 "$repeats"); do
  read -r s kb < <(run_once plain)
  plain+=("$s"); plain_kb=$kb
  read -r s kb < <(run_once with --results results)
  with+=("$s"); with_kb=$kb
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
p=$(median "${plain[@]}")
w=$(median "${with[@]}")
awk -v n="$n" -v p="$p" -v w="$w" -v pk="$plain_kb" -v wk="$with_kb" 'BEGIN {
  printf "%d series: %.3f s without --results, %.3f s with (median of the runs): +%.1f %% of the run time\n", n, p, w, 100 * (w - p) / p
  printf "peak resident memory: %.1f MB without, %.1f MB with --results\n", pk / 1024, wk / 1024 }'
