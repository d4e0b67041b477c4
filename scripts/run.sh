#!/usr/bin/env bash
# Installs the dependencies, builds everything in Release and runs the example.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

build_dir=${BUILD_DIR:-build-release}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF
cmake --build "$build_dir" -j "$(nproc)"
"$build_dir/examples/orvane_example" "$@"
