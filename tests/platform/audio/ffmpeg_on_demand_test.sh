#!/usr/bin/env bash
# FFmpeg is loaded only when a network stream connects: the program does not link it, the
# headless service with no stream among its inputs never maps it, and the same service
# recording a stream maps it from the stream decoder module below the program (which also
# shows that the look at the process's maps finds FFmpeg where it is loaded).
# Usage: ffmpeg_on_demand_test.sh PROGRAM
set -uo pipefail
program=$1
work=$(mktemp -d)
service=
cleanup() {
  if [ -n "$service" ]; then kill "$service" 2>/dev/null; wait "$service" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/service.log" ] && cat "$work/service.log"; exit 1; }
ffmpeg_libraries='lib(avcodec|avformat|avutil|swresample)\.so'
# ALSA's own plugins a52 and lavrate link FFmpeg, and listing the system's ALSA devices loads
# them: one silent file device of our own keeps this about what the program loads itself.
head -c 19200 /dev/zero >"$work/silence.raw"
cat >"$work/asound.conf" <<CONF
pcm.ostrel_silence { type file; slave.pcm { type null }; file "/dev/null"; infile "$work/silence.raw"; format "raw" }
pcm.!default ostrel_silence
CONF
export ALSA_CONFIG_PATH=$work/asound.conf

linked=$(ldd "$program" | grep -E "$ffmpeg_libraries")
[ -z "$linked" ] || fail "the program links FFmpeg: $linked"

# The service in a private folder, with no display, no JACK server and the given settings;
# leaves its process id in $service once it watches its inputs.
start_service() {
  local config=$work/config_$1
  shift
  for setting in "$@"; do
    XDG_CONFIG_HOME=$config "$program" --set "$setting" >/dev/null 2>&1 ||
      fail "--set $setting was refused"
  done
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$config" \
    XDG_RUNTIME_DIR="$work" XDG_STATE_HOME="$work/state" JACK_DEFAULT_SERVER="ostrel_nobody_$$" \
    "$program" --headless >"$work/service.log" 2>&1 &
  service=$!
  for _ in $(seq 300); do
    grep -q "watches" "$work/service.log" && return
    kill -0 "$service" 2>/dev/null || fail "the service ended before it watched its inputs"
    sleep 0.1
  done
  fail "the service did not start watching its inputs"
}
stop_service() {
  kill "$service"
  wait "$service" 2>/dev/null
  service=
}
mapped() { grep -E "$ffmpeg_libraries" "/proc/$service/maps" | awk '{print $6}' | sort -u; }

# Input 1 on the first capture device, the others off: no stream anywhere.
start_service plain "multi_1=0"
[ -z "$(mapped)" ] || fail "the service maps FFmpeg with no stream: $(mapped)"
stop_service

# Input 1 records a stream on a port where nothing listens: its connection loads FFmpeg.
start_service stream "stream_1 name=Radio 1" "stream_1 url=http://127.0.0.1:9/radio.mp3" \
  "multi_1=0" "multi_1 name=Radio 1"
for _ in $(seq 200); do
  [ -n "$(mapped)" ] && break
  sleep 0.1
done
[ -n "$(mapped)" ] || fail "the service recording a stream did not load FFmpeg"
grep -q 'libostrel_stream_decoder\.so' "/proc/$service/maps" ||
  fail "FFmpeg was loaded, but not through the stream decoder module"
stop_service
echo "FFmpeg loaded only with a stream"
