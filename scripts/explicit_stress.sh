#!/usr/bin/env bash
# Runs the explicit modeller on N random scenes (default 1000), each in its own process under a time limit,
# and tallies the outcomes: conformal model, remaining-elements exception, model failing a property, other
# exception, crash, hang; then the seeds of every outcome but the first two, and the group failures logged.
# Environment: FIRST_SEED (default 1), TIME_LIMIT in seconds per scene (default 300), JOBS scenes at once
# (default 1), SANITIZE=1 to build with the sanitizers, BUILD_JOBS for the build (default: ninja's own).
set -euo pipefail
cd "$(dirname "$0")/.."

count=${1:-1000}
first=${FIRST_SEED:-1}
limit=${TIME_LIMIT:-300}
source scripts/stress_build.sh
stress_build explicit_stress
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
run_scene() {
  local seed=$1 status=0
  timeout "$limit" "$tool" "$seed" 1 > "$results/$seed.out" 2> "$results/$seed.err" || status=$?
  echo "$status" > "$results/$seed.status"
}
export -f run_scene
export tool limit results
seq "$first" $((first + count - 1)) | xargs -P "${JOBS:-1}" -I{} bash -c 'run_scene {}'

declare -A counts seeds
outcomes=("conformal model" "remaining-elements exception" "model failing a property" "other exception" "crash" "hang")
for outcome in "${outcomes[@]}"; do counts[$outcome]=0; seeds[$outcome]=""; done
group_failures=0
details=""
for seed in $(seq "$first" $((first + count - 1))); do
  status=$(cat "$results/$seed.status")
  line=$(head -n 1 "$results/$seed.out" 2> /dev/null || true)
  if [ "$status" = 124 ]; then
    outcome="hang"
  elif [ "$status" != 0 ] || [ -z "$line" ]; then
    outcome="crash"
    details+="seed $seed: crash (status $status): $(grep -m 1 -E 'ERROR|error|Assertion|terminate' "$results/$seed.err" || true)"$'\n'
  else
    outcome=""
    for candidate in "${outcomes[@]}"; do
      case "$line" in "seed $seed: $candidate"*) outcome=$candidate ;; esac
    done
    [ -n "$outcome" ] || outcome="crash"
    case "$outcome" in
      "model failing a property"|"other exception") details+="$line"$'\n' ;;
    esac
  fi
  counts[$outcome]=$((counts[$outcome] + 1))
  seeds[$outcome]+=" $seed"
  group_failures=$((group_failures + $(grep -c "left unresolved" "$results/$seed.err" || true)))
done

echo "scenes: $count (seeds $first to $((first + count - 1)))"
for outcome in "${outcomes[@]}"; do printf '%-30s %d\n' "$outcome:" "${counts[$outcome]}"; done
for outcome in "${outcomes[@]:2}"; do
  [ -z "${seeds[$outcome]}" ] || echo "seeds of $outcome:${seeds[$outcome]}"
done
[ -z "$details" ] || printf '%s' "$details"
echo "group failures logged: $group_failures"
