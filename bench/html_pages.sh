#!/usr/bin/env bash
# The cost of the HTML pages on a batch of N series (default 10000), and the time the index
# takes to show in Chromium. It times
#   - the run: the Release build of virex on the batch of bench/batch_input.sh (N real series
#     with given models, full reports, 24 forecasts);
#   - the pages: write_pages (the writer of virex --html) on N results records, the records of
#     tests/data/pages/records.jsonl in turn with their own index, title and name;
# and prints the pages' share of a run that writes them. Then headless Chromium opens the index
# RENDERS times (default 3) and bench/index_render.mjs prints, from the start of the navigation,
# the time to the table in place and to the small charts of the first screen drawn.
# A benchmark, not a test: it asserts nothing about the times.
#   bench/html_pages.sh [N] [RENDERS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
n="${1:-10000}"
renders="${2:-3}"
. "$root/bench/release_virex.sh"
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target write_pages >/dev/null
write_pages="$build/write_pages"

dir="$(mktemp -d "${TMPDIR:-/tmp}/virex_pages_bench_XXXXXX")"
trap 'rm -rf "$dir"' EXIT
"$root/bench/batch_input.sh" "$n" > "$dir/serie"
python3 - "$root/tests/data/pages/records.jsonl" "$n" > "$dir/records.jsonl" <<'PY'
import json, sys
models = [json.loads(line) for line in open(sys.argv[1]) if line.strip()][:3]
for i in range(1, int(sys.argv[2]) + 1):
    record = dict(models[(i - 1) % len(models)])
    record.update(index=i, title=f"S{i:05d} {record['title']}", name=f"s{i:05d}")
    print(json.dumps(record, separators=(",", ":")))
PY

seconds() { date +%s.%N; }
mkdir -p "$dir/run"
cp "$dir/serie" "$dir/run/serie"
start=$(seconds)
(cd "$dir/run" && "$virex" >/dev/null 2>&1) || true
run=$(echo "$(seconds) - $start" | bc)
start=$(seconds)
"$write_pages" "$dir/pages" "serie" "$dir/records.jsonl"
pages=$(echo "$(seconds) - $start" | bc)
size=$(du -sm "$dir/pages" | cut -f1)
index=$(du -k "$dir/pages/index.html" | cut -f1)
printf 'run of %d series: %.2f s; pages of %d records: %.2f s (%d MB, index.html %d KB)\n' \
  "$n" "$run" "$n" "$pages" "$size" "$index"
printf 'the pages share of a run that writes them: %.1f %%\n' \
  "$(echo "100 * $pages / ($run + $pages)" | bc -l)"
node "$root/bench/index_render.mjs" "$dir/pages/index.html" "$renders"
