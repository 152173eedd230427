#!/usr/bin/env bash
# CPU use of the live window on the noise source under Xvfb: starts
# `kestrovia` on the virtual devices, clicks "Bruit blanc", lets it settle,
# then reports the process's CPU time over the measured interval as a share
# of one core, and the share of each thread (by name).
#
#   bench/window_cpu.sh [path/to/kestrovia] [seconds]    (default build/app/kestrovia, 30)
#
# KV_SOURCE=capture keeps the capture source (no click); KESTROVIA_AUDIO
# chooses the virtual capture (default silent).
# Re-runs itself under xvfb-run when no display is set.
set -euo pipefail

exe=${1:-build/app/kestrovia}
seconds=${2:-30}
settle=3

if [[ -z "${DISPLAY:-}" ]]; then
  command -v xvfb-run >/dev/null || { echo "window_cpu: xvfb-run is missing (scripts/setup.sh installs it)" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$exe" "$seconds"
fi
command -v xdotool >/dev/null || { echo "window_cpu: xdotool is missing (scripts/setup.sh installs it)" >&2; exit 1; }

QT_QPA_PLATFORM=xcb KESTROVIA_AUDIO=${KESTROVIA_AUDIO:-silent} "$exe" 2>/dev/null &
pid=$!
trap 'kill -TERM $pid 2>/dev/null || true' EXIT

window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name '^Kestrovia$' | head -n1)
# "Bruit blanc" in the top panel (client coordinates; the window has no frame under bare Xvfb).
if [[ "${KV_SOURCE:-noise}" != capture ]]; then
  xdotool mousemove --window "$window" 216 28 click 1
fi

# utime + stime (clock ticks) of the whole process, and per thread as "name ticks".
process_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat"; }
thread_ticks() {
  for t in /proc/"$pid"/task/*; do
    awk '{ name = $0; sub(/^[^(]*\(/, "", name); sub(/\).*$/, "", name);
           sub(/^.*\) /, ""); print name "\t" $12 + $13 }' "$t/stat" 2>/dev/null || true
  done | awk -F'\t' '{ sum[$1] += $2 } END { for (n in sum) print n "\t" sum[n] }' | sort
}

sleep "$settle"
before=$(process_ticks)
thread_ticks >/tmp/window_cpu.$$.before
sleep "$seconds"
after=$(process_ticks)
thread_ticks >/tmp/window_cpu.$$.after
hz=$(getconf CLK_TCK)

awk -v a="$before" -v b="$after" -v hz="$hz" -v s="$seconds" \
  'BEGIN { printf "process: %.2f %% of one core (%.2f s CPU over %d s)\n", (b - a) / hz / s * 100, (b - a) / hz, s }'
join -t $'\t' -a 2 -e 0 -o 0,1.2,2.2 /tmp/window_cpu.$$.before /tmp/window_cpu.$$.after |
  awk -F'\t' -v hz="$hz" -v s="$seconds" '{ d = $3 - $2; if (d > 0) printf "%6.2f %%  %s\n", d / hz / s * 100, $1 }' |
  sort -nr
rm -f /tmp/window_cpu.$$.before /tmp/window_cpu.$$.after
