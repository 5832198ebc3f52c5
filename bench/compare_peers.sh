#!/usr/bin/env bash
# Peer comparison, all in one run on one private X server: a JACK server on the dummy
# backend, a test client of our own with a moving signal on 24 ports, and, one after the
# other, this program, `meterbridge -t dpm` and `jmeters -t din -u 50` showing those 24
# channels. For each it prints, as medians of three windows: the CPU of the program and of
# the X server (share of one core) and the frames per second the screen really showed
# (X Damage, bursts of updates), and the program's resident memory; then ratios against
# the peers.
#
# This program's source: OSTREL_PEERS_SOURCE=display (default) runs the display benchmark
# (bench/load_display: the real main window, 24 meters fed through twelve simulated capture
# inputs by an audio thread, as the program feeds them); =jack runs the program itself on
# the JACK client's ports, once the JACK inputs exist (see start_ostrel_jack).
# OSTREL_BASELINE=<another build folder> adds that build's display benchmark as a subject
# too (for example an older version), measured in the same run.
#
# Needs jackd2, meterbridge, jmeters, Xvfb, and the helpers in bench/peers (built with
# libjack-jackd2-dev and libxdamage-dev).
# Usage: bench/compare_peers.sh [build] [seconds-per-window]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
window=${2:-10}
windows=3
warm=4
source_kind=${OSTREL_PEERS_SOURCE:-display}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
for tool in jackd meterbridge jmeters Xvfb; do
  command -v "$tool" >/dev/null || { echo "compare_peers: $tool is not installed"; exit 1; }
done
for helper in jack_moving_signal count_damage; do
  [ -x "$build/bench/peers/$helper" ] || { echo "compare_peers: $build/bench/peers/$helper not built"; exit 1; }
done

# A JACK server of our own: its name is unique, so concurrent runs never meet.
export JACK_DEFAULT_SERVER=ostrel_peers_$$ JACK_NO_AUDIO_RESERVATION=1
export XDG_CONFIG_HOME=$work/config HOME=$work/home
mkdir -p "$XDG_CONFIG_HOME" "$HOME"
jackd --no-realtime --name "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 \
  > "$work/jackd.log" 2>&1 &
pids+=($!)
client=moving_signal
for _ in $(seq 50); do
  "$build/bench/peers/jack_moving_signal" "$client" > "$work/client.log" 2>&1 &
  cpid=$!
  sleep 0.3
  if grep -q ready "$work/client.log" 2>/dev/null; then pids+=($cpid); break; fi
  kill $cpid 2>/dev/null || true
  wait $cpid 2>/dev/null || true
  cpid=
done
[ -n "${cpid:-}" ] || { echo "compare_peers: the JACK test client did not start"; cat "$work/jackd.log"; exit 1; }
ports=()
for n in $(seq 24); do ports+=("$client:out_$n"); done

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
pids+=($xvfb)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

start_ostrel_display() {
  "$build/bench/load_display" 100000 > "$work/ostrel-display.log" 2>&1 &
}
start_ostrel_jack() {
  # The program on the JACK client's 24 ports needs its JACK inputs; until they exist this
  # case stops here. Then: store the twelve inputs' JACK port pairs in the settings store
  # under $XDG_CONFIG_HOME and start "$build/Ostrel" as capture_load.sh does.
  echo "compare_peers: the program has no JACK inputs yet; use OSTREL_PEERS_SOURCE=display" >&2
  return 1
}

# measure NAME: the subject is the newest background job; prints one result line.
measure() {
  local name=$1 prog=$2
  sleep "$warm"
  if ! kill -0 "$prog" 2>/dev/null; then
    echo "$name did not start:"; tail -n 5 "$work/$name.log"; return 1
  fi
  local cpu=() xcpu=() fps=()
  for w in $(seq "$windows"); do
    local p0 x0 t0 p1 x1 t1 f
    p0=$(ticks "$prog"); x0=$(ticks "$xvfb"); t0=$(date +%s.%N)
    f=$("$build/bench/peers/count_damage" "$window" 1)
    p1=$(ticks "$prog"); x1=$(ticks "$xvfb"); t1=$(date +%s.%N)
    cpu+=("$(awk -v a=$((p1 - p0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {printf "%.2f", 100 * a / hz / (t1 - t0)}')")
    xcpu+=("$(awk -v a=$((x1 - x0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {printf "%.2f", 100 * a / hz / (t1 - t0)}')")
    fps+=("$f")
  done
  local rss
  # Resident memory as the system counts it; shared pages (JACK's, the X server's) included.
  rss=$(awk '/VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$prog/status")
  import -window root "$work/$name.png" 2>/dev/null && cp "$work/$name.png" "/tmp/compare_peers_$name.png" || true
  median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
  local mc mx mf
  mc=$(median "${cpu[@]}"); mx=$(median "${xcpu[@]}"); mf=$(median "${fps[@]}")
  printf '%-12s %8s %8s %9s %8s %8s   windows: cpu %s | X %s | fps %s\n' "$name" "$mc" "$mx" \
    "$(awk -v a="$mc" -v b="$mx" 'BEGIN {printf "%.2f", a + b}')" "$mf" "$rss" \
    "${cpu[*]}" "${xcpu[*]}" "${fps[*]}" | tee -a "$work/results"
  kill "$prog"
  wait "$prog" 2>/dev/null || true
}

echo "JACK dummy server $JACK_DEFAULT_SERVER at 48000 Hz, 1024 frames; ${windows} windows of ${window} s each"
echo "machine: $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg) (shared with other work)"
printf '%-12s %8s %8s %9s %8s %8s\n' subject "prog %" "X %" "together" "fps" "RSS MB"

"start_ostrel_$source_kind"
measure "ostrel-$source_kind" $! || exit 1
if [ -n "${OSTREL_BASELINE:-}" ]; then
  "$OSTREL_BASELINE/bench/load_display" 100000 > "$work/baseline.log" 2>&1 &
  measure baseline $! || true
fi
# start_peer NAME COMMAND...: starts a peer, again if it gave up at once (meterbridge's SDL
# now and then fails to open a display that is there); sets `peer` to its process id.
start_peer() {
  local name=$1
  shift
  for _ in 1 2 3 4 5; do
    "$@" > "$work/$name.log" 2>&1 &
    peer=$!
    sleep 1.5
    kill -0 "$peer" 2>/dev/null && return 0
    wait "$peer" 2>/dev/null || true
  done
}
start_peer meterbridge meterbridge -t dpm -n "mb_$$" "${ports[@]}"
measure meterbridge "$peer" || true
start_peer jmeters jmeters -t din -u 50 -n "jm_$$" "${ports[@]}"
measure jmeters "$peer" || true

awk '{name[NR] = $1; tot[NR] = $4}
     END { for (i = 2; i <= NR; i++)
             printf "%s / %s (program plus X server): %.2f\n", name[1], name[i], tot[1] / tot[i] }' \
  "$work/results"
echo "screenshots: /tmp/compare_peers_*.png"
