#!/usr/bin/env bash
# Writes to stdout a batch input file of N series (default 1000) with given models: the real series
# of tests/data and ../shared/reference (the airline passenger totals, the same with three missing
# observations, R's lh series) in turn with six models, each series with its own namelist
# (ITER=3), a full report (OUT=0) and 24 forecasts. Titles are distinct ("S0001 ..."), so every
# series gets its own report output/s0001.out.
#   bench/batch_input.sh [N] > serie
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
n="${1:-1000}"

# The observations of a series file: the lines after the header up to the namelist.
values_of() { awk 'NR > 2 && !/^ *[$&]/' "$1"; }

air_file="$root/tests/data/air_passengers.txt"
[ -f "$air_file" ] || { echo "missing $air_file" >&2; exit 1; }
# tests/data/air_passengers.txt holds the 144 totals after its comment lines.
air_values="$(grep -v '^#' "$air_file")"
miss_file="$root/tests/data/air_miss_skip_serie"
miss_values="$(values_of "$miss_file")"
lh_values="2.4 2.4 2.4 2.2 2.1 1.5 2.3 2.3 2.5 2 1.9 1.7 2.2 1.8 3.2 3.2 2.7 2.2 2.2 1.9 1.9 1.8 2.7 3
2.3 2 2 2.9 2.9 2.7 2.7 2.3 2.6 2.4 1.8 1.7 1.5 1.4 2.1 3.3 3.5 3.5 3.1 2.6 2.1 3.4 3 2.9"

common="ITER=3, OUT=0, NPRED=24"
for i in $(seq 1 "$n"); do
  title=$(printf 'S%04d' "$i")
  case $(( (i - 1) % 6 )) in
    0) printf '%s AIRLINE LOGS AIRLINE MODEL\n144 1949 1 12\n%s\n' "$title" "$air_values"
       echo " \$INPUT $common, LAM=0, IMEAN=0, P=0, D=1, Q=1, BP=0, BD=1, BQ=1 \$END" ;;
    1) printf '%s AIRLINE LOGS AR2\n144 1949 1 12\n%s\n' "$title" "$air_values"
       echo " \$INPUT $common, LAM=0, IMEAN=0, P=2, D=1, Q=0, BP=0, BD=1, BQ=1 \$END" ;;
    2) printf '%s AIRLINE LOGS ARMA11 SAR1\n144 1949 1 12\n%s\n' "$title" "$air_values"
       echo " \$INPUT $common, LAM=0, IMEAN=0, P=1, D=1, Q=1, BP=1, BD=1, BQ=0 \$END" ;;
    3) printf '%s AIRLINE LEVELS WITH MEAN\n144 1949 1 12\n%s\n' "$title" "$air_values"
       echo " \$INPUT $common, LAM=1, IMEAN=1, P=0, D=1, Q=1, BP=0, BD=1, BQ=1 \$END" ;;
    4) printf '%s LH ARMA11 WITH MEAN\n48 1 1 1\n%s\n' "$title" "$lh_values"
       echo " \$INPUT $common, LAM=1, IMEAN=1, P=1, D=0, Q=1, BP=0, BD=0, BQ=0 \$END" ;;
    5) printf '%s AIRLINE MISSING SKIPPED\n144 1949 1 12\n%s\n' "$title" "$miss_values"
       echo " \$INPUT $common, LAM=0, IMEAN=0, P=0, D=1, Q=1, BP=0, BD=1, BQ=1, INTERP=1 \$END" ;;
  esac
done
