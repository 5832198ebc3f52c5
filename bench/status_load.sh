#!/usr/bin/env bash
# The status endpoint under a monitoring load, on the desk program: 24 JACK channels from the
# test client on twelve inputs, silence detector on, the endpoint on a free loopback port.
# After a warm-up, a client asks for /metrics at a steady 200 requests a second for ten
# seconds (Python, one connection per request, as many at once as the pace needs), then for
# /status and /healthz likewise, then /metrics again (memory that grows at every round would
# be a leak; memory taken once stays). Prints the answers' times (median, 99th percentile,
# largest), the answers that failed, the program's CPU (share of one core) and resident
# memory before, right after and 20 s after the load, and the captured frames the program
# dropped (it tells them when closed).
# Usage: bench/status_load.sh [build] [requests-per-second] [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/ostrel_run.sh"
build=$(cd "${1:-build}" && pwd)
rate=${2:-200}
seconds=${3:-10}
work=$(mktemp -d)
pids=()
trap ostrel_cleanup EXIT
export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home XDG_CONFIG_HOME=$work/config
export JACK_DEFAULT_SERVER=ostrel_sl_$$ JACK_NO_AUDIO_RESERVATION=1
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$HOME"

amps=$(python3 -c "print(' '.join(str(int(32767 * 10 ** ((-50 + 2 * c) / 20))) for c in range(1, 25)))")
# shellcheck disable=SC2086 # one argument per port
ostrel_start_jack "$work" "$build/tests/jack_levels" jack_levels $amps
ostrel_silent_alsa "$work"
ostrel_start_xvfb "$work"
OSTREL_SAMPLERATE_INDEX=2 ostrel_store_jack_inputs "$build" jack_levels >/dev/null
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sqlite3 "$XDG_CONFIG_HOME/ostrel/registry.sqlite3" \
  "INSERT OR REPLACE INTO \"values\" VALUES (2147483649, 'Quandrel\\Brisolt 2013', 'Status Address', 1, '127.0.0.1:$port'), (2147483649, 'Quandrel\\Brisolt 2013', 'cb detect', 4, 1);"
ostrel_start "$build" "$work/ostrel.log"
sleep 8
rss() { awk '/VmRSS/ {print $2}' "/proc/$prog/status"; }
ticks() { awk '{print $14 + $15}' "/proc/$prog/stat"; }
hz=$(getconf CLK_TCK)
before=$(rss)
for path in /metrics /status /healthz /metrics; do
  t0=$(ticks); s0=$(date +%s.%N)
  python3 - "$port" "$path" "$rate" "$seconds" <<'PY'
import socket, statistics, sys, threading, time
port, path, rate, seconds = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
times, failed, lock = [], [], threading.Lock()
def ask():
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.sendall(("GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" % path).encode())
            data = b""
            while True:
                head, sep, body = data.partition(b"\r\n\r\n")
                if sep:
                    length = [int(l.split(b":")[1]) for l in head.split(b"\r\n")
                              if l.lower().startswith(b"content-length:")]
                    if length and len(body) >= length[0]:
                        break
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        ok = data.startswith(b"HTTP/1.1 200") or (path == "/healthz" and data.startswith(b"HTTP/1.1 503"))
    except OSError:
        ok = False
    with lock:
        (times if ok else failed).append(time.monotonic() - start)
threads = []
begin = time.monotonic()
for i in range(rate * seconds):
    delay = begin + i / rate - time.monotonic()
    if delay > 0:
        time.sleep(delay)
    t = threading.Thread(target=ask)
    t.start()
    threads.append(t)
for t in threads:
    t.join()
times.sort()
ms = lambda x: "%.1f ms" % (1000 * x)
print("%-9s %d answered, %d failed; median %s, 99th percentile %s, largest %s"
      % (path, len(times), len(failed), ms(statistics.median(times)),
         ms(times[int(0.99 * (len(times) - 1))]), ms(times[-1])))
PY
  t1=$(ticks); s1=$(date +%s.%N)
  awk -v a=$((t1 - t0)) -v hz="$hz" -v s0="$s0" -v s1="$s1" \
    'BEGIN {printf "          the program meanwhile: %.1f %% of one core", 100 * a / hz / (s1 - s0)}'
  echo "; resident memory now $(rss) kB"
done
after=$(rss)
sleep 20
later=$(rss)
echo "resident memory: ${before} kB before, ${after} kB right after, ${later} kB 20 s later"
ostrel_close "$prog" "$work/ostrel.log"
echo "closed: $ended; captured frames dropped: $dropped"
