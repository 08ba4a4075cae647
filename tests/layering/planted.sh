#!/usr/bin/env bash
# Plants includes in a scratch tree and checks the verdict of each.
set -euo pipefail
check=$1
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
plant() { mkdir -p "$d/$(dirname "$1")"; printf '#include "%s"\n' "$2" >"$d/$1"; }
plant_angled() { mkdir -p "$d/$(dirname "$1")"; printf '#include <%s>\n' "$2" >"$d/$1"; }
verdict() { if bash "$check" "$d" >/dev/null 2>&1; then echo pass; else echo fail; fi; }
expect() {
  local want=$1 file=$2 include=$3
  rm -rf "${d:?}"/*
  plant "$file" "$include"
  local got
  got=$(verdict)
  [[ $got == "$want" ]] || { echo "$file including $include: $got, expected $want" >&2; exit 1; }
}
expect fail core/mem/a.cpp core/frame/main.h     # up inside the core
expect fail core/files/a.cpp core/frame/open.h
expect fail core/world/a.cpp display/btn.h       # up, not through the seam
expect fail win/kernel/a.cpp core/mem/mem.h
expect fail expr/a.cpp engine/ex.h
expect pass core/world/a.cpp display/services.h  # up through the seam
expect pass core/frame/a.cpp expr/services.h
expect pass expr/a.cpp core/frame/open.h         # down
expect pass tests/core/a.cpp core/frame/main.h   # tests see everything
expect fail win/user/a.cpp SDL.h                 # SDL outside its backend
expect fail core/mem/a.cpp png.h
expect fail core/mem/a.cpp libpng16/png.h
expect fail core/mem/a.cpp ../frame/main.h        # a relative path slips past the layers
expect fail win/user/a.cpp engine/services.h      # the platform layer names no seam
expect pass win/gdi/a.cpp win/user/user.h
# An angled include of a project path is checked like a quoted one.
rm -rf "${d:?}"/*
plant_angled core/mem/a.cpp core/frame/main.h
[[ $(verdict) == fail ]] || { echo "an angled upward include passed" >&2; exit 1; }
echo "include check: every planted case as expected"
