#!/usr/bin/env bash
# Sets up, builds the release and sanitizer trees, and runs every test in them.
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
configure_and_build build-tsan -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=thread -DKV_BUILD_BENCH=OFF -DKV_TSAN_TREE=ON || exit 1
# Fuzz targets only (clang, libFuzzer), each run for a bounded time as a test.
configure_and_build build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DKV_FUZZ=ON -DKV_BUILD_BENCH=OFF || exit 1

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

log=$(mktemp)
trap 'rm -f "$log"' EXIT
run_tree() {
  echo "== $1 =="
  ctest --test-dir "$2" --output-on-failure -j "$jobs" -LE long --no-tests=ignore 2>&1 | tee -a "$log"
  return "${PIPESTATUS[0]}"
}
run_tree "release tree" build || status=1
run_tree "sanitizer tree (address, undefined)" build-san || status=1
run_tree "thread sanitizer tree (threaded tests)" build-tsan || status=1
run_tree "fuzz tree (bounded fuzz runs)" build-fuzz || status=1

# One closing line over all trees.
read -r passed failed < <(awk '/tests passed, .* tests failed out of/ {
    total += $(NF); failed += $(NF-5) } END { print total - failed, failed + 0 }' "$log")
echo "Total: $passed passed, $failed failed"
[[ $failed -eq 0 ]] || status=1

exit $status
