#!/usr/bin/env python3
"""The desk's status endpoint scraped by a real Prometheus with the shipped alert rules.

A JACK dummy server carries the project's tone client: out_1 falls silent for 12 s and plays
for 12 s in turn, out_2 plays a steady tone. The program measures them as input 1 with the
silence detector on (alarm after 3 s) and serves its endpoint on a free loopback port; a
Prometheus server started here (loopback, scraping and evaluating every second, the shipped
rules loaded) scrapes it. The test checks, through Prometheus's HTTP API, that channel 2's
peak is the tone's level, that OstrelChannelSilent fires for channel 1 with its channel and
label ("VOX") while its port is silent, and that it resolves when the tone returns.

Usage: status_prometheus_test.py <path to Ostrel> <path to jack_levels> <rules file>"""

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
from jack_fixture import JackServer  # noqa: E402

RATE = 48000
TOGGLE = 12
STEADY = 8192  # out_2: -12.04 dBFS


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def query(port, expr):
    url = "http://127.0.0.1:%d/api/v1/query?query=%s" % (port, urllib.parse.quote(expr))
    with urllib.request.urlopen(url, timeout=5) as answer:
        return json.load(answer)["data"]["result"]


def alerts(port):
    with urllib.request.urlopen("http://127.0.0.1:%d/api/v1/alerts" % port, timeout=5) as answer:
        return json.load(answer)["data"]["alerts"]


def wait_until(what, test, timeout):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = test()
        except OSError as error:  # Prometheus still starting
            last = error
        if last and not isinstance(last, OSError):
            return last
        time.sleep(0.5)
    e2e.fail("%s did not happen within %d s (last seen: %r)" % (what, timeout, last))


def main():
    program, levels, rules = sys.argv[1], sys.argv[2], sys.argv[3]
    prometheus = shutil.which("prometheus")
    if prometheus is None:
        e2e.fail("prometheus (Debian package prometheus) is needed")
    work = tempfile.mkdtemp(prefix="ostrel_e2e_status_")
    conf = e2e.write_silent_alsa_conf(work, RATE)
    desk_port, prom_port = free_port(), free_port()

    with JackServer(work, RATE, tag="status") as jack:
        tone, name = jack.start_client(levels, "tone", [STEADY, STEADY],
                                       options=["--toggle", str(TOGGLE), "1"])
        config_home = os.path.join(work, "config")
        settings = {"is Sound": 1, "rg Mode": 0, "Samplerate": 2, "multi_1 name": name,
                    "multi_1 source": "%s:out_1|%s:out_2" % (name, name),
                    "cb detect": 1, "db_value2": -60, "sec_value": 3, "rg Interval": 5,
                    "Edit 1": "VOX", "Status Address": "127.0.0.1:%d" % desk_port}
        settings.update({"multi_%d" % k: -2 for k in range(2, 13)})
        e2e.seed_settings(config_home, settings)
        os.environ.update(JACK_DEFAULT_SERVER=jack.name, JACK_NO_AUDIO_RESERVATION="1")

        scrape = os.path.join(work, "prometheus.yml")
        with open(scrape, "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                    "rule_files:\n  - %s\n"
                    "scrape_configs:\n  - job_name: ostrel\n    static_configs:\n"
                    "      - targets: ['127.0.0.1:%d']\n" % (rules, desk_port))
        prom_log = open(os.path.join(work, "prometheus.log"), "w")
        prom = subprocess.Popen(
            [prometheus, "--config.file=" + scrape, "--storage.tsdb.path=" +
             os.path.join(work, "tsdb"), "--web.listen-address=127.0.0.1:%d" % prom_port],
            stdout=prom_log, stderr=subprocess.STDOUT)
        try:
            with e2e.Session(program, config_home, conf, work) as session:
                session.find_window()
                # The steady channel's peak, as Prometheus has it.
                peak = wait_until(
                    "a scrape with channel 2's peak",
                    lambda: [r for r in query(prom_port, 'ostrel_channel_peak_dbfs{channel="2"}')
                             if math.isfinite(float(r["value"][1]))], 40)
                level = float(peak[0]["value"][1])
                expected = 20 * math.log10(STEADY / 32768)
                if abs(level - expected) > 0.5:
                    e2e.fail("channel 2's peak reads %.2f dBFS, the tone is %.2f" % (level, expected))
                print("Prometheus has channel 2 at %.2f dBFS (tone %.2f)" % (level, expected))

                def firing():
                    return [a for a in alerts(prom_port)
                            if a["labels"].get("alertname") == "OstrelChannelSilent"
                            and a["state"] == "firing"]
                fired = wait_until("OstrelChannelSilent firing", firing, 3 * TOGGLE + 10)
                labels = fired[0]["labels"]
                if labels.get("channel") != "1" or labels.get("label") != "VOX" \
                        or labels.get("input") != "1":
                    e2e.fail("the alert names %s, not channel 1" % labels)
                if any(a["labels"].get("channel") == "2" for a in fired):
                    e2e.fail("the steady channel 2 is said to be silent: %s" % fired)
                print("OstrelChannelSilent fired for channel 1: %s" % labels)
                wait_until("OstrelChannelSilent resolved", lambda: not firing() or None,
                           2 * TOGGLE + 10)
                print("and resolved when the tone came back")
        finally:
            e2e.end_process(prom, 10)
            prom_log.close()
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
