#!/usr/bin/env bash
# Checks the direction of every project include: a folder includes its own
# headers and those of the folders below it; it reaches a folder above only
# through that folder's services.h. SDL is included only by the SDL backend,
# libpng only by the screenshot code. Prints each offending line and fails.
#
#   scripts/check_includes.sh [ROOT]     (default: the repository)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# The layers from the bottom up. A folder may include any folder of a lower
# or equal rank, and a higher one only through its services.h.
layers=(
  win/kernel win/host win/user win/gdi win/ctl win/shell
  core/mem core/text core/files core/store core/world core/frame
  expr display engine ext
  app
)
# Folders that hold no product code: tests, tools and measurements may
# include anything of the product (their own rules are the build's).
unchecked='^(tests|tools|bench|fuzz|samples|resources|build)/'

rank_of() {
  local folder=$1 i
  for i in "${!layers[@]}"; do
    [[ $folder == "${layers[$i]}" || $folder == "${layers[$i]}"/* ]] && { echo "$i"; return; }
  done
  echo -1
}

# The layer a path (file or include) belongs to: its longest known prefix.
layer_of() {
  local path=$1 best="" l
  for l in "${layers[@]}"; do
    [[ $path == "$l"/* && ${#l} -gt ${#best} ]] && best=$l
  done
  echo "$best"
}

status=0
fail() {
  echo "$1" >&2
  status=1
}

while IFS= read -r file; do
  [[ $file =~ $unchecked ]] && continue
  from=$(layer_of "$file")
  if [[ -z $from ]]; then
    fail "$file: in no known layer (add its folder to scripts/check_includes.sh)"
    continue
  fi
  from_rank=$(rank_of "$from")
  while IFS=: read -r line target; do
    # Project headers are named by their path from the root: a relative path
    # would slip past the layers.
    if [[ $target == ../* || $target == ./* || $target == */../* ]]; then
      fail "$file:$line: includes \"$target\" by a relative path (name it from the root)"
      continue
    fi
    to=$(layer_of "$target")
    [[ -z $to ]] && continue # a header of no product folder (tools' own, generated)
    to_rank=$(rank_of "$to")
    ((to_rank <= from_rank)) && continue
    # The platform layer names nothing above it, not even a seam.
    if [[ $from == win/* ]]; then
      fail "$file:$line: includes \"$target\" of $to: the platform layer names nothing above it"
      continue
    fi
    # Upward: only a folder's services header, and never between the core's
    # own sub-libraries, which invert their calls instead.
    if [[ $target == "$to/services.h" && $to != core/* ]]; then continue; fi
    if [[ $to == core/* ]]; then
      fail "$file:$line: includes \"$target\" of $to, above $from (invert the call: a source or callback installed from above)"
    else
      fail "$file:$line: includes \"$target\" of $to, above $from (only $to/services.h may be named from below)"
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*("[^"]+"|<[^>]+>)' "$file" |
    sed -E 's/^([0-9]+):[^"<]*["<]([^">]+)[">].*/\1:\2/')
done < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp' 2>/dev/null ||
  find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||')

# Libraries kept to one file each.
while IFS=: read -r file line _; do
  # The backend's own test drives SDL's event queue to check the backend.
  [[ $file == win/host/sdl.cpp || $file == tests/win/host/sdl_test.cpp ]] && continue
  fail "$file:$line: includes SDL outside the SDL backend (win/host/sdl.cpp)"
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]SDL' --include='*.h' --include='*.cpp' . \
  --exclude-dir=build | sed 's|^\./||')
while IFS=: read -r file line _; do
  [[ $file == win/host/png.cpp ]] && continue
  fail "$file:$line: includes libpng outside the screenshot code (win/host/png.cpp)"
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](libpng[0-9]*/)?(png|pngconf|pnglibconf)\.h' --include='*.h' --include='*.cpp' . \
  --exclude-dir=build | sed 's|^\./||')

exit $status
