#!/usr/bin/env bash
# CPU use of the live window on the noise source under Xvfb: starts
# `kestrovia` on the virtual devices, clicks "Bruit blanc", lets the
# waterfall fill (settle time), then reports the process's CPU time over the
# measured interval as a share of one core, and the share of each thread (by
# name) with their voluntary context switches (wake-ups) per second; then
# the same share counted from the click, fill included.
#
#   bench/window_cpu.sh [path/to/kestrovia] [seconds] [settle]    (default build/app/kestrovia, 30, 40)
#
# KV_SOURCE=capture keeps the capture source (no click); KESTROVIA_AUDIO
# chooses the virtual capture (default silent).
# Re-runs itself under xvfb-run when no display is set.
set -euo pipefail

exe=${1:-build/app/kestrovia}
seconds=${2:-30}
settle=${3:-40}

if [[ -z "${DISPLAY:-}" ]]; then
  command -v xvfb-run >/dev/null || { echo "window_cpu: xvfb-run is missing (scripts/setup.sh installs it)" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$exe" "$seconds" "$settle"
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

# utime + stime (clock ticks) of the whole process, and per thread as
# "name ticks wake-ups" (threads of one name summed).
process_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat"; }
thread_ticks() {
  for t in /proc/"$pid"/task/*; do
    { awk '{ name = $0; sub(/^[^(]*\(/, "", name); sub(/\).*$/, "", name);
             sub(/^.*\) /, ""); printf "%s\t%d\t", name, $12 + $13 }' "$t/stat" &&
      awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status"; } 2>/dev/null || true
  done | awk -F'\t' 'NF == 3 { sum[$1] += $2; wake[$1] += $3 } END { for (n in sum) print n "\t" sum[n] "\t" wake[n] }' | sort
}
tmp=$(mktemp -d)
hz=$(getconf CLK_TCK)
# Share of one core between two snapshots: the process, then each thread.
report() {
  local a=$1 b=$2 s=$3
  awk -v a="$(cat "$tmp/$a.process")" -v b="$(cat "$tmp/$b.process")" -v hz="$hz" -v s="$s" \
    'BEGIN { printf "%.2f %% of one core (%.2f s CPU over %d s)\n", (b - a) / hz / s * 100, (b - a) / hz, s }'
  join -t $'\t' -a 2 -e 0 -o 0,1.2,1.3,2.2,2.3 "$tmp/$a.threads" "$tmp/$b.threads" |
    awk -F'\t' -v hz="$hz" -v s="$s" '{ d = $4 - $2; w = $5 - $3
      if (d > 0 || w > 0) printf "%6.2f %%  %7.1f wake-ups/s  %s\n", d / hz / s * 100, w / s, $1 }' |
    sort -nr
}
snapshot() { process_ticks >"$tmp/$1.process"; thread_ticks >"$tmp/$1.threads"; }

snapshot click
sleep "$settle"
snapshot settled
sleep "$seconds"
snapshot end

echo -n "process, after the ${settle} s fill, over ${seconds} s: "
report settled end "$seconds"
echo -n "process, fill included, over $((settle + seconds)) s: "
report click end $((settle + seconds)) | head -n1
rm -rf "$tmp"
