#!/usr/bin/env python3
"""Network streams as inputs, on the real program with a real Icecast server on loopback.

The test starts its own icecast2 (a private configuration on a free loopback port; as root
it runs the server as nobody, which icecast2 asks for) and ffmpeg as its source, sending a
1 kHz tone at -12.04 dBFS encoded as MP3 for a while, then digital silence, then stopping.
The program records the stream "Radio 1" as input 1 and the stream "Missing" (a mount no
source feeds: the server answers 404) as input 2, with the silence detector on, and serves
its status endpoint on another free port. The test sets a title on the server and checks
that the program's log tells it once. Through the endpoint it checks that:
channel 1 shows the tone's level within 0.5 dB; during the silence the input is not lost
but its silence alarm holds; once the source stops the input is lost with a "down" reason
(also in the program's lost-input line); once the source is back the input returns by
itself with the tone; and input 2 is lost with "the server answered 404".

Usage: stream_input_test.py <path to Ostrel>"""

import base64
import json
import math
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ostrel_e2e as e2e  # noqa: E402

AMPLITUDE = 0.25
LEVEL_DB = 20 * math.log10(AMPLITUDE)  # -12.04 dBFS
PASSWORD = "ostrel-source"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Icecast(e2e.Fixture):
    """A private icecast2 on 127.0.0.1:`port`, its files in `work`/icecast."""

    def __init__(self, work, port, sources=4):
        self.dir = os.path.join(work, "icecast")
        self.port = port
        self.sources = sources
        self.proc = None

    def start(self):
        logs = os.path.join(self.dir, "log")
        os.makedirs(logs, exist_ok=True)
        conf = os.path.join(self.dir, "icecast.xml")
        with open(conf, "w") as f:
            f.write("""<icecast>
  <limits><sources>%d</sources><clients>40</clients><burst-size>65536</burst-size>
    <source-timeout>5</source-timeout></limits>
  <authentication><source-password>%s</source-password>
    <admin-user>admin</admin-user><admin-password>%s</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>%d</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <paths><basedir>%s</basedir><logdir>%s</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>
  </paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>
    <loglevel>3</loglevel></logging>
  <security><chroot>0</chroot></security>
</icecast>
""" % (self.sources, PASSWORD, PASSWORD, self.port, self.dir, logs))
        command = ["icecast2", "-c", conf]
        if os.geteuid() == 0:
            # icecast2 will not run as root: the unprivileged user needs its files.
            for path in (self.dir, logs):
                os.chmod(path, 0o777)
            os.chmod(os.path.dirname(self.dir), 0o755)
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        self.proc = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while True:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return
            except OSError:
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    e2e.fail("icecast2 did not start (see %s)" % logs)
                time.sleep(0.1)

    def stop(self):
        e2e.end_process(self.proc, 10)
        self.proc = None


class Source:
    """ffmpeg sending the tone for `tone` seconds, then silence for `silence` seconds, to
    the mount, paced in real time; ends by itself."""

    def __init__(self, port, mount, tone, silence, work):
        expr = "if(lt(t\\,%d)\\,%g*sin(2*PI*1000*t)\\,0)" % (tone, AMPLITUDE)
        self.log = open(os.path.join(work, "ffmpeg-%d.log" % time.monotonic_ns()), "w")
        self.proc = subprocess.Popen(
            ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "warning", "-re", "-f", "lavfi",
             "-i", "aevalsrc=%s:s=48000:c=stereo" % expr, "-t", str(tone + silence),
             "-c:a", "libmp3lame", "-b:a", "192k", "-content_type", "audio/mpeg", "-f", "mp3",
             "icecast://source:%s@127.0.0.1:%d/%s" % (PASSWORD, port, mount)],
            stdout=self.log, stderr=subprocess.STDOUT)

    def stop(self):
        e2e.end_process(self.proc, 10)
        self.log.close()


def status(port):
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/status" % port, timeout=3) as answer:
            return json.load(answer)
    except (OSError, ValueError):
        return None


def figure(value):
    return value if isinstance(value, (int, float)) else -math.inf


