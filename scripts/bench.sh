#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them; extra arguments go to Google Benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

build_dir=${BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF -DORVANE_BENCHMARKS=ON
cmake --build "$build_dir" -j "$(nproc)"
for bench in "$build_dir"/kernova/kernova_bench "$build_dir"/orvane_bench; do
  if [ -x "$bench" ]; then "$bench" "$@"; fi
done
# Building a surface from Python lists, with the interpreter the module was built for.
python=$(sed -n 's/^_\?Python3_EXECUTABLE:[A-Z]*=//p' "$build_dir/CMakeCache.txt" | head -n 1)
if [ -n "$python" ]; then "$python" scripts/kernova_py_timing.py "$build_dir/kernova/python"; fi
