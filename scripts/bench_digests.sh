#!/usr/bin/env bash
# Runs the benchmarks whose final solid or model is digested (points, tetrahedra,
# adjacencies, edge and facet indexes, macro records, in index order) and compares
# their digests with scripts/bench_digests.txt; `--record` rewrites that file.
# Needs a Release build with the benchmarks (BUILD_DIR, default build-bench);
# FILTER narrows the benchmarks run (their digests alone are compared). The curve
# insertion is left out by default: its result may follow the order of hash maps,
# which differs from run to run.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build-bench}
expected=scripts/bench_digests.txt
filter=${FILTER:-'^(BM_InsertPoints|BM_InsertSurface|BM_LocatePointInSolid|BM_EpsilonRepairs|BM_BackgroundCollapseEdges|BM_Decimate|BM_InsertIsovalues|BM_OptimizeJitteredCube|BM_DecimateCube/10)($|/)'}

actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
"$build_dir/orvane_bench" --benchmark_filter="$filter" --benchmark_format=json |
  python3 -c '
import json, sys
for run in json.load(sys.stdin)["benchmarks"]:
    label = run.get("label", "")
    if label.startswith("digest="):
        print(run["run_name"], label[len("digest="):])
' | sort -u >"$actual"

if [ "${1:-}" = "--record" ]; then
  cp "$actual" "$expected"
  cat "$expected"
  exit 0
fi
status=0
while read -r name digest; do
  recorded=$(awk -v name="$name" '$1 == name { print $2 }' "$expected")
  if [ "$recorded" = "$digest" ]; then
    echo "same      $name $digest"
  else
    echo "DIFFERENT $name $digest (recorded: ${recorded:-none})"
    status=1
  fi
done <"$actual"
exit $status
