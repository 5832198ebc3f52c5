#!/usr/bin/env bash
# A desk left alone: the whole program for an hour (or as long as asked) with all 24
# channels from one JACK client, four of them falling silent and coming back every 20 s, the
# silence detector on (-60 dBFS, alarm after 5 s, repeated every 5 s) and alarm and return
# commands
# that run at every stretch. Every ten minutes (and at the start, once the first minute is
# over) it samples the program's resident memory, open files, threads and child processes,
# and at the end prints how much each grew from the first-minute sample, per hour.
# Usage: [OSTREL_SOAK_COMMANDS=0] bench/soak.sh [build] [minutes] [sample every N minutes];
# with OSTREL_SOAK_COMMANDS=0 no alarm or return command is set; OSTREL_SOAK_TOGGLE=s changes
# the 20 s between silence and tone (a shorter one packs more alarms into less time).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/ostrel_run.sh"
build=$(cd "${1:-build}" && pwd)
minutes=${2:-60}
every=${3:-10}
work=$(mktemp -d)
pids=()
trap ostrel_cleanup EXIT

export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home XDG_CONFIG_HOME=$work/config
export JACK_DEFAULT_SERVER=ostrel_soak_$$ JACK_NO_AUDIO_RESERVATION=1
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$HOME"

amps=$(python3 -c "print(' '.join(str(int(32767 * 10 ** ((-48 + 2 * c) / 20))) for c in range(1, 25)))")
# shellcheck disable=SC2086 # one argument per port
ostrel_start_jack "$work" "$build/tests/jack_levels" --toggle "${OSTREL_SOAK_TOGGLE:-20}" 4 jack_levels $amps
ostrel_silent_alsa "$work"
ostrel_start_xvfb "$work"

OSTREL_SAMPLERATE_INDEX=2 ostrel_store_jack_inputs "$build" jack_levels
db=$XDG_CONFIG_HOME/ostrel/registry.sqlite3
actions=$work/actions.log
sqlite3 "$db" <<SQL
INSERT OR REPLACE INTO "values" VALUES
  (2147483649, 'Quandrel\\Brisolt 2013', 'cb detect', 4, 1),
  (2147483649, 'Quandrel\\Brisolt 2013', 'sec_value', 4, 5),
  (2147483649, 'Quandrel\\Brisolt 2013', 'db_value2', 4, -60),
  (2147483649, 'Quandrel\\Brisolt 2013', 'rg Interval', 4, 5),
  (2147483649, 'Quandrel\\Brisolt 2013', 'rg Mode', 4, 4);
SQL
if [ "${OSTREL_SOAK_COMMANDS:-1}" != 0 ]; then
  sqlite3 "$db" <<SQL
INSERT OR REPLACE INTO "values" VALUES
  (2147483649, 'Quandrel\\Brisolt 2013', 'Alarm Command', 1,
   'sh -c "echo alarm >> $actions"'),
  (2147483649, 'Quandrel\\Brisolt 2013', 'Return Command', 1,
   'sh -c "echo return >> $actions"');
SQL
fi

ostrel_start "$build" "$work/ostrel.log"

sample() {
  local p=$1 rss fds threads children
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$p/status")
  fds=$(find "/proc/$p/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$p/status")
  children=$(pgrep -P "$p" | wc -l || true)
  echo "$rss $fds $threads $children"
}

printf '%-8s %10s %6s %8s %9s\n' minute "RSS (kB)" files threads children
sleep 60
first=$(sample "$prog")
read -r rss0 fd0 th0 ch0 <<<"$first"
printf '%-8s %10s %6s %8s %9s\n' 1 $first
"$here/rss_breakdown.sh" "$prog" "         resident at minute 1:"
elapsed=1
next=$every
[ "$next" -le 1 ] && next=2
while [ "$elapsed" -lt "$minutes" ]; do
  [ "$next" -gt "$minutes" ] && next=$minutes
  sleep $(((next - elapsed) * 60))
  elapsed=$next
  next=$((next + every))
  kill -0 "$prog" 2>/dev/null || { echo "the program ended at minute $elapsed"; exit 1; }
  now=$(sample "$prog")
  printf '%-8s %10s %6s %8s %9s\n' "$elapsed" $now
done
read -r rss1 fd1 th1 ch1 <<<"$now"
"$here/rss_breakdown.sh" "$prog" "resident at minute $elapsed:"
alarms=$(grep -c alarm "$actions" 2>/dev/null || true)
returns=$(grep -c return "$actions" 2>/dev/null || true)
awk -v r0="$rss0" -v r1="$rss1" -v f0="$fd0" -v f1="$fd1" -v t0="$th0" -v t1="$th1" \
  -v c0="$ch0" -v c1="$ch1" -v m="$elapsed" 'BEGIN {
  h = (m - 1) / 60
  printf "from minute 1 to minute %d: RSS %+d kB (%+.0f kB an hour), files %+d, threads %+d, children %+d\n",
         m, r1 - r0, (r1 - r0) / h, f1 - f0, t1 - t0, c1 - c0 }'
echo "alarm commands run: $alarms, return commands run: $returns"
lost=$(grep -c ' lost: ' "$work/ostrel.log" || true)
echo "input losses on standard error: $lost"
ostrel_close "$prog" "$work/ostrel.log"
[ "$ended" = cleanly ] || echo "closed, the program ended: $ended"
