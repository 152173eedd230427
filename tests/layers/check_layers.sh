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

# One awk pass reads every file (a process per file and include made the
# test take minutes on a busy machine). Folder -> the include prefixes it may
# use (besides its own folder); layer/room -> the rooms of the same layer it
# may use (besides its own); the folders where Qt may be included.
checker='
function allowed_for(f,    lower_core) {
  lower_core = "core/ platform/[A-Za-z]+\\.h"
  if (f ~ /^platform\/wave\//) return "platform/wave/ platform/[A-Za-z]+\\.h"
  if (f ~ /^platform\/wavefile\//) return "platform/wavefile/ platform/[A-Za-z]+\\.h"
  if (f ~ /^platform\/gui\//) return "platform/gui/ platform/[A-Za-z]+\\.h"
  if (f ~ /^platform\/qt\//) return "platform/qt/ platform/[A-Za-z]+\\.h"
  if (f ~ /^platform\//) return "platform/[A-Za-z]+\\.h"
  if (f ~ /^core\//) return "core/ platform/[A-Za-z]+\\.h"
  if (f ~ /^fft\//) return "fft/ " lower_core
  if (f ~ /^primitives\//) return "primitives/ fft/ " lower_core
  if (f ~ /^framework\//) return "framework/ primitives/ fft/ " lower_core
  if (f ~ /^audio\//) return "audio/ framework/ primitives/ fft/ " lower_core " platform/wave/ platform/wavefile/"
  if (f ~ /^display\//) return "display/ framework/ primitives/ fft/ " lower_core " platform/gui/ platform/qt/"
  if (f ~ /^app\//) return "app/ audio/ display/ framework/ primitives/ fft/ " lower_core \
    " platform/wave/ platform/wavefile/ platform/gui/ platform/qt/"
  return ""
}
BEGIN {
  rooms["framework/locks"] = ""
  rooms["framework/pins"] = "locks"
  rooms["framework/buffers"] = "locks pins"
  rooms["framework/components"] = "locks pins"
  rooms["framework/clocks"] = "locks"
  rooms["framework/streams"] = "locks pins buffers components clocks"
  rooms["audio/buffers"] = ""
  rooms["audio/streams"] = "buffers"
  rooms["audio/mixing"] = "buffers streams"
  rooms["audio/devices"] = "buffers streams mixing"
  rooms["audio/sources"] = "buffers streams"
  rooms["audio/analysis"] = "buffers streams"
  bad = 0
}
$0 != "" {
  f = $0
  np = split(allowed_for(f), prefixes, " ")
  pattern = ""
  for (i = 1; i <= np; i++)
    pattern = pattern (i > 1 ? "|" : "") prefixes[i]
  pattern = np ? "^(" pattern ")" : ""
  layer = ""; room = ""; inroom = 0
  if (f ~ /^(framework|audio)\//) {
    layer = substr(f, 1, index(f, "/") - 1)
    rest = substr(f, length(layer) + 2)
    if (index(rest, "/")) {
      room = substr(rest, 1, index(rest, "/") - 1)
      inroom = ((layer "/" room) in rooms)
    }
  }
  qt = f ~ /^(platform\/gui|platform\/qt|display|app)\//
  layers_out = ""; rooms_out = ""; qt_out = ""
  n = 0
  while ((getline text < f) > 0) {
    n++
    if (text ~ /^#include "/) {
      if (text ~ /^#include "[^"]+"/) {
        header = substr(text, 11)
        header = substr(header, 1, index(header, "\"") - 1)
      } else
        header = text
      if (index(header, "/") && header !~ pattern) {
        layers_out = layers_out f ":" n ": includes \"" header "\", a layer it may not use\n"
        bad++
      }
      if (inroom && text ~ ("^#include \"" layer "/[A-Za-z]+/")) {
        target = substr(text, length(layer) + 12)
        target = substr(target, 1, index(target, "/") - 1)
        if (target != room && index(" " rooms[layer "/" room] " ", " " target " ") == 0) {
          rooms_out = rooms_out f ":" n ": includes from " layer "/" target "/, a room that " layer "/" room \
            "/ may not use\n"
          bad++
        }
      }
    }
    if (!qt && text ~ /^#include <Q[A-Za-z]*>/) {
      qt_out = qt_out f ":" n ": includes Qt outside the Qt layers\n"
      bad++
    }
  }
  close(f)
  if (layer != "" && !inroom) {
    rooms_out = f ": not in a room of " layer "/\n"
    bad++
  }
  printf "%s%s%s", layers_out, rooms_out, qt_out
}
END {
  print files " files checked, " bad " includes against the layer order"
  exit bad > 0
}
'

if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- 'platform/*' 'core/*' 'fft/*' 'primitives/*' 'framework/*' 'audio/*' \
    'display/*' 'app/*' | grep -E '\.(cpp|h|inc)$')
else
  mapfile -t files < <(find platform core fft primitives framework audio display app -name '*.cpp' -o -name '*.h' \
    -o -name '*.inc')
fi

printf '%s\n' "${files[@]}" | awk -v files=${#files[@]} "$checker"
