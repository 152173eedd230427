#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what .clang-format makes of it,
# and lists those files with the first lines of each difference; fails too
# on a tracked *.orig or *.rej file (what a merge or a patch left behind).
set -uo pipefail
top=$1
cd "$top" || exit 1
if ! command -v clang-format >/dev/null; then
  echo "format: clang-format is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.cc' '*.hpp')
  mapfile -t leftovers < <(git ls-files -- '*.orig' '*.rej')
else
  mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
  mapfile -t leftovers < <(find . -path ./build\* -prune -o \( -name '*.orig' -o -name '*.rej' \) -print)
fi
# One clang-format process for all files; it names each file and line that differs.
out=$(printf '%s\0' "${files[@]}" | xargs -0 clang-format --style=file --dry-run 2>&1)
bad=$(grep -c 'warning: code should be clang-formatted' <<<"$out")
if ((bad)); then
  grep -A3 'warning: code should be clang-formatted' <<<"$out" | head -80
  echo "Run clang-format -i on the files named above."
fi
echo "${#files[@]} files checked, $bad places not formatted"
if ((${#leftovers[@]})); then
  printf '%s: left over from a merge or a patch; remove it\n' "${leftovers[@]}"
fi
[[ $bad -eq 0 && ${#leftovers[@]} -eq 0 ]]
