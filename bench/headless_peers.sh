#!/usr/bin/env bash
# The headless service against what a facility runs today to watch JACK ports for silence:
# one JACK dummy server, a test client of ours with a tone on 24 ports, then, one after the
# other, `ostrel --headless` watching all 24 channels (twelve inputs, silence watch on,
# loudness of every input, status endpoint off) and 24 copies of `silentjack` (Debian), one
# per port, which watch for silence alone. For each it prints, as medians of three windows,
# the CPU as a share of one core (the copies of silentjack together) and of the JACK server
# (24 clients cost the server more than one), and the resident memory (without the shared
# memory JACK maps into every client; for silentjack, all copies together). No display runs.
# Needs jackd2, silentjack and sqlite3.
# Usage: bench/headless_peers.sh [build] [seconds-per-window]
set -euo pipefail
source "$(dirname "$0")/lib/ostrel_run.sh"
build=$(cd "${1:-build}" && pwd)
window=${2:-10}
warm=6
work=$(mktemp -d)
pids=()
trap ostrel_cleanup EXIT
command -v silentjack >/dev/null || { echo "silentjack (Debian package silentjack) is needed"; exit 1; }

export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home XDG_CONFIG_HOME=$work/config
export XDG_STATE_HOME=$work/state
export JACK_DEFAULT_SERVER=ostrel_headless_$$ JACK_NO_AUDIO_RESERVATION=1
unset DISPLAY WAYLAND_DISPLAY
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$HOME"

amps=$(python3 -c "print(' '.join(str(int(32767 * 10 ** ((-30 + c / 2) / 20))) for c in range(1, 25)))")
# shellcheck disable=SC2086 # one argument per port
ostrel_start_jack "$work" "$build/tests/jack_levels" jack_levels $amps
ostrel_silent_alsa "$work"
OSTREL_SAMPLERATE_INDEX=2 ostrel_store_jack_inputs "$build" jack_levels >/dev/null
"$build/Ostrel" --set "cb detect=true" --set "db_value2=-60" --set "sec_value=5" >/dev/null

ticks() { local t=0 p; for p in "$@"; do t=$((t + $(awk '{print $14 + $15}' "/proc/$p/stat"))); done; echo $t; }
own_rss() { local t=0 p; for p in "$@"; do t=$((t + $(awk '/VmRSS/ {r = $2} /RssShmem/ {s = $2} END {print r - s}' "/proc/$p/status"))); done; echo $t; }
hz=$(getconf CLK_TCK)
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

# measure NAME PID...: three windows of CPU of the processes together and of the server.
measure() {
  local name=$1
  shift
  sleep "$warm"
  local cpu=() server=()
  for _ in 1 2 3; do
    local p0 j0 t0 p1 j1 t1
    p0=$(ticks "$@"); j0=$(ticks "$jackd"); t0=$(date +%s.%N)
    sleep "$window"
    p1=$(ticks "$@"); j1=$(ticks "$jackd"); t1=$(date +%s.%N)
    cpu+=("$(awk -v a=$((p1 - p0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {printf "%.2f", 100 * a / hz / (t1 - t0)}')")
    server+=("$(awk -v a=$((j1 - j0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {printf "%.2f", 100 * a / hz / (t1 - t0)}')")
  done
  last_rss=$(awk -v k="$(own_rss "$@")" 'BEGIN {printf "%.1f", k / 1024}')
  last_cpu=$(median "${cpu[@]}")
  printf '%-22s %8s %10s %12s   windows: cpu %s | server %s\n' "$name" "$last_cpu" \
    "$(median "${server[@]}")" "$last_rss" "${cpu[*]}" "${server[*]}"
}

echo "JACK dummy server at 48000 Hz, 512 frames; 3 windows of ${window} s; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %8s %10s %12s\n' subject "cpu %" "server %" "RSS MB (own)"

"$build/Ostrel" --headless >"$work/service.log" 2>&1 &
service=$!
pids+=("$service")
measure "ostrel --headless" "$service"
ours_cpu=$last_cpu ours_rss=$last_rss
grep -q "watches 24 channels" "$work/service.log" || { echo "the service did not watch 24 channels:"; cat "$work/service.log"; exit 1; }
kill "$service"
wait "$service" || echo "the service ended with status $?"
ostrel_forget "$service"

copies=()
for n in $(seq 24); do
  silentjack -q -n "silentjack_$n" -c "jack_levels:out_$n" -l -60 -p 5 true >/dev/null 2>&1 &
  copies+=("$!")
  pids+=("$!")
done
measure "24 x silentjack" "${copies[@]}"

awk -v c="$ours_cpu" -v r="$ours_rss" -v pc="$last_cpu" -v pr="$last_rss" \
  'BEGIN {printf "ratio ostrel / 24 x silentjack: cpu %.2f, RSS %.2f\n", c / pc, r / pr}'
