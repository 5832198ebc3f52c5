#!/usr/bin/env bash
# The whole program under load: 24 channels live from 12 real-time paced capture devices at
# 48000 Hz, under a private Xvfb, for the given seconds. Prints the CPU of the program and of
# the X server (share of one core), the program's resident memory and the frames dropped;
# then, in the same run, the floor: twelve arecord processes reading the same twelve devices
# with 10.7 ms periods (512 frames), and the program's cost as a multiple of that floor. The
# floor is measured over the same length, but at most a minute: a long run is about the
# program's memory and dropped frames, and twelve steady arecords need no half hour.
# Needs pulseaudio and pulseaudio-utils (a private null sink paces the file devices).
# Usage: [OSTREL_LOUDNESS=1] bench/capture_load.sh [build] [seconds]
set -euo pipefail
source "$(dirname "$0")/lib/ostrel_run.sh"
build=$(cd "${1:-build}" && pwd)
seconds=${2:-30}
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home XDG_CONFIG_HOME=$work/config
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$HOME"
cat > "$work/pa.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=ostrel_null rate=48000 channels=2 format=s16le
set-default-sink ostrel_null
set-default-source ostrel_null.monitor
PA
pulseaudio -n -F "$work/pa.pa" --daemonize=no --exit-idle-time=-1 >/dev/null 2>&1 &
pids+=($!)
sleep 1
pacat --playback --device=ostrel_null --raw --rate=48000 --channels=2 --format=s16le \
  --latency-msec=20 /dev/zero &
pids+=($!)

# Twelve paced file devices, each a different steady tone, long enough for the run.
python3 - "$work" "$((seconds + 30))" <<'PY'
import math, struct, sys
work, secs = sys.argv[1], int(sys.argv[2])
conf = ['pcm.ostrel_pulsemon { type pulse; device "ostrel_null.monitor" }']
for k in range(1, 13):
    amp = 1000 * k
    period = [int(amp * math.sin(2 * math.pi * i / 48)) for i in range(48)]  # 1 kHz
    block = b"".join(struct.pack("<hh", s, s // 2) for s in period)
    with open(f"{work}/tone{k}.raw", "wb") as f:
        f.write(block * (1000 * secs))
    conf.append(f'pcm.ostrel_paced{k} {{ type file; slave.pcm "ostrel_pulsemon"; '
                f'file "/dev/null"; infile "{work}/tone{k}.raw"; format "raw" }}')
conf.append('pcm.!default "ostrel_pulsemon"')
open(f"{work}/asound.conf", "w").write("\n".join(conf) + "\n")
PY
export ALSA_CONFIG_PATH=$work/asound.conf

# The program numbers capture devices as PortAudio lists them; list_capture_devices prints
# that list, so each paced device's number can be stored for its input.
"$build/bench/list_capture_devices" > "$work/devices.txt"
store=$(ostrel_store_base)
# OSTREL_LOUDNESS=1: the Loudness window open too, measuring all twelve inputs.
if [ "${OSTREL_LOUDNESS:-0}" = 1 ]; then
  sqlite3 "$store" "INSERT INTO \"values\" VALUES (2147483649, 'Quandrel\Brisolt 2013', 'Loudness Show', 4, 1)"
fi
for k in $(seq 12); do
  dev=$(grep -n "^ostrel_paced$k\$" "$work/devices.txt" | cut -d: -f1)
  [ -n "$dev" ] || { echo "device ostrel_paced$k not found"; cat "$work/devices.txt"; exit 1; }
  sqlite3 "$store" "INSERT INTO \"values\" VALUES (2147483649, 'Quandrel\Brisolt 2013', 'multi_$k', 4, $((dev - 1)))"
done

ostrel_start_xvfb "$work"
ostrel_start "$build" "$work/ostrel.log"
sleep 5  # start-up pass done, all inputs running
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
p0=$(ticks $prog); x0=$(ticks $xvfb); t0=$(date +%s.%N)
# Memory once a minute: growth after the first minute is what a long run must not show.
rss_at() { awk '/VmRSS/ {print $2}' "/proc/$prog/status"; }
anon_at() { awk '/RssAnon/ {print $2}' "/proc/$prog/status"; }
rss1=
anon1=
for ((left = seconds; left > 0; left -= 60)); do
  sleep $((left < 60 ? left : 60))
  echo "$(date +%T) resident $(rss_at) kB, anonymous $(anon_at) kB, dropped so far: see exit" >> "$work/memory.log"
  [ -n "$rss1" ] || { rss1=$(rss_at); anon1=$(anon_at); }
done
p1=$(ticks $prog); x1=$(ticks $xvfb); t1=$(date +%s.%N)
rss=$(rss_at)
anon=$(anon_at)
breakdown=$("$(dirname "$0")/rss_breakdown.sh" $prog "resident memory:")
cp "$work/memory.log" /tmp/capture_load_memory.log 2>/dev/null || true
import -window root /tmp/capture_load.png 2>/dev/null || true
ostrel_close $prog "$work/ostrel.log"
together=$(awk -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" \
  'BEGIN { printf "%.2f", 100 * (p + x) / hz / (t1 - t0) }')
awk -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" -v rss="$rss" 'BEGIN {
  wall = t1 - t0
  printf "program: %.2f %% of one core\nX server: %.2f %% of one core\ntogether: %.2f %%\n",
         100 * p / hz / wall, 100 * x / hz / wall, 100 * (p + x) / hz / wall
  printf "resident memory: %.1f MB\n", rss / 1024 }'
echo "$breakdown"
if [ "$seconds" -gt 60 ]; then
  echo "growth after the first minute: resident $(( (rss - rss1) )) kB, anonymous $(( (anon - anon1) )) kB (per minute: /tmp/capture_load_memory.log)"
fi
echo "frames dropped: $dropped"
[ "$ended" = cleanly ] || echo "closed, the program ended: $ended"
overruns=$(grep -o 'reported [0-9]* input overruns' "$work/ostrel.log" | cut -d' ' -f2 || true)
echo "input overruns reported by the audio system: ${overruns:-0}"
echo "screenshot: /tmp/capture_load.png"

# The floor: the same twelve devices read by twelve arecord processes, 10.7 ms periods.
recorders=()
for k in $(seq 12); do
  arecord -q -D "ostrel_paced$k" -f S16_LE -c 2 -r 48000 --period-size=512 --buffer-size=2048 \
    -t raw /dev/null &
  recorders+=($!)
  pids+=($!)
done
sleep 3
sum_ticks() { local t=0; for p in "$@"; do t=$((t + $(ticks "$p"))); done; echo $t; }
a0=$(sum_ticks "${recorders[@]}"); t0=$(date +%s.%N)
sleep $((seconds < 60 ? seconds : 60))
a1=$(sum_ticks "${recorders[@]}"); t1=$(date +%s.%N)
kill "${recorders[@]}" 2>/dev/null || true
awk -v a=$((a1 - a0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" -v prog="$together" 'BEGIN {
  floor = 100 * a / hz / (t1 - t0)
  printf "floor, twelve arecord: %.2f %% of one core\n", floor
  if (floor > 0) printf "program + X server / floor: %.2f\n", prog / floor }'
