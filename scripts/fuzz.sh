#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer) and runs each on its seed
# corpus for a few seconds; a crash or a sanitizer report fails the run.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake --preset fuzz -DPGN_WERROR=$werror
cmake --build --preset fuzz
# Any sanitizer report fails the run (the targets are built not to recover).
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
shopt -s nullglob
status=0
for target in build/fuzz/fuzz/*_fuzz; do
  name="$(basename "$target" _fuzz)"
  corpus="fuzz/corpus/$name"
  work="$(mktemp -d)"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -print_final_stats=0 -artifact_prefix="$artifacts/$name-" \
    "$work" > "$work.log" 2>&1; then
    tail -n 60 "$work.log"
    echo "fuzz: $name FAILED (log above; the input is in $artifacts/)"
    status=1
  fi
  rm -rf "$work" "$work.log"
done
exit $status
