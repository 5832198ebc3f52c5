#!/usr/bin/env bash
# Peer comparison, all in one run on one private X server: a JACK server on the dummy
# backend, a test client of our own with a moving signal on 24 ports, and, one after the
# other, this program, `meterbridge -t dpm` and `jmeters -t din -u 50` showing those 24
# channels, then a floor (floor-qt-wake: an empty Qt window whose timer wakes it at this
# program's frame pace and does nothing, the cost of the wake-ups alone, which no Qt display
# of that pace avoids). For each it prints, as medians of three windows: the CPU of the
# program and of the X server (share of one core) and the frames per second the screen
# really showed (X Damage, bursts of updates), and the program's resident memory, with and
# without the shared memory JACK maps into its clients; then ratios against the peers. Each
# line ends with its windows' figures and the time the hypervisor took from this machine's
# cores in each ("stolen", share of one core): on a shared host it inflates every subject's
# CPU. The frames are counted in windows of their own, after the CPU windows: a Damage
# listener makes the X server gather every updated rectangle into its region and send
# events, work that would otherwise count against whichever subject updates the most
# rectangles.
#
# This program's source, OSTREL_PEERS_SOURCE (one word or several, measured one after the
# other): jack (default) runs the program itself, its twelve inputs on the JACK client's
# twelve pairs of ports, and says at its line whether it dropped captured frames (it reports
# them when it is closed, as a user closes it); display runs the display benchmark
# (bench/load_display: the real main window, 24 meters fed through twelve simulated capture
# inputs by an audio thread, as the program feeds them). For example
# OSTREL_PEERS_SOURCE="jack display" measures both.
# OSTREL_BASELINE=<another build folder> measures that build too (for example an older
# version) in the same run, after this one, in the same way(s): its lines are baseline-jack
# and baseline-display, with the ratios of this build to it.
#
# Needs jackd2, meterbridge, jmeters, Xvfb, xdotool, sqlite3, and the helpers in bench and
# bench/peers (built with libjack-jackd2-dev and libxdamage-dev).
# Usage: bench/compare_peers.sh [build] [seconds-per-window]
set -euo pipefail
source "$(dirname "$0")/lib/ostrel_run.sh"
build=$(cd "${1:-build}" && pwd)
window=${2:-10}
windows=3
warm=6 # past the program's start-up pass, which ends with giving memory back at 5 s
sources=${OSTREL_PEERS_SOURCE:-jack}
for s in $sources; do
  case $s in
    jack | display) ;;
    *) echo "compare_peers: OSTREL_PEERS_SOURCE: '$s' is neither jack nor display"; exit 1 ;;
  esac
done
work=$(mktemp -d)
pids=()
# The servers go last, once their clients have ended, and are waited for: a JACK server
# stopped while its clients are still leaving keeps its place in JACK's registry of servers,
# which holds only eight.
cleanup() {
  local p
  for p in "${pids[@]}"; do [ "$p" = "${jackd:-}" ] || [ "$p" = "${xvfb:-}" ] || kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do [ "$p" = "${jackd:-}" ] || [ "$p" = "${xvfb:-}" ] || wait "$p" 2>/dev/null || true; done
  for p in ${xvfb:-} ${jackd:-}; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
for tool in jackd meterbridge jmeters Xvfb xdpyinfo xdotool sqlite3; do
  command -v "$tool" >/dev/null || { echo "compare_peers: $tool is not installed"; exit 1; }
done
for helper in peers/jack_moving_signal peers/count_damage peers/qt_wake_floor list_capture_devices; do
  [ -x "$build/bench/$helper" ] || { echo "compare_peers: $build/bench/$helper not built"; exit 1; }
done
builds=("$build")
if [ -n "${OSTREL_BASELINE:-}" ]; then
  builds+=("$(cd "$OSTREL_BASELINE" && pwd)")
fi
for b in "${builds[@]}"; do
  case " $sources " in *" display "*) [ -x "$b/bench/load_display" ] || { echo "compare_peers: $b/bench/load_display not built"; exit 1; } ;; esac
  case " $sources " in *" jack "*) [ -x "$b/Ostrel" ] && [ -x "$b/bench/list_capture_devices" ] || { echo "compare_peers: $b/Ostrel or $b/bench/list_capture_devices not built"; exit 1; } ;; esac
