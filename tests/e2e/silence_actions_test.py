#!/usr/bin/env python3
"""Runs the real program on its own X display with capture input 1 (channels 1 and 2) on a
file-backed ALSA device paced at the real rate by a private PulseAudio null sink, the
silence detector on (1-second checks, alarm after one quiet check) and both alarm actions
set to append a line to a file. The device plays digital silence for the first 10 seconds
(the checks start 2 seconds in, so about 8 silent seconds of checks), then a loud tone. The
file must then hold exactly one alarm line and one return line per channel, the return
telling a silent time of about those 8 seconds.

Usage: silence_actions_test.py <path to Ostrel>"""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ostrel_e2e as e2e  # noqa: E402

RATE = 44100
SILENT_SECONDS = 8
LOUD_FROM = SILENT_SECONDS + 2  # seconds into the device's file


def read_events(path):
    try:
        with open(path) as f:
            return [line.split() for line in f.read().splitlines() if line.strip()]
    except FileNotFoundError:
        return []


def wait_for(predicate, seconds, session):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if session.app.poll() is not None:
            e2e.fail("the program ended early with code %d" % session.app.returncode)
        if predicate():
            return True
        time.sleep(0.2)
    return False


def main():
    program = sys.argv[1]
    work = tempfile.mkdtemp(prefix="ostrel_e2e_actions_")
    raw = os.path.join(work, "pair.raw")
    tone = e2e.sine16(16000)
    e2e.write_stereo_raw(raw, lambda i: 0 if i < LOUD_FROM * RATE else tone(i),
                         lambda i: 0 if i < LOUD_FROM * RATE else tone(i), (LOUD_FROM + 60) * RATE)
    conf = os.path.join(work, "asound.conf")
    e2e.write_paced_alsa_conf(conf, [("ostrel_pair", raw)])
    with e2e.PulseNullSink(work) as pulse:
        run(program, work, conf, pulse)
    shutil.rmtree(work, ignore_errors=True)
    return 0


def run(program, work, conf, pulse):
    os.environ.update(XDG_RUNTIME_DIR=pulse.env["XDG_RUNTIME_DIR"], HOME=work)
    device = e2e.capture_device_number(conf, "ostrel_pair")
    events = os.path.join(work, "events.txt")
    config_home = os.path.join(work, "config")
    settings = {"is Sound": 1, "rg Mode": 0, "multi_1": device, "cb detect": 1,
                "sec_value": 1, "rg Interval": 1,
                # The label reaches the command as one plain argument: nothing in it runs.
                "Edit 1": "$(touch %s)" % os.path.join(work, "pwned"),
                "Alarm Command": "sh -c 'echo alarm \"$1\" \"$2\" >> \"$0\"' %s %%c %%l"
                                 % events,
                "Return Command": "sh -c 'echo return \"$1\" \"$2\" >> \"$0\"' %s %%c %%s"
                                  % events}
    settings.update({"multi_%d" % k: -2 for k in range(2, 13)})
    e2e.seed_settings(config_home, settings)

    with e2e.Session(program, config_home, conf, work) as session:
        session.find_window()
        # The start-up pass starts the checks two seconds in; the first alarm follows two
        # checks later.
        if not wait_for(lambda: sorted(e[:2] for e in read_events(events)) ==
                        [["alarm", "1"], ["alarm", "2"]], 20, session):
            e2e.fail("no alarm command for both channels: %r (files kept in %s)"
                     % (read_events(events), work))
        alarmed = time.monotonic()
        if not wait_for(lambda: len([e for e in read_events(events) if e[0] == "return"]) >= 2,
                        20, session):
            e2e.fail("no return command for both channels: %r (files kept in %s)"
                     % (read_events(events), work))
        returned = time.monotonic()
        # A few more checks: nothing more may come.
        time.sleep(3)
        got = read_events(events)
        print("events after %.1f s of alarm: %r" % (time.monotonic() - alarmed, got))
        alarms = sorted(e[:2] for e in got if e[0] == "alarm")
        returns = sorted(e for e in got if e[0] == "return")
        if alarms != [["alarm", "1"], ["alarm", "2"]]:
            e2e.fail("expected one alarm line per channel, got %r" % alarms)
        if [e[:2] for e in returns] != [["return", "1"], ["return", "2"]]:
            e2e.fail("expected one return line per channel, got %r" % returns)
        # The silent time runs from the first silent check, two or three checks before the
        # alarm (a channel's one-second count and a one-second check may fire in either
        # order). The capture starts a little after the program, so the device's 10 silent
        # seconds reach the checks somewhat later than the wall clock says: compare with what
        # the test saw of the alarm and the return instead (the unit tests pin the exact
        # count down).
        seen = returned - alarmed + 2
        for e in returns:
            if abs(int(e[2]) - seen) > 2.0:
                e2e.fail("channel %s came back after %s s of silence; the test saw about %.1f s"
                         % (e[1], e[2], seen))
        print("silent times %s s, seen by the test about %.1f s"
              % (", ".join(e[2] for e in returns), seen))
        label = settings["Edit 1"]
        if [" ".join(e[2:]) for e in got if e[:2] == ["alarm", "1"]] != [label] or \
                os.path.exists(os.path.join(work, "pwned")):
            e2e.fail("the label did not reach the command as plain text: %r" % got)


if __name__ == "__main__":
    sys.exit(main())
