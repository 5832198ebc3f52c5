#!/usr/bin/env bash
# The program's command line as a shell meets it, on a machine without a display: --help,
# --version, --list-inputs and --get print and exit 0, --set stores in the folder --config
# names, --jack-server-answers says 1 when no JACK server answers, and an option it does not
# know gets a message on standard error and exit status 2. None of them opens a window or
# touches the usual settings (with no display, Qt would abort if it tried).
# Usage: command_line_process_test.sh PROGRAM
set -uo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Runs the program with no display of any kind; leaves rc, out and err.
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" \
    XDG_RUNTIME_DIR="$work" JACK_DEFAULT_SERVER="ostrel_nobody_$$" \
    timeout 60 "$program" "$@" >"$work/out" 2>"$work/err"
  rc=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

for help in --help -h; do
  run "$help"
  [ "$rc" = 0 ] || fail "$help: exit status $rc, stderr: $err"
  [ -z "$err" ] || fail "$help wrote to stderr: $err"
  grep -q '^Usage: ostrel \[OPTION\]' <<<"$out" || fail "$help printed no usage line: $out"
  for option in --version --list-inputs --jack-server-answers OSTREL_NO_PW_JACK; do
    grep -q -- "$option" <<<"$out" || fail "$help does not name $option"
  done
done

run --version
[ "$rc" = 0 ] || fail "--version: exit status $rc, stderr: $err"
grep -qxE 'Ostrel [0-9]+\.[0-9]+\.[0-9]+' <<<"$out" || fail "--version printed: $out"
[ -z "$err" ] || fail "--version wrote to stderr: $err"

# Qt's own options are left for Qt, even beside ours.
run -platform xcb --version
[ "$rc" = 0 ] || fail "-platform xcb --version: exit status $rc, stderr: $err"

# No server on this name: a plain 1, and libjack's complaints are kept quiet.
run --jack-server-answers
[ "$rc" = 1 ] || fail "--jack-server-answers with no server: exit status $rc"
[ -z "$out$err" ] || fail "--jack-server-answers printed: $out$err"

# The setup window's entries, one per line, with what identifies each, for scripts: here
# file-backed ALSA devices, the default once, one with the description ALSA's hint gives it,
# none that ALSA's hint hides, and "None" last.
head -c 64000 /dev/zero >"$work/silence.raw"
cat >"$work/asound.conf" <<EOF
pcm.ostrel_one { type file; slave.pcm { type null }; file "/dev/null"; infile "$work/silence.raw"; format "raw" }
pcm.ostrel_two { type file; slave.pcm { type null }; file "/dev/null"; infile "$work/silence.raw"; format "raw"; hint { show on; description "Studio desk" } }
pcm.ostrel_hidden { type file; slave.pcm { type null }; file "/dev/null"; infile "$work/silence.raw"; format "raw"; hint { show off } }
pcm.!default ostrel_one
EOF
ALSA_CONFIG_PATH="$work/asound.conf" run --list-inputs
[ "$rc" = 0 ] || fail "--list-inputs: exit status $rc, stderr: $err"
[ -z "$err" ] || fail "--list-inputs wrote to stderr: $err"
first=$(head -n1 <<<"$out")
[ "$(cut -f1-3 <<<"$first")" = "$(printf 'default\tdefault\t-1')" ] ||
  fail "--list-inputs does not start with the default device: $out"
grep -qP '^ostrel_two\t\w+\t\d+\t1\+2\t\tostrel_two: Studio desk$' <<<"$out" ||
  fail "--list-inputs lacks ostrel_two with its description: $out"
! grep -q '^ostrel_hidden' <<<"$out" || fail "a PCM ALSA hides is listed: $out"
[ "$(tail -n1 <<<"$out" | cut -f1,2)" = "$(printf 'None\tnone')" ] || fail "--list-inputs ends: $out"
[ "$(grep -c '^default' <<<"$out")" = 1 ] || fail "the default device is listed twice: $out"
grep -qP '^ostrel_one\t' <<<"$out" || fail "--list-inputs lacks ostrel_one: $out"

for bad in --bogus -x file.wav "--help --bogus"; do
  # shellcheck disable=SC2086  # the last case is two arguments
  run $bad
  [ "$rc" = 2 ] || fail "'$bad': exit status $rc instead of 2"
  [ -z "$out" ] || fail "'$bad' printed on stdout: $out"
  grep -q "^ostrel: " <<<"$err" || fail "'$bad' gave no message: $err"
  grep -q "ostrel --help" <<<"$err" || fail "'$bad' does not point to --help: $err"
done
run --bogus
[ "$err" = "ostrel: unknown option '--bogus'
Try 'ostrel --help' for the options." ] || fail "--bogus said: $err"

# The settings from a script: --get and --set on the folder --config names, never on the
# usual one; a refused value stores nothing, and a store that cannot be written says so.
run --help
for option in --get --set --config; do
  grep -q -- "$option" <<<"$out" || fail "--help does not name $option"
done
run --config "$work/desk" --get "rg Mode" --get "Status Address"
[ "$rc" = 0 ] && [ "$out" = "2
127.0.0.1:9673" ] || fail "--get of defaults: exit status $rc, printed: $out$err"
[ ! -e "$work/desk" ] || fail "--get made a store"
run --config "$work/desk" --set "Status Address=0.0.0.0:9673" --set "Edit 1=Mic 1"
[ "$rc" = 0 ] && [ -z "$out$err" ] || fail "--set: exit status $rc, printed: $out$err"
run --config "$work/desk" --get "status address" --get "EDIT 1"
[ "$out" = "0.0.0.0:9673
Mic 1" ] || fail "--get after --set printed: $out$err"
run --config "$work/desk" --set "Edit 1=Mic 2" --set "rg Mode=9"
[ "$rc" = 2 ] || fail "a refused --set: exit status $rc"
[ "$err" = "ostrel: 'rg Mode' takes a whole number from 0 to 4, not '9'" ] || fail "refused --set said: $err"
run --config "$work/desk" --get "Edit 1"
[ "$out" = "Mic 1" ] || fail "a refused --set stored a value of its run: $out"
mkdir -p "$work/folder-in-the-way/registry.sqlite3"
run --config "$work/folder-in-the-way" --set "Edit 1=x"
[ "$rc" = 1 ] || fail "--set on a store that cannot be written: exit status $rc"
grep -q '^ostrel: nothing stored: ".*registry.sqlite3" cannot be written' <<<"$err" ||
  fail "--set on a store that cannot be written said: $err"

[ ! -e "$work/config" ] || fail "an option touched the settings: $(find "$work/config")"
echo "command line: --help, --version, --list-inputs, --jack-server-answers, --get, --set, --config and bad options answered"
