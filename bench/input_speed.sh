#!/usr/bin/env bash
# Times a batch that exercises the input side: N series (default 1,000) with their own INPUT
# namelists (ITER=3), each the airline series of examples/serie under a distinct title
# S0001..S1000 with its model and 12 forecasts. The working tree is built in Release (in
# build-input-speed) and, when a revision BASE is given, so is BASE (in a scratch directory);
# every build runs the batch 5 times and the best time and the spread are printed, for the batch
# and per series. With valgrind installed, callgrind then counts the instructions of one run
# of 200 series (CALLGRIND_SERIES) of each build: the whole run and its reading part, that is
# the inclusive cost of the series reader (read_series_header, read_series_values) and of the
# INPUT namelist reader (read_run_parameters), per series.
#   bench/input_speed.sh [BASE] [N]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
base="${1:-}"
n="${2:-1000}"
callgrind_series="${CALLGRIND_SERIES:-200}"
runs=5
jobs="$(nproc 2>/dev/null || echo 2)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/virex_input_speed_XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

build() {  # source directory, build directory
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$2" -j "$jobs" --target virex >/dev/null
}

# The batch input: title, header and observations of the example, then the series' namelist.
make_batch() {  # number of series, output file
  local count=$1 out=$2
  sed -n '2p' "$root/examples/serie" > "$scratch/header"
  grep -v '^[[:space:]]*[$&]' "$root/examples/serie" | tail -n +3 > "$scratch/values"
  local namelist=' $INPUT ITER=3, LAM=0, IMEAN=0, P=0, D=1, Q=1, BP=0, BD=1, BQ=1, NPRED=12 $END'
  for i in $(seq 1 "$count"); do
    printf 'S%04d\n' "$i"
    cat "$scratch/header" "$scratch/values"
    echo "$namelist"
  done > "$out"
}

# Runs `virex` in a fresh directory on the batch `input`; prints the elapsed seconds.
run_once() {  # virex binary, input file
  local dir
  dir="$(mktemp -d "$scratch/run_XXXXXX")"
  cp "$2" "$dir/serie"
  local start end
  start=$(date +%s.%N)
  (cd "$dir" && "$1" >/dev/null 2>&1) || true
  end=$(date +%s.%N)
  rm -rf "$dir"
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

time_build() {  # label, virex binary
  local times=()
  for _ in $(seq 1 "$runs"); do times+=("$(run_once "$2" "$scratch/batch")"); done
  printf '%s\n' "${times[@]}" | sort -g | awk -v label="$1" -v n="$n" '
    { t[NR] = $1 }
    END { printf "%-14s best %.3f s (%.3f ms per series), spread %.3f..%.3f s over %d runs\n",
                 label, t[1], 1000 * t[1] / n, t[1], t[NR], NR }'
}

# Instructions of one callgrind run: the whole run and the inclusive cost of the readers.
count_build() {  # label, virex binary
  local dir="$scratch/callgrind_$1"
  mkdir -p "$dir"
  cp "$scratch/small_batch" "$dir/serie"
  (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$2" \
     >/dev/null 2>&1) || true
  callgrind_annotate --inclusive=yes --threshold=100 "$dir/callgrind.out" 2>/dev/null |
    awk -v label="$1" -v n="$callgrind_series" '
      function count(s) { gsub(/,/, "", s); return s + 0 }
      /PROGRAM TOTALS/ { total = count($1) }
      /virex::read_series_header\(/ { header += count($1) }
      /virex::read_series_values\(/ { values += count($1) }
      /virex::read_run_parameters\(/ { params += count($1) }
      END {
        reading = header + values + params
        printf "%-14s %.0f instructions per series, reading %.0f (%.1f %%): header %.0f, values %.0f, INPUT namelist %.0f\n",
               label, total / n, reading / n, 100 * reading / total, header / n, values / n, params / n
      }'
}

build "$root" "$root/build-input-speed"
binaries=("working tree:$root/build-input-speed/virex")
if [ -n "$base" ]; then
  mkdir -p "$scratch/base-src"
  git -C "$root" archive "$base" | tar -x -C "$scratch/base-src"
  build "$scratch/base-src" "$scratch/base-build"
  binaries=("$base:$scratch/base-build/virex" "${binaries[@]}")
fi
make_batch "$n" "$scratch/batch"
make_batch "$callgrind_series" "$scratch/small_batch"
echo "batch of $n series (ITER=3, $(wc -c < "$scratch/batch") bytes), Release builds"
for entry in "${binaries[@]}"; do time_build "${entry%%:*}" "${entry#*:}"; done
if command -v valgrind >/dev/null && command -v callgrind_annotate >/dev/null; then
  echo "callgrind, one run of $callgrind_series series"
  for entry in "${binaries[@]}"; do count_build "${entry%%:*}" "${entry#*:}"; done
fi
