# Sourced by the bench scripts: sets `virex` to the program to run, VIREX when it is given,
# otherwise the Release build in BUILD_DIR (default build-release under the project root),
# built first. Needs `root`, the project root.
build="${BUILD_DIR:-$root/build-release}"
if [ -n "${VIREX:-}" ]; then
  virex="$VIREX"
else
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target virex >/dev/null
  virex="$build/virex"
fi
