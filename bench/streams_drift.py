#!/usr/bin/env python3
"""Streams whose sender's clock runs fast or slow, on a real Icecast: how the live buffer
absorbs the drift. A private icecast2 on loopback is fed by three ffmpeg sources, each a
1 kHz tone at -12.04 dBFS as MP3 at 128 kbit/s, paced in real time (-re): one at the
machine's clock, one that makes 48000 * (1 + DRIFT) samples a second and sends them as
48000 Hz audio (its clock runs fast by DRIFT), and one that makes 48000 * (1 - DRIFT)
(slow). `ostrel --headless` watches the three mounts as its inputs 1 to 3 at 48000 Hz and
serves its status endpoint; every 10 s the script reads each input's lost flag, its
ostrel_input_dropped_frames_total (via /status) and its peak since the last look.

It prints a line every 10 s, and at the end, for each input: whether it was ever lost,
the peaks seen, when the first correction came, and the dropped (or repeated) audio over
the last `tail` seconds as a share of the audio of that time, against DRIFT.

Needs icecast2 and ffmpeg (scripts/setup.sh installs them). Not part of the tests: the
buffer corrects only once the drift has moved it some 300 to 400 ms, which takes minutes.
Usage: bench/streams_drift.py [build] [seconds, default 480] [tail seconds, default 240]
       [drift, default 0.003]"""

import json
import math
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
import ostrel_e2e as e2e  # noqa: E402
from stream_input_test import Icecast, PASSWORD, free_port  # noqa: E402

RATE = 48000
AMPLITUDE = 0.25
LEVEL_DB = 20 * math.log10(AMPLITUDE)


def get(port, path):
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=5) as a:
            return a.read()
    except OSError:
        return None


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 480
    tail = float(sys.argv[3]) if len(sys.argv) > 3 else 240
    drift = float(sys.argv[4]) if len(sys.argv) > 4 else 0.003
    program = os.path.join(build, "Ostrel")
    work = tempfile.mkdtemp(prefix="ostrel_streams_drift_")
    os.chmod(work, 0o755)
    port, status_port = free_port(), free_port()
    url = "http://127.0.0.1:%d/" % port
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_STATE_HOME=os.path.join(work, "state"),
               XDG_RUNTIME_DIR=os.path.join(work, "runtime"),
               JACK_DEFAULT_SERVER="ostrel_nobody_%d" % os.getpid(),
               ALSA_CONFIG_PATH=e2e.write_silent_alsa_conf(work, 48000))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    # (name, the sender's speed against the machine's clock)
    senders = [("exact", 1.0), ("fast", 1 + drift), ("slow", 1 - drift)]
    sources = []
    with Icecast(work, port, sources=len(senders) + 2):
        for name, speed in senders:
            made = round(RATE * speed)
            log = open(os.path.join(work, "source-%s.log" % name), "w")
            sources.append(subprocess.Popen(
                ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "warning", "-re", "-f",
                 "lavfi", "-i", "aevalsrc=%g*sin(2*PI*1000*t):s=%d:c=stereo" % (AMPLITUDE, made),
                 "-af", "asetrate=%d" % RATE, "-c:a", "libmp3lame", "-b:a", "128k",
                 "-content_type", "audio/mpeg", "-f", "mp3",
                 "icecast://source:%s@127.0.0.1:%d/%s.mp3" % (PASSWORD, port, name)],
                stdout=log, stderr=subprocess.STDOUT))
        service = None
        try:
            settings = ["rg Mode=2", "Samplerate=1", "cb detect=true", "db_value2=-60",
                        "sec_value=5", "Status Address=127.0.0.1:%d" % status_port]
            for n, (name, _) in enumerate(senders, 1):
                settings += ["stream_%d name=%s" % (n, name),
                             "stream_%d url=%s%s.mp3" % (n, url, name),
                             "multi_%d=0" % n, "multi_%d name=%s" % (n, name)]
            settings += ["multi_4=-2"]
            subprocess.run([program] + sum([["--set", s] for s in settings], []), env=env,
                           check=True)
            time.sleep(3)
            log = open(os.path.join(work, "service.log"), "w")
            service = subprocess.Popen([program, "--headless"], env=env, stdout=log,
                                       stderr=subprocess.STDOUT)
            print("drift %.2f %%: senders at %s samples a second sent as %d Hz; %d cores, "
                  "load %s" % (100 * drift, [round(RATE * s) for _, s in senders], RATE,
                               os.cpu_count(),
                               " ".join(open("/proc/loadavg").read().split()[:3])))
            start = time.monotonic()
            history = []  # (seconds, [(lost, dropped, peaks)])
            ever_lost = [False] * len(senders)
            first_correction = [None] * len(senders)
            while time.monotonic() - start < seconds:
                time.sleep(10)
                raw = get(status_port, "/status")
                get(status_port, "/metrics")  # the peaks start over
                if raw is None:
                    print("%6.0f s  no status" % (time.monotonic() - start))
                    continue
                s = json.loads(raw)
                t = time.monotonic() - start
                row = []
                for n in range(1, len(senders) + 1):
                    i = next(x for x in s["inputs"] if x["input"] == n)
                    peaks = [c["peak_dbfs"] for c in s["channels"] if c["input"] == n]
                    row.append((i["lost"], i["dropped_frames_total"], peaks))
                    if i["lost"]:
                        ever_lost[n - 1] = True
                    if i["dropped_frames_total"] and first_correction[n - 1] is None:
                        first_correction[n - 1] = t
                history.append((t, row))
                print("%6.0f s  " % t + "   ".join(
                    "%s: %s %d frames, peak %s" % (
                        senders[k][0], "LOST" if lost else "up", dropped,
                        "/".join("%.2f" % p if isinstance(p, (int, float)) else "-"
                                 for p in peaks))
                    for k, (lost, dropped, peaks) in enumerate(row)))
            e2e.end_process(service, 10)
            service = None
            log.close()
            told = [l.strip() for l in open(os.path.join(work, "service.log"))
                    if " lost: " in l or " is back: " in l]
            end_t, end_row = history[-1]
            begin_t, begin_row = min(history, key=lambda h: abs(h[0] - (end_t - tail)))
            print("\nover the last %.0f s (from %.0f s to %.0f s):" % (end_t - begin_t, begin_t,
                                                                       end_t))
            for k, (name, speed) in enumerate(senders):
                corrected = end_row[k][1] - begin_row[k][1]
                share = corrected / ((end_t - begin_t) * RATE)
                peaks = [p for _, row in history for p in row[k][2]
                         if isinstance(p, (int, float))]
                print("  %-5s drift %+.2f %%: corrected %d frames = %.3f %% of the audio; "
                      "first correction by %s s; ever lost: %s; peaks %.2f to %.2f dBFS "
                      "(the tone %.2f)" % (
                          name, 100 * (speed - 1), corrected, 100 * share,
                          "%.0f" % first_correction[k] if first_correction[k] else "never",
                          "yes" if ever_lost[k] else "no", min(peaks) if peaks else math.nan,
                          max(peaks) if peaks else math.nan, LEVEL_DB))
            if told:
                print("the service told: %s" % told)
        finally:
            if service:
                e2e.end_process(service, 10)
            for s in sources:
                e2e.end_process(s, 5)
    return 0


if __name__ == "__main__":
    sys.exit(main())
