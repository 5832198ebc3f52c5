# shellcheck shell=bash
# Shared by the load scripts that run the whole program (source it, do not run it): a private
# X server, a small known list of capture devices, the settings store that gives the program
# its inputs, and closing the program the way a user does so it reports what it dropped.
# The caller keeps `pids`, an array of the processes it started; these functions add theirs.

# ostrel_forget PID: takes a process that has ended and been waited for off `pids`, so that
# cleaning up never signals a number the system may since have given to another process.
ostrel_forget() {
  local p kept=()
  for p in "${pids[@]}"; do [ "$p" = "$1" ] || kept+=("$p"); done
  pids=("${kept[@]}")
}

# ostrel_stop_all: ends every process on `pids` and waits for it. The JACK server ($jackd,
# if set) goes last, once its clients have ended: a server stopped while its clients are
# still leaving keeps its place in JACK's registry of servers, which holds only eight.
ostrel_stop_all() {
  local p
  for p in "${pids[@]}"; do [ "$p" = "${jackd:-}" ] || kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do [ "$p" = "${jackd:-}" ] || wait "$p" 2>/dev/null || true; done
  if [ -n "${jackd:-}" ]; then
    kill "$jackd" 2>/dev/null || true
    wait "$jackd" 2>/dev/null || true
  fi
}

# ostrel_cleanup: for `trap ostrel_cleanup EXIT`: ostrel_stop_all, then the script's
# working folder $work goes.
ostrel_cleanup() {
  ostrel_stop_all
  rm -rf "$work"
}

# ostrel_start_jack DIR CLIENT...: a private JACK server on the dummy backend (48000 Hz,
# periods of 512 frames = 10.7 ms, or $OSTREL_JACK_RATE and $OSTREL_JACK_PERIOD; sets
# `jackd`), then the command CLIENT..., a test client
# that prints "ready" once its ports are up; it is started again until it does (a client
# started while the server still comes up ends at once).
ostrel_start_jack() {
  local dir=$1 client
  shift
  jackd --no-realtime -d dummy -r "${OSTREL_JACK_RATE:-48000}" -p "${OSTREL_JACK_PERIOD:-512}" \
    >"$dir/jackd.log" 2>&1 &
  jackd=$!
  pids+=("$jackd")
  for _ in $(seq 50); do
    "$@" >"$dir/client.out" 2>/dev/null &
    client=$!
    sleep 0.3
    grep -q ready "$dir/client.out" && break
    kill "$client" 2>/dev/null || true
    wait "$client" 2>/dev/null || true
  done
  if ! grep -q ready "$dir/client.out"; then
    echo "$1 did not start" >&2
    cat "$dir/jackd.log" >&2
    return 1
  fi
  pids+=("$client")
}

# ostrel_start_xvfb DIR: starts a private Xvfb, sets `xvfb` and exports DISPLAY. A loaded
# machine where other displays come and go now and then loses a new Xvfb at once: start it
# again until a client can talk to it.
ostrel_start_xvfb() {
  local dir=$1
  for _ in 1 2 3 4 5; do
    : >"$dir/display"
    # -noreset: a server that resets when its last client (the check below) leaves refuses
    # the next one for a moment.
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$dir/display" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 300); do [ -s "$dir/display" ] && break; sleep 0.1; done
    DISPLAY=:$(head -n1 "$dir/display")
    export DISPLAY
    if [ -s "$dir/display" ] && xdpyinfo >/dev/null 2>&1; then
      pids+=("$xvfb")
      return 0
    fi
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  done
  echo "Xvfb did not start" >&2
  return 1
}

# ostrel_silent_alsa DIR: one silent file device keeps PortAudio's ALSA list small and known,
# so the program's capture devices are that one and the JACK clients.
ostrel_silent_alsa() {
  head -c 19200 /dev/zero >"$1/silence.raw"
  cat >"$1/asound.conf" <<CONF
pcm.ostrel_silence { type file; slave.pcm { type null }; file "/dev/null"; infile "$1/silence.raw"; format "raw" }
pcm.!default ostrel_silence
CONF
  export ALSA_CONFIG_PATH=$1/asound.conf
}

