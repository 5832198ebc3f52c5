#!/usr/bin/env python3
"""Two `pw-play` players of one name on a private PipeWire graph, the real program under
PipeWire's JACK library (the PipeWire fixture).

Under PipeWire a second player of a name is called "<name>-<node id>" by the JACK library,
whichever started first. Input 1's source is "pw-play", player X (-20/-14 dBFS), the only
one when the program starts. Player Y (-6/-3 dBFS) joins: input 1 keeps X's levels. Then
both restart in the other order, so that Y now has the bare name: input 1 must not follow
the name to Y. Its meters stay dark and stderr says the source is ambiguous, naming both
candidates.

Usage: pipewire_twins_test.py <Ostrel>"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ostrel_e2e as e2e  # noqa: E402
import graph_inputs as gi  # noqa: E402
import pipewire_fixture as pwf  # noqa: E402

X_DB, Y_DB = (-20.0, -14.0), (-6.0, -3.0)
X = tuple(gi.amplitude_of_db(db) for db in X_DB)
Y = tuple(gi.amplitude_of_db(db) for db in Y_DB)
PORTS = ("pw-play:output_FL", "pw-play:output_FR")


def players(pw):
    """The players' client names as a JACK client that joins now lists them."""
    return sorted({p.client for p in pw.jack_ports() if p.client.startswith("pw-play")})


def main():
    program = sys.argv[1]
    work = tempfile.mkdtemp(prefix="ostrel_e2e_pw_twins_")
    conf = e2e.write_silent_alsa_conf(work, 4800)

    with pwf.PipeWire() as pw:
        twins = {"X": pw.play(levels_db=X_DB)}
        pw.wait_for_ports(list(PORTS))
        config_home = gi.seed_input_1(program, dict(pw.jack_env, ALSA_CONFIG_PATH=conf),
                                      work, PORTS)
        pw.export_jack()
        with e2e.Session(program, config_home, conf, work) as session:
            meters = gi.Meters(session, session.find_window())
            log = gi.ProgramLog(session)
            meters.wait_for({1: X[0], 2: X[1]}, "input 1 from player X", 30)

            mark = log.mark()
            twins["Y"] = pw.play(levels_db=Y_DB)
            names = players(pw)
            if len(names) != 2 or "pw-play" not in names:
                e2e.fail("with two players the graph lists %s" % names)
            seen = meters.hold({1: X[0], 2: X[1]}, "input 1 keeps X after Y joined", 7)
            if log.since(mark):
                meters.fail("input 1 changed when Y joined: %s" % log.since(mark))
            print("Y joined as %s: input 1 kept X's levels on %d screenshots" % (names, seen))

            def restart():
                # Y first, so that it takes the bare name.
                twins.pop("X").stop()
                twins.pop("Y").stop()
                twins["Y"] = pw.play(levels_db=Y_DB)
                twins["X"] = pw.play(levels_db=X_DB)
                x_node = pw.node_of(twins["X"].pid)
                names = players(pw)
                want = ["pw-play", "pw-play-%d" % x_node["id"]]
                if names != want:
                    e2e.fail("restarted in the other order, the players are called %s, "
                             "not %s (Y first)" % (names, want))
                return names
            line = gi.expect_ambiguous(meters, log, 1, "pw-play", restart, {})
            print("the players restarted in the other order: input 1 dark; stderr: %r" % line)
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
