#!/usr/bin/env python3
"""Runs the real program on its own X display with capture input 1 playing a 1 kHz stereo
sine at -23 dBFS (48000 Hz) through a file-backed ALSA device, paced in real time by a
private PulseAudio null sink (loudness needs the audio whole and in time: an unpaced file
device delivers in floods that the capture backlog cuts), and the Loudness window open
from the stored setting, and checks that the window shows -23.0 LUFS for the integrated
and the short-term loudness of input 1 (read off the screen), and that "Save..." writes the
same values into the file the user chose.

Usage: loudness_test.py <path to Ostrel> [folder to keep the screenshot in]"""

import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ostrel_e2e as e2e  # noqa: E402

RATE = 48000
# Places in the Loudness window's client area (see loudness/uLoudness.cpp).
MARGIN, TOOLBAR, ROW = 8, 25, 22
LABEL_W, VALUE_W, VALUE_COLUMNS = 120, 80, 11
GRID_W = LABEL_W + VALUE_COLUMNS * VALUE_W + 200


def sine_1k(dbfs):
    amplitude = 32768 * 10 ** (dbfs / 20)
    # 48 samples a cycle: any whole number of cycles repeats without a seam.
    return lambda i: int(round(amplitude * math.sin(2 * math.pi * (i % 48) / 48)))


def read_cells(session, window, work):
    """Input 1's row of values as text, read off the screen by OCR."""
    x, y, _, _ = window
    top = y + 2 * MARGIN + TOOLBAR + ROW
    shot = os.path.join(work, "row.png")
    big = os.path.join(work, "row_big.png")
    got = session.tool("import", "-window", "root", "-crop",
                       "%dx%d+%d+%d" % (6 * VALUE_W, ROW, x + MARGIN + LABEL_W, top), shot)
    if got.returncode != 0:
        e2e.fail("screen grab failed: " + got.stderr)
    subprocess.run(["convert", shot, "+repage", "-colorspace", "gray", "-negate", "-resize",
                    "400%", "-threshold", "60%", big], check=True, timeout=30)
    out = subprocess.run(["tesseract", big, "-", "--psm", "7", "-c",
                          "tessedit_char_whitelist=-.0123456789inf"],
                         capture_output=True, text=True, timeout=60)
    return out.stdout.split()


