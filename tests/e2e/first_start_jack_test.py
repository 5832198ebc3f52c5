#!/usr/bin/env python3
"""A first start that works: no settings store at all, a JACK server (dummy backend, no
capture ports of its own) with one jack_levels client playing two different levels. The
program opens its input setup window ("Multi Mode Input Setup") by itself; the test only
presses Return there (OK is the window's default button), as a user accepting what is
offered. Then channels 1 and 2 must show the client's two levels spot for spot, no input
may be reported lost, and the store must hold "Follow the device" ("Samplerate" 2) and
input 1's source by the client's ports ("multi_1 source").

Usage: first_start_jack_test.py <Ostrel> <jack_levels> [<folder for the setup window's
picture>]"""

import os
import shutil
import sqlite3
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ostrel_e2e as e2e  # noqa: E402
import jack_levels_test as jlt  # noqa: E402
import meter_standard_test as mst  # noqa: E402
from jack_fixture import JackServer  # noqa: E402

SETUP = "Multi Mode Input Setup"
# Far enough apart to light clearly different spot counts on the default meter (DIN).
AMPLITUDES = [1036, 16422]  # -30 dB and -6 dB of full scale


def read_store(config_home, names):
    db = sqlite3.connect(os.path.join(config_home, "ostrel", "registry.sqlite3"))
    try:
        rows = db.execute('SELECT name, data FROM "values" WHERE root = ? AND path = ?',
                          (e2e.ROOT, e2e.KEY)).fetchall()
    finally:
        db.close()
    values = {name.lower(): data for name, data in rows}
    return {name: values.get(name.lower()) for name in names}


def channels_1_and_2(screen, window):
    """(lit spots, expected) of channels 1 and 2, and whether both columns are exactly the
    expected picture."""
    meters = jlt.find_meters(screen, window)
    if len(meters) < 2:
        return None, False
    results, exact = [], True
    for (left, top, bottom), amplitude in zip(meters, AMPLITUDES):
        height = bottom - top + 1
        _, spot_count = mst.expected_column(height, jlt.POINT1, jlt.POINT2, 0)
        want_lit = jlt.expected_spots(amplitude, spot_count)
        want, _ = mst.expected_column(height, jlt.POINT1, jlt.POINT2, want_lit)
        got = [screen.pixel(left + 1, y) for y in range(top, bottom + 1)]
        results.append((sum(1 for p in got if p in e2e.LIT), want_lit))
        exact = exact and got == want
    return results, exact


def main():
    program, levels = sys.argv[1], sys.argv[2]
    keep = sys.argv[3] if len(sys.argv) > 3 else None
    work = tempfile.mkdtemp(prefix="ostrel_e2e_first_jack_")
    conf = e2e.write_silent_alsa_conf(work, 48000)
    config_home = os.path.join(work, "config")  # nothing there: a first start

    # No capture ports of the server's own: the client is the graph's first source.
    with JackServer(work, 48000, capture_ports=0, tag="first") as jack:
        _, name = jack.start_client(levels, "levels", AMPLITUDES)
        os.environ["JACK_DEFAULT_SERVER"] = jack.name
        with e2e.Session(program, config_home, conf, work) as session:
            sx, sy, sw, sh = session.find_window(SETUP)
            setup = session.window
            if keep:
                # The window as it stands before OK, drawn rather than still coming up.
                time.sleep(1)
                session.screenshot()
                os.makedirs(keep, exist_ok=True)
                session.tool("convert", os.path.join(work, "shot.png"), "-crop",
                             "%dx%d+%d+%d" % (sw, sh, sx, sy), "+repage",
                             os.path.join(keep, "first_start_setup.png"))
            session.tool("xdotool", "key", "--window", setup, "Return")
            e2e.wait_for("the setup window closed by Return",
                         lambda: not session.tool("xdotool", "search", "--onlyvisible",
                                                  "--name", SETUP).stdout.split(), 20, session)

            window = session.find_window()

            def levels_shown():
                seen, exact = channels_1_and_2(session.screenshot(), window)
                return seen if exact else e2e.NotYet("(lit, expected) %s" % seen)
            seen = e2e.wait_for("the client's levels on channels 1 and 2", levels_shown, 30,
                                session, interval=0.5, in_a_row=2)
            print("after OK alone: channels 1 and 2 (lit, expected) %s" % seen)

            with open(os.path.join(work, "program.log"), errors="replace") as f:
                lost = [line.rstrip() for line in f if " lost: " in line]
            if lost:
                e2e.fail("inputs reported lost after the first start: %s" % lost)
            stored = read_store(config_home, ["Samplerate", "multi_1 source", "is Sound"])
            want = {"Samplerate": 2, "multi_1 source": "%s:out_1|%s:out_2" % (name, name),
                    "is Sound": 1}
            if stored != want:
                e2e.fail("the store holds %s, expected %s" % (stored, want))
            print("stored: %s" % stored)
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
