#!/usr/bin/env python3
"""A capture device that goes away mid-run and comes back, on the real program.

Input 1 records a steady tone through a file device paced by a private PulseAudio server
(the device is gone while the server is down); input 2 records another tone from a plain
file device. With the silence detector on, the test stops the sound server while both
meters show their tones and checks on screen that: the title panel names the lost input
(its red text appears), channel 1's meter falls to rest while channel 3's keeps its tone,
and channel 1's silence alarm flashes its scale picture red. Before that, the server lists
the program's capture stream under the input's name, "Ostrel input 1". Then it starts the server again
and checks that, with no user action, the title panel's red text goes and channel 1 shows
its tone again.

Usage: lost_input_test.py <path to Ostrel>"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ostrel_e2e as e2e  # noqa: E402

RATE = 48000
STRIP = 57


def lost_text_pixels(screen, window):
    """Pixels of the title panel's red "Lost input" text. The panel is the white band under
    the menu bar: rows mostly white (its left edge may carry the amber "audio dropped")."""
    wx, wy, ww, wh = window
    right = min(wx + ww, screen.width)

    def white_row(y):
        white = sum(1 for x in range(wx, right) if screen.pixel(x, y) == (255, 255, 255))
        return white * 2 >= right - wx

    white = [y for y in range(wy, min(wy + 80, screen.height)) if white_row(y)]
    # The text's own rows are mostly ink: the band reaches from its first white row to its
    # last.
    rows = range(white[0], white[-1] + 1) if white else []
    count = 0
    for y in rows:
        for x in range(wx, min(wx + ww, screen.width)):
            r, g, b = screen.pixel(x, y)
            if r >= 150 and g <= 90 and b <= 90:
                count += 1
    return count


def lit(screen, found, channel):
    left, top, bottom = found
    x = left + 4 + STRIP * (channel - 1)
    return sum(1 for y in range(top, bottom + 1) if screen.pixel(x, y) in e2e.LIT)


def main():
    program = sys.argv[1]
    work = tempfile.mkdtemp(prefix="ostrel_e2e_lost_")
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    frames = RATE * 120  # longer than the test: the paced device must not reach the end
    e2e.write_stereo_raw(os.path.join(work, "paced.raw"), e2e.sine16(16000),
                         e2e.sine16(16000), frames)
    e2e.write_stereo_raw(os.path.join(work, "plain.raw"), e2e.sine16(8000), e2e.sine16(8000),
                         RATE * 2)
    conf = os.path.join(work, "asound.conf")
    with open(conf, "w") as f:
        f.write('pcm.ostrel_pulsemon { type pulse; device "ostrel_null.monitor" }\n'
                'pcm.ostrel_paced { type file; slave.pcm "ostrel_pulsemon"; '
                'file "/dev/null"; infile "%s/paced.raw"; format "raw" }\n'
                'pcm.ostrel_plain { type file; slave.pcm { type null }; file "/dev/null"; '
                'infile "%s/plain.raw"; format "raw" }\n'
                "pcm.!default ostrel_plain\n" % (work, work))
    # The program (Session), the device probe and the server meet in this runtime folder.
    os.environ["XDG_RUNTIME_DIR"] = runtime
    env = dict(os.environ, HOME=work, ALSA_CONFIG_PATH=conf)
    with e2e.PulseNullSink(work) as server:
        paced = e2e.capture_device_number(conf, "ostrel_paced")
        plain = e2e.capture_device_number(conf, "ostrel_plain")
        config_home = os.path.join(work, "config")
        settings = {"is Sound": 1, "rg Mode": 1, "Samplerate": 1, "cb detect": 1,
                    "sec_value": 1, "multi_1": paced, "multi_1 name": "ostrel_paced",
                    "multi_2": plain, "multi_2 name": "ostrel_plain"}
        settings.update({"multi_%d" % k: -2 for k in range(3, 13)})
        e2e.seed_settings(config_home, settings)

        with e2e.Session(program, config_home, conf, work) as session:
            window = session.find_window()
            found = e2e.wait_for("channel 1's meter on screen",
                                 lambda: e2e.find_meter(session.screenshot(), window), 20,
                                 session)
            e2e.wait_for("both tones on screen",
                         lambda: (lambda s: lit(s, found, 1) > 50 and lit(s, found, 3) > 50)(
                             session.screenshot()), 20, session)
            if lost_text_pixels(session.screenshot(), window) > 0:
                e2e.fail("the title panel shows red text before any loss")
            # The sound server's mixer tells the program's stream by the input's name.
            outputs = subprocess.run(["pactl", "list", "source-outputs"], env=env,
                                     capture_output=True, text=True, timeout=10).stdout
            if '"Ostrel input 1"' not in outputs:
                e2e.fail("no capture stream named \"Ostrel input 1\" on the sound server:\n"
                         + outputs)

            server.stop()
            e2e.wait_for("the title panel naming the lost input",
                         lambda: lost_text_pixels(session.screenshot(), window) > 20, 20,
                         session)
            shot = session.screenshot()
            if lit(shot, found, 1) != 0:
                e2e.fail("channel 1's meter still lit after its device went: %d"
                         % lit(shot, found, 1))
            if lit(shot, found, 3) <= 50:
                e2e.fail("channel 3's meter stopped with the other input's device")

            # The silence alarm of channel 1: its scale picture flashes red.
            left, top, bottom = found
            strip = left - 2
            area = (strip + 21, strip + 56, top + 10, bottom - 10)

            def flashed():
                data = e2e.grab(session, area[0], area[2], area[1] - area[0], area[3] - area[2])
                red = sum(1 for i in range(0, len(data), 3) if data[i:i + 3] == b"\xff\x00\x00")
                return red / (len(data) // 3) >= 0.99
            e2e.wait_for("channel 1's silence alarm", flashed, 20, session)

            server.start()
            e2e.wait_for("the lost input's return",
                         lambda: (lambda s: lost_text_pixels(s, window) == 0 and
                                  lit(s, found, 1) > 50)(session.screenshot()), 30, session)
            print("lost input shown, silence alarm raised, input back after the server returned")
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
