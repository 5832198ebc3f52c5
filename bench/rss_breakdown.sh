#!/usr/bin/env bash
# One line on where a process's resident memory lies:  rss_breakdown.sh PID [label]
# Anonymous memory (of it the heap), mapped files (libraries, fonts) and shared memory, the
# latter split into the X server's window pictures and the JACK server's segments (its
# graph, mapped and locked into every JACK client alike, so "without JACK" leaves them out).
set -euo pipefail
pid=$1
label=${2:-resident}
status=$(cat "/proc/$pid/status")
smaps=$(cat "/proc/$pid/smaps")
field() { awk -v k="$1:" '$1 == k { print $2 }' <<<"$status"; }
awk -v label="$label" -v rss="$(field VmRSS)" -v anon="$(field RssAnon)" \
  -v file="$(field RssFile)" -v shm="$(field RssShmem)" '
  /^[0-9a-f]+-[0-9a-f]+ / { path = $6; next }
  /^Rss:/ {
    if (path == "[heap]") heap += $2
    else if (path ~ /^\/dev\/shm\/jack/) jack += $2
    else if (path ~ /^\/memfd:xorg/) xorg += $2 }
  END {
    printf "%s %.1f MB (without JACK %.1f): anonymous %.1f (heap %.1f), files %.1f, shared %.1f" \
           " (X window pictures %.1f, JACK %.1f)\n", label, rss / 1024, (rss - jack) / 1024,
           anon / 1024, heap / 1024, file / 1024, shm / 1024, xorg / 1024, jack / 1024 }
' <<<"$smaps"
