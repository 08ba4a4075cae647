#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the fuzzers, the
# benchmarks and the player need. Safe to run again: apt-get skips what is
# already there. Runs as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  clang libclang-rt-dev            # libFuzzer and the clang sanitizer runtimes
  clang-format                     # the source format check (scripts/check_format.sh)
  googletest libgtest-dev libgmock-dev
  libbenchmark-dev
  zlib1g-dev
  liblua5.4-dev                    # the reference language of the expression benchmark
  libsdl2-dev                      # the windowed backend
  libpng-dev                       # screenshots
  libfreetype-dev libfontconfig-dev fonts-liberation  # text
  xvfb xauth                       # a display for trying the SDL2 window headless
)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
