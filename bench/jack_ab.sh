#!/usr/bin/env bash
# Two builds of the program side by side, at the same time, so that both see the same load
# of a shared machine: one private JACK server on the dummy backend (48000 Hz, periods of
# 512 frames), the moving-signal client on 24 ports, and each program with its own private
# Xvfb and settings, its twelve inputs on the client's twelve pairs. Prints the CPU of each
# program and of its X server over the same window, as a share of one core, and their
# ratio. Measured one after the other, the host's load moved figures by more than most
# changes do; run it in both orders, as the program started first may fare differently.
# Usage: bench/jack_ab.sh BUILD_A BUILD_B [seconds]; OSTREL_WRAP_A / OSTREL_WRAP_B put a
# command before each program (for example "env OSTREL_SOMETHING=1").
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/ostrel_run.sh"
build_a=$(cd "$1" && pwd)
build_b=$(cd "$2" && pwd)
seconds=${3:-30}
work=$(mktemp -d)
pids=()
trap ostrel_cleanup EXIT

export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
export JACK_DEFAULT_SERVER=ostrel_ab_$$ JACK_NO_AUDIO_RESERVATION=1
mkdir -p "$HOME" && mkdir -p -m 700 "$XDG_RUNTIME_DIR"
ostrel_start_jack "$work" "$build_a/bench/peers/jack_moving_signal" jack_levels
ostrel_silent_alsa "$work"

# start_one NAME BUILD WRAP: the program of BUILD on its own X server and settings; sets
# prog_NAME and xvfb_NAME.
start_one() {
  export XDG_CONFIG_HOME=$work/config_$1
  mkdir -p "$XDG_CONFIG_HOME"
  ostrel_start_xvfb "$work"
  ostrel_store_jack_inputs "$2" jack_levels
  OSTREL_WRAP=$3 ostrel_start "$2" "$work/ostrel_$1.log"
  printf -v "prog_$1" '%s' "$prog"
  printf -v "xvfb_$1" '%s' "$xvfb"
  printf -v "display_$1" '%s' "$DISPLAY"
}
start_one a "$build_a" "${OSTREL_WRAP_A:-}"
start_one b "$build_b" "${OSTREL_WRAP_B:-}"
sleep 6 # both past their start-up

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
a0=$(ticks "$prog_a"); b0=$(ticks "$prog_b"); xa0=$(ticks "$xvfb_a"); xb0=$(ticks "$xvfb_b")
t0=$(date +%s.%N)
sleep "$seconds"
a1=$(ticks "$prog_a"); b1=$(ticks "$prog_b"); xa1=$(ticks "$xvfb_a"); xb1=$(ticks "$xvfb_b")
t1=$(date +%s.%N)
awk -v a=$((a1 - a0)) -v b=$((b1 - b0)) -v xa=$((xa1 - xa0)) -v xb=$((xb1 - xb0)) \
  -v t0="$t0" -v t1="$t1" -v hz="$hz" -v na="$build_a" -v nb="$build_b" 'BEGIN {
  w = (t1 - t0) * hz / 100
  printf "A %s: program %.2f %%, with X server %.2f %%\n", na, a / w, (a + xa) / w
  printf "B %s: program %.2f %%, with X server %.2f %%\n", nb, b / w, (b + xb) / w
  printf "B / A (program plus X server): %.2f\n", (b + xb) / (a + xa) }'
# Each program closed as a user closes it, on its own X server, before the servers go: a
# program that loses its X server first dies without leaving the JACK graph, and the JACK
# server then ends without giving back its place in JACK's registry of servers (eight).
DISPLAY=$display_a ostrel_close "$prog_a" "$work/ostrel_a.log"
DISPLAY=$display_b ostrel_close "$prog_b" "$work/ostrel_b.log"
