#!/usr/bin/env bash
# Installs the dependencies, builds everything once with AddressSanitizer,
# UndefinedBehaviorSanitizer and the index checks of the mesh queries at -O1,
# and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

build_dir=${BUILD_DIR:-build-test}
jobs=$(nproc)

cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DORVANE_SANITIZE=ON -DORVANE_INDEX_CHECKS=ON -DORVANE_WERROR=ON -DORVANE_TESTS=ON
cmake --build "$build_dir" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build_dir" -j "$jobs" --output-on-failure
