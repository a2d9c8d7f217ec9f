#!/usr/bin/env bash
# Speed of a batch shared between processes: an automatic batch of N monthly real series
# (bench/automatic_input.sh, default N = 10000) run by the Release build serially, with
# --jobs 2, 4, 8 and the number of cores, and as 8 slices run by GNU parallel followed by their
# merge. Prints for each run its wall time, the speed-up over the serial run, the speed-up per
# worker and the load average of the machine when it started (other users' processes count
# there: on a shared machine the speed-up is bounded by the cores left free); then the merge's
# own time as a share of the serial run. Each output tree is checked against the serial one
# (the DATE lines aside). A benchmark, not a test: it asserts nothing about the times.
#   bench/parallel_speed.sh [N]
# BUILD_DIR (default build-release) holds the Release build; VIREX=path times a given binary.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
n="${1:-10000}"
. "$root/bench/release_virex.sh"
command -v parallel >/dev/null || { echo "GNU parallel is not installed (scripts/install-deps.sh)" >&2; exit 1; }
cores="$(nproc)"

dir="$(mktemp -d "${TMPDIR:-/tmp}/virex_parallel_XXXXXX")"
trap 'rm -rf "$dir"' EXIT
"$root/bench/automatic_input.sh" "$n" > "$dir/serie"

now() { date +%s.%N; }
load() { cut -d' ' -f1 /proc/loadavg; }
# Seconds between two times.
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# The output tree of run $1 against the serial one, DATE lines aside.
same_tree() {
  diff -r -q -I '^  DATE : ' "$dir/serial/output" "$dir/$1/output" >/dev/null &&
    diff -r -q "$dir/serial/graph" "$dir/$1/graph" >/dev/null 2>&1 &&
    cmp -s "$dir/serial/console.txt" "$dir/$1/console.txt"
}

# Runs virex with the given arguments in a fresh directory $1; prints the seconds.
timed_run() {
  local name="$1"
  shift
  mkdir -p "$dir/$name"
  ln -sf ../serie "$dir/$name/serie"
  local start end
  start=$(now)
  (cd "$dir/$name" && "$virex" "$@" > console.txt 2> errors.txt) || true
  end=$(now)
  elapsed "$start" "$end"
}

printf "%-28s %9s %9s %11s %6s  %s\n" "run ($n series, $cores cores)" "seconds" "speed-up" "per worker" "load" "tree"
row() {  # directory, name, workers, seconds, load
  local same="same"
  [ "$1" = serial ] || same_tree "$1" || same="DIFFERENT"
  shift
  awk -v name="$1" -v w="$2" -v t="$3" -v s="$serial_time" -v l="$4" -v same="$same" \
    'BEGIN { printf "%-28s %9.2f %9.2f %11.2f %6s  %s\n", name, t, s / t, s / t / w, l, same }'
}

l=$(load); serial_time=$(timed_run serial); row serial serial 1 "$serial_time" "$l"
for jobs in 2 4 8 "$cores"; do
  l=$(load); t=$(timed_run "jobs$jobs" --jobs "$jobs"); row "jobs$jobs" "--jobs $jobs" "$jobs" "$t" "$l"
done

# 8 slices by GNU parallel, then the merge.
mkdir -p "$dir/slices"
ln -sf ../serie "$dir/slices/serie"
l=$(load)
start=$(now)
(cd "$dir/slices" && parallel "$virex" --slice {}/8 -i serie -k duvak.itr ::: 1 2 3 4 5 6 7 8 \
  > /dev/null 2> slices.err)
middle=$(now)
(cd "$dir/slices" && "$virex" --merge slice-{1..8}-of-8 -i serie -k duvak.itr > console.txt 2> errors.txt) || true
end=$(now)
slices_time=$(elapsed "$start" "$end")
merge_time=$(elapsed "$middle" "$end")
row slices "8 slices + merge" 8 "$slices_time" "$l"
awk -v m="$merge_time" -v s="$serial_time" \
  'BEGIN { printf "merge alone: %.2f s, %.2f %% of the serial run\n", m, 100 * m / s }'
