#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless through CTest, with a
# temporary settings folder so the user's own settings are never touched; with no
# arguments, first the sanitizer runs of scripts/sanitizers.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# JACK keeps a machine-wide registry of servers in /dev/shm, and a server that was killed
# leaves its entry behind; after a few such entries no new server starts ("Too many servers
# already active") and the JACK tests could not run. With no JACK server running, nothing
# in the registry is alive, so start the tests from a clean one.
if ! pgrep -x 'jackd|jackdbus' >/dev/null 2>&1; then
  rm -rf /dev/shm/jack-shm-registry /dev/shm/jack-[0-9]* /dev/shm/jack_sem.* \
    /dev/shm/jack_db-"$(id -u)" 2>/dev/null || true
fi
config_home=$(mktemp -d)
trap 'rm -rf "$config_home"' EXIT
mkdir -m 700 "$config_home/runtime"
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$config_home" XDG_RUNTIME_DIR="$config_home/runtime"
# The full run (no arguments) also runs the capture, connector and metering tests under
# ThreadSanitizer and AddressSanitizer+UBSan (OSTREL_SANITIZERS=0 leaves them out); CTest's
# summary comes last, and a finding fails the run all the same.
sanitizers=0
if (($# == 0)) && [ "${OSTREL_SANITIZERS:-1}" != 0 ]; then
  scripts/sanitizers.sh || sanitizers=$?
fi
ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@"
if ((sanitizers != 0)); then
  echo "The sanitizer runs failed (see scripts/sanitizers.sh above)." >&2
  exit "$sanitizers"
fi