def main():
    program = sys.argv[1]
    keep = sys.argv[2] if len(sys.argv) > 2 else None
    if shutil.which("tesseract") is None:
        e2e.fail("tesseract (Debian package tesseract-ocr) is needed to read the window")
    if shutil.which("pulseaudio") is None or shutil.which("pacat") is None:
        e2e.fail("pulseaudio and pacat (Debian pulseaudio, pulseaudio-utils) pace the device")
    work = tempfile.mkdtemp(prefix="ostrel_e2e_loudness_")
    raw = os.path.join(work, "sine.raw")
    tone = sine_1k(-23.0)
    e2e.write_stereo_raw(raw, tone, tone, 48 * 1000 * 120)  # longer than the test
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    # The Session gives the program the same runtime folder and home, where the ALSA pulse
    # plugin finds this server.
    os.environ.update(XDG_RUNTIME_DIR=runtime, HOME=work)
    with open(os.path.join(work, "pa.pa"), "w") as f:
        f.write("load-module module-native-protocol-unix auth-anonymous=1\n"
                "load-module module-null-sink sink_name=ostrel_null rate=48000 channels=2 "
                "format=s16le\nset-default-sink ostrel_null\n"
                "set-default-source ostrel_null.monitor\n")
    helpers = []
    try:
        helpers.append(subprocess.Popen(
            ["pulseaudio", "-n", "-F", os.path.join(work, "pa.pa"), "--daemonize=no",
             "--exit-idle-time=-1"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        deadline = time.monotonic() + 10
        while not os.path.exists(os.path.join(runtime, "pulse", "native")):
            if time.monotonic() > deadline:
                e2e.fail("the private PulseAudio server did not start")
            time.sleep(0.1)
        # A stream playing into the sink keeps its monitor at the real-time pace.
        helpers.append(subprocess.Popen(
            ["pacat", "--playback", "--device=ostrel_null", "--raw", "--rate=48000",
             "--channels=2", "--format=s16le", "--latency-msec=20", "/dev/zero"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        return run(program, keep, work, raw)
    finally:
        for proc in reversed(helpers):
            e2e.end_process(proc, 5)


def run(program, keep, work, raw):
    conf = os.path.join(work, "asound.conf")
    with open(conf, "w") as f:
        f.write('pcm.ostrel_pulsemon { type pulse; device "ostrel_null.monitor" }\n'
                'pcm.ostrel_sine { type file; slave.pcm "ostrel_pulsemon"; '
                'file "/dev/null"; infile "%s"; format "raw" }\n'
                'pcm.!default "ostrel_pulsemon"\n' % raw)
    device = e2e.capture_device_number(conf, "ostrel_sine")
    config_home = os.path.join(work, "config")
    settings = {"is Sound": 1, "rg Mode": 0, "multi_1": device, "Samplerate": 1,
                "Loudness Show": 1, "Loudness Left": 600, "Loudness Top": 100}
    settings.update({"multi_%d" % k: -2 for k in range(2, 13)})
    e2e.seed_settings(config_home, settings)
    saved = os.path.join(work, "loudness.txt")

    with e2e.Session(program, config_home, conf, work) as session:
        session.find_window()
        x, y, w, h = session.find_window("Loudness")
        window = (x, y, w, h)
        cells = []
        deadline = time.monotonic() + 40
        while time.monotonic() < deadline:
            cells = read_cells(session, window, work)
            if len(cells) == 6 and cells[1] == "-23.0" and cells[2] == "-23.0":
                break
            time.sleep(0.5)
        session.screenshot(os.path.join(keep or work, "loudness_window.png"))
        if len(cells) != 6 or cells[1] != "-23.0" or cells[2] != "-23.0":
            e2e.fail("input 1 shows %r for M, S, I, LRA, TP L, TP R; expected S and I -23.0 "
                     "(files kept in %s)" % (cells, work))
        print("on screen, input 1: M %s, S %s, I %s, LRA %s, TP %s / %s LUFS/LU/dBTP"
              % tuple(cells))

        # "Save...": the button at the top right, then the file name typed into the dialog.
        session.tool("xdotool", "mousemove", str(x + MARGIN + GRID_W - 45),
                     str(y + MARGIN + TOOLBAR // 2), "click", "1")
        dialog = session.find_window("Save loudness table", timeout=15)
        session.tool("xdotool", "mousemove", str(dialog[0] + dialog[2] // 2),
                     str(dialog[1] + dialog[3] // 2))
        time.sleep(0.5)
        session.tool("xdotool", "type", "--delay", "20", saved)
        session.tool("xdotool", "key", "Return")
        deadline = time.monotonic() + 15
        while not os.path.exists(saved) and time.monotonic() < deadline:
            time.sleep(0.2)
        if not os.path.exists(saved):
            session.screenshot(os.path.join(work, "dialog.png"))
            e2e.fail("Save... wrote no file (files kept in %s)" % work)
    with open(saved, encoding="utf-8") as f:
        lines = f.read().splitlines()
    if len(lines) != 2:
        e2e.fail("the saved table has %d lines, expected a heading and input 1: %r"
                 % (len(lines), lines))
    heading, row = lines[0].split("\t"), lines[1].split("\t")
    values = dict(zip(heading, row))
    if values.get("Input") != "1" or values.get("S (LUFS)") != "-23.0" or \
            values.get("I (LUFS)") != "-23.0":
        e2e.fail("the saved table says %r" % values)
    time.strptime(values["Time"], "%Y-%m-%d %H:%M:%S")
    print("saved: " + lines[1])
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
