#!/usr/bin/env bash
# Sets up, builds the program in the release tree and starts it with the
# arguments given. Needs a display (X11 or Wayland).
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target kestrovia

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && "${QT_QPA_PLATFORM:-}" != offscreen ]]; then
  echo "run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); start it from a desktop session or under xvfb-run." >&2
  exit 1
fi
exec ./build/app/kestrovia "$@"
