#!/usr/bin/env bash
# Fails when a source file includes a header of a layer it may not use, or
# Qt outside the Qt layers. Arrows point down only:
#   app -> audio, display -> framework -> primitives -> fft -> core -> platform
# (display never uses audio); platform's core is beneath everything, and its
# wave, wave-file, gui and qt parts serve only the layers named below.
# Within framework/ and audio/ the sub-folders (rooms) are ordered the same
# way, and every file of those two sits in one of the rooms named below.
set -uo pipefail
top=$1
cd "$top" || exit 1

# Folder -> the include prefixes it may use (besides its own folder).
allowed_for() {
  local lower_core='core/ platform/[A-Za-z]+\.h'
  case $1 in
    platform/wave/*) echo "platform/wave/ platform/[A-Za-z]+\.h" ;;
    platform/wavefile/*) echo "platform/wavefile/ platform/[A-Za-z]+\.h" ;;
    platform/gui/*) echo "platform/gui/ platform/[A-Za-z]+\.h" ;;
    platform/qt/*) echo "platform/qt/ platform/[A-Za-z]+\.h" ;;
    platform/*) echo "platform/[A-Za-z]+\.h" ;;
    core/*) echo "core/ platform/[A-Za-z]+\.h" ;;
    fft/*) echo "fft/ $lower_core" ;;
    primitives/*) echo "primitives/ fft/ $lower_core" ;;
    framework/*) echo "framework/ primitives/ fft/ $lower_core" ;;
    audio/*) echo "audio/ framework/ primitives/ fft/ $lower_core platform/wave/ platform/wavefile/" ;;
    display/*) echo "display/ framework/ primitives/ fft/ $lower_core platform/gui/ platform/qt/" ;;
    app/*) echo "app/ audio/ display/ framework/ primitives/ fft/ $lower_core platform/wave/ platform/wavefile/ platform/gui/ platform/qt/" ;;
  esac
}

# Layer/room -> the rooms of the same layer it may use (besides its own).
rooms_for() {
  case $1 in
    framework/locks) echo "" ;;
    framework/pins) echo "locks" ;;
    framework/buffers) echo "locks pins" ;;
    framework/components) echo "locks pins" ;;
    framework/clocks) echo "locks" ;;
    framework/streams) echo "locks pins buffers components clocks" ;;
    audio/buffers) echo "" ;;
    audio/streams) echo "buffers" ;;
    audio/mixing) echo "buffers streams" ;;
    audio/devices) echo "buffers streams mixing" ;;
    audio/sources) echo "buffers streams" ;;
    audio/analysis) echo "buffers streams" ;;
    *) return 1 ;;
  esac
}

qt_allowed() {
  case $1 in
    platform/gui/* | platform/qt/* | display/* | app/*) return 0 ;;
    *) return 1 ;;
  esac
}

if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- 'platform/*' 'core/*' 'fft/*' 'primitives/*' 'framework/*' 'audio/*' \
    'display/*' 'app/*' | grep -E '\.(cpp|h|inc)$')
else
  mapfile -t files < <(find platform core fft primitives framework audio display app -name '*.cpp' -o -name '*.h' \
    -o -name '*.inc')
fi

bad=0
for f in "${files[@]}"; do
  read -r -a prefixes <<<"$(allowed_for "$f")"
  pattern="^($(IFS='|'; echo "${prefixes[*]}"))"
  while IFS=: read -r line header; do
    if [[ $header == */* ]] && ! [[ $header =~ $pattern ]]; then
      echo "$f:$line: includes \"$header\", a layer it may not use"
      bad=$((bad + 1))
    fi
  done < <(grep -nE '^#include "' "$f" | sed -E 's/^([0-9]+):#include "([^"]+)".*/\1:\2/')
  case $f in
    framework/* | audio/*)
      layer=${f%%/*}
      rest=${f#*/}
      room=${rest%%/*}
      if [[ $rest != */* ]] || ! rooms=$(rooms_for "$layer/$room"); then
        echo "$f: not in a room of $layer/"
        bad=$((bad + 1))
      else
        while IFS=: read -r line target; do
          if [[ $target != "$room" && " $rooms " != *" $target "* ]]; then
            echo "$f:$line: includes from $layer/$target/, a room that $layer/$room/ may not use"
            bad=$((bad + 1))
          fi
        done < <(grep -nE "^#include \"$layer/[A-Za-z]+/" "$f" | sed -E "s|^([0-9]+):#include \"$layer/([A-Za-z]+)/.*|\1:\2|")
      fi
      ;;
  esac
  if ! qt_allowed "$f"; then
    while IFS= read -r hit; do
      echo "$f:${hit%%:*}: includes Qt outside the Qt layers"
      bad=$((bad + 1))
    done < <(grep -nE '^#include <Q[A-Za-z]*>' "$f")
  fi
done
echo "${#files[@]} files checked, $bad includes against the layer order"
[[ $bad -eq 0 ]]
