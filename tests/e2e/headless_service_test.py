#!/usr/bin/env python3
"""Two headless services, no display at all, scraped by one real Prometheus.

A JACK dummy server carries the project's tone client: out_1 falls silent for 10 s and plays
for 10 s in turn, out_2 plays a steady tone. Two services run with --headless on settings of
their own, provisioned only with --set: service A watches out_1 and out_2 as input 1 with the
silence detector on and an alarm command; service B watches out_3 (+2.95 dBFS, above
full scale) and out_2. Neither
has DISPLAY, WAYLAND_DISPLAY or an X server. One Prometheus (loopback, scraping and evaluating
every second, the shipped rules loaded) scrapes both.

Checked: both answer ostrel_up; A's channel 2 reads the tone's level; OstrelChannelSilent
fires for A's channel 1 (its label, its instance) and never for B; A's log file under
$XDG_STATE_HOME/ostrel has the alarm and its return, standard error has them too, and the
alarm command ran; B's port above full scale reads above 0 dBTP (from JACK's floats), and its loudness,
far above its target, raises a loudness alarm and fills the CSV log; a second --headless on A's settings is refused; SIGHUP re-reads the
settings (a label changed with --set shows in /metrics); SIGTERM ends both cleanly.

Usage: headless_service_test.py <path to Ostrel> <path to jack_levels> <rules file>"""

import json
import math
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ostrel_e2e as e2e  # noqa: E402
from jack_fixture import JackServer  # noqa: E402

RATE = 48000
TOGGLE = 10
STEADY = 8192  # out_2: -12.04 dBFS
HOT = 46000  # out_3: +2.95 dBFS, above full scale as floats may be


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def get(url):
    with urllib.request.urlopen(url, timeout=5) as answer:
        return answer.read().decode()


def query(port, expr):
    url = "http://127.0.0.1:%d/api/v1/query?query=%s" % (port, urllib.parse.quote(expr))
    return json.loads(get(url))["data"]["result"]


def alerts(port):
    return json.loads(get("http://127.0.0.1:%d/api/v1/alerts" % port))["data"]["alerts"]


def settle(what, test, timeout):
    """wait_for that takes a failed connection (a server still starting) as not yet."""
    def guarded():
        try:
            return test()
        except OSError as error:
            return e2e.NotYet(error)
    return e2e.wait_for(what, guarded, timeout, interval=0.5)


