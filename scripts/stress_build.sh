# Sourced by the stress scripts: stress_build TARGET builds the stress tool TARGET in Release into
# $build_dir (BUILD_DIR, else build-stress, or build-stress-sanitized with SANITIZE=1 for the sanitizers;
# BUILD_JOBS for the build, default: ninja's own) and sets tool to its path.
stress_build() {
  local sanitize=OFF
  if [ "${SANITIZE:-0}" = 1 ]; then
    build_dir=${BUILD_DIR:-build-stress-sanitized}
    sanitize=ON
  else
    build_dir=${BUILD_DIR:-build-stress}
  fi
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF -DORVANE_STRESS=ON \
    -DORVANE_SANITIZE="$sanitize" > /dev/null
  cmake --build "$build_dir" --target "$1" ${BUILD_JOBS:+-j "$BUILD_JOBS"}
  tool="$build_dir/$1"
}
