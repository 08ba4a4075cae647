#!/usr/bin/env bash
# Installs what is missing, builds the `dev` preset (Debug, AddressSanitizer
# and UBSan) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake --preset dev -DPGN_WERROR=$werror
cmake --build --preset dev
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
ctest --preset dev
