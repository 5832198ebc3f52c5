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
source "$(dirname "$0")/../private_xvfb.sh"
start_private_xvfb "$work" || { echo "Xvfb did not start"; exit 1; }
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$@"
