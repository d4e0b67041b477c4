#!/usr/bin/env bash
# Replays the scripts of background/solid/testing/stress_scripts, then N seeded random insertion scripts (default 5000) into small cube background solids in Release and
# tallies the outcomes: inserted, refused (BackgroundInsertionException with a sound solid), unsound solid,
# other exception, crash, hang; then the slowest case and the cases of every outcome but the first two.
# Environment: SEED (default 2029), TIME_LIMIT in seconds per case (default 60), JOBS processes at once
# (default 1), BUILD_JOBS for the build (default: ninja's own).
set -euo pipefail
cd "$(dirname "$0")/.."

count=${1:-5000}
seed=${SEED:-2029}
limit=${TIME_LIMIT:-60}
build_dir=${BUILD_DIR:-build-stress}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF -DORVANE_STRESS=ON \
  -DORVANE_SANITIZE=OFF > /dev/null
cmake --build "$build_dir" --target background_solid_insertion_stress ${BUILD_JOBS:+-j "$BUILD_JOBS"}

tool="$build_dir/background_solid_insertion_stress"
# Scripts too slow for the sanitized test build, replayed first.
for script in background/solid/testing/stress_scripts/*.txt; do
  timeout "$limit" "$tool" --script "$script" | grep -v ' start$' || echo "$script: hang"
done
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
# Runs one case in its own process under the time limit.
run_case() {
  local status=0
  timeout "$limit" "$tool" "$seed" "$1" 1 > "$results/$1.out" 2> "$results/$1.err" || status=$?
  if [ "$status" = 124 ]; then echo "case $1: hang" >> "$results/$1.out"
  elif [ "$status" != 0 ]; then echo "case $1: crash (status $status)" >> "$results/$1.out"; fi
}
export -f run_case
export tool seed limit results
seq 0 $((count - 1)) | xargs -P "${JOBS:-1}" -I{} bash -c 'run_case {}'

cat "$results"/*.out | grep -v ' start$' | sort -t' ' -k2,2n > "$results/all"
echo "cases: $count (seed $seed)"
for outcome in inserted refused unsound "other exception" crash hang; do
  printf '%-18s %d\n' "$outcome:" "$(grep -c -E "^case [0-9]+: $outcome" "$results/all" || true)"
done
echo "slowest: $(grep -E ' s(:|$)' "$results/all" | awk '{ for (i = 1; i < NF; i++) if ($(i + 1) ~ /^s:?$/) { print $i, $0; break } }' \
  | sort -g | tail -n 1 | cut -d' ' -f2-)"
grep -E "^case [0-9]+: (unsound|other exception|crash|hang)" "$results/all" | cut -c1-300 || true
awk '{ for (i = 1; i < NF; i++) if ($(i + 1) ~ /^s:?$/) { if ($i > 1) print; break } }' "$results/all" | cut -c1-200
