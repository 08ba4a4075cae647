#!/usr/bin/env bash
# Installs what is missing, builds the player (`release` preset) and runs it
# with the given arguments, e.g.: scripts/run.sh COURSE.Q4R
#                                 scripts/run.sh --headless --trace all
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
(
  cd "$root"
  bash scripts/install-deps.sh >&2
  cmake --preset release >/dev/null
  cmake --build --preset release >&2
)
exec "$root/build/release/app/tivply16" "$@"
