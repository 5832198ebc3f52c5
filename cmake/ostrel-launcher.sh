#!/bin/sh
# Starts Ostrel, which lives in lib/ostrel and finds its skins and manual from there, from
# wherever the user is.
here=$(CDPATH= cd -- "$(dirname -- "$(readlink -f -- "$0")")" && pwd) || exit 1
program="$here/../lib/ostrel/Ostrel"
# On a PipeWire desktop without a JACK server of its own, PipeWire's JACK library puts the
# whole PipeWire graph in the input lists (every source, by name, with its channels). Whether
# a JACK server is there is asked of the server itself, on the server name the program would
# join (JACK_DEFAULT_SERVER, else "default"): a jackd running under another name is none of
# the program's business. Set OSTREL_NO_PW_JACK=1 to start the program without pw-jack.
if [ -z "${OSTREL_NO_PW_JACK:-}" ] && command -v pw-jack >/dev/null 2>&1 &&
  [ -S "${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/pipewire-0" ] &&
  ! "$program" --jack-server-answers >/dev/null 2>&1; then
  exec pw-jack "$program" "$@"
fi
exec "$program" "$@"
