#!/usr/bin/env python3
"""JACK sources that keep their identity across restarts, on the real program and a JACK
server of the test's own (dummy backend), read off the screen and the program's stderr.

(a) A client whose name carries its process id ("tone-<pid>", as players that tell their
    instances apart name themselves) is input 1's source. Stopped, input 1 is lost; started
    again under a new process id, hence a new name, input 1 shows its levels again with no
    user action, and stderr says it was lost and is back from the new name.
(b) Input 2's source is "twin", the only client of that name when the program starts. A
    second client of that name joins (jackd calls it "twin-01", other levels): input 2 keeps
    the first one's levels. Then both restart in the other order, so that the second client
    now has the bare name "twin": input 2 must not follow the name to the other signal. Its
    meters stay dark and stderr says the source is ambiguous, naming both candidates.

Usage: jack_identity_test.py <Ostrel> <jack_levels>"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ostrel_e2e as e2e  # noqa: E402
import graph_inputs as gi  # noqa: E402
from jack_fixture import JackServer  # noqa: E402

RATE = 48000
# Three pairs of levels far enough apart to light different spot counts on every meter.
TONE = (gi.amplitude_of_db(-40), gi.amplitude_of_db(-30))
X = (gi.amplitude_of_db(-20), gi.amplitude_of_db(-14))
Y = (gi.amplitude_of_db(-6), gi.amplitude_of_db(-3))


def stored_source(entries, client):
    """Store values choosing the list's entry of `client` (its channels 1+2), as the input
    setup window writes them."""
    if client not in entries:
        e2e.fail("the program does not offer %s: %s" % (client, sorted(entries)))
    device, ports = entries[client]
    if ports != "%s:out_1|%s:out_2" % (client, client):
        e2e.fail("the entry of %s records %s" % (client, ports))
    return device, client, ports


def main():
    program, levels = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="ostrel_e2e_identity_")
    conf = e2e.write_silent_alsa_conf(work, RATE)

    with JackServer(work, RATE, tag="identity") as jack:
        tone, tone_name = jack.start_client(levels, "tone-{pid}", TONE)
        if tone_name != "tone-%d" % tone.pid:
            e2e.fail("the PID client is called %s" % tone_name)
        x, x_name = jack.start_client(levels, "twin", X)
        if x_name != "twin":
            e2e.fail("the first twin is called %s" % x_name)
        entries = gi.list_inputs(program, dict(jack.env, ALSA_CONFIG_PATH=conf), work)

        settings = {"is Sound": 1, "rg Mode": 1, "Samplerate": 2, "rg Meter": gi.METER}
        for k, client in ((1, tone_name), (2, x_name)):
            device, name, ports = stored_source(entries, client)
            settings.update({"multi_%d" % k: device, "multi_%d name" % k: name,
                             "multi_%d source" % k: ports})
        settings.update({"multi_%d" % k: -2 for k in range(3, 13)})
        config_home = os.path.join(work, "config")
        e2e.seed_settings(config_home, settings)

        os.environ.update(JACK_DEFAULT_SERVER=jack.name, JACK_NO_AUDIO_RESERVATION="1")
        with e2e.Session(program, config_home, conf, work) as session:
            meters = gi.Meters(session, session.find_window())
            log = gi.ProgramLog(session)
            tone_levels = {1: TONE[0], 2: TONE[1]}
            meters.wait_for({**tone_levels, 3: X[0], 4: X[1]},
                            "input 1 from %s and input 2 from twin" % tone_name, 30)

            # (a) The PID client restarts under another name.
            mark = log.mark()
            jack.stop_client(tone)
            meters.wait_for({1: 0, 2: 0, 3: X[0], 4: X[1]},
                            "input 1 dark after %s stopped" % tone_name, 20)
            lost = gi.wait_for_line(log, mark, 1, lambda l: l.startswith(gi.lost_prefix(1)),
                                    "input 1 lost", 10, meters)
            if tone_name not in lost:
                meters.fail("the loss does not name %s: %r" % (tone_name, lost))
            tone, tone_name2 = jack.start_client(levels, "tone-{pid}", TONE)
            if tone_name2 == tone_name:
                e2e.fail("the restarted client kept its name %s" % tone_name)
            meters.wait_for({1: TONE[0], 2: TONE[1], 3: X[0], 4: X[1]},
                            "input 1 back from %s" % tone_name2, 20)
            gi.wait_for_line(log, mark, 1, lambda l: l == gi.back_line(1, tone_name2),
                             "input 1 back from %s" % tone_name2, 10, meters)
            if log.since(mark, 2):
                meters.fail("input 2 moved while input 1's client restarted: %s"
                            % log.since(mark, 2))
            print("(a) %s restarted as %s: input 1 back by itself; stderr: %s"
                  % (tone_name, tone_name2, log.since(mark, 1)))

            # (b) A second client of the same name joins: input 2 keeps its own client,
            # past more than one search for lost inputs.
            mark = log.mark()
            y, y_name = jack.start_client(levels, "twin", Y)
            if y_name == "twin" or not y_name.startswith("twin-"):
                e2e.fail("the second twin is called %s" % y_name)
            seen = meters.hold({1: TONE[0], 2: TONE[1], 3: X[0], 4: X[1]},
                               "input 2 keeps twin after %s joined" % y_name, 7)
            if log.since(mark):
                meters.fail("inputs changed when %s joined: %s" % (y_name, log.since(mark)))
            print("(b) %s joined: input 2 kept twin's levels on %d screenshots"
                  % (y_name, seen))

            twins = {"X": x, "Y": y}

            def restart():
                # Y first, so that it takes the bare name.
                jack.stop_client(twins.pop("X"))
                jack.stop_client(twins.pop("Y"))
                twins["Y"], y_name = jack.start_client(levels, "twin", Y)
                twins["X"], x_name = jack.start_client(levels, "twin", X)
                if y_name != "twin" or not x_name.startswith("twin-"):
                    e2e.fail("restarted in the other order, the twins are called %s (Y) "
                             "and %s (X)" % (y_name, x_name))
                return [y_name, x_name]
            ambiguous = gi.expect_ambiguous(meters, log, 2, "twin", restart,
                                            {1: TONE[0], 2: TONE[1]})
            print("(b) the twins restarted in the other order: input 2 dark; stderr: %r"
                  % ambiguous)
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
