#!/usr/bin/env bash
# The whole program with all 24 channels from one 24-channel JACK client, against a peer
# measured in the same run: a private JACK server on the dummy backend (48000 Hz, periods of
# 512 frames = 10.7 ms), the test client jack_levels playing a steady level on each of 24
# ports, and under a private Xvfb first meterbridge (a JACK peak meter, -t dpm) showing the
# same 24 ports, then Ostrel with its twelve inputs on the client's twelve pairs. Prints
# the CPU of each meter and of the X server while it ran, as a share of one core, and where
# each one's resident memory lies.
# Usage: [OSTREL_MOVING=1] bench/jack_load.sh [build] [seconds]; with OSTREL_MOVING the client
# plays the moving signal of bench/peers/jack_moving_signal instead of steady levels, so
# every bar is redrawn at every frame.
set -euo pipefail
source "$(dirname "$0")/lib/ostrel_run.sh"
build=$(cd "${1:-build}" && pwd)
seconds=${2:-30}
work=$(mktemp -d)
pids=()
trap ostrel_cleanup EXIT

export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home XDG_CONFIG_HOME=$work/config
export JACK_DEFAULT_SERVER=ostrel_bench_$$ JACK_NO_AUDIO_RESERVATION=1
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$HOME"

amps=$(python3 -c "print(' '.join(str(int(32767 * 10 ** ((-48 + 2 * c) / 20))) for c in range(1, 25)))")
if [ -n "${OSTREL_MOVING:-}" ]; then
  ostrel_start_jack "$work" "$build/bench/peers/jack_moving_signal" jack_levels
else
  # shellcheck disable=SC2086 # one argument per port
  ostrel_start_jack "$work" "$build/tests/jack_levels" jack_levels $amps
fi

ostrel_silent_alsa "$work"
ostrel_start_xvfb "$work"

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
# measure <name> <pid>: CPU of the process and of the X server over $seconds, then where its
# resident memory lies (see rss_breakdown.sh).
measure() {
  local p0 x0 j0 t0 p1 x1 j1 t1
  p0=$(ticks "$2"); x0=$(ticks $xvfb); j0=$(ticks $jackd); t0=$(date +%s.%N)
  sleep "$seconds"
  p1=$(ticks "$2"); x1=$(ticks $xvfb); j1=$(ticks $jackd); t1=$(date +%s.%N)
  awk -v n="$1" -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v j=$((j1 - j0)) -v hz="$hz" \
    -v t0="$t0" -v t1="$t1" 'BEGIN { w = t1 - t0
    printf "%-12s %6.2f %%  X server %6.2f %%  together %6.2f %%  (jackd %5.2f %%)\n",
           n ":", 100 * p / hz / w, 100 * x / hz / w, 100 * (p + x) / hz / w, 100 * j / hz / w }'
  "$(dirname "$0")/rss_breakdown.sh" "$2" "             resident"
}

# The peer: meterbridge's digital peak meters on the same 24 ports.
ports=$(for c in $(seq 24); do printf 'jack_levels:out_%d ' "$c"; done)
# On a busy machine it now and then ends right after its start; start it again then.
for _ in 1 2 3; do
  meterbridge -t dpm -n meterbridge $ports >"$work/meterbridge.log" 2>&1 &
  mb=$!
  pids+=($mb)
  sleep 3
  kill -0 $mb 2>/dev/null && break
  wait $mb 2>/dev/null || true
  ostrel_forget $mb
done
kill -0 $mb 2>/dev/null || { echo "meterbridge ended early:"; cat "$work/meterbridge.log"; exit 1; }
measure meterbridge $mb
import -window root /tmp/jack_load_peer.png 2>/dev/null || true
kill $mb
wait $mb 2>/dev/null || true
ostrel_forget $mb

# Ostrel: input k on the client's channels 2k-1 and 2k.
ostrel_store_jack_inputs "$build" jack_levels
ostrel_start "$build" "$work/ostrel.log"
sleep 5 # start-up pass done, all inputs running
measure Ostrel $prog
import -window root /tmp/jack_load.png 2>/dev/null || true
ostrel_close $prog "$work/ostrel.log"
echo "frames dropped: $dropped"
[ "$ended" = cleanly ] || echo "closed, the program ended: $ended"
echo "screenshots: /tmp/jack_load_peer.png (meterbridge), /tmp/jack_load.png (Ostrel)"
