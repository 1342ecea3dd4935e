#!/usr/bin/env bash
# Runs every benchmark program that the release build produced.
set -euo pipefail
build_dir=${1:?build directory}
shopt -s nullglob
# The Qt programs need no screen: without one they would not start.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
programs=("$build_dir"/bench/*/bench_*)
if [ ${#programs[@]} -eq 0 ]; then
  echo "No benchmarks are built yet."
  exit 0
fi
for p in "${programs[@]}"; do
  [ -x "$p" ] || continue
  echo "== $(basename "$p")"
  "$p"
done
# A memcpy baseline depends on how glibc copies 4 to 64 KiB: its `rep movsb`
# path is many times slower for some placements of the buffers on some
# processors. Every program with such a baseline (a benchmark named *Memcpy*)
# runs again with that path off, and its ratios are read from both runs.
tunable=glibc.cpu.x86_rep_movsb_threshold=2000000
for p in "${programs[@]}"; do
  [ -x "$p" ] || continue
  # The list is taken whole first: `grep -q` would close the pipe early, and
  # the program's broken pipe would fail the test under pipefail.
  names=$("$p" --benchmark_list_tests=true 2>/dev/null || true)
  if grep -q Memcpy <<<"$names"; then
    echo "== $(basename "$p") with GLIBC_TUNABLES=$tunable"
    GLIBC_TUNABLES=$tunable "$p"
  fi
done