# ostrel_store_base: creates the settings store under $XDG_CONFIG_HOME with the settings every
# load run wants: sound on, the twelve-input mode, 48000 Hz for all devices (or the rate
# list's entry $OSTREL_SAMPLERATE_INDEX: 2 follows each device), and the status endpoint off
# (two programs measured side by side would both want its one default port; a run that
# measures the endpoint sets its own address). Prints its path.
ostrel_store_base() {
  local store=$XDG_CONFIG_HOME/ostrel/registry.sqlite3
  mkdir -p "$(dirname "$store")"
  sqlite3 "$store" <<SQL
CREATE TABLE IF NOT EXISTS keys (root INTEGER NOT NULL, path TEXT NOT NULL COLLATE NOCASE, PRIMARY KEY (root, path));
CREATE TABLE IF NOT EXISTS "values" (root INTEGER NOT NULL, path TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data, PRIMARY KEY (root, path, name));
INSERT OR REPLACE INTO keys VALUES (2147483649, 'Quandrel'), (2147483649, 'Quandrel\\Brisolt 2013');
INSERT OR REPLACE INTO "values" VALUES (2147483649, 'Quandrel\\Brisolt 2013', 'is Sound', 4, 1),
  (2147483649, 'Quandrel\\Brisolt 2013', 'rg Mode', 4, 4),
  (2147483649, 'Quandrel\\Brisolt 2013', 'Samplerate', 4, ${OSTREL_SAMPLERATE_INDEX:-1}),
  (2147483649, 'Quandrel\\Brisolt 2013', 'Status Address', 1, '');
SQL
  echo "$store"
}

# ostrel_store_jack_inputs BUILD CLIENT: the store of ostrel_store_base, with input k on the
# JACK client's channels 2k-1 and 2k, stored by device name and number (the program numbers
# capture devices as list_capture_devices prints them). The JACK server must be running.
ostrel_store_jack_inputs() {
  local build=$1 client=$2 device store k name
  device=$("$build/bench/list_capture_devices" | grep -nFx "$client" | cut -d: -f1 || true)
  if [ -z "$device" ]; then
    echo "$client is not among the capture devices" >&2
    return 1
  fi
  store=$(ostrel_store_base)
  for k in $(seq 12); do
    name=$client
    [ "$k" -gt 1 ] && name="$client ($((2 * k - 1))+$((2 * k)))"
    echo "INSERT OR REPLACE INTO \"values\" VALUES (2147483649, 'Quandrel\\Brisolt 2013', 'multi_$k', 4, $((device - 1)));"
    echo "INSERT OR REPLACE INTO \"values\" VALUES (2147483649, 'Quandrel\\Brisolt 2013', 'multi_$k name', 1, '$name');"
  done | sqlite3 "$store"
}

# ostrel_start BUILD LOG: starts the program of that build folder (under $OSTREL_WRAP if
# set), its output to LOG; sets `prog`.
ostrel_start() {
  (cd "$1" && exec ${OSTREL_WRAP:-} ./Ostrel) >"$2" 2>&1 &
  prog=$!
  pids+=("$prog")
}

# ostrel_close PID LOG: closes the main window as a window manager's close button does and
# waits up to ten seconds for the program to end. Sets `ended` to how it ended: "cleanly",
# "exit status N", "signal NAME", or "not within 10 s" (it is then still running); and
# `dropped` to the captured frames it said it dropped, 0 when it ended cleanly saying none,
# or "unknown". (Not to be run in a subshell: the program is this shell's child, and only
# this shell sees it end.)
ostrel_close() {
  local main status=0
  main=$(xdotool search --name "Multi Ostrel" 2>/dev/null | head -n1 || true)
  [ -n "$main" ] && python3 "$(dirname "${BASH_SOURCE[0]}")/../../tests/e2e/wm_close.py" "$main"
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$1" 2>/dev/null; then
    ended="not within 10 s"
    dropped=unknown
    return 0
  fi
  wait "$1" 2>/dev/null || status=$?
  ostrel_forget "$1"
  if [ "$status" = 0 ]; then
    ended=cleanly
  elif [ "$status" -gt 128 ]; then
    ended="signal $(kill -l $((status - 128)))"
  else
    ended="exit status $status"
  fi
  dropped=$(grep -o '[0-9]* captured frames were dropped' "$2" | cut -d' ' -f1 || true)
  [ -n "$dropped" ] || { [ "$ended" = cleanly ] && dropped=0 || dropped=unknown; }
}
