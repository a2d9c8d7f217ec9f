#!/usr/bin/env bash
# Writes to stdout a batch input file of N monthly series (default 1000) for the full automatic
# procedure: the monthly real series of tests/data/batch_real.txt (R's datasets and the forecast
# package) repeated in turn, each with a distinct title ("A0001 ..."), all sharing the namelist of
# the first (ITER=2): logs or levels, differencing, ARMA orders, outliers, trading day and Easter
# chosen automatically, 12 forecasts.
#   bench/automatic_input.sh [N] > serie
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
n="${1:-1000}"
awk -v n="$n" '
  # Collect the monthly series of the fixture: title, header, observation lines.
  /^[A-Z]/ { name = $1; getline header; split(header, h, " "); if (h[4] != 12) { skip = 1; next }
             skip = 0; k++; head[k] = header; lines[k] = ""; next }
  !skip && k > 0 { lines[k] = lines[k] $0 "\n" }
  END {
    for (i = 1; i <= n; i++) {
      s = (i - 1) % k + 1
      printf "A%04d MONTHLY SERIES %d\n%s\n%s", i, s, head[s], lines[s]
      if (i == 1)
        print " $INPUT ITER=2, LAM=-1, IDIF=3, INIC=3, IATIP=1, ITRAD=-6, IEAST=-1, NPRED=12 $END"
    }
  }' "$root/tests/data/batch_real.txt"