done

# A JACK server of our own: its name is unique, so concurrent runs never meet.
export JACK_DEFAULT_SERVER=ostrel_peers_$$ JACK_NO_AUDIO_RESERVATION=1
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config HOME=$work/home
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME" "$HOME"
jackd --no-realtime --name "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 \
  > "$work/jackd.log" 2>&1 &
jackd=$!
pids+=("$jackd")
client=moving_signal
for _ in $(seq 50); do
  "$build/bench/peers/jack_moving_signal" "$client" > "$work/client.log" 2>&1 &
  cpid=$!
  sleep 0.3
  if grep -q ready "$work/client.log" 2>/dev/null; then pids+=("$cpid"); break; fi
  kill $cpid 2>/dev/null || true
  wait $cpid 2>/dev/null || true
  cpid=
done
[ -n "${cpid:-}" ] || { echo "compare_peers: the JACK test client did not start"; cat "$work/jackd.log"; exit 1; }
ports=()
for n in $(seq 24); do ports+=("$client:out_$n"); done

ostrel_silent_alsa "$work"
ostrel_start_xvfb "$work"

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Time the hypervisor gave this machine's cores to other guests, all cores together. While a
# core waits for the host, the task it was running is charged for the wait: every subject's
# figures grow with it, so it is printed beside them.
steal() { awk '/^cpu / {print $9}' /proc/stat; }
hz=$(getconf CLK_TCK)

# start_ostrel_KIND BUILD NAME: starts that kind of program subject of that build folder on
# a settings store of its own, its output in $work/NAME.log; sets `subject` to its process
# id and `stop` to the command that ends it. (A store left by another subject would
# mislead: a stored device name wins over a stored number.)
start_ostrel_display() {
  rm -rf "$XDG_CONFIG_HOME/ostrel"
  "$1/bench/load_display" 100000 > "$work/$2.log" 2>&1 &
  subject=$!
  pids+=("$subject")
  stop=stop_by_signal
}
start_ostrel_jack() {
  rm -rf "$XDG_CONFIG_HOME/ostrel"
  ostrel_store_jack_inputs "$1" "$client"
  ostrel_start "$1" "$work/$2.log"
  subject=$prog
  stop=stop_by_closing
}
stop_by_signal() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  ostrel_forget "$1"
}
# Closed as a user closes it, the program says how many captured frames it dropped.
stop_by_closing() {
  ostrel_close "$1" "$2"
  if [ "$ended" != cleanly ]; then
    note="$name: closed, the program ended: $ended"
    [ "$ended" != "not within 10 s" ] || stop_by_signal "$1"
  fi
}

