#!/usr/bin/env bash
# The automatic procedure on the simulated series of tests/data/automatic_sim.txt (known orders,
# injected AO, LS and TC outliers, some with a trading-day effect; made by
# tests/data/automatic_sim.R), with LAM = -1, IDIF = 3, INIC = 3, IATIP = 1, ITRAD = -6,
# IEAST = -1. Prints per series the true and the final model, logs or levels, the injected and
# the found outliers (position, type and date; a found one marked * is at an injected position
# with the injected type), and the trading-day correction against the truth. A measurement, not a
# test.
#   bench/automatic_sim.sh            (VIREX=path/to/virex to use a built program; EXTRA="OUT=-1,"
#                                      adds input items; KEEP=dir keeps the reports there)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/release_virex.sh"
data="$root/tests/data/automatic_sim.txt"
truth="$root/tests/data/automatic_sim_truth.txt"
if [ -n "${KEEP:-}" ]; then
  dir="$KEEP"
  mkdir -p "$dir"
else
  dir="$(mktemp -d "${TMPDIR:-/tmp}/virex_sim_XXXXXX")"
  trap 'rm -rf "$dir"' EXIT
fi
# Several series sharing the parameters given after the first one (ITER = 2).
awk -v extra="${EXTRA:-}" 'BEGIN { first = 1 }
  { print }
  /^[A-Z]/ { title = 1; next }
  title == 1 { title = 0; split($0, h, " "); left = h[1]; next }
  left > 0 { left -= NF; if (left <= 0 && first) {
      print " $INPUT " extra " ITER=2, LAM=-1, IDIF=3, INIC=3, IATIP=1, ITRAD=-6, IEAST=-1, NPRED=12 $END"
      first = 0 } }' "$data" > "$dir/serie"
(cd "$dir" && "$virex" >/dev/null 2>&1) || true
printf '%-9s %-16s %-16s %-11s %-22s %-58s %s\n' series true final scale injected found "TD true/kept"
grep -v '^#' "$truth" | while read -r name logs p d q bp bd bq td rest; do
  report="$dir/output/$(echo "${name:0:8}" | tr 'A-Z' 'a-z').out"
  injected=""
  for o in $rest; do injected="$injected ${o%:*}"; done
  injected="$(echo "$injected" | tr ':' ' ' | awk '{ for (i = 1; i < NF; i += 2) printf "%s%s ", $i, $(i + 1) }')"
  if [ ! -f "$report" ]; then
    printf '%-9s no report\n' "$name"
    continue
  fi
  awk -v name="$name" -v truem="($p,$d,$q)($bp,$bd,$bq)" -v tlog="$logs" -v ttd="$td" \
      -v injected="$injected" '
    /LOGS are Selected/ { scale = "logs" }
    /LEVELS are Selected/ { scale = "levels" }
    /MODEL FINALLY CHOSEN/ { found = 1; model = ""; listed = ""; tdk = "?"; next }
    found == 1 && /^  \(/ { model = $1; found = 2; next }
    found >= 2 && /WITH TRADING DAY CORRECTION/ { tdk = "yes" }
    found >= 2 && /WITHOUT TRADING DAY CORRECTION/ { tdk = "no" }
    found >= 2 && /^ OUTLIERS $/ { found = 3; next }
    found >= 2 && /NO OUTLIERS DETECTED/ { found = 4 }
    found == 3 && /^ *[0-9]+ (IO|AO|LS|TC) / {
      line = $0; gsub(/[()]/, " ", line); split(line, f, " ")
      listed = listed " " f[1] f[2]; dated[f[1] f[2]] = sprintf("%d-%02d", f[4], f[3]) }
    found == 3 && /^$/ && listed != "" { found = 4 }
    END {
      n = split(injected, want, " "); m = split(listed, got, " ")
      out = ""
      for (i = 1; i <= m; i++) {
        hit = ""
        for (j = 1; j <= n; j++) if (got[i] == want[j]) hit = "*"
        out = out got[i] "@" dated[got[i]] hit " "
      }
      printf "%-9s %-16s %-16s %-11s %-22s %-58s %s/%s\n", name, truem, model,
             (tlog == 1 ? "logs" : "levels") ">" substr(scale, 1, 3), injected, out,
             (ttd == 1 ? "yes" : "no"), tdk
    }' "$report"
done
