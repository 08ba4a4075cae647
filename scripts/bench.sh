#!/usr/bin/env bash
# Builds the `bench` preset and prints every speed figure as `NAME ratio R`,
# one line each: R is the median of five repetitions in one run of the
# benchmark NAME (BM_NAME in bench/), the time of the player's path over that
# of its reference measured beside it (above 1: the player is slower). The
# figures the speed goals are set for come first, in a fixed order, then the
# other comparisons of the benchmark programs.
set -euo pipefail
cd "$(dirname "$0")/.."
goals=(expr_vs_lua stretchblt_vs_loop rm_load_vs_uncompress hash_vs_unordered_map mem_vs_malloc)
bin=build/bench/bench
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The build's output only when it fails.
if ! { cmake --preset bench && cmake --build --preset bench; } >"$out/build.log" 2>&1; then
  cat "$out/build.log" >&2
  exit 1
fi
# Every benchmark comparing two paths is named BM_<path>_vs_<reference>.
for program in "$bin"/pgn_bench_*; do
  "$program" --benchmark_filter=_vs_ --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=json \
    >"$out/$(basename "$program").json" 2>"$out/$(basename "$program").err" || {
    cat "$out/$(basename "$program").err" >&2
    echo "$(basename "$program") failed" >&2
    exit 1
  }
done
# The median aggregate of each benchmark, in the order the programs ran them.
awk '
  /"name":/ { name = $2; gsub(/[",]/, "", name) }
  /"ratio":/ && name ~ /_median$/ {
    value = $2; gsub(/,/, "", value)
    sub(/^BM_/, "", name); sub(/_median$/, "", name)
    printf "%s ratio %.3g\n", name, value
  }' "$out"/*.json >"$out/figures"

missing=0
for goal in "${goals[@]}"; do
  if ! grep -m1 "^$goal ratio " "$out/figures"; then
    echo "$goal: no such benchmark" >&2
    missing=1
  fi
done
grep -v -E "^($(IFS='|'; echo "${goals[*]}")) ratio " "$out/figures" || true
# The CPU a piece takes while it waits for input needs the engine's wait,
# which the engine loop builds; that figure is measured there.
echo "note: the CPU of a piece waiting for input is not measured here" >&2
exit $missing
