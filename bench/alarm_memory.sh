#!/usr/bin/env bash
# Resident memory the alarm player adds while it plays a long WAV (by default 57 MB: 16-bit
# stereo at 44.1 kHz, about five and a half minutes), as it comes and converted to 48 kHz:
#   bench/alarm_memory.sh BUILD [MEGABYTES]
set -euo pipefail
build=${1:?usage: alarm_memory.sh BUILD [MEGABYTES]}
megabytes=${2:-57}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wav="$work/long.wav"
python3 - "$wav" "$megabytes" <<'PY'
import math, struct, sys, wave
path, megabytes = sys.argv[1], int(sys.argv[2])
frames = megabytes * 1000 * 1000 // 4
with wave.open(path, "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(44100)
    # One second of a 440 Hz tone, written over and over.
    second = b"".join(struct.pack("<hh", v, v) for v in
                      (int(8000 * math.sin(2 * math.pi * 440 * i / 44100)) for i in range(44100)))
    for _ in range(frames // 44100):
        w.writeframes(second)
PY
echo "file: $(stat -c %s "$wav") bytes"
export QT_QPA_PLATFORM=offscreen
echo "as it comes:       $("$build/bench/alarm_memory" "$wav")"
echo "converted to 48 k: $("$build/bench/alarm_memory" "$wav" 48000)"
