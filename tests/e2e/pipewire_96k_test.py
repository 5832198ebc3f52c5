#!/usr/bin/env python3
"""The real program under PipeWire's JACK library, on a private PipeWire graph forced to
96000 Hz (the PipeWire fixture: PipeWire and WirePlumber under dbus-run-session).

Input 1 follows the device's rate ("Samplerate" 2) and records a `pw-play` tone at -20 dBFS
left and -6 dBFS right, stored by its ports as the input setup window stores a list entry.
Its two meters show exactly the spots those levels give on DIN 45406. Then, while the
program runs, the graph is forced to 48000 Hz: the input is lost with the change of rate in
plain words, comes back by itself at the new rate and shows the same spots.

Usage: pipewire_96k_test.py <Ostrel>"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ostrel_e2e as e2e  # noqa: E402
import graph_inputs as gi  # noqa: E402
import pipewire_fixture as pwf  # noqa: E402

FIRST_RATE, SECOND_RATE = 96000, 48000
LEVELS_DB = (-20.0, -6.0)
PORTS = ("pw-play:output_FL", "pw-play:output_FR")


def pipewire_libjack(pid):
    """The libjack the process mapped, or None."""
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            path = line.split()[-1] if len(line.split()) >= 6 else ""
            if "libjack.so" in path:
                return path
    return None


def main():
    program = sys.argv[1]
    work = tempfile.mkdtemp(prefix="ostrel_e2e_pw_96k_")
    # No ALSA device of interest: a silent default keeps PortAudio's ALSA scan quiet and
    # short.
    conf = e2e.write_silent_alsa_conf(work, 4800)
    levels = {1: gi.amplitude_of_db(LEVELS_DB[0]), 2: gi.amplitude_of_db(LEVELS_DB[1])}

    with pwf.PipeWire() as pw:
        pw.force_rate(FIRST_RATE)
        pw.wait_for_jack_rate(FIRST_RATE)
        pw.play(levels_db=LEVELS_DB, rate=FIRST_RATE)
        pw.wait_for_ports(list(PORTS))
        config_home = gi.seed_input_1(program, dict(pw.jack_env, ALSA_CONFIG_PATH=conf),
                                      work, PORTS)
        pw.export_jack()
        with e2e.Session(program, config_home, conf, work) as session:
            meters = gi.Meters(session, session.find_window())
            log = gi.ProgramLog(session)
            readings = meters.wait_for(levels, "the tone at %d Hz" % FIRST_RATE, 30)
            library = pipewire_libjack(session.app.pid)
            if not library or "pipewire" not in library:
                meters.fail("the program did not load PipeWire's libjack but %s" % library)
            if log.lines():
                meters.fail("input 1 was lost at %d Hz: %s" % (FIRST_RATE, log.lines()))
            print("%d Hz: %s; (lit, expected, exact) %s" % (FIRST_RATE, library, readings))

            mark = log.mark()
            pw.force_rate(SECOND_RATE)
            pw.wait_for_jack_rate(SECOND_RATE)
            lost = gi.wait_for_line(log, mark, 1, lambda l: l.startswith(gi.lost_prefix(1)),
                                    "input 1 lost at the change of rate", 15, meters)
            want = "the JACK server changed its rate from %d Hz to %d Hz" % (FIRST_RATE,
                                                                              SECOND_RATE)
            if want not in lost:
                meters.fail("the loss does not say %r: %r" % (want, lost))
            back = gi.wait_for_line(log, mark, 1, lambda l: " is back: " in l,
                                    "input 1 back at %d Hz" % SECOND_RATE, 15, meters)
            readings = meters.wait_for(levels, "the tone at %d Hz" % SECOND_RATE, 20)
            print("%d Hz: (lit, expected, exact) %s; stderr: %s"
                  % (SECOND_RATE, readings, [lost, back]))
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
