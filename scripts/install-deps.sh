#!/usr/bin/env bash
# Installs the build and test dependencies of VIREX that are missing on this machine.
# Idempotent: a second run finds everything present and installs nothing.
# `install-deps.sh fuzz` also installs what the fuzz targets need (make fuzz).
# The HTML pages need the charting library (vega, vega-lite, vega-embed) and their browser test
# headless Chromium and puppeteer-core: Debian's chromium, and the npm packages at the versions
# that package-lock.json pins, installed by `npm ci` into node_modules (git ignores it).
set -euo pipefail

need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

have_cmd g++ || need+=(g++)
have_cmd cmake || need+=(cmake)
have_cmd make || need+=(make)
[ -f /usr/include/f2c.h ] || need+=(libf2c2-dev)
have_pkg libgtest-dev || need+=(libgtest-dev)
have_pkg libgmock-dev || need+=(libgmock-dev)
have_pkg libbenchmark-dev || need+=(libbenchmark-dev)
have_pkg nlohmann-json3-dev || need+=(nlohmann-json3-dev)
have_cmd node || need+=(nodejs)
have_cmd npm || need+=(npm)
have_cmd chromium || need+=(chromium)
# The engines of the slice tests: GNU parallel, and a one-node Slurm cluster with munge.
have_cmd parallel || need+=(parallel)
have_cmd slurmctld || need+=(slurm-wlm)
have_cmd munged || need+=(munge)
# Fuzzing: clang, its libFuzzer and sanitizer runtimes, and the symbolizer of their reports.
if [ "${1:-}" = "fuzz" ]; then
  have_cmd clang++ || need+=(clang)
  have_pkg libclang-rt-dev || need+=(libclang-rt-dev)
  have_cmd llvm-symbolizer || need+=(llvm)
fi

if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "install-deps: installing ${need[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi

# The npm packages, again only when node_modules does not hold what the lock file pins.
top=$(cd "$(dirname "$0")/.." && pwd)
if ! cmp -s "$top/package-lock.json" "$top/node_modules/.package-lock.json.installed"; then
  echo "install-deps: installing the npm packages of package-lock.json"
  (cd "$top" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$top/package-lock.json" "$top/node_modules/.package-lock.json.installed"
fi
