#!/usr/bin/env python3
"""Settings survive every ending of the real program. For each of SIGTERM (a shutdown or a
reboot), SIGINT (Ctrl+C) and SIGHUP (a lost terminal or session): the program runs on its
Xvfb, the user presses F10 (24 channels: a setting stored only by the close step), the
signal comes, and then the program has ended with status 0, the store holds the new mode,
and the instance's lock and socket are gone from the runtime folder. Then a store that
cannot grow any more while the program runs (a file size limit smaller than one journal
page, set on the running program, as a disk that fills up would be): closing the window
stores nothing, the earlier values stay, and the program says why on standard error.

Usage: endings_test.py <path to Ostrel>"""

import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ostrel_e2e as e2e  # noqa: E402

RATE = 48000


def stored(config_home, name):
    db = sqlite3.connect(os.path.join(config_home, "ostrel", "registry.sqlite3"))
    try:
        row = db.execute('SELECT data FROM "values" WHERE name = ? COLLATE NOCASE',
                         (name,)).fetchone()
    finally:
        db.close()
    return row[0] if row else None


def wait_ended(session, timeout=20):
    try:
        return session.app.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        e2e.fail("the program did not end within %d s" % timeout)


def leftovers(workdir):
    runtime = os.path.join(workdir, "runtime")
    return sorted(n for n in os.listdir(runtime) if n.startswith("ostrel"))


def run_until_signal(program, work, conf, sig):
    config_home = os.path.join(work, "config_%d" % sig)
    e2e.seed_settings(config_home, {"is Sound": 1, "rg Mode": 2, "multi_1": 0})
    with e2e.Session(program, config_home, conf, work) as session:
        session.find_window()
        if not leftovers(work):
            e2e.fail("no lock or socket while the program runs")
        session.tool("xdotool", "key", "--window", session.window, "F10")
        # The window takes the key once it is 24 channels wide.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            geo = session.tool("xdotool", "getwindowgeometry", "--shell", session.window)
            if "WIDTH=1368" in geo.stdout:
                break
            time.sleep(0.2)
        else:
            e2e.fail("F10 did not widen the window: %s" % geo.stdout)
        session.app.send_signal(sig)
        status = wait_ended(session)
    if status != 0:
        e2e.fail("after signal %d the program ended with status %d" % (sig, status))
    if stored(config_home, "rg Mode") != 4:
        e2e.fail("after signal %d the store says rg Mode %r, not 4" % (sig, stored(config_home, "rg Mode")))
    left = leftovers(work)
    if left:
        e2e.fail("after signal %d these stay in the runtime folder: %s" % (sig, left))
    print("signal %d: stored the mode, left nothing behind" % sig)


def run_store_that_cannot_grow(program, work, conf):
    config_home = os.path.join(work, "config_full")
    e2e.seed_settings(config_home, {"is Sound": 1, "rg Mode": 2, "multi_1": 0, "cb detect": 0})
    with e2e.Session(program, config_home, conf, work) as session:
        session.find_window()
        # The disk fills while the desk runs: from now on no file of the program may grow
        # past less than one page of the journal.
        limited = subprocess.run(["prlimit", "--pid", str(session.app.pid), "--fsize=4096"],
                                 capture_output=True, text=True, timeout=30)
        if limited.returncode != 0:
            e2e.fail("prlimit failed: " + limited.stderr)
        session.tool("xdotool", "key", "--window", session.window, "F10")
        time.sleep(1)
        session.tool(sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                  "wm_close.py"), session.window)
        wait_ended(session)
    log = open(os.path.join(work, "program.log")).read()
    if "Settings could not be saved: " not in log or "File too large" not in log:
        e2e.fail("no word of the failed store on standard error:\n" + log[-2000:])
    if stored(config_home, "rg Mode") != 2:
        e2e.fail("the earlier mode was not kept: %r" % stored(config_home, "rg Mode"))
    print("a store that cannot grow: told why, the earlier values kept")


def main():
    program = sys.argv[1]
    work = tempfile.mkdtemp(prefix="ostrel_e2e_endings_")
    conf = e2e.write_silent_alsa_conf(work, RATE)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        run_until_signal(program, work, conf, sig)
    run_store_that_cannot_grow(program, work, conf)
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
