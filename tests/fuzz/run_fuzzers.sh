#!/usr/bin/env bash
# Replays the seed corpus of every fuzz target (each seed once, -runs=0), then fuzzes each target
# for FUZZ_SECONDS seconds on a fresh copy of its corpus. The seed corpus in tests/fuzz/corpus is
# only read: the growing corpus, the crash files and the logs go to a temporary directory, kept
# when something was reported and removed otherwise. Exit status 1 when any target reported.
#
#   FUZZ_SECONDS   seconds of fuzzing per target (default 60)
#   FUZZ_BUILD     build directory of the targets (default build-fuzz)
#   FUZZ_TARGETS   targets to run (default: all four)
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=${FUZZ_BUILD:-build-fuzz}
case $build in /*) ;; *) build=$root/$build ;; esac
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-"series_input_fuzz namelist_fuzz run_fuzz automatic_fuzz"}

# Longest input: the namelist groups are short; a whole input file holds up to 625 values; the
# automatic procedure takes three bytes of choices and sixteen moves of three bytes.
max_len() {
  case $1 in
    namelist_fuzz) echo 4096 ;;
    automatic_fuzz) echo 64 ;;
    *) echo 20000 ;;
  esac
}

# The dictionary holds words of the input file. The automatic procedure's input is not text,
# and its moves of values are what matters: its inputs are as long as they may be from the start.
target_flags() {
  case $1 in
    automatic_fuzz) echo "-len_control=0" ;;
    *) echo "-dict=$root/tests/fuzz/virex.dict" ;;
  esac
}

work=$(mktemp -d "${TMPDIR:-/tmp}/virex-fuzz.XXXXXX")
# The targets make their scratch directories below TMPDIR, and so does libf2c for its scratch
# streams: a crash leaves them in the kept directory rather than in /tmp.
export TMPDIR=$work
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

failed=()
for t in $targets; do
  bin=$build/$t
  flags=(-timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$t")" $(target_flags "$t"))

  # Replay: every seed on its own, so that each failing seed is named.
  mkdir -p "$work/$t/replay"
  bad=0
  for seed in "$root/tests/fuzz/corpus/$t"/*; do
    name=$(basename "$seed")
    if ! "$bin" "${flags[@]}" -runs=0 "$seed" >"$work/$t/replay/$name.log" 2>&1; then
      echo "fuzz: $t: seed $name fails:"
      grep -a -m1 -E 'runtime error|ERROR: |^fuzz: ' "$work/$t/replay/$name.log" | sed 's/^/    /'
      bad=1
    fi
  done
  if [ $bad -ne 0 ]; then
    failed+=("$t (replay)")
    continue
  fi

  # Fuzzing on a copy of the seeds; stdout (the console stream of a run) is discarded.
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  cp "$root/tests/fuzz/corpus/$t"/* "$work/$t/corpus/"
  log=$work/$t/fuzz.log
  if "$bin" "${flags[@]}" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=1 \
      -artifact_prefix="$work/$t/artifacts/" "$work/$t/corpus" >"$log" 2>&1; then
    stats=$(grep -a -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$log" | tail -1)
    echo "fuzz: $t: ${seconds}s, no report; ${stats}"
  else
    echo "fuzz: $t: report after fuzzing; log $log, input in $work/$t/artifacts/:"
    grep -a -E 'runtime error|ERROR: |^fuzz: |SUMMARY' "$log" | head -5 | sed 's/^/    /'
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: reports from: ${failed[*]}; logs and inputs kept in $work"
  exit 1
fi
rm -rf "$work"
echo "fuzz: all targets clean"
