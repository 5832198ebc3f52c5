#!/bin/sh
# Starts Ostrel, which lives in lib/ostrel and finds its skins and manual from there, from
# wherever the user is.
here=$(CDPATH= cd -- "$(dirname -- "$(readlink -f -- "$0")")" && pwd) || exit 1
exec "$here/../lib/ostrel/Ostrel" "$@"
