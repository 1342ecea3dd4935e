#!/usr/bin/env bash
# Runs every benchmark program that the release build produced.
set -euo pipefail
build_dir=${1:?build directory}
shopt -s nullglob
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
