"""Shared pieces of the end-to-end tests of inputs fed by a JACK or PipeWire graph: the
program's stderr lines about its inputs, and the meters of a few channels read off the
screen, spot for spot, on the DIN 45406 standard (72 dB on the bar, so every level the tests
play lights a count of spots of its own)."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ostrel_e2e as e2e  # noqa: E402
import jack_levels_test as jlt  # noqa: E402
import meter_standard_test as mst  # noqa: E402

# "rg Meter" 1 (DIN 45406), as jack_levels_test reads it.
METER = jlt.METER


def amplitude_of_db(db):
    """The 16-bit peak of a sine at `db` dB of full scale (32768), as jack_levels takes it
    and as the PipeWire fixture's players play it."""
    return min(32767, int(round(32768 * 10 ** (db / 20))))


def list_inputs(program, env, work):
    """The entries the program offers, as `--list-inputs` prints them: {text: (device
    number, ports)}."""
    config = os.path.join(work, "list_config")
    runtime = os.path.join(work, "list_runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    got = subprocess.run([program, "--list-inputs"], capture_output=True, text=True, timeout=60,
                         env=dict(env, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime,
                                  QT_QPA_PLATFORM="offscreen"))
    if got.returncode != 0:
        e2e.fail("--list-inputs failed (%d): %s" % (got.returncode, got.stderr[-500:]))
    entries = {}
    for line in got.stdout.splitlines():
        fields = line.split("\t")
        if len(fields) >= 5 and fields[1] == "graph":
            entries[fields[0]] = (int(fields[2]), fields[4])
    return entries


def seed_input_1(program, env, work, ports):
    """Seeds the settings store work/config for one pair of meters (DIN 45406) fed by input
    1, which follows the device's rate; its source is the one entry the program offers for
    the client ports `ports` (left, right), stored as the input setup window stores a list
    entry. The other inputs are off. Fails unless exactly one entry plays those ports.
    Returns the settings folder."""
    entries = {text: entry for text, entry in list_inputs(program, env, work).items()
               if entry[1] == "|".join(ports)}
    if len(entries) != 1:
        e2e.fail("the program offers no single entry of %s: %s" % (ports, entries))
    (text, (device, source)), = entries.items()
    config_home = os.path.join(work, "config")
    settings = {"is Sound": 1, "rg Mode": 0, "Samplerate": 2, "rg Meter": METER,
                "multi_1": device, "multi_1 name": text, "multi_1 source": source}
    settings.update({"multi_%d" % k: -2 for k in range(2, 13)})
    e2e.seed_settings(config_home, settings)
    return config_home


class ProgramLog:
    """The program's lines about its inputs ("Ostrel: Input k (Level a+b) ..."), read from
    the session's program.log, which holds its stdout and stderr."""

    PREFIX = "Ostrel: "

    def __init__(self, session):
        self.path = os.path.join(session.workdir, "program.log")

    def lines(self):
        with open(self.path, errors="replace") as f:
            return [line.rstrip("\n")[len(self.PREFIX):] for line in f
                    if line.startswith(self.PREFIX + "Input ")]

    def mark(self):
        return len(self.lines())

    def since(self, mark, k=None):
        """The lines after `mark`, of input k only when given."""
        got = self.lines()[mark:]
        if k is None:
            return got
        return [line for line in got if line.startswith(input_name(k) + " ")]


def input_name(k):
    return "Input %d (Level %d+%d)" % (k, 2 * k - 1, 2 * k)


def lost_prefix(k):
    return input_name(k) + " lost: "


def back_line(k, source):
    return '%s is back: "%s"' % (input_name(k), source)


