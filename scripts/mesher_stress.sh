#!/usr/bin/env bash
# Runs the Mesher on N random scenes (default 1000) at each target of TARGETS (default "0.2 0.05 0.02"), each
# scene in its own process under a time limit, and tallies per target: sound model, refusal (per message),
# model failing a property (per property), other exception, crash, hang; then the seeds of every outcome but
# the first. A model is judged by orvane/testing/mesher_soundness.h, independently of the Mesher's own checks.
#   scripts/mesher_stress.sh [N]
#   scripts/mesher_stress.sh --samples   closed sample meshes (SAMPLES_DIR, as installed by
#                                        `scripts/install-deps.sh --samples`) alone and in crossing pairs, at
#                                        1/50 and 1/100 of the box diagonal: outcome, smallest angle and
#                                        triangles under 5 degrees of each
# Environment: FIRST_SEED (default 1), TIME_LIMIT in seconds per scene (default 300), JOBS scenes at once
# (default 1), SANITIZE=1 to build with the sanitizers, BUILD_DIR, BUILD_JOBS for the build (default:
# ninja's own), SAMPLES (default "elephant.off fandisk.off knot1.off").
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/stress_build.sh
stress_build mesher_stress
limit=${TIME_LIMIT:-300}
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
export tool limit results

# run_one NAME ARGS...: the tool's first line in NAME.out, its status in NAME.status.
run_one() {
  local name=$1 status=0
  shift
  timeout "$limit" "$tool" "$@" > "$results/$name.out" 2> "$results/$name.err" || status=$?
  echo "$status" > "$results/$name.status"
}
export -f run_one

# outcome_of NAME: the outcome of a run from its status and its line.
outcome_of() {
  local status line
  status=$(cat "$results/$1.status")
  line=$(head -n 1 "$results/$1.out" 2> /dev/null || true)
  if [ "$status" = 124 ]; then
    echo "hang"
  elif [ "$status" != 0 ] || [ -z "$line" ]; then
    echo "crash"
  else
    case "$line" in
      *": sound model"*) echo "sound model" ;;
      *": refusal"*) echo "refusal" ;;
      *": model failing a property"*) echo "model failing a property" ;;
      *": other exception"*) echo "other exception" ;;
      *) echo "crash" ;;
    esac
  fi
}

if [ "${1:-}" = "--samples" ]; then
  samples_dir=${SAMPLES_DIR:-/usr/local/share/orvane/samples}
  read -r -a samples <<< "${SAMPLES:-elephant.off fandisk.off knot1.off}"
  for sample in "${samples[@]}"; do
    [ -f "$samples_dir/$sample" ] || { echo "missing $samples_dir/$sample (scripts/install-deps.sh --samples)"; exit 1; }
  done
  runs=()
  for ((i = 0; i < ${#samples[@]}; i++)); do
    runs+=("${samples[i]}")
    for ((j = i + 1; j < ${#samples[@]}; j++)); do runs+=("${samples[i]} ${samples[j]}"); done
  done
  jobs_file="$results/jobs"
  : > "$jobs_file"
  n=0
  for fraction in 0.02 0.01; do
    for run in "${runs[@]}"; do
      read -r -a files <<< "$run"
      args="meshes $fraction"
      for file in "${files[@]}"; do args+=" $samples_dir/$file"; done
      echo "run$n $args" >> "$jobs_file"
      n=$((n + 1))
    done
  done
  xargs -P "${JOBS:-1}" -L 1 bash -c 'run_one "$@"' _ < "$jobs_file"
  for ((k = 0; k < n; k++)); do
    outcome=$(outcome_of "run$k")
    if [ "$outcome" = hang ] || [ "$outcome" = crash ]; then
      echo "$(sed -n "$((k + 1))p" "$jobs_file" | cut -d' ' -f3-): $outcome (status $(cat "$results/run$k.status"))"
    else
      head -n 1 "$results/run$k.out"
    fi
  done
  exit 0
fi

count=${1:-1000}
first=${FIRST_SEED:-1}
outcomes=("sound model" "refusal" "model failing a property" "other exception" "crash" "hang")
for target in ${TARGETS:-0.2 0.05 0.02}; do
  seq "$first" $((first + count - 1)) |
    xargs -P "${JOBS:-1}" -I{} bash -c "run_one {}-$target random {} 1 $target"
  declare -A counts seeds
  for outcome in "${outcomes[@]}"; do counts[$outcome]=0; seeds[$outcome]=""; done
  causes=""
  for seed in $(seq "$first" $((first + count - 1))); do
    outcome=$(outcome_of "$seed-$target")
    counts[$outcome]=$((counts[$outcome] + 1))
    seeds[$outcome]+=" $seed"
    line=$(head -n 1 "$results/$seed-$target.out" 2> /dev/null || true)
    case "$outcome" in
      refusal)
        # One cause per message, numbers and identifiers left out.
        causes+="refusal: $(sed -e 's/^seed [0-9]*: refusal: //' -e 's/ \[[^]]*\]$//' -e 's/ {[^}]*}$//' <<< "$line" |
          sed -E -e 's/[0-9a-f]{8}-[0-9a-f-]{27}/<id>/g' -e 's/-?[0-9][0-9.e+-]*/#/g' | cut -c1-150)"$'\n' ;;
      "model failing a property")
        props=$(sed -e 's/^seed [0-9]*: model failing a property: //' -e 's/ {.*$//' <<< "$line" |
          tr ';' '\n' | sed -E -e 's/^ //' -e 's/ \([0-9]+\):.*$//')
        while read -r prop; do causes+="property: $prop"$'\n'; done <<< "$props" ;;
      crash)
        causes+="crash: status $(cat "$results/$seed-$target.status"): $(grep -m 1 -E 'ERROR|error|Assertion|terminate' "$results/$seed-$target.err" || true)"$'\n' ;;
    esac
  done
  echo "target $target, scenes: $count (seeds $first to $((first + count - 1)))"
  for outcome in "${outcomes[@]}"; do printf '  %-26s %d\n' "$outcome:" "${counts[$outcome]}"; done
  [ -z "$causes" ] || sort <<< "${causes%$'\n'}" | uniq -c | sort -rn | sed 's/^/  /'
  for outcome in "${outcomes[@]:1}"; do
    [ -z "${seeds[$outcome]}" ] || echo "  seeds of $outcome:${seeds[$outcome]}"
  done
  unset counts seeds
done
