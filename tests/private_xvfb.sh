# shellcheck shell=bash
# Sourced by the tests' shell scripts: start_private_xvfb DIR starts an X server of the test's
# own, sets `xvfb` to its process id and exports DISPLAY; it fails when none would start.
# With other tests starting theirs at the same moment, a new Xvfb now and then loses its
# display at once: it is started again until a client can talk to it.
start_private_xvfb() {
  local dir=$1
  for _ in 1 2 3 4 5; do
    : >"$dir/display"
    # -noreset: a server that resets when its last client (the check below) leaves refuses
    # the next one for a moment.
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$dir/display" \
      >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
    DISPLAY=:$(head -n1 "$dir/display")
    export DISPLAY
    [ -s "$dir/display" ] && xdpyinfo >/dev/null 2>&1 && return 0
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
  done
  return 1
}
