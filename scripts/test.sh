#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless through CTest, with a
# temporary settings folder so the user's own settings are never touched.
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
ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@"