def provision(program, config, values):
    """Stores the settings as an administrator's script would: --set only."""
    args = [program, "--config", config]
    for name, value in values.items():
        args += ["--set", "%s=%s" % (name, value)]
    done = subprocess.run(args, capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        e2e.fail("--set refused the settings: %s" % done.stderr.strip())


def metric(text, name, **labels):
    """The value of the first sample of `name` whose labels include `labels`."""
    for line in text.splitlines():
        if not line.startswith(name + "{") and line.split(" ")[0] != name:
            continue
        if all('%s="%s"' % item in line for item in labels.items()):
            return float(line.rsplit(" ", 1)[1])
    return None


class Service:
    def __init__(self, program, work, tag, port):
        self.tag, self.port = tag, port
        self.config = os.path.join(work, tag, "config")
        self.state = os.path.join(work, tag, "state")
        os.makedirs(self.config)
        self.stderr_path = os.path.join(work, tag, "stderr.log")
        self.program = program
        self.proc = None

    def start(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env["XDG_STATE_HOME"] = self.state
        self.stderr = open(self.stderr_path, "w")
        self.proc = subprocess.Popen([self.program, "--headless", "--config", self.config],
                                     stdout=subprocess.DEVNULL, stderr=self.stderr, env=env)

    def metrics(self):
        return get("http://127.0.0.1:%d/metrics" % self.port)

    def log_file(self):
        path = os.path.join(self.state, "ostrel", "ostrel.log")
        return open(path).read() if os.path.exists(path) else ""

    def stderr_text(self):
        return open(self.stderr_path).read()

    def stop(self):
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                return "not within 15 s"
        self.stderr.close()
        return self.proc.returncode


def main():
    program, levels, rules = sys.argv[1], sys.argv[2], sys.argv[3]
    prometheus = shutil.which("prometheus")
    if prometheus is None:
        e2e.fail("prometheus (Debian package prometheus) is needed")
    work = tempfile.mkdtemp(prefix="ostrel_e2e_headless_")
    conf = e2e.write_silent_alsa_conf(work, RATE)
    os.environ["ALSA_CONFIG_PATH"] = conf
    a = Service(program, work, "a", free_port())
    b = Service(program, work, "b", free_port())
    prom_port = free_port()
    actions = os.path.join(work, "actions.log")
    csv_folder = os.path.join(work, "loudness")

    with JackServer(work, RATE, tag="headless") as jack:
        _, name = jack.start_client(levels, "tone", [STEADY, STEADY, HOT],
                                    options=["--toggle", str(TOGGLE), "1"])
        os.environ.update(JACK_DEFAULT_SERVER=jack.name, JACK_NO_AUDIO_RESERVATION="1")
        common = {"rg Mode": 0, "Samplerate": 2, "cb detect": 1, "db_value2": -60,
                  "sec_value": 3, "rg Interval": 5}
        common.update({"multi_%d" % k: -2 for k in range(2, 13)})
        provision(program, a.config, dict(common, **{
            "multi_1 name": name, "multi_1 source": "%s:out_1|%s:out_2" % (name, name),
            "Edit 1": "VOX", "Edit 2": "BED", "Status Address": "127.0.0.1:%d" % a.port,
            "Alarm Command": "sh -c 'echo alarm %%c %%l >> %s'" % actions}))
        provision(program, b.config, dict(common, **{
            "multi_1 name": name, "multi_1 source": "%s:out_3|%s:out_2" % (name, name),
            "Edit 1": "B1", "Status Address": "127.0.0.1:%d" % b.port,
            "Loudness Alarm": 1, "Loudness Alarm Seconds": 2, "Loudness Log": 1,
            "Loudness Log Folder": csv_folder}))

        scrape = os.path.join(work, "prometheus.yml")
        with open(scrape, "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                    "rule_files:\n  - %s\n"
                    "scrape_configs:\n  - job_name: ostrel\n    static_configs:\n"
                    "      - targets: ['127.0.0.1:%d', '127.0.0.1:%d']\n"
                    % (rules, a.port, b.port))
        prom_log = open(os.path.join(work, "prometheus.log"), "w")
        prom = subprocess.Popen(
            [prometheus, "--config.file=" + scrape, "--storage.tsdb.path=" +
             os.path.join(work, "tsdb"), "--web.listen-address=127.0.0.1:%d" % prom_port],
            stdout=prom_log, stderr=subprocess.STDOUT)
        try:
            a.start()
            b.start()
            for s in (a, b):
                settle("service %s answering /metrics" % s.tag,
                       lambda s=s: metric(s.metrics(), "ostrel_up") == 1, 30)

            # A second service on A's settings would fight over its inputs: refused.
            second = subprocess.run([program, "--headless", "--config", a.config],
                                    capture_output=True, text=True, timeout=30,
                                    env=dict(os.environ, XDG_STATE_HOME=a.state))
            if second.returncode == 0 or "another instance" not in second.stderr:
                e2e.fail("a second service on the same settings was not refused: %d %s"
                         % (second.returncode, second.stderr))

            def steady_peak():
                value = metric(a.metrics(), "ostrel_channel_peak_dbfs", channel="2")
                return value if value is not None and math.isfinite(value) else None
            level = settle("service A's channel 2 peak", steady_peak, 20)
            expected = 20 * math.log10(STEADY / 32768)
            if abs(level - expected) > 0.5:
                e2e.fail("A's channel 2 reads %.2f dBFS, the tone is %.2f" % (level, expected))
            print("service A reads channel 2 at %.2f dBFS (tone %.2f)" % (level, expected))

            # B's left side plays above full scale: measured from JACK's floats, its true
            # peak reads above 0 dBTP, though its 16-bit meter copy stops at full scale.
            def hot_peak():
                value = metric(b.metrics(), "ostrel_true_peak_dbtp", input="1", side="left")
                return value if value is not None and math.isfinite(value) else None
            hot = settle("service B's true peak", hot_peak, 20)
            expected_hot = 20 * math.log10(HOT / 32768)
            if abs(hot - expected_hot) > 0.3:
                e2e.fail("B's true peak reads %.2f dBTP, the port plays %.2f" % (hot, expected_hot))
            print("service B reads a true peak of %.2f dBTP above full scale (port %.2f)"
                  % (hot, expected_hot))

            # B's input is far above the EBU target: a loudness alarm in its log, and its
            # figures in the CSV log once a second, with no window anywhere.
            settle("B's loudness alarm", lambda: "Input 1 (B1 / 2) loudness" in b.log_file()
                   and "above -23.0" in b.log_file() or e2e.NotYet(b.log_file()[-300:]), 20)
            def csv_lines():
                files = os.listdir(csv_folder) if os.path.isdir(csv_folder) else []
                lines = sum((open(os.path.join(csv_folder, f)).read().splitlines()
                             for f in files), [])
                return lines if len(lines) >= 3 else e2e.NotYet(files)
            csv = settle("B's loudness CSV log", csv_lines, 15)
            print("B logged its loudness alarm and %d CSV lines" % (len(csv) - 1))

            def up_in_prometheus():
                found = query(prom_port, "ostrel_up")
                return found if len(found) == 2 else e2e.NotYet(found)
            settle("both services in Prometheus", up_in_prometheus, 40)

            def firing():
                return [x for x in alerts(prom_port)
                        if x["labels"].get("alertname") == "OstrelChannelSilent"
                        and x["state"] == "firing"]
            fired = settle("OstrelChannelSilent firing", firing, 3 * TOGGLE + 20)
            labels = fired[0]["labels"]
            if labels.get("channel") != "1" or labels.get("label") != "VOX" \
                    or labels.get("instance") != "127.0.0.1:%d" % a.port:
                e2e.fail("the alert names %s, not service A's channel 1" % labels)
            if any(x["labels"].get("instance") == "127.0.0.1:%d" % b.port for x in fired):
                e2e.fail("service B, whose tone never stops, is said to be silent: %s" % fired)
            print("OstrelChannelSilent fired for A's channel 1 only: %s" % labels)

            settle("the alarm and its return in A's log file",
                   lambda: "Level 1 : - VOX-" in a.log_file()
                   and "VOX-   back after" in a.log_file() or e2e.NotYet(a.log_file()[-300:]),
                   3 * TOGGLE + 10)
            if "Level 1 : - VOX-" not in a.stderr_text():
                e2e.fail("the alarm line is not on standard error: %s" % a.stderr_text()[-400:])
            settle("the alarm command", lambda: os.path.exists(actions)
                   and "alarm 1 VOX" in open(actions).read(), 10)
            print("A logged the alarm and the return, and ran the alarm command")

            # Settings read again on SIGHUP: a label changed by script shows at once.
            provision(program, a.config, {"Edit 2": "BED2"})
            a.proc.send_signal(signal.SIGHUP)
            settle("the new label after SIGHUP",
                   lambda: 'label="BED2"' in a.metrics() or e2e.NotYet("old label"), 20)
            if a.proc.poll() is not None:
                e2e.fail("SIGHUP ended the service")
            if "Settings read again" not in a.log_file():
                e2e.fail("the reload is not in the log")
            print("SIGHUP read the settings again")
        finally:
            ended = [s.stop() for s in (a, b)]
            e2e.end_process(prom, 10)
            prom_log.close()
        if ended != [0, 0]:
            e2e.fail("SIGTERM did not end the services cleanly: %s\nA: %s\nB: %s"
                     % (ended, a.stderr_text()[-500:], b.stderr_text()[-500:]))
        if "Ostrel ends" not in a.log_file():
            e2e.fail("the end is not in A's log file")
    print("both services ended cleanly on SIGTERM")
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