# measure NAME PID STOP: measures the subject, ends it with `STOP PID LOG` (which may set
# `dropped`) and prints one result line.
measure() {
  local name=$1 prog=$2 stop=$3
  sleep "$warm"
  if ! kill -0 "$prog" 2>/dev/null; then
    echo "$name did not start:"; tail -n 5 "$work/$name.log"; return 1
  fi
  local cpu=() xcpu=() fps=() stolen=()
  for _ in $(seq "$windows"); do
    local p0 x0 s0 t0 p1 x1 s1 t1
    p0=$(ticks "$prog"); x0=$(ticks "$xvfb"); s0=$(steal); t0=$(date +%s.%N)
    sleep "$window"
    p1=$(ticks "$prog"); x1=$(ticks "$xvfb"); s1=$(steal); t1=$(date +%s.%N)
    cpu+=("$(awk -v a=$((p1 - p0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {printf "%.2f", 100 * a / hz / (t1 - t0)}')")
    xcpu+=("$(awk -v a=$((x1 - x0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {printf "%.2f", 100 * a / hz / (t1 - t0)}')")
    stolen+=("$(awk -v a=$((s1 - s0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {printf "%.1f", 100 * a / hz / (t1 - t0)}')")
  done
  # Frames: three windows of a third of the length each, the Damage listener only now.
  mapfile -t fps < <("$build/bench/peers/count_damage" "$(awk -v w="$window" 'BEGIN {print w / 3}')" 3)
  local rss own
  # Resident memory as the system counts it, and without shared memory: every JACK client
  # maps the server's shared memory (tens of MB on the dummy backend), counted in its RSS.
  rss=$(awk '/VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$prog/status")
  own=$(awk '/VmRSS/ {r = $2} /RssShmem/ {s = $2} END {printf "%.1f", (r - s) / 1024}' "/proc/$prog/status")
  import -window root "$work/$name.png" 2>/dev/null && cp "$work/$name.png" "/tmp/compare_peers_$name.png" || true
  dropped=- note=
  "$stop" "$prog" "$work/$name.log"
  median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
  local mc mx mf
  mc=$(median "${cpu[@]}"); mx=$(median "${xcpu[@]}"); mf=$(median "${fps[@]}")
  printf '%-16s %8s %8s %9s %8s %8s %8s %9s   windows: cpu %s | X %s | fps %s | stolen %s\n' \
    "$name" "$mc" "$mx" "$(awk -v a="$mc" -v b="$mx" 'BEGIN {printf "%.2f", a + b}')" "$mf" "$rss" \
    "$own" "$dropped" "${cpu[*]}" "${xcpu[*]}" "${fps[*]}" "${stolen[*]}" | tee -a "$work/results"
  [ -z "$note" ] || echo "$note"
}

echo "JACK dummy server $JACK_DEFAULT_SERVER at 48000 Hz, 1024 frames; ${windows} windows of ${window} s each"
echo "machine: $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg) (shared with other work)"
printf '%-16s %8s %8s %9s %8s %8s %8s %9s\n' subject "prog %" "X %" "together" "fps" "RSS MB" \
  "w/o shm" "dropped"

for kind in $sources; do
  "start_ostrel_$kind" "$build" "ostrel-$kind"
  measure "ostrel-$kind" "$subject" "$stop" || exit 1
  if [ -n "${OSTREL_BASELINE:-}" ]; then
    "start_ostrel_$kind" "${builds[1]}" "baseline-$kind"
    measure "baseline-$kind" "$subject" "$stop" || true
  fi
done
# start_peer NAME COMMAND...: starts a peer, again if it gave up at once (meterbridge's SDL
# now and then fails to open a display that is there); sets `peer` to its process id.
start_peer() {
  local name=$1
  shift
  for _ in 1 2 3 4 5; do
    "$@" > "$work/$name.log" 2>&1 &
    peer=$!
    pids+=("$peer")
    sleep 1.5
    kill -0 "$peer" 2>/dev/null && return 0
    wait "$peer" 2>/dev/null || true
    ostrel_forget "$peer"
  done
}
start_peer meterbridge meterbridge -t dpm -n "mb_$$" "${ports[@]}"
measure meterbridge "$peer" stop_by_signal || true
start_peer jmeters jmeters -t din -u 50 -n "jm_$$" "${ports[@]}"
measure jmeters "$peer" stop_by_signal || true
# The floor: an empty Qt window woken at this program's frame pace, doing nothing.
start_peer floor-qt-wake "$build/bench/peers/qt_wake_floor"
measure floor-qt-wake "$peer" stop_by_signal || true

# Ratios, program plus X server: each of this program's subjects against each peer, and
# this build against the baseline.
awk '{name[NR] = $1; tot[NR] = $4}
     END { for (i = 1; i <= NR; i++) if (name[i] !~ /^(meterbridge|jmeters|floor-qt-wake)$/)
             for (j = 1; j <= NR; j++) if (name[j] ~ /^(meterbridge|jmeters)$/ && tot[j] > 0)
               printf "%s / %s (program plus X server): %.2f\n", name[i], name[j], tot[i] / tot[j]
           for (i = 1; i <= NR; i++) if (name[i] ~ /^ostrel-/)
             for (j = 1; j <= NR; j++)
               if (name[j] == "baseline-" substr(name[i], 8) && tot[j] > 0)
                 printf "%s / %s (program plus X server): %.2f\n", name[i], name[j], tot[i] / tot[j] }' \
  "$work/results"
echo "screenshots: /tmp/compare_peers_*.png"
