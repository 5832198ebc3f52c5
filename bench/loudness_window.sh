#!/usr/bin/env bash
# What the Loudness window costs, in one run on one private X server: the program with its
# twelve inputs on a JACK test client's 24 ports (levels from -48 to -2 dBFS), four times on
# settings stores of its own: the Loudness window closed (nothing measured), closed with
# loudness alarms on (measured, looked at once a second), shown, and shown with its history.
# For each, as medians of three windows, the CPU of the program and of the X server as a
# share of one core; then what each costs above the first.
# Usage: bench/loudness_window.sh [build] [seconds-per-window]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/ostrel_run.sh"
build=$(cd "${1:-build}" && pwd)
window=${2:-10}
windows=3
warm=8
work=$(mktemp -d)
pids=()
trap ostrel_cleanup EXIT
export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home XDG_CONFIG_HOME=$work/config
export JACK_DEFAULT_SERVER=ostrel_lw_$$ JACK_NO_AUDIO_RESERVATION=1
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$HOME"

amps=$(python3 -c "print(' '.join(str(int(32767 * 10 ** ((-50 + 2 * c) / 20))) for c in range(1, 25)))")
# shellcheck disable=SC2086 # one argument per port
ostrel_start_jack "$work" "$build/tests/jack_levels" jack_levels $amps
ostrel_silent_alsa "$work"
ostrel_start_xvfb "$work"

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
set_value() {
  sqlite3 "$XDG_CONFIG_HOME/ostrel/registry.sqlite3" \
    "INSERT OR REPLACE INTO \"values\" VALUES (2147483649, 'Quandrel\\Brisolt 2013', '$1', 4, $2);"
}

printf '%-22s %8s %8s %8s   windows: program | X\n' subject program X total
base=""
declare -A extra
for subject in closed alarms shown history; do
  rm -rf "$XDG_CONFIG_HOME/ostrel"
  OSTREL_SAMPLERATE_INDEX=2 ostrel_store_jack_inputs "$build" jack_levels
  case $subject in
    alarms) set_value "Loudness Alarm" 1 ;;
    shown) set_value "Loudness Show" 1 ;;
    history) set_value "Loudness Show" 1; set_value "Loudness History" 1 ;;
  esac
  ostrel_start "$build" "$work/$subject.log"
  sleep "$warm"
  cpu=() xcpu=()
  for _ in $(seq "$windows"); do
    p0=$(ticks "$prog"); x0=$(ticks "$xvfb"); t0=$(date +%s.%N)
    sleep "$window"
    p1=$(ticks "$prog"); x1=$(ticks "$xvfb"); t1=$(date +%s.%N)
    cpu+=("$(awk -v a=$((p1 - p0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {printf "%.2f", 100 * a / hz / (t1 - t0)}')")
    xcpu+=("$(awk -v a=$((x1 - x0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {printf "%.2f", 100 * a / hz / (t1 - t0)}')")
  done
  ostrel_close "$prog" "$work/$subject.log"
  mc=$(median "${cpu[@]}"); mx=$(median "${xcpu[@]}")
  total=$(awk -v a="$mc" -v b="$mx" 'BEGIN {printf "%.2f", a + b}')
  [ -n "$base" ] || base=$total
  printf '%-22s %7s%% %7s%% %7s%%   windows: %s | %s\n' "$subject" "$mc" "$mx" "$total" \
    "${cpu[*]}" "${xcpu[*]}"
  extra[$subject]=$(awk -v a="$total" -v b="$base" 'BEGIN {printf "%+.2f", a - b}')
done
echo "above the closed window (share of one core): alarms ${extra[alarms]}, shown ${extra[shown]}, with history ${extra[history]}"
echo "machine: $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
