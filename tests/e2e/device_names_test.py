#!/usr/bin/env python3
"""Devices remembered by name, on the real program and real ALSA devices.

Three stereo file devices, each channel at its own steady level, feed the four inputs of
the 8-channel mode: inputs 1, 2 and 3 take "ostrel_st1", "ostrel_st2" and "ostrel_st3",
input 4 takes "ostrel_st1" as well (two inputs on one device share its stream), stored as
the input setup window stores them (number and entry text). The program is started twice;
before the second start a new device is listed in front of the others, so every stored
number now names another device. Both times each of the eight meters must show its own
source's level: the bar heights on screen rank as the sources' levels do, and the second
start shows the same heights as the first. The store still holds what was stored.

Usage: device_names_test.py <path to Ostrel>"""

import math
import os
import shutil
import sqlite3
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ostrel_e2e as e2e  # noqa: E402

RATE = 44100
FRAMES = RATE * 2
STRIP = 57  # the channel strips' pitch on screen


def level(db):
    return int(round(32000 * 10 ** (db / 20.0)))


# Source levels in dB (left, right) of the stereo devices.
LEVELS = {"ostrel_st1": (-3, -15), "ostrel_st2": (-6, -18), "ostrel_st3": (-9, -21),
          "ostrel_new": (0, 0)}  # the device put in front at the second start: loudest
CHOICE = {1: "ostrel_st1", 2: "ostrel_st2", 3: "ostrel_st3", 4: "ostrel_st1"}
SHOWN = [db for k in range(1, 5) for db in LEVELS[CHOICE[k]]]


def write_raw(path, levels):
    sines = [e2e.sine16(level(db)) for db in levels]
    with open(path, "wb") as f:
        for start in range(0, FRAMES, 4096):
            n = min(4096, FRAMES - start)
            f.write(struct.pack("<%dh" % (n * len(sines)),
                                *[s(i) for i in range(start, start + n) for s in sines]))


def write_conf(path, work, names):
    """File devices in the order given (PortAudio lists them in the file's order)."""
    e2e.write_alsa_conf(path, [(n, os.path.join(work, n + ".raw")) for n in names])


def lit_heights(session, window, found):
    left, top, bottom = found
    screen = session.screenshot()
    heights = []
    for n in range(8):
        x = left + 4 + STRIP * n
        heights.append(sum(1 for y in range(top, bottom + 1) if screen.pixel(x, y) in e2e.LIT))
    return heights


def steady_heights(session, work, label):
    window = session.find_window()
    found = None
    deadline = time.monotonic() + 20
    while found is None and time.monotonic() < deadline:
        found = e2e.find_meter(session.screenshot(), window)
    if found is None:
        e2e.fail("%s: channel 1's meter was not found on screen (files in %s)" % (label, work))
    # Past the start-up pass (2 s), three readings a second apart must agree.
    time.sleep(3)
    readings = []
    deadline = time.monotonic() + 40
    while time.monotonic() < deadline:
        readings = (readings + [lit_heights(session, window, found)])[-3:]
        if len(readings) == 3 and all(h > 0 for h in readings[0]) and \
                all(abs(a - b) <= 1 for r in readings[1:] for a, b in zip(r, readings[0])):
            return readings[-1]
        time.sleep(1)
    heights = readings[-1] if readings else None
    session.screenshot(os.path.join(work, label + ".png"))
    e2e.fail("%s: the meters never settled: %s (files in %s)" % (label, heights, work))


def check_ranking(heights, label):
    for i in range(8):
        for j in range(8):
            if SHOWN[i] < SHOWN[j] and not heights[i] < heights[j] or \
                    SHOWN[i] == SHOWN[j] and abs(heights[i] - heights[j]) > 2:
                e2e.fail("%s: bar heights %s do not rank as the sources %s"
                         % (label, heights, SHOWN))


def stored(config_home):
    db = sqlite3.connect(os.path.join(config_home, "ostrel", "registry.sqlite3"))
    rows = dict(db.execute('SELECT name, data FROM "values" WHERE name LIKE \'multi_%\''))
    db.close()
    return rows


def main():
    program = sys.argv[1]
    work = tempfile.mkdtemp(prefix="ostrel_e2e_names_")
    for name, levels in LEVELS.items():
        write_raw(os.path.join(work, name + ".raw"), levels)

    conf1 = os.path.join(work, "asound1.conf")
    old = ["ostrel_st1", "ostrel_st2", "ostrel_st3"]
    write_conf(conf1, work, old)
    number = {n: e2e.capture_device_number(conf1, n) for n in old}
    config_home = os.path.join(work, "config")
    settings = {"is Sound": 1, "rg Mode": 2}
    for k, device in CHOICE.items():
        settings["multi_%d" % k] = number[device]
        settings["multi_%d name" % k] = device
    settings.update({"multi_%d" % k: -2 for k in range(5, 13)})
    e2e.seed_settings(config_home, settings)
    before = stored(config_home)

    with e2e.Session(program, config_home, conf1, work) as session:
        first = steady_heights(session, work, "first start")
    check_ranking(first, "first start")

    conf2 = os.path.join(work, "asound2.conf")
    write_conf(conf2, work, ["ostrel_new"] + old)
    moved = {n: e2e.capture_device_number(conf2, n) for n in old}
    if all(moved[n] == number[n] for n in number):
        e2e.fail("the second configuration did not renumber the devices: %s" % moved)
    with e2e.Session(program, config_home, conf2, work) as session:
        second = steady_heights(session, work, "second start")
    check_ranking(second, "second start")
    if any(abs(a - b) > 2 for a, b in zip(first, second)):
        e2e.fail("after the renumbering the meters show %s, before %s" % (second, first))
    if stored(config_home) != before:
        e2e.fail("the stored choices changed: %s, before %s" % (stored(config_home), before))
    print("devices %s renumbered to %s; bars %s at both starts" % (number, moved, second))
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
