#!/usr/bin/env bash
# Runs the threaded tests (label `threads`) of one build tree as N copies at
# once, each copy repeating every test up to R times (until it fails), and
# prints every failed test with its output. Exits non-zero on any failure.
#
#   scripts/stress.sh TREE [N] [R]      (defaults: N=6, R=10)
#
# Example: scripts/stress.sh build-san 6 10
set -uo pipefail

if [[ $# -lt 1 || $# -gt 3 ]]; then
  echo "usage: $0 TREE [COPIES] [REPEATS]" >&2
  exit 2
fi
tree=$1
copies=${2:-6}
repeats=${3:-10}
if [[ ! -f "$tree/CTestTestfile.cmake" ]]; then
  echo "$tree: not a built tree (no CTestTestfile.cmake)" >&2
  exit 2
fi
if ! [[ $copies =~ ^[1-9][0-9]*$ && $repeats =~ ^[1-9][0-9]*$ ]]; then
  echo "COPIES and REPEATS are positive whole numbers" >&2
  exit 2
fi

# The same settings as ./test.sh, where the caller has none of its own.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

logs=$(mktemp -d)
pids=()
trap 'rm -rf "$logs"' EXIT
# Interrupted: the copies go too.
trap 'kill "${pids[@]}" 2>/dev/null; exit 130' INT TERM

count=$(ctest --test-dir "$tree" -L threads -LE long -N 2>/dev/null | sed -n 's/^Total Tests: *//p')
echo "$tree: ${count:-0} threaded tests, $copies copies at once, each test up to $repeats times per copy"

# Each copy runs the tests one after another: N test processes at a time.
for ((i = 1; i <= copies; i++)); do
  ctest --test-dir "$tree" -L threads -LE long --no-tests=error --output-on-failure \
    --repeat "until-fail:$repeats" >"$logs/copy$i.log" 2>&1 &
  pids+=($!)
done

status=0
for ((i = 1; i <= copies; i++)); do
  if ! wait "${pids[$((i - 1))]}"; then
    status=1
    echo
    echo "==== copy $i: failed ===="
    # Every result line that is not a pass, with the output ctest printed
    # after it, up to the next result line; then ctest's own summary.
    awk '
      /^ +Start +[0-9]+: / { show = 0; next }
      /^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: / { show = ($0 !~ /Passed|Not Run \(Disabled\)/) }
      /^[0-9]+% tests passed/ { show = 0; print }
      /^The following tests FAILED/ { summary = 1 }
      show || summary { print }
    ' "$logs/copy$i.log"
    # A copy that ended before its summary (killed, or ctest itself failed).
    grep -q '% tests passed' "$logs/copy$i.log" || tail -n 30 "$logs/copy$i.log"
  fi
done

if ((status == 0)); then
  echo "no failure in $copies copies x $repeats repetitions"
else
  echo
  echo "==== failed tests (number of copies) ===="
  cat "$logs"/copy*.log | sed -n 's/^\t *[0-9]* - \(.*\) (.*)$/\1/p' | sort | uniq -c
fi
exit $status
