#!/usr/bin/env python3
"""JACK xruns shown as dropped audio, on the real program.

Two runs, each on a JACK server of its own (dummy backend) where a jack_levels client plays
a tone that input 1 meters, chosen by its ports as the setup window stores them. In the
control run nothing else plays: the title panel never shows the amber "audio dropped"
notice, and when the main window is closed as a user closes it the program reports no input
overruns. (Should a busy machine make the server miss cycles by itself, which its log
tells, the control checks only that the program reports no more overruns than the server
counted xruns.) In the other run a second client overruns its process cycle now and then
(jack_levels --overrun), so the server counts xruns (its log says so, checked first): the
amber notice appears in the title panel while the meters run, and at exit the program says
on stderr how many input overruns the audio system reported, at least one and no more than
the server counted.

Usage: jack_xrun_test.py <Ostrel> <jack_levels>"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import ostrel_e2e as e2e  # noqa: E402
from jack_fixture import JackServer  # noqa: E402

RATE = 48000
# 85 ms a period: long enough that the dummy server, with no real-time scheduling, keeps its
# pace on a busy machine, so that the control run usually sees no xrun at all; the late
# client's cycle is longer still.
PERIOD = 4096
OVERRUN_MS = 120
AMPLITUDE = 16000
# How long the control run watches for a notice that must not come: the notice polls the
# losses every second, and the overrunning client causes an xrun about once a second.
CONTROL_WATCH_S = 6
OVERRUNS_LINE = re.compile(r"^Ostrel: the audio system reported (\d+) input overruns$", re.M)
# The other loss the notice tells of: audio the program itself could not take in time.
DROPPED_LINE = re.compile(r"^Ostrel: \d+ captured frames were dropped", re.M)
# The server's log has a line for each xrun it tells its clients of: a client that did not
# finish its cycle ("JackEngine::XRun: client = ..."), or its driver late itself
# ("JackTimedDriver::Process XRun = ...").
XRUN = "XRun"


def amber_pixels(screen, window):
    """Pixels of the title panel's amber "audio dropped" text (#C86400 on white, anti-aliased
    towards white at the edges). The panel is the white band under the menu bar: the rows
    near the window's top with a good share of white (the notice starts at the panel's
    left edge, so no one column is white in every row; the menu bar is grey)."""
    wx, wy, ww, wh = window
    xs = range(wx, min(wx + ww, screen.width))
    count = 0
    for y in range(wy, min(wy + 80, screen.height)):
        row = [screen.pixel(x, y) for x in xs]
        if 4 * sum(1 for p in row if p == (255, 255, 255)) < len(row):
            continue
        count += sum(1 for r, g, b in row if abs(r - 200) <= 30 and abs(g - 100) <= 30 and b <= 40)
    return count


def lit(screen, found):
    left, top, bottom = found
    return sum(1 for y in range(top, bottom + 1) if screen.pixel(left + 1, y) in e2e.LIT)


def list_inputs(program, env):
    """The setup window's entries as the program lists them: text, kind, device, channels,
    ports, label."""
    got = subprocess.run([program, "--list-inputs"], env=env, capture_output=True, text=True,
                         timeout=60)
    if got.returncode != 0:
        e2e.fail("--list-inputs failed: " + got.stderr[-500:])
    return [line.split("\t") for line in got.stdout.splitlines()]


def close_and_wait(session, work):
    """Closes the main window as the window manager's close button does; returns what the
    program wrote once it has ended."""
    session.tool(sys.executable, os.path.join(HERE, "wm_close.py"), session.window)
    try:
        session.app.wait(timeout=20)
    except subprocess.TimeoutExpired:
        e2e.fail("the program did not end after its main window was closed (files kept in %s)"
                 % work)
    session.log.flush()
    with open(os.path.join(work, "program.log"), errors="replace") as f:
        return f.read()


def run(program, levels, work, overrun):
    """One run of the program. Returns (amber pixels seen, the overruns the program reported
    at exit or None, the xruns the server counted, whether the program reported frames it
    dropped itself)."""
    os.makedirs(work)
    conf = e2e.write_silent_alsa_conf(work, RATE)
    with JackServer(work, RATE, PERIOD, tag="late" if overrun else "control") as jack:
        _, name = jack.start_client(levels, "levels", [AMPLITUDE, AMPLITUDE])
        ports = "%s:out_1|%s:out_2" % (name, name)
        env = dict(jack.env, ALSA_CONFIG_PATH=conf)
        entry = [e for e in list_inputs(program, env) if len(e) == 6 and e[4] == ports]
        if not entry:
            e2e.fail("no entry of the setup window plays %s" % ports)
        text, _, device, _, _, _ = entry[0]
        config_home = os.path.join(work, "config")
        settings = {"is Sound": 1, "rg Mode": 1, "Samplerate": 2, "multi_1": int(device),
                    "multi_1 name": text, "multi_1 source": ports}
        settings.update({"multi_%d" % k: -2 for k in range(2, 13)})
        e2e.seed_settings(config_home, settings)

        os.environ["JACK_DEFAULT_SERVER"] = jack.name
        with e2e.Session(program, config_home, conf, work) as session:
            window = session.find_window()
            found = e2e.wait_for("channel 1's meter on screen",
                                 lambda: e2e.find_meter(session.screenshot(), window), 20,
                                 session)
            e2e.wait_for("the tone on channel 1", lambda: lit(session.screenshot(), found) > 50,
                         20, session)
            if overrun:
                late, _ = jack.start_client(levels, "late", [1000],
                                            ["--overrun", str(OVERRUN_MS)])
                e2e.wait_for("the JACK server counting xruns of the late client",
                             lambda: "JackEngine::XRun: client = late" in jack.log(), 20,
                             session)
                seen = e2e.wait_for("the amber \"audio dropped\" notice",
                                    lambda: (lambda n: n if n > 20 else 0)(
                                        amber_pixels(session.screenshot(), window)), 20,
                                    session)
                # No more xruns from here on: the server's count and the program's must
                # cover the same cycles.
                jack.stop_client(late)
            else:
                seen = 0
                deadline = time.monotonic() + CONTROL_WATCH_S
                while time.monotonic() < deadline:
                    seen = max(seen, amber_pixels(session.screenshot(), window))
                    time.sleep(0.3)
            session.screenshot(os.path.join(work, "panel.png"))
            output = close_and_wait(session, work)
        xruns = sum(1 for line in jack.log().splitlines() if XRUN in line)
    reported = OVERRUNS_LINE.search(output)
    return (seen, int(reported.group(1)) if reported else None, xruns,
            DROPPED_LINE.search(output) is not None)


def main():
    program, levels = sys.argv[1], sys.argv[2]
    top = tempfile.mkdtemp(prefix="ostrel_e2e_xrun_")

    work = os.path.join(top, "control")
    seen, reported, xruns, dropped = run(program, levels, work, overrun=False)
    if xruns == 0:
        # Frames the program dropped itself (a busy machine) show the notice too.
        if seen and not dropped:
            e2e.fail("the \"audio dropped\" notice showed with no xrun: %d amber pixels (files "
                     "kept in %s)" % (seen, work))
        if reported is not None:
            e2e.fail("%d input overruns reported with no xrun (files kept in %s)"
                     % (reported, work))
        print("control: no xrun, no overruns reported, %s"
              % ("frames dropped by the program" if dropped else "no notice"))
    else:
        # A busy machine made the server miss cycles by itself: the program may say so, but
        # never more often than the server counted.
        if reported is not None and reported > xruns:
            e2e.fail("%d input overruns reported, the server counted %d xruns (files kept in "
                     "%s)" % (reported, xruns, work))
        print("control: the server counted %d xruns by itself, the program reported %s"
              % (xruns, reported))

    work = os.path.join(top, "overrun")
    seen, reported, xruns, _ = run(program, levels, work, overrun=True)
    if reported is None or reported == 0:
        e2e.fail("no input overruns reported at exit (files kept in %s)" % work)
    if reported > xruns:
        e2e.fail("%d input overruns reported, the server counted %d xruns (files kept in %s)"
                 % (reported, xruns, work))
    print("xruns: \"audio dropped\" shown (%d amber pixels); at exit %d input overruns "
          "reported, %d xruns counted by the server" % (seen, reported, xruns))
    shutil.rmtree(top, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
