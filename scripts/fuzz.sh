#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer) and runs each on its seed
# corpus for a few seconds; a crash fails the run. Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake --preset fuzz -DPGN_WERROR=$werror
cmake --build --preset fuzz
shopt -s nullglob
status=0
for target in build/fuzz/fuzz/*_fuzz; do
  name="$(basename "$target" _fuzz)"
  corpus="fuzz/corpus/$name"
  work="$(mktemp -d)"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -print_final_stats=0 "$work" > "$work.log" 2>&1; then
    tail -n 60 "$work.log"
    echo "fuzz: $name FAILED (log above)"
    status=1
  fi
  rm -rf "$work" "$work.log"
done
exit $status
