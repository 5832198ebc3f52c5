#!/usr/bin/env python3
"""Two headless services, no display at all, scraped by one real Prometheus that pages
through one real Alertmanager.

A JACK dummy server carries the project's tone client: out_1 falls silent for 10 s and plays
for 10 s in turn, out_2 plays a steady tone; a second client ("feed") plays two steady ports.
Two services run with --headless on settings of their own, provisioned only with --set:
service A watches out_1 and out_2 as input 1 with the silence detector on and an alarm
command, and the feed as input 2 (its channels left out of the silence watch); service B
watches out_3 (+2.95 dBFS, above full scale) and out_2. Neither has DISPLAY, WAYLAND_DISPLAY
or an X server. One Prometheus (loopback, scraping and evaluating every second, the shipped
rules loaded) scrapes both and sends its alerts to an Alertmanager started here, whose
private configuration routes critical alerts to one webhook and the rest to another, both
served by a small HTTP receiver in this test.

Checked: both answer ostrel_up; --get and --list-inputs on A's settings answer beside the
running service without disturbing it; A's channel 2 reads the tone's level;
OstrelChannelSilent fires for A's channel 1 (its label, its instance) and never for B; the
pager webhook gets it firing, then resolved when the tone returns; the feed client ended, A
logs input 2 lost and the pager webhook gets OstrelInputLost firing for A's input 2, then
resolved once the feed is back; A's log file under $XDG_STATE_HOME/ostrel has the alarm and
its return, standard error has them too, and the alarm command ran; B's port above full
scale reads above 0 dBTP (from JACK's floats), and its loudness, far above its target,
raises a loudness alarm and fills the CSV log; a second --headless on A's settings is
refused; SIGHUP re-reads the settings (a label changed with --set shows in /metrics);
SIGTERM ends both cleanly.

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
import threading
import time
import urllib.parse
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ostrel_e2e as e2e  # noqa: E402
from jack_fixture import JackServer  # noqa: E402

RATE = 48000
TOGGLE = 10
STEADY = 8192  # out_2: -12.04 dBFS
HOT = 46000  # out_3: +2.95 dBFS, above full scale as floats may be
FEED = 12000  # the feed client's ports, A's input 2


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


class Webhook:
    """Alertmanager's webhook receivers: a small HTTP server on loopback that keeps every
    notification posted to it, with the path it came to (one path per receiver)."""

    def __init__(self):
        self.lock = threading.Lock()
        self.received = []  # (path, the notification's JSON)
        hook = self

        class Handler(BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                try:
                    payload = json.loads(body)
                except ValueError:
                    payload = {"unreadable": body.decode(errors="replace")}
                with hook.lock:
                    hook.received.append((self.path, payload))
                self.send_response(200)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def alerts(self, path, alertname, status, **labels):
        """The alerts of that name and status that came to `path` in any notification, whose
        labels include `labels`."""
        with self.lock:
            received = list(self.received)
        return [a for p, n in received if p == path for a in n.get("alerts", [])
                if a.get("status") == status and a["labels"].get("alertname") == alertname
                and all(a["labels"].get(k) == v for k, v in labels.items())]

    def seen(self):
        """What came, in short, for a failure message."""
        with self.lock:
            return ["%s %s %s" % (p, a.get("status"), a.get("labels")) for p, n in self.received
                    for a in n.get("alerts", [])][-12:]

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def alertmanager_config(path, hook_port):
    """A private Alertmanager configuration routing by severity, as a facility's would:
    critical alerts page (the /pager webhook), the rest go to /tickets. Every alert is its
    own group, and the short waits let a notification and its resolution through within
    seconds."""
    with open(path, "w") as f:
        f.write("global:\n  resolve_timeout: 30s\n"
                "route:\n  receiver: tickets\n  group_by: ['...']\n"
                "  group_wait: 1s\n  group_interval: 1s\n  repeat_interval: 4h\n"
                "  routes:\n    - receiver: pager\n      matchers: ['severity=\"critical\"']\n"
                "receivers:\n"
                "  - name: pager\n    webhook_configs:\n"
                "      - url: http://127.0.0.1:%d/pager\n        send_resolved: true\n"
                "  - name: tickets\n    webhook_configs:\n"
                "      - url: http://127.0.0.1:%d/tickets\n        send_resolved: true\n"
                % (hook_port, hook_port))


def headless_env(extra=None):
    """The environment of a service or of a command beside it: no display of any kind."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(extra or {})
    return env


