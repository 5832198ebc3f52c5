#!/usr/bin/env python3
"""Twelve web streams watched two ways, one after the other, on the same local Icecast:
`ostrel --headless` with the twelve streams as its twelve inputs (all 24 channels metered,
the silence watch on, loudness of every input, no display), and twelve
`ffmpeg -i URL -af silencedetect -f null -` processes, one per stream, which is how
facilities watch streams for silence today. Twelve ffmpeg sources feed the server a 1 kHz tone
as MP3 at 128 kbit/s in real time throughout. For each subject it prints the CPU as a share of
one core (the ffmpeg watchers together) as the median of three windows, and the resident
memory (the watchers together).

Needs icecast2 and ffmpeg (scripts/setup.sh installs them).
Usage: bench/streams_peers.py [build] [seconds-per-window]"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
import ostrel_e2e as e2e  # noqa: E402
from stream_input_test import Icecast, PASSWORD, free_port  # noqa: E402

STREAMS = 12
HZ = os.sysconf("SC_CLK_TCK")


def ticks(pids):
    total = 0
    for p in pids:
        with open("/proc/%d/stat" % p) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])
    return total


def own_rss_mb(pids):
    total = 0
    for p in pids:
        values = {}
        with open("/proc/%d/status" % p) as f:
            for line in f:
                key, _, rest = line.partition(":")
                values[key] = rest.split()
        total += int(values["VmRSS"][0]) - int(values.get("RssShmem", ["0"])[0])
    return total / 1024


def measure(name, pids, window, warm=8):
    time.sleep(warm)
    shares = []
    for _ in range(3):
        t0, c0 = time.monotonic(), ticks(pids)
        time.sleep(window)
        t1, c1 = time.monotonic(), ticks(pids)
        shares.append(100.0 * (c1 - c0) / HZ / (t1 - t0))
    median = statistics.median(shares)
    rss = own_rss_mb(pids)
    print("%-26s %8.2f %10.1f   windows: %s" % (name, median, rss,
                                                 " ".join("%.2f" % s for s in shares)))
    return median, rss


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    window = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    program = os.path.join(build, "Ostrel")
    work = tempfile.mkdtemp(prefix="ostrel_streams_bench_")
    os.chmod(work, 0o755)
    port = free_port()
    url = "http://127.0.0.1:%d/" % port
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_STATE_HOME=os.path.join(work, "state"),
               XDG_RUNTIME_DIR=os.path.join(work, "runtime"),
               JACK_DEFAULT_SERVER="ostrel_nobody_%d" % os.getpid(),
               ALSA_CONFIG_PATH=e2e.write_silent_alsa_conf(work, 48000))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    sources = []
    with Icecast(work, port, sources=STREAMS + 2):
        for n in range(1, STREAMS + 1):
            log = open(os.path.join(work, "source-%d.log" % n), "w")
            sources.append(subprocess.Popen(
                ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "warning", "-re", "-f",
                 "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-ac", "2",
                 "-c:a", "libmp3lame", "-b:a", "128k", "-content_type", "audio/mpeg", "-f",
                 "mp3", "icecast://source:%s@127.0.0.1:%d/s%d.mp3" % (PASSWORD, port, n)],
                stdout=log, stderr=subprocess.STDOUT))
        try:
            settings = ["rg Mode=4", "Samplerate=1", "cb detect=true", "db_value2=-60",
                        "sec_value=5", "Status Address="]
            for n in range(1, STREAMS + 1):
                settings += ["stream_%d name=S%d" % (n, n), "stream_%d url=%ss%d.mp3" % (n, url, n),
                             "multi_%d=0" % n, "multi_%d name=S%d" % (n, n)]
            subprocess.run([program] + sum([["--set", s] for s in settings], []), env=env,
                           check=True)
            time.sleep(5)
            print("%d MP3 streams at 128 kbit/s from a local Icecast; 3 windows of %g s; "
                  "%d cores, load %s" % (STREAMS, window, os.cpu_count(),
                                         " ".join(open("/proc/loadavg").read().split()[:3])))
            print("%-26s %8s %10s" % ("subject", "cpu %", "RSS MB"))
            log = open(os.path.join(work, "service.log"), "w")
            service = subprocess.Popen([program, "--headless"], env=env, stdout=log,
                                       stderr=subprocess.STDOUT)
            ours = measure("ostrel --headless", [service.pid], window)
            e2e.end_process(service, 10)
            log.close()
            if os.environ.get("OSTREL_BENCH_KEEP_LOG"):
                print(open(os.path.join(work, "service.log")).read())
            lines = open(os.path.join(work, "service.log")).read().splitlines()
            lost = [l for l in lines if " lost: " in l]
            back = [l for l in lines if " is back: " in l]
            if lost or back:
                print("the service told %d losses and %d returns, the first: %s"
                      % (len(lost), len(back), (lost + back)[0]))
            watchers = [subprocess.Popen(
                ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i",
                 "%ss%d.mp3" % (url, n), "-af", "silencedetect=noise=-60dB:d=5", "-f", "null",
                 "-"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                for n in range(1, STREAMS + 1)]
            theirs = measure("12 x ffmpeg silencedetect", [w.pid for w in watchers], window)
            for w in watchers:
                e2e.end_process(w, 5)
            print("ratio ostrel / ffmpeg: cpu %.2f, RSS %.2f"
                  % (ours[0] / theirs[0], ours[1] / theirs[1]))
        finally:
            for s in sources:
                e2e.end_process(s, 5)
    return 0


if __name__ == "__main__":
    sys.exit(main())