class Meters:
    """The level meters of the main window, found once (they do not move), and read per
    channel against the picture a steady sine of a given amplitude gives."""

    def __init__(self, session, window):
        self.session, self.window = session, window
        self.found = None

    def _locate(self, screen):
        if self.found is None:
            found = jlt.find_meters(screen, self.window)
            if found:
                self.found = found
        return self.found

    def read(self, screen, channel, amplitude):
        """(lit spots on screen, lit spots expected, whether the column is exactly the
        expected picture) for the meter of `channel` (1-based); amplitude 0 expects a dark
        meter, no spot lit."""
        meters = self._locate(screen)
        if not meters or channel > len(meters):
            return None
        left, top, bottom = meters[channel - 1]
        height = bottom - top + 1
        _, spot_count = mst.expected_column(height, jlt.POINT1, jlt.POINT2, 0)
        want_lit = jlt.expected_spots(amplitude, spot_count) if amplitude else 0
        want, _ = mst.expected_column(height, jlt.POINT1, jlt.POINT2, want_lit)
        got = [screen.pixel(left + 1, y) for y in range(top, bottom + 1)]
        return sum(1 for p in got if p in e2e.LIT), want_lit, got == want

    def shows(self, screen, levels):
        """levels: {channel: amplitude}. (all exact, readings per channel)."""
        readings = {c: self.read(screen, c, a) for c, a in levels.items()}
        exact = all(r is not None and r[2] for r in readings.values())
        return exact, readings

    def screen(self):
        jlt.close_notices(self.session)
        return self.session.screenshot()

    def wait_for(self, levels, what, timeout, also=None):
        """Polls until the channels show `levels` exactly on two screenshots in a row (and
        also() holds, when given); fails with the last readings otherwise."""
        def test():
            exact, readings = self.shows(self.screen(), levels)
            if exact and (also is None or also()):
                return readings
            return e2e.NotYet("(lit, expected, exact) per channel: %s" % readings)
        return e2e.wait_for(what, test, timeout, self.session, interval=0.4, in_a_row=2)

    def hold(self, levels, what, seconds):
        """Checks that the channels show `levels` exactly on every screenshot for `seconds`."""
        deadline = time.monotonic() + seconds
        count = 0
        while time.monotonic() < deadline or count < 2:
            time.sleep(0.4)
            exact, readings = self.shows(self.screen(), levels)
            if not exact:
                self.fail("%s: not so after %d good screenshots: (lit, expected, exact) %s"
                          % (what, count, readings))
            count += 1
        return count

    def fail(self, message):
        self.session.fail(message)


def wait_for_line(log, mark, k, test, what, timeout, meters):
    """Waits for a line of input k after `mark` that test(line) accepts; returns it."""
    def found():
        lines = [line for line in log.since(mark, k) if test(line)]
        return lines[0] if lines else e2e.NotYet("the program's lines since: %s"
                                                 % log.since(mark))
    return e2e.wait_for(what, found, timeout, meters.session, interval=0.2)


def expect_ambiguous(meters, log, k, stored, restart, steady, rounds=3):
    """Restarts two sources of one name in the other order (restart() does it and returns
    the two clients' names as the program should list them) and checks that input k, whose
    stored source is the client `stored`, is then ambiguous: said so on stderr, naming both
    candidates, and dark, staying so past several searches for lost inputs, while the
    channels in `steady` ({channel: amplitude}) keep their levels. Returns the line.

    Between the two starts the one started first is for a moment the only source of the
    name, and a search for the lost input at that moment binds it, rightly so: one source
    fits. The program searches every three seconds and the moment lasts about one client's
    start, so that is rare; when the input comes back, the round is played again with fresh
    clients (a binding ends with its client). The check fails when the input comes back in
    every round, as it would if the program took one of two fitting sources by guess."""
    dark = {**steady, 2 * k - 1: 0, 2 * k: 0}
    for attempt in range(1, rounds + 1):
        mark = log.mark()
        names = restart()

        def told(what):
            return [line for line in log.since(mark, k) if what in line]
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and not told(" is ambiguous: ") and \
                not told(" is back"):
            time.sleep(0.3)
        if told(" is back"):
            print("round %d: input %d came back (%s); playing it again"
                  % (attempt, k, told(" is back")))
            continue
        if not told(" is ambiguous: "):
            meters.fail("input %d never said ambiguous after the restart as %s; its lines: %s"
                        % (k, names, log.since(mark, k)))
        line = told(" is ambiguous: ")[0]
        want = '%s"%s" is ambiguous: 2 sources fit (' % (lost_prefix(k), stored)
        listed = line[len(want):].split(")")[0].split(", ")
        if not line.startswith(want) or sorted(listed) != sorted(names):
            meters.fail("the ambiguity is not told as expected (candidates %s): %r"
                        % (names, line))
        meters.wait_for(dark, "input %d dark while ambiguous" % k, 10)
        meters.hold(dark, "input %d dark while ambiguous" % k, 7)
        if told(" is back"):
            meters.fail("input %d came back from an ambiguous source: %s"
                        % (k, log.since(mark, k)))
        return line
    meters.fail("input %d came back in all %d rounds instead of being ambiguous" % (k, rounds))
