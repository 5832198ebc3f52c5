#!/usr/bin/env bash
# The whole program at 96000 Hz against the same at 48000 Hz, at the same time, so that both
# see the same load of a shared machine: two private JACK servers on the dummy backend (one
# at each rate, periods of 512 frames at 48000 Hz and 1024 at 96000 Hz, the same 10.7 ms),
# each with the moving-signal client on 24 ports, and each program with its own Xvfb and
# settings, "Follow the device", its twelve inputs on its server's client. Every round
# measures both over the same window and prints the CPU of each program and of its X server
# as a share of one core; the rounds alternate which program starts first. At the end: the
# medians and the ratio of the medians (program plus X server, 96 kHz over 48 kHz).
# Usage: bench/jack_rate.sh [build] [seconds per round] [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/ostrel_run.sh"
build=$(cd "${1:-build}" && pwd)
seconds=${2:-20}
rounds=${3:-5}
work=$(mktemp -d)
pids=()
servers=()

cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  # The servers last, once their clients have gone (JACK's registry holds only eight).
  for p in "${servers[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${servers[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home JACK_NO_AUDIO_RESERVATION=1
mkdir -p "$HOME" && mkdir -p -m 700 "$XDG_RUNTIME_DIR"
ostrel_silent_alsa "$work"

# start_server RATE PERIOD: a JACK server named after its rate with the moving-signal client.
start_server() {
  local dir=$work/jack_$1
  mkdir -p "$dir"
  JACK_DEFAULT_SERVER=ostrel_rate_$1_$$ OSTREL_JACK_RATE=$1 OSTREL_JACK_PERIOD=$2 \
    ostrel_start_jack "$dir" "$build/bench/peers/jack_moving_signal" jack_levels
  # Kept apart from `pids`: servers go last.
  ostrel_forget "$jackd"
  servers+=("$jackd")
}
start_server 48000 512
start_server 96000 1024

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
results=$work/results
: >"$results"

# start_one RATE: the program on its own X server and settings, fed by the server of RATE;
# sets prog_RATE, xvfb_RATE and display_RATE.
start_one() {
  export JACK_DEFAULT_SERVER=ostrel_rate_$1_$$
  export XDG_CONFIG_HOME=$work/config_$1
  rm -rf "$XDG_CONFIG_HOME"
  mkdir -p "$XDG_CONFIG_HOME"
  ostrel_start_xvfb "$work"
  OSTREL_SAMPLERATE_INDEX=2 ostrel_store_jack_inputs "$build" jack_levels
  ostrel_start "$build" "$work/ostrel_$1.log"
  printf -v "prog_$1" '%s' "$prog"
  printf -v "xvfb_$1" '%s' "$xvfb"
  printf -v "display_$1" '%s' "$DISPLAY"
}

for round in $(seq "$rounds"); do
  if [ $((round % 2)) = 1 ]; then order="48000 96000"; else order="96000 48000"; fi
  for rate in $order; do start_one "$rate"; done
  sleep 6 # both past their start-up
  a0=$(ticks "$prog_48000"); b0=$(ticks "$prog_96000")
  xa0=$(ticks "$xvfb_48000"); xb0=$(ticks "$xvfb_96000")
  t0=$(date +%s.%N)
  sleep "$seconds"
  a1=$(ticks "$prog_48000"); b1=$(ticks "$prog_96000")
  xa1=$(ticks "$xvfb_48000"); xb1=$(ticks "$xvfb_96000")
  t1=$(date +%s.%N)
  awk -v a=$((a1 - a0)) -v b=$((b1 - b0)) -v xa=$((xa1 - xa0)) -v xb=$((xb1 - xb0)) \
    -v t0="$t0" -v t1="$t1" -v hz="$hz" -v r="$round" -v o="$order" 'BEGIN {
    w = (t1 - t0) * hz / 100
    printf "round %d (%s first): 48 kHz program %.2f %%, with X %.2f %%; 96 kHz program %.2f %%, with X %.2f %%\n",
           r, substr(o, 1, 5), a / w, (a + xa) / w, b / w, (b + xb) / w
    printf "%f %f %f %f\n", a / w, (a + xa) / w, b / w, (b + xb) / w > "/dev/stderr" }' \
    2>>"$results"
  for rate in 48000 96000; do
    p=prog_$rate
    x=xvfb_$rate
    d=display_$rate
    export DISPLAY=${!d}
    ostrel_close "${!p}" "$work/ostrel_$rate.log"
    [ "$ended" = cleanly ] || echo "  the $rate Hz program ended: $ended"
    grep -q ' lost: ' "$work/ostrel_$rate.log" && echo "  the $rate Hz program lost an input:" &&
      grep ' lost: ' "$work/ostrel_$rate.log" | head -n3
    kill "${!x}" 2>/dev/null || true
    wait "${!x}" 2>/dev/null || true
    ostrel_forget "${!x}"
  done
done

sort_median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
m_a=$(cut -d' ' -f1 "$results" | sort_median)
m_ax=$(cut -d' ' -f2 "$results" | sort_median)
m_b=$(cut -d' ' -f3 "$results" | sort_median)
m_bx=$(cut -d' ' -f4 "$results" | sort_median)
awk -v a="$m_a" -v ax="$m_ax" -v b="$m_b" -v bx="$m_bx" -v n="$rounds" 'BEGIN {
  printf "medians of %d rounds: 48 kHz program %.2f %%, with X %.2f %%; 96 kHz program %.2f %%, with X %.2f %%\n", n, a, ax, b, bx
  printf "96 kHz / 48 kHz (program plus X server): %.2f\n", bx / ax }'