def run_beside(args, what):
    """Runs one command of the program beside the running service; one that does not end
    within 30 s waits on the service, which is a fault."""
    try:
        return subprocess.run(args, capture_output=True, text=True, timeout=30,
                              env=headless_env())
    except subprocess.TimeoutExpired:
        e2e.fail("%s did not answer within 30 s beside the running service" % what)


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
        env = headless_env({"XDG_STATE_HOME": self.state})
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
    alertmanager = shutil.which("prometheus-alertmanager")
    if alertmanager is None:
        e2e.fail("prometheus-alertmanager (Debian package prometheus-alertmanager) is needed")
    work = tempfile.mkdtemp(prefix="ostrel_e2e_headless_")
    conf = e2e.write_silent_alsa_conf(work, RATE)
    os.environ["ALSA_CONFIG_PATH"] = conf
    a = Service(program, work, "a", free_port())
    b = Service(program, work, "b", free_port())
    prom_port, am_port = free_port(), free_port()
    actions = os.path.join(work, "actions.log")
    csv_folder = os.path.join(work, "loudness")

    with JackServer(work, RATE, tag="headless") as jack:
        _, name = jack.start_client(levels, "tone", [STEADY, STEADY, HOT],
                                    options=["--toggle", str(TOGGLE), "1"])
        feed, feed_name = jack.start_client(levels, "feed", [FEED, FEED])
        os.environ.update(JACK_DEFAULT_SERVER=jack.name, JACK_NO_AUDIO_RESERVATION="1")
        common = {"rg Mode": 0, "Samplerate": 2, "cb detect": 1, "db_value2": -60,
                  "sec_value": 3, "rg Interval": 5}
        common.update({"multi_%d" % k: -2 for k in range(2, 13)})
        # A: four channels, the feed's two left out of the silence watch: its loss is the
        # lost-input watch's business.
        feed_source = "%s:out_1|%s:out_2" % (feed_name, feed_name)
        provision(program, a.config, dict(common, **{
            "rg Mode": 1, "multi_2": 0,
            "multi_1 name": name, "multi_1 source": "%s:out_1|%s:out_2" % (name, name),
            "multi_2 name": feed_name, "multi_2 source": feed_source,
            "Silence Ignore3": 1, "Silence Ignore4": 1, "Edit 3": "FEED-L", "Edit 4": "FEED-R",
            "Edit 1": "VOX", "Edit 2": "BED", "Status Address": "127.0.0.1:%d" % a.port,
            "Alarm Command": "sh -c 'echo alarm %%c %%l >> %s'" % actions}))
        provision(program, b.config, dict(common, **{
            "multi_1 name": name, "multi_1 source": "%s:out_3|%s:out_2" % (name, name),
            "Edit 1": "B1", "Status Address": "127.0.0.1:%d" % b.port,
            "Loudness Alarm": 1, "Loudness Alarm Seconds": 2, "Loudness Log": 1,
            "Loudness Log Folder": csv_folder}))

        hook = Webhook()
        am_config = os.path.join(work, "alertmanager.yml")
        alertmanager_config(am_config, hook.port)
        scrape = os.path.join(work, "prometheus.yml")
        with open(scrape, "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                    "rule_files:\n  - %s\n"
                    "alerting:\n  alertmanagers:\n    - static_configs:\n"
                    "        - targets: ['127.0.0.1:%d']\n"
                    "scrape_configs:\n  - job_name: ostrel\n    static_configs:\n"
                    "      - targets: ['127.0.0.1:%d', '127.0.0.1:%d']\n"
                    % (rules, am_port, a.port, b.port))
        am_log = open(os.path.join(work, "alertmanager.log"), "w")
        prom_log = open(os.path.join(work, "prometheus.log"), "w")
        am = prom = None
        try:
            # An empty cluster address: one Alertmanager alone, no gossip port.
            am = subprocess.Popen(
                [alertmanager, "--config.file=" + am_config,
                 "--storage.path=" + os.path.join(work, "alertmanager"),
                 "--web.listen-address=127.0.0.1:%d" % am_port, "--cluster.listen-address="],
                stdout=am_log, stderr=subprocess.STDOUT)
            prom = subprocess.Popen(
                [prometheus, "--config.file=" + scrape, "--storage.tsdb.path=" +
                 os.path.join(work, "tsdb"), "--web.listen-address=127.0.0.1:%d" % prom_port],
                stdout=prom_log, stderr=subprocess.STDOUT)
            a.start()
            b.start()
            for s in (a, b):
                settle("service %s answering /metrics" % s.tag,
                       lambda s=s: metric(s.metrics(), "ostrel_up") == 1, 30)

            # The feed ends once A captures it: its input is lost, which OstrelInputLost
            # pages after its 30 s, while the rest of the test goes on.
            settle("A capturing the feed as input 2",
                   lambda: metric(a.metrics(), "ostrel_input_lost", input="2") == 0
                   or e2e.NotYet(a.log_file()[-300:]), 30)
            jack.stop_client(feed)

            # A second service on A's settings would fight over its inputs: refused.
            second = subprocess.run([program, "--headless", "--config", a.config],
                                    capture_output=True, text=True, timeout=30,
                                    env=dict(os.environ, XDG_STATE_HOME=a.state))
            if second.returncode == 0 or "another instance" not in second.stderr:
                e2e.fail("a second service on the same settings was not refused: %d %s"
                         % (second.returncode, second.stderr))

            # Questions asked on A's settings while A runs: answered at once, from the same
            # store and the same audio system, and A goes on as before.
            got = run_beside([program, "--config", a.config, "--get", "Edit 1", "--get",
                              "Status Address", "--get", "multi_2 source", "--get", "Edit 6"],
                             "--get")
            want = ["VOX", "127.0.0.1:%d" % a.port, feed_source, ""]
            if got.returncode != 0 or got.stdout.split("\n")[:4] != want:
                e2e.fail("--get beside the service answered %d %r (stderr %r), not %r"
                         % (got.returncode, got.stdout, got.stderr, want))
            listed = run_beside([program, "--config", a.config, "--list-inputs"],
                                "--list-inputs")
            tone_ports = "%s:out_1|%s:out_2" % (name, name)
            if listed.returncode != 0 or not any(
                    line.split("\t")[4:5] == [tone_ports] for line in listed.stdout.splitlines()):
                e2e.fail("--list-inputs beside the service answered %d without %s:\n%s%s"
                         % (listed.returncode, tone_ports, listed.stdout, listed.stderr))
            if a.proc.poll() is not None or metric(a.metrics(), "ostrel_up") != 1 \
                    or metric(a.metrics(), "ostrel_input_lost", input="1") != 0 \
                    or "Input 1 (Level 1+2) lost" in a.log_file():
                e2e.fail("the questions beside it disturbed service A: %s"
                         % a.log_file()[-400:])
            print("--get and --list-inputs answered beside the running service A")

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
            if len(fired) != 1 or labels.get("channel") != "1" or labels.get("label") != "VOX" \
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

            # Alertmanager pages: the silent channel, firing and then resolved, through the
            # critical route.
            instance_a = "127.0.0.1:%d" % a.port
            silent = dict(channel="1", label="VOX", input="1", instance=instance_a,
                          severity="critical")
            paged = settle("OstrelChannelSilent firing at the pager webhook",
                           lambda: hook.alerts("/pager", "OstrelChannelSilent", "firing",
                                               **silent) or e2e.NotYet(hook.seen()),
                           3 * TOGGLE + 20)
            settle("OstrelChannelSilent resolved at the pager webhook",
                   lambda: [x for x in hook.alerts("/pager", "OstrelChannelSilent", "resolved",
                                                   **silent)
                            if x["startsAt"] == paged[0]["startsAt"]]
                   or e2e.NotYet(hook.seen()), 3 * TOGGLE + 20)
            wrong = [x for p in ("/pager", "/tickets") for st in ("firing", "resolved")
                     for x in hook.alerts(p, "OstrelChannelSilent", st)
                     if x["labels"].get("instance") != instance_a
                     or x["labels"].get("channel") != "1"]
            if wrong:
                e2e.fail("Alertmanager passed on silence that is not there: %s" % wrong)
            print("the pager webhook got OstrelChannelSilent for A's channel 1, then resolved")

            # The lost feed: in A's log, then paged after the rule's 30 s, and resolved once
            # the feed is back.
            settle("input 2 lost in A's log", lambda: "Input 2 (Level 3+4) lost: " in
                   a.log_file() or e2e.NotYet(a.log_file()[-300:]), 30)
            lost = dict(input="2", instance=instance_a, severity="critical")
            paged = settle("OstrelInputLost firing at the pager webhook",
                           lambda: hook.alerts("/pager", "OstrelInputLost", "firing", **lost)
                           or e2e.NotYet(hook.seen()), 90)
            if feed_name not in paged[0]["labels"].get("source", ""):
                e2e.fail("OstrelInputLost does not name the feed: %s" % paged[0]["labels"])
            if hook.alerts("/pager", "OstrelInputLost", "firing", input="1"):
                e2e.fail("input 1, which never went, was paged lost: %s" % hook.seen())
            feed, _ = jack.start_client(levels, feed_name, [FEED, FEED])
            settle("input 2 back in A's log", lambda: "Input 2 (Level 3+4) is back" in
                   a.log_file() or e2e.NotYet(a.log_file()[-300:]), 30)
            settle("OstrelInputLost resolved at the pager webhook",
                   lambda: hook.alerts("/pager", "OstrelInputLost", "resolved", **lost)
                   or e2e.NotYet(hook.seen()), 30)
            print("the pager webhook got OstrelInputLost for A's input 2 (%s), then resolved"
                  % paged[0]["labels"].get("source"))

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
            e2e.end_process(am, 10)
            hook.stop()
            prom_log.close()
            am_log.close()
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
