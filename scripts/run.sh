#!/usr/bin/env bash
# Installs the dependencies, builds everything in Release and meshes the unit box and its three middle
# planes from Python (examples/mesh_box.py; its arguments pass through: [target] [output]).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

build_dir=${BUILD_DIR:-build-release}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF
cmake --build "$build_dir" -j "$(nproc)"
# The interpreter the modules were built for.
python=$(sed -n 's/^_\?Python3_EXECUTABLE:[A-Z]*=//p' "$build_dir/CMakeCache.txt" | head -n 1)
PYTHONPATH="$build_dir/kernova/python:$build_dir/python" "$python" examples/mesh_box.py "$@"
