#!/usr/bin/env bash
# Times a batch run: the series of examples/serie repeated N times (default 200) in one input
# file of ITER=2 (every series shares the namelist of the first), modelled by the built virex.
# Usage: bench/batch_timing.sh [N] [path/to/virex]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
n="${1:-200}"
virex="${2:-$root/build/virex}"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
head -n 2 "$root/examples/serie" | tail -n 1 > "$dir/header"
grep -v '^\s*[$&]' "$root/examples/serie" | tail -n +3 > "$dir/values"
namelist="$(grep '^\s*[$&]' "$root/examples/serie" | sed 's/[$&]INPUT/$INPUT ITER=2,/')"
for i in $(seq 1 "$n"); do
  printf 'S%04d BATCH\n' "$i"
  cat "$dir/header" "$dir/values"
  if [ "$i" -eq 1 ]; then echo "$namelist"; fi
done > "$dir/serie"
cd "$dir"
start=$(date +%s.%N)
"$virex" > /dev/null
end=$(date +%s.%N)
reports=$(ls output | wc -l)
awk -v s="$start" -v e="$end" -v n="$n" -v r="$reports" \
  'BEGIN { printf "%d series, %d reports, %.3f s, %.2f ms per series\n", n, r, e - s, 1000 * (e - s) / n }'