def main():
    program = sys.argv[1]
    for tool in ("icecast2", "ffmpeg"):
        if shutil.which(tool) is None:
            e2e.fail("%s is not installed (scripts/setup.sh installs it)" % tool)
    work = tempfile.mkdtemp(prefix="ostrel_e2e_stream_")
    os.chmod(work, 0o755)
    ice_port, status_port = free_port(), free_port()
    url = "http://127.0.0.1:%d/" % ice_port
    conf = e2e.write_silent_alsa_conf(work, 48000 * 200)
    config_home = os.path.join(work, "config")
    settings = {"is Sound": 1, "rg Mode": 1, "Samplerate": 2, "cb detect": 1, "sec_value": 2,
                "Status Address": "127.0.0.1:%d" % status_port,
                "stream_1 name": "Radio 1", "stream_1 url": url + "radio.mp3",
                "stream_2 name": "Missing", "stream_2 url": url + "missing.mp3",
                "multi_1": 0, "multi_1 name": "Radio 1", "multi_2": 0, "multi_2 name": "Missing"}
    settings.update({"multi_%d" % k: -2 for k in range(3, 13)})
    e2e.seed_settings(config_home, settings)

    def channel(s, n):
        return next(c for c in s["channels"] if c["channel"] == n)

    def input_status(s, k):
        return next((i for i in s["inputs"] if i["input"] == k), None)

    with Icecast(work, ice_port):
        source = Source(ice_port, "radio.mp3", tone=25, silence=15, work=work)
        try:
            with e2e.Session(program, config_home, conf, work) as session:
                session.find_window()

                def tone_shown():
                    s = status(status_port)
                    if not s:
                        return e2e.NotYet("no status")
                    peaks = [figure(channel(s, n)["peak_dbfs"]) for n in (1, 2)]
                    lost = input_status(s, 1)
                    if lost and lost["lost"]:
                        return e2e.NotYet("input 1 lost: %s" % lost["lost_reason"])
                    if all(abs(p - LEVEL_DB) <= 0.5 for p in peaks):
                        return peaks
                    return e2e.NotYet("peaks %s dBFS" % peaks)
                peaks = e2e.wait_for("the tone's level on channels 1 and 2", tone_shown, 20,
                                     session, interval=0.5, in_a_row=3)

                # The server's "now playing" title reaches the program's log, once.
                request = urllib.request.Request(
                    "http://127.0.0.1:%d/admin/metadata?mount=/radio.mp3&mode=updinfo&song=%s"
                    % (ice_port, urllib.parse.quote("Test Tone - 1 kHz")))
                request.add_header("Authorization", "Basic " + base64.b64encode(
                    ("admin:" + PASSWORD).encode()).decode())
                urllib.request.urlopen(request, timeout=5).read()
                title_line = 'Ostrel: Input 1 (Level 1+2) now playing: "Test Tone - 1 kHz"'

                def title_told():
                    with open(os.path.join(work, "program.log")) as f:
                        return [l for l in f if l.strip() == title_line] or e2e.NotYet("none")
                told = e2e.wait_for("the stream's title in the log", title_told, 15, session)
                if len(told) != 1:
                    session.fail("the title was told %d times" % len(told))

                def missing_lost():
                    s = status(status_port)
                    i = s and input_status(s, 2)
                    if i and i["lost"] and "answered 404" in i["lost_reason"]:
                        return i["lost_reason"]
                    return e2e.NotYet(i)
                e2e.wait_for("input 2 lost with the server's 404", missing_lost, 20, session)

                # Quiet is not down: the stream goes on, the silence alarm holds.
                def silent_not_lost():
                    s = status(status_port)
                    if not s:
                        return e2e.NotYet("no status")
                    i = input_status(s, 1)
                    if i is None or i["lost"]:
                        return e2e.NotYet("input 1: %s" % i)
                    if channel(s, 1)["silent"] and channel(s, 2)["silent"]:
                        return True
                    return e2e.NotYet("channel 1: %s" % channel(s, 1))
                e2e.wait_for("the silence alarm on the quiet stream", silent_not_lost, 30,
                             session)

                # The source stops: the stream is down, and the loss says so when it begins
                # (tried again later, the mount no source feeds answers 404).
                def down():
                    with open(os.path.join(work, "program.log")) as f:
                        lines = [l.strip() for l in f
                                 if l.startswith("Ostrel: Input 1 (Level 1+2) lost: ")]
                    s = status(status_port)
                    i = s and input_status(s, 1)
                    if i and i["lost"] and lines:
                        return lines
                    return e2e.NotYet(i)
                lines = e2e.wait_for("input 1 lost", down, 40, session)
                if len(lines) != 1 or "\"Stream Radio 1\": the stream is down" not in lines[0]:
                    session.fail("the loss is not told once as the stream being down: %s" % lines)
                reason = lines[0]

                # Back by itself once a source feeds the mount again.
                source.stop()
                source = Source(ice_port, "radio.mp3", tone=120, silence=0, work=work)

                def back():
                    s = status(status_port)
                    if not s:
                        return e2e.NotYet("no status")
                    i = input_status(s, 1)
                    peak = figure(channel(s, 1)["peak_dbfs"])
                    if i and not i["lost"] and abs(peak - LEVEL_DB) <= 0.5:
                        return True
                    return e2e.NotYet("input 1 %s, peak %s" % (i, peak))
                e2e.wait_for("input 1 back with the tone", back, 45, session, interval=0.5,
                             in_a_row=2)
                print("tone at %s dBFS, silence alarm, %s, back by itself" % (peaks, reason))
        finally:
            source.stop()
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
