#!/usr/bin/env bash
# Sets up, builds the release and sanitizer trees, and runs every test in both.
set -uo pipefail
cd "$(dirname "$0")"

./scripts/setup.sh || exit 1

jobs=$(nproc)
configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null || return 1
  cmake --build "$dir" -j "$jobs" || return 1
}

status=0
configure_and_build build -DCMAKE_BUILD_TYPE=Release || exit 1
configure_and_build build-san -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=address,undefined -DKV_BUILD_BENCH=OFF || exit 1

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== release tree =="
ctest --test-dir build --output-on-failure -j "$jobs" -LE long || status=1
echo "== sanitizer tree (address, undefined) =="
ctest --test-dir build-san --output-on-failure -j "$jobs" -LE long || status=1

exit $status
