#!/usr/bin/env python3
"""All 24 channels from one JACK client: the test starts its own JACK server on the dummy
backend and a 24-port client (jack_levels) playing a different steady sine on every port,
chooses that one client for all twelve inputs (channels 1+2, 3+4, ... 23+24) and checks
that the 24 bars of the main window show the 24 levels in order, spot for spot, with no
input reported lost. Then it stops the client, sees the bars lose it, starts the client
again and checks that the bars come back to the same levels by themselves.

At 48000 Hz the store asks for 48000 Hz; at any other server rate it asks to follow the
device, and the bars must show exactly what they show at 48000 Hz: metering is defined in
time, whatever the rate.

Usage: jack_levels_test.py <Ostrel> <jack_levels> <list_capture_devices> [<server rate>]"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ostrel_e2e as e2e  # noqa: E402
import meter_standard_test as mst  # noqa: E402
from jack_fixture import JackServer  # noqa: E402

CLIENT = "jack_levels"
# DIN 45406 ("rg Meter" 1): 72 dB on the bar, so every level below lights its own spots.
METER, STANDARD, SENSITIVITY, POINT1, POINT2 = 1, 1, -72, 58, 84
# -46 dB .. 0 dB of full scale in steps of 2 dB, channel 1 the quietest.
AMPLITUDES = [int(32767 * 10 ** ((-48 + 2 * c) / 20)) for c in range(1, 25)]


def expected_spots(amplitude, spot_count):
    g = mst.shaped(STANDARD, amplitude)
    d = mst.f32(20 * mst.math.log10(max(g / mst.FULL_SCALE, 0.000001)))
    p = round((d - SENSITIVITY) * spot_count / -SENSITIVITY)
    return min(max(p, 0), spot_count)


def find_meters(screen, window, min_run=300):
    """Inner areas of all level meters in the window, left to right, as (left, top, bottom):
    the first column of every group of adjacent columns that hold a long unbroken run of
    meter pixels."""
    wx, wy, ww, wh = window
    meter = e2e.LIT | e2e.UNLIT | {e2e.BLACK}
    found, previous = [], False
    for x in range(max(wx, 1), min(wx + ww, screen.width)):
        hit = None
        run_start, coloured = None, 0
        bottom = min(wy + wh, screen.height)
        for y in range(wy, bottom + 1):
            p = screen.pixel(x, y) if y < bottom else None
            if p in meter:
                if run_start is None:
                    run_start, coloured = y, 0
                if p != e2e.BLACK:
                    coloured += 1
            else:
                if run_start is not None and y - run_start >= min_run and \
                        coloured >= (y - run_start) // 3:
                    hit = (x, run_start, y - 1)
                    break
                run_start = None
        if hit and not previous:
            found.append(hit)
        previous = hit is not None
    return found


def compare(screen, meters):
    """Per meter: (lit spots on screen, expected), and whether every column is exactly the
    expected picture."""
    results, exact = [], len(meters) == 24
    for (left, top, bottom), amplitude in zip(meters, AMPLITUDES):
        height = bottom - top + 1
        _, spot_count = mst.expected_column(height, POINT1, POINT2, 0)
        want_lit = expected_spots(amplitude, spot_count)
        want, _ = mst.expected_column(height, POINT1, POINT2, want_lit)
        got = [screen.pixel(left + 1, y) for y in range(top, bottom + 1)]
        results.append((sum(1 for p in got if p in e2e.LIT), want_lit))
        exact = exact and got == want
    return results, exact


def close_notices(session):
    """Closes the program's error notices ("Ostrel"), as a user would: a lost input's notice
    stands in front of the bars the test reads."""
    found = session.tool("xdotool", "search", "--onlyvisible", "--name", "^Ostrel$")
    for window in found.stdout.split():
        session.tool(sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                  "wm_close.py"), window)


def wait_for(session, window, settled, what, timeout):
    """Polls screenshots until settled(results, exact) holds on two in a row."""
    def test():
        close_notices(session)
        screen = session.screenshot()
        meters = find_meters(screen, window)
        results, exact = compare(screen, meters)
        if len(meters) == 24 and settled(results, exact):
            return results
        return e2e.NotYet("%d meters; (lit, expected) per channel: %s"
                          % (len(meters), results))
    return e2e.wait_for(what, test, timeout, session, interval=0.5, in_a_row=2)


def lost_lines(work):
    """The lines of the program's output that report an input lost."""
    with open(os.path.join(work, "program.log"), errors="replace") as f:
        return [line.rstrip() for line in f if line.startswith("Ostrel: Input ") and
                " lost: " in line]


def main():
    program, levels, lister = sys.argv[1], sys.argv[2], sys.argv[3]
    rate = int(sys.argv[4]) if len(sys.argv) > 4 else 48000
    work = tempfile.mkdtemp(prefix="ostrel_e2e_jack_")
    conf = e2e.write_silent_alsa_conf(work, 48000)

    with JackServer(work, rate) as jack:
        client, _ = jack.start_client(levels, CLIENT, AMPLITUDES)
        env = dict(jack.env, ALSA_CONFIG_PATH=conf)
        listed = subprocess.run([lister], env=env, capture_output=True, text=True, timeout=60)
        names = listed.stdout.splitlines()
        if CLIENT not in names:
            e2e.fail("the JACK client is not among the capture devices: %s" % names)
        device = names.index(CLIENT)

        config_home = os.path.join(work, "config")
        # "Samplerate" 1 is 48000 Hz, 2 follows the device.
        settings = {"is Sound": 1, "rg Mode": 4, "Samplerate": 1 if rate == 48000 else 2,
                    "rg Meter": METER}
        for k in range(1, 13):
            settings["multi_%d" % k] = device
            settings["multi_%d name" % k] = \
                CLIENT if k == 1 else "%s (%d+%d)" % (CLIENT, 2 * k - 1, 2 * k)
        e2e.seed_settings(config_home, settings)

        os.environ["JACK_DEFAULT_SERVER"] = jack.env["JACK_DEFAULT_SERVER"]
        with e2e.Session(program, config_home, conf, work) as session:
            window = session.find_window()
            results = wait_for(session, window, lambda r, exact: exact,
                               "the 24 levels on the 24 bars", 60)
            print("all 24 channels from one JACK client at %d Hz: (lit, expected) %s"
                  % (rate, results))
            if lost_lines(work):
                e2e.fail("inputs reported lost while the client played at %d Hz: %s (files "
                         "kept in %s)" % (rate, lost_lines(work), work))

            jack.stop_client(client)
            wait_for(session, window, lambda r, exact: all(lit < want for lit, want in r),
                     "the bars falling after the client stopped", 30)
            jack.start_client(levels, CLIENT, AMPLITUDES)
            wait_for(session, window, lambda r, exact: exact,
                     "the 24 levels back after the client restarted", 60)
            print("after the client restarted the 24 levels came back by themselves")
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
