#!/usr/bin/env bash
# Installs the build and test dependencies of VIREX that are missing on this machine.
# Idempotent: a second run finds everything present and installs nothing.
# `install-deps.sh fuzz` also installs what the fuzz targets need (make fuzz).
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

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${need[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
