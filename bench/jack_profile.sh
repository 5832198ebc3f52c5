#!/usr/bin/env bash
# Where the program's time goes with 24 moving JACK channels: the program on a private JACK
# dummy server (48000 Hz, periods of 512 frames) and Xvfb, its twelve inputs on the moving-
# signal client's twelve pairs, measured for the given seconds after its start-up pass under
# `perf stat` (instructions where the machine counts them, and the task clock) or, with
# OSTREL_PROFILE=record, `perf record` on the task clock with DWARF call stacks (read it with
# `perf report -i FILE --children --sort sym -g none`); then closed as a user closes it.
# Needs perf, jackd2, Xvfb, xdotool, sqlite3.
# Usage: [OSTREL_PROFILE=stat|record] bench/jack_profile.sh [build] [seconds] [output file]
set -euo pipefail
source "$(dirname "$0")/lib/ostrel_run.sh"
build=$(cd "${1:-build}" && pwd)
seconds=${2:-20}
out=$(realpath -m "${3:-perf.out}")
work=$(mktemp -d)
pids=()
trap ostrel_cleanup EXIT

export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home XDG_CONFIG_HOME=$work/config
export JACK_DEFAULT_SERVER=ostrel_prof_$$ JACK_NO_AUDIO_RESERVATION=1
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$HOME"
ostrel_start_jack "$work" "$build/bench/peers/jack_moving_signal" jack_levels
ostrel_silent_alsa "$work"
ostrel_start_xvfb "$work"
ostrel_store_jack_inputs "$build" jack_levels
ostrel_start "$build" "$work/ostrel.log"
sleep 6 # past the start-up pass
case ${OSTREL_PROFILE:-stat} in
  stat) perf stat -e instructions:u,task-clock -x, -o "$out" -p "$prog" -- sleep "$seconds" ;;
  record) perf record -e task-clock --call-graph dwarf,16384 -o "$out" -p "$prog" -- sleep "$seconds" 2>/dev/null ;;
  *) echo "OSTREL_PROFILE: stat or record" >&2; exit 1 ;;
esac
ostrel_close "$prog" "$work/ostrel.log"
echo "frames dropped: $dropped; ended $ended; figures in $out"
