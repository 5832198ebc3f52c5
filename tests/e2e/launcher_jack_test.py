#!/usr/bin/env python3
"""The launcher's choice of libjack against a real JACK server: on a PipeWire desktop it
starts the program through pw-jack unless a JACK server answers on the server name the
program would join. The test starts a JACK server on the dummy backend under one name and
runs the installed launcher with the same name and with another one (a jackd of the user
then runs, but not on the program's name), with OSTREL_NO_PW_JACK, without PipeWire, and
after the server stopped. PipeWire "runs" when its socket is in XDG_RUNTIME_DIR; a socket
of the test's own stands for it. pw-jack is a stand-in that says it was used and then runs
the real pw-jack when there is one.

Usage: launcher_jack_test.py <Ostrel> <launcher script>"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ostrel_e2e as e2e  # noqa: E402
from jack_fixture import JackServer  # noqa: E402

VIA_PW_JACK = "started through pw-jack"


def main():
    program, launcher = os.path.abspath(sys.argv[1]), sys.argv[2]
    real_pw_jack = shutil.which("pw-jack")
    work = tempfile.mkdtemp(prefix="ostrel_launcher_")

    # An installed tree: bin/ostrel, and the program in lib/ostrel.
    tree = os.path.join(work, "usr")
    os.makedirs(os.path.join(tree, "bin"))
    os.makedirs(os.path.join(tree, "lib", "ostrel"))
    shutil.copy(launcher, os.path.join(tree, "bin", "ostrel"))
    os.chmod(os.path.join(tree, "bin", "ostrel"), 0o755)
    os.symlink(program, os.path.join(tree, "lib", "ostrel", "Ostrel"))

    fake_bin = os.path.join(work, "fakebin")
    os.makedirs(fake_bin)
    with open(os.path.join(fake_bin, "pw-jack"), "w") as f:
        f.write("#!/bin/sh\necho '%s'\n" % VIA_PW_JACK)
        f.write('exec %s "$@"\n' % (("'%s'" % real_pw_jack) if real_pw_jack else ""))
    os.chmod(os.path.join(fake_bin, "pw-jack"), 0o755)

    with_pipewire = os.path.join(work, "runtime")
    without_pipewire = os.path.join(work, "runtime-empty")
    for folder in (with_pipewire, without_pipewire):
        os.makedirs(folder, mode=0o700)
    pipewire = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    pipewire.bind(os.path.join(with_pipewire, "pipewire-0"))

    jack = JackServer(work, tag="launch")
    ours = jack.name
    other = "ostrel_other_%d" % os.getpid()

    def launch(server_name, runtime=with_pipewire, **extra):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                            "OSTREL_NO_PW_JACK", "JACK_DEFAULT_SERVER")}
        env.update(PATH=fake_bin + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
                   XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(work, "config"),
                   JACK_DEFAULT_SERVER=server_name, **extra)
        done = subprocess.run([os.path.join(tree, "bin", "ostrel"), "--version"], env=env,
                              capture_output=True, text=True, timeout=120)
        if done.returncode != 0 or not re.search(r"^Ostrel \d+\.\d+\.\d+$", done.stdout, re.M):
            e2e.fail("the launcher (server %s) ended with %d: %s %s" % (
                server_name, done.returncode, done.stdout, done.stderr))
        return VIA_PW_JACK in done.stdout

    def answers(server_name):
        env = dict(os.environ, JACK_DEFAULT_SERVER=server_name)
        env.pop("DISPLAY", None)
        return subprocess.run([program, "--jack-server-answers"], env=env,
                              capture_output=True, timeout=60).returncode

    def answering():
        if answers(ours) == 0:
            return True
        jack.restart_if_refused()
        return e2e.NotYet("no answer; jackd said: %s" % jack.log()[-500:])

    with jack:
        e2e.wait_for("the JACK server %s answering" % ours, answering, 60)
        if answers(other) != 1:
            e2e.fail("--jack-server-answers said yes for %s, where no server runs" % other)

        cases = [
            ("a JACK server answers on the program's name", ours, {}, with_pipewire, False),
            ("a jackd runs, but on another name", other, {}, with_pipewire, True),
            ("OSTREL_NO_PW_JACK is set", other, {"OSTREL_NO_PW_JACK": "1"}, with_pipewire,
             False),
            ("PipeWire does not run", other, {}, without_pipewire, False),
        ]
        for what, name, extra, runtime, want in cases:
            got = launch(name, runtime, **extra)
            if got != want:
                e2e.fail("%s: the launcher %s pw-jack" % (what, "used" if got else "skipped"))
            print("%s: %s" % (what, "pw-jack" if got else "the system's libjack"))

    if not launch(ours):
        e2e.fail("the JACK server %s stopped, yet the launcher skipped pw-jack" % ours)
    print("the server stopped: pw-jack")
    pipewire.close()
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
