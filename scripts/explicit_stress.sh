#!/usr/bin/env bash
# Runs the explicit modeller on N random scenes (default 1000), each in its own process under a time limit,
# and tallies the outcomes: conformal model, remaining-elements exception, model failing a property, other
# exception, crash, hang; then the seeds of every outcome but the first two, the slowest scenes with their
# peak memory, the group failures logged (every reason, then each scene's first) and the polygons left
# out as thinner than the tolerance.
# Environment: FIRST_SEED (default 1), STEP between seeds (default 1; the scene kind follows seed % 5, so
# STEP=5 keeps the kind of the first seed), TIME_LIMIT in seconds per scene (default 300), JOBS scenes at
# once (default 1), SANITIZE=1 to build with the sanitizers, BUILD_JOBS for the build (default: ninja's
# own), RESULTS_DIR to keep each scene's output, log and time there.
set -euo pipefail
cd "$(dirname "$0")/.."

count=${1:-1000}
first=${FIRST_SEED:-1}
limit=${TIME_LIMIT:-300}
step=${STEP:-1}
case "$step" in
  ''|*[!0-9]*|0) echo "explicit_stress.sh: STEP must be a positive integer, not '$step'" >&2; exit 2 ;;
esac
last=$((first + (count - 1) * step))
source scripts/stress_build.sh
stress_build explicit_stress
if [ -n "${RESULTS_DIR:-}" ]; then
  results=$RESULTS_DIR
  mkdir -p "$results"
else
  results=$(mktemp -d)
  trap 'rm -rf "$results"' EXIT
fi
run_scene() {
  local seed=$1 status=0 start end
  start=$(date +%s.%N)
  /usr/bin/time -f %M -o "$results/$seed.memory" timeout "$limit" "$tool" "$seed" 1 \
    > "$results/$seed.out" 2> "$results/$seed.err" || status=$?
  end=$(date +%s.%N)
  echo "$status" > "$results/$seed.status"
  echo "$start $end" | awk '{ printf "%.2f\n", $2 - $1 }' > "$results/$seed.time"
}
export -f run_scene
export tool limit results
seq "$first" "$step" "$last" | xargs -P "${JOBS:-1}" -I{} bash -c 'run_scene {}'

declare -A counts seeds kinds kind_outcomes
slow=""
outcomes=("conformal model" "remaining-elements exception" "model failing a property" "other exception" "crash" "hang")
for outcome in "${outcomes[@]}"; do counts[$outcome]=0; seeds[$outcome]=""; done
group_failures=0
details=""
for seed in $(seq "$first" "$step" "$last"); do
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
  # As make_stress_scene chooses it.
  case $((seed % 5)) in
    2) kind="near-parallel" ;;
    3) kind="tolerance-scale" ;;
    4) kind="many-sheet" ;;
    *) kind="random" ;;
  esac
  kinds[$kind]=$((${kinds[$kind]:-0} + 1))
  kind_outcomes["$kind: $outcome"]=$((${kind_outcomes["$kind: $outcome"]:-0} + 1))
  seconds=$(cat "$results/$seed.time")
  if awk -v s="$seconds" 'BEGIN { exit !(s > 60) }'; then slow+=" $seed"; fi
  group_failures=$((group_failures + $(grep -c "left unresolved" "$results/$seed.err" || true)))
done

echo "scenes: $count (seeds $first to $last${STEP:+, step $step})"
for outcome in "${outcomes[@]}"; do printf '%-30s %d\n' "$outcome:" "${counts[$outcome]}"; done
for outcome in "${outcomes[@]:2}"; do
  [ -z "${seeds[$outcome]}" ] || echo "seeds of $outcome:${seeds[$outcome]}"
done
[ -z "$details" ] || printf '%s' "$details"
echo "group failures logged: $group_failures"
echo "polygons left out as thinner than the tolerance: $(cat "$results"/*.err | grep -c "is thinner than the tolerance" || true)"
echo "scenes over 60 s:${slow:- none}"
echo "slowest scenes (seconds, peak memory in MiB):"
for seed in $(seq "$first" "$step" "$last"); do
  memory=$(tail -n 1 "$results/$seed.memory" 2> /dev/null || true)
  case "$memory" in ''|*[!0-9]*) memory="?" ;; *) memory=$((memory / 1024)) ;; esac
  echo "$(cat "$results/$seed.time") $seed $memory"
done | sort -rn | head -n 8 | awk '{ printf "  seed %s: %s s, %s MiB\n", $2, $1, $3 }'
echo "outcomes by scene kind:"
for kind in random near-parallel tolerance-scale many-sheet; do
  [ -n "${kinds[$kind]:-}" ] || continue
  printf '  %-16s %5d scenes:' "$kind" "${kinds[$kind]}"
  for outcome in "${outcomes[@]}"; do
    n=${kind_outcomes["$kind: $outcome"]:-0}
    [ "$n" = 0 ] || printf ' %s %d (%.1f%%);' "$outcome" "$n" "$(echo "100 * $n / ${kinds[$kind]}" | bc -l)"
  done
  echo
done
# Reasons, numbers replaced by N: those of every group failure (the group check's refusals and the
# insertions' reasons to give up), then the first one of each scene that logged any.
group_failure_reason() {
  sed -e 's/.*left unresolved on its \([a-z ]*\): /(on its \1) /' -e 's/.*left unresolved: //' \
    -e 's/[0-9a-f]\{8\}-[0-9a-f-]\{27\}/UUID/g' -e 's/-\?[0-9][0-9.e+-]*/N/g'
}
echo "reasons of the group failures logged:"
cat "$results"/*.err | { grep -h "left unresolved" || true; } | group_failure_reason | sort | uniq -c | sort -rn | head -25
echo "first group-failure reason of each scene:"
for seed in $(seq "$first" "$step" "$last"); do
  grep -m 1 "left unresolved" "$results/$seed.err" || true
done | group_failure_reason | sort | uniq -c | sort -rn | head -25
echo "models refused by their own check:"
cat "$results"/*.err | { grep -h "The model fails its checks" || true; } | sed -e 's/.*fails its checks: //' -e 's/; /\n/g' \
  | sed -e 's/-\?[0-9][0-9.e+-]*/N/g' | sort | uniq -c | sort -rn | head -15
