#!/usr/bin/env bash
# Runs a test program on a private Xvfb display through Qt's X11 platform, so that its
# windows are real X windows and its key events come from the X server.
# Usage: on_xvfb.sh PROGRAM [ARGS...]
set -euo pipefail
work=$(mktemp -d)
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# With other tests starting their X servers at the same moment, a new Xvfb now and then loses
# its display at once: start it again until a client can talk to it.
for _ in 1 2 3 4 5; do
  : >"$work/display"
  # -noreset: a server that resets when its last client (the check below) leaves refuses the
  # next one for a moment.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(head -n1 "$work/display")
  [ -s "$work/display" ] && xdpyinfo >/dev/null 2>&1 && break
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
done
[ -n "$xvfb" ] || { echo "Xvfb did not start"; exit 1; }
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$@"
