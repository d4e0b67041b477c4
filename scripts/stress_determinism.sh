#!/usr/bin/env bash
# Builds each stress scene of a range several times, each time in a process of its own, and lists the
# scenes whose outcome or model digest differs between the runs: the same input must give the same model
# on every run and on any number of threads.
#   scripts/stress_determinism.sh explicit [N]   explicit modeller scenes (explicit_stress)
#   scripts/stress_determinism.sh mesher [N]     Mesher scenes (mesher_stress) at TARGET (default 0.05)
# Environment: FIRST_SEED (default 1), N (default 200), RUNS (default "all all one": a run on every core,
# another, then one on a single core under taskset), TIME_LIMIT in seconds per scene (default 300), JOBS
# scenes at once (default 1), BUILD_DIR, BUILD_JOBS as for the other stress scripts.
# Times and identifiers are left out of the comparison.
set -euo pipefail
cd "$(dirname "$0")/.."

kind=${1:?usage: $0 explicit|mesher [N]}
count=${2:-200}
first=${FIRST_SEED:-1}
limit=${TIME_LIMIT:-300}
read -r -a runs <<< "${RUNS:-all all one}"
source scripts/stress_build.sh
case "$kind" in
  explicit) stress_build explicit_stress ;;
  mesher) stress_build mesher_stress ;;
  *) echo "unknown kind $kind (explicit or mesher)"; exit 2 ;;
esac
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
# Copies of the tool and of its libraries from the build folder, so that it may be rebuilt meanwhile.
mkdir "$results/lib"
cp "$tool" "$results/tool"
ldd "$tool" | awk -v dir="$(cd "$build_dir" && pwd)" 'index($3, dir) == 1 { print $3 }' |
  xargs -r cp -t "$results/lib"
tool=$results/tool
export LD_LIBRARY_PATH=$results/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

# run_scene RUN SEED: the scene's line, without times and identifiers, in RUN.SEED.
run_scene() {
  local run=$1 seed=$2 pin=() line
  [ "${runs[$run]}" = one ] && pin=(taskset -c "$(taskset -pc $$ | sed -E 's/.*: ([0-9]+).*/\1/')")
  if [ "$kind" = explicit ]; then
    line=$("${pin[@]}" timeout "$limit" "$tool" "$seed" 1 2> /dev/null | head -n 1) || true
  else
    line=$("${pin[@]}" timeout "$limit" "$tool" random "$seed" 1 "${TARGET:-0.05}" 2> /dev/null |
      head -n 1) || true
  fi
  echo "${line:-no outcome}" |
    sed -E -e 's/ \{[0-9.e+-]+ s(: [^}]*)?\}//; s/\{[0-9.e+-]+ s, /{/' \
      -e 's/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/<id>/g' > "$results/$run.$seed"
}
export -f run_scene
export tool limit results kind
export runs_text="${runs[*]}"
for run in "${!runs[@]}"; do
  seq "$first" $((first + count - 1)) |
    xargs -P "${JOBS:-1}" -I{} bash -c 'read -r -a runs <<< "$runs_text"; run_scene '"$run"' {}'
done

differing=0
for seed in $(seq "$first" $((first + count - 1))); do
  for run in "${!runs[@]}"; do
    [ "$run" = 0 ] && continue
    if ! cmp -s "$results/0.$seed" "$results/$run.$seed"; then
      differing=$((differing + 1))
      echo "seed $seed differs (run 0 ${runs[0]}, run $run ${runs[$run]}):"
      echo "  $(cat "$results/0.$seed")"
      echo "  $(cat "$results/$run.$seed")"
      break
    fi
  done
done
echo "$kind scenes: $count (seeds $first to $((first + count - 1))), runs: ${runs[*]}; differing: $differing"
