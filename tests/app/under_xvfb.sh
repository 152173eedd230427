#!/usr/bin/env bash
# Runs a test program on a fresh virtual X display (24-bit, 1024 × 768), or
# skips (status 77) where the X tools are not installed.
set -u
for tool in xvfb-run xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done
exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"
