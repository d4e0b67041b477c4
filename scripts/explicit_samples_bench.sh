#!/usr/bin/env bash
# Benchmark of the explicit modeller on real crossing meshes: closed sample meshes (SAMPLES_DIR, as installed by
# `scripts/install-deps.sh --samples`) in pairs and triples, each set at several arrangements (turns and offsets drawn
# from the arrangement number, see explicit/explicit_stress.cpp), each build in its own process under a time limit.
# One line per build: outcome, seconds, the stage times (group stages summed over the group tasks), the elements
# remodelled and the remodelled elements per second of group task, the peak memory and the digest of the model; then
# the tally of the outcomes. Skips (status 0) when the sample meshes are absent. Not part of the tests.
# Environment: SAMPLES_DIR, PAIRS and TRIPLES (space-separated sets, meshes joined by '+'), ARRANGEMENTS (default
# "1 2 3"), TIME_LIMIT in seconds per build (default 300), BUILD_DIR (default build-stress), BUILD_JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."

samples_dir=${SAMPLES_DIR:-/usr/local/share/orvane/samples}
pairs=${PAIRS:-"elephant+fandisk cow+knot1 camel+fandisk"}
triples=${TRIPLES:-"elephant+fandisk+knot1 cow+camel+knot1 triceratops+elk+couplingdown dino+femur+knot1"}
arrangements=${ARRANGEMENTS:-"1 2 3"}
limit=${TIME_LIMIT:-300}

missing=0
for set in $pairs $triples; do
  for mesh in ${set//+/ }; do
    [ -f "$samples_dir/$mesh.off" ] || missing=1
  done
done
if [ "$missing" = 1 ]; then
  echo "explicit_samples_bench: sample meshes absent from $samples_dir (scripts/install-deps.sh --samples): skipped"
  exit 0
fi

source scripts/stress_build.sh
stress_build explicit_stress > /dev/null

declare -A tally
for set in $pairs $triples; do
  files=()
  for mesh in ${set//+/ }; do files+=("$samples_dir/$mesh.off"); done
  for arrangement in $arrangements; do
    status=0
    line=$(timeout "$limit" "$tool" meshes "$arrangement" "${files[@]}" 2> /dev/null) || status=$?
    if [ "$status" = 124 ]; then
      outcome="hang"
      line="over $limit s"
    elif [ "$status" != 0 ] || [ -z "$line" ]; then
      outcome="crash"
      line="status $status"
    else
      outcome=${line#arrangement "$arrangement": }
      outcome=${outcome%%[:{]*}
      outcome=${outcome% }
    fi
    tally[$outcome]=$((${tally[$outcome]:-0} + 1))
    # Remodelled elements per second of group task: over the solids, insertion and extraction sums.
    rate=$(echo "$line" | awk '{
      if (match($0, /solids [0-9.e+-]+, insertion [0-9.e+-]+, extraction and improvement [0-9.e+-]+/)) {
        split(substr($0, RSTART, RLENGTH), f, /[ ,]+/); sum = f[2] + f[4] + f[8]
      }
      if (match($0, /[0-9]+ elements remodelled/)) { split(substr($0, RSTART, RLENGTH), e, " ") }
      if (sum > 0) printf "%.0f", e[1] / sum; else printf "-"
    }')
    echo "$set arrangement $arrangement: ${line#arrangement "$arrangement": } [$rate elements/s per task]"
  done
done
echo "builds by outcome:"
for outcome in "${!tally[@]}"; do printf '  %-30s %d\n' "$outcome:" "${tally[$outcome]}"; done | sort
