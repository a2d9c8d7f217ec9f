#!/usr/bin/env bash
# The orders the automatic identification finds on the simulated series of
# tests/data/identification_sim.txt (written by tests/data/identification_sim.R) against the true
# orders, with forecast's nsdiffs/ndiffs and auto.arima from the same file as a sanity column.
# VIREX runs with LAM=1, IDIF=3, INIC=3, IATIP=0 (OUT=-1 keeps the identification report). Per
# series: the true (p,d,q)(bp,bd,bq), the differencing orders found, the ARMA search's choice,
# the final model, and R's; then the rates per model.
#   bench/identification_quality.sh [namelist extras]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/release_virex.sh"
extra="${1:-}"
data="$root/tests/data/identification_sim.txt"
dir="$(mktemp -d "${TMPDIR:-/tmp}/virex_idq_XXXXXX")"
trap 'rm -rf "$dir"' EXIT
awk -v extra="$extra" '
  /^SERIES/ { name = $2; n = $3; next }
  /^R / { printf "%-80s\n%d 1990 1 12\n", name " SIMULATED", n; left = n; next }
  left > 0 { print; left -= NF
             if (left <= 0 && !done) {
               print " $INPUT ITER=2, LAM=1, IDIF=3, INIC=3, IATIP=0, OUT=-1" extra " $END"; done = 1 } }
' "$data" > "$dir/serie"
(cd "$dir" && "$virex" >/dev/null 2>&1) || true
awk '/^SERIES/ { print $2, $4, $5, $6, $7, $8, $9 } ' "$data" > "$dir/truth"
awk '/^SERIES/ { name = $2 } /^R / { print name, $2, $3, $4, $5, $6, $7, $8, $9 }' "$data" \
  > "$dir/r"
for name in $(cut -d' ' -f1 "$dir/truth"); do
  report="$dir/output/$(echo "${name:0:8}" | tr 'A-Z' 'a-z').out"
  [ -f "$report" ] || { echo "$name - - - - - - - - - - - - - - - -"; continue; }
  awk -v name="$name" '
    function orders(line,   n, o) { gsub(/[(),]/, " ", line); n = split(line, o, " ")
                                    return o[1] " " o[2] " " o[3] }
    /DIFFERENCE ORDERS ARE/ { getline; gsub(/[(),]/, " "); split($0, o, " "); d = o[1]; bd = o[2] }
    /^  MODEL IS/ { getline a; getline b; getline c
                    if (c ~ /BIC IS/) search = orders(a) " " orders(b) }
    /MODEL FINALLY CHOSEN/ { getline; getline l; gsub(/[()]/, " ", l); gsub(/,/, " ", l)
                             n = split(l, o, " "); final = o[1] " " o[2] " " o[3] " " \
                               (n > 3 ? o[4] " " o[5] " " o[6] : "0 0 0") }
    END { if (search == "") search = "- - - - - -"; if (final == "") final = "- - - - - -"
          printf "%s %s %s %s %s\n", name, (d == "" ? "-" : d), (bd == "" ? "-" : bd), search, final }
  ' "$report"
done > "$dir/found"
join "$dir/truth" "$dir/found" | join - "$dir/r" | awk '
  function o(a, b, c, d, e, f) { return sprintf("(%s,%s,%s)(%s,%s,%s)", a, b, c, d, e, f) }
  BEGIN { printf "%-7s %-15s %-7s %-15s %-15s %-7s %-15s\n", "series", "true", "D,BD", "search",
                 "final", "R D,BD", "auto.arima" }
  { model = substr($1, 1, 4); true = o($2, $3, $4, $5, $6, $7)
    search = o($10, $11, $12, $13, $14, $15); final = o($16, $17, $18, $19, $20, $21)
    auto = o($24, $25, $26, $27, $28, $29)
    printf "%-7s %-15s %-7s %-15s %-15s %-7s %-15s\n", $1, true, $8 "," $9, \
           search, final, $23 "," $22, auto
    total[model]++
    if ($8 == $3 && $9 == $6) dif[model]++
    if (search == true) arma[model]++
    if (final == true) fin[model]++
    if ($23 == $3 && $22 == $6) rdif[model]++
    if (auto == true) rauto[model]++
    if (!(model in seen)) { seen[model] = 1; order[++k] = model } }
  END { printf "\n%-6s %8s %8s %8s %8s %8s\n", "model", "D,BD", "search", "final", "R D,BD",
               "auto"
        for (i = 1; i <= k; i++) { m = order[i]
          printf "%-6s %5d/%-2d %5d/%-2d %5d/%-2d %5d/%-2d %5d/%-2d\n", m, dif[m], total[m],
                 arma[m], total[m], fin[m], total[m], rdif[m], total[m], rauto[m], total[m] } }'
