#!/usr/bin/env python3
"""The private PipeWire graph the end-to-end tests rely on: forced to 96000 Hz, a JACK
client under pw-jack sees 96000 Hz; a pw-play client's two output ports are listed; what
a JACK client records from them over one second is one second of frames at 96000 Hz with
the player's exact peaks (-20 and -6 dBFS): the graph runs with no sound card and passes
levels unchanged. A second graph started beside the first keeps its own rate and clients,
and once stopped, nothing either one started is left running.

Usage: pipewire_smoke_test.py"""

import math
import os
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ostrel_e2e as e2e  # noqa: E402
import pipewire_fixture as pwf  # noqa: E402

RATE = 96000
LEVELS = (-20.0, -6.0)


def expected_peak(db):
    """The peak of tone_block's 16-bit sine as a float sample, in dB of full scale."""
    return 20 * math.log10(round(32768 * 10 ** (db / 20)) / 32768)


def main():
    with pwf.PipeWire() as pw, pwf.PipeWire() as other:
        pw.force_rate(RATE)
        pw.wait_for_jack_rate(RATE)
        if pw.jack_sample_rate() != RATE:
            e2e.fail("a JACK client does not see the forced rate")
        if other.jack_sample_rate() != 48000:
            e2e.fail("forcing one graph's rate changed the other's to %d Hz"
                     % other.jack_sample_rate())

        pw.play(levels_db=LEVELS, rate=RATE)
        left, right = "pw-play:output_FL", "pw-play:output_FR"
        ports = pw.wait_for_ports([left, right])
        for name in (left, right):
            if "output" not in ports[name].properties:
                e2e.fail("%s is not an output port: %r" % (name, ports[name]))
        if any(p.client.startswith("pw-play") for p in other.jack_ports()):
            e2e.fail("the other graph lists this graph's player: %s" % other.jack_ports())

        recording = os.path.join(pw.dir, "recorded.wav")
        got = pw.run(["jack_rec", "-f", recording, "-d", "1", "-b", "32", left, right],
                     jack=True)
        if got.returncode != 0 or not os.path.exists(recording):
            e2e.fail("jack_rec failed: %s %s" % (got.stdout, got.stderr))
        with wave.open(recording, "rb") as recorded:
            frames = recorded.getnframes()
        rate, peaks = pwf.wav_peaks_db(recording)
        if rate != RATE or frames != RATE:
            e2e.fail("recorded %d frames at %d Hz, not one second at %d Hz"
                     % (frames, rate, RATE))
        want = [expected_peak(db) for db in LEVELS]
        if any(abs(got - expected) > 0.01 for got, expected in zip(peaks, want)):
            e2e.fail("recorded peaks %s dBFS, expected %s" % (peaks, want))
        print("graph at %d Hz; pw-play ports %s, %s; recorded peaks %.3f / %.3f dBFS"
              % (RATE, left, right, peaks[0], peaks[1]))
        groups = (pw.pgid, other.pgid)
        folders = (pw.dir, other.dir)

    for pgid in groups:
        running = pwf.group_members(pgid)
        if running:
            e2e.fail("still running after the fixture stopped: %s" % running)
    for folder in folders:
        if os.path.exists(folder):
            e2e.fail("the fixture's folder %s is left behind" % folder)
    print("both graphs stopped, nothing left running")
    return 0


if __name__ == "__main__":
    sys.exit(main())
