#!/usr/bin/env bash
# Compares what two builds of virex write: the shipped example (as `make run` runs it), every
# end-to-end case of tests/e2e and a batch of 1,000 real series with given models
# (bench/batch_input.sh), run once with the binary of revision BASE (default: HEAD) and once
# with the binary of the working tree. Each case's workspace (input, output tree, stdout, stderr)
# is kept and the two trees are compared with `diff -r`, apart from the elapsed-time line of the
# reports and the run date of the summary files, which are measurements; the script exits 0
# when they are equal. The example and the batch run a third time with the working tree's binary
# and --results: the files of the system must not change with the option (its results directory
# is left out of that comparison).
#   tests/compare_builds.sh [BASE]
# The working tree is built in $NEW_BUILD (default: build); BATCH_SERIES (default 1000) sets the
# size of the batch, 0 leaves it out.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
base=${1:-HEAD}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/virex_compare_XXXXXX")
trap "git -C \"$top\" worktree remove --force \"$scratch/base-src\" >/dev/null 2>&1 || true; [ -n \"${KEEP_COMPARE:-}\" ] || rm -rf \"$scratch\"" EXIT
jobs=$(nproc 2>/dev/null || echo 2)

git -C "$top" worktree add --detach "$scratch/base-src" "$base" >/dev/null
cmake -S "$scratch/base-src" -B "$scratch/base-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$scratch/base-build" -j "$jobs" --target virex >/dev/null
new_build=$(cd "$top" && mkdir -p "${NEW_BUILD:-build}" && cd "${NEW_BUILD:-build}" && pwd)
cmake -S "$top" -B "$new_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$new_build" -j "$jobs" >/dev/null

batch_series=${BATCH_SERIES:-1000}
# One input for both builds, from the working tree's generator.
[ "$batch_series" -gt 0 ] && "$top/bench/batch_input.sh" "$batch_series" >"$scratch/batch_serie"

run_in() {  # binary, workspace, input file, further arguments of virex
  local bin=$1 dir=$2
  mkdir -p "$dir"
  cp "$3" "$dir/serie"
  (cd "$dir" && "$bin" "${@:4}" >stdout.txt 2>stderr.txt; echo "exit $?" >status.txt)
}

run_all() {  # binary, output directory
  local bin=$1 out=$2
  run_in "$bin" "$out/example" "$top/examples/serie"
  VIREX_E2E_BINARY="$bin" VIREX_E2E_KEEP="$out/e2e" "$new_build/e2e_tests" >"$out/e2e.log" 2>&1 || true
  if [ "$batch_series" -gt 0 ]; then run_in "$bin" "$out/batch" "$scratch/batch_serie"; fi
}
run_all "$scratch/base-build/virex" "$scratch/base"
run_all "$new_build/virex" "$scratch/new"
# The working tree once more with the results files of --results: the files of the system are
# the same; the results directory itself is new and left out of the comparison.
run_in "$new_build/virex" "$scratch/new-results/example" "$top/examples/serie" --results results
if [ "$batch_series" -gt 0 ]; then
  run_in "$new_build/virex" "$scratch/new-results/batch" "$scratch/batch_serie" --results results
fi
cases=$(find "$scratch/new/e2e" -mindepth 1 -maxdepth 1 | wc -l)
files=$(find "$scratch/new" -type f | wc -l)
# The lines that hold measurements of the run rather than its results: the elapsed time of the
# reports and the date of the run in the summary and list files.
timing='ELAPSED TIME IS\|^  DATE : '
batch_note=""
[ "$batch_series" -gt 0 ] && batch_note=", the $batch_series-series batch"
if diff -r -a -I "$timing" "$scratch/base/example" "$scratch/new/example" &&
   diff -r -a -I "$timing" "$scratch/base/e2e" "$scratch/new/e2e" &&
   { [ "$batch_series" -eq 0 ] || diff -r -a -I "$timing" "$scratch/base/batch" "$scratch/new/batch"; } &&
   diff -r -a -I "$timing" -x results "$scratch/base/example" "$scratch/new-results/example" &&
   { [ "$batch_series" -eq 0 ] ||
     diff -r -a -I "$timing" -x results "$scratch/base/batch" "$scratch/new-results/batch"; }; then
  echo "identical: the example$batch_note and $cases end-to-end workspaces ($files files) of $base and the working tree, and the example$batch_note with --results"
else
  echo "the outputs of $base and the working tree differ (above)"
  exit 1
fi
