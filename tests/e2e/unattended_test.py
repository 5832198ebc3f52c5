#!/usr/bin/env python3
"""The desk left alone under hostile conditions, with the real program on its own X display,
run as an ordinary user (a test running as root drops to `nobody` for the program):

1. A valid settings store in a read-only folder: the main window comes up at once in the
   stored channel mode (4 channels, not the default 8), no input setup window waits for a
   click, and a notice says that settings will not be saved.
2. A second start on the same settings ends at once (code 0) and only brings the first
   window to the front: no second main window.
3. A lock left by a killed instance does not block the next start.
4. Closing the program writes nothing: the store folder holds the same file with the same
   bytes, and nothing beside it.

Usage: unattended_test.py <path to Ostrel>"""

import hashlib
import os
import shutil
import signal
import subprocess
import sqlite3
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ostrel_e2e as e2e  # noqa: E402

NOBODY = 65534
RATE = 44100


def snapshot(folder):
    files = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            files[name] = hashlib.sha256(f.read()).hexdigest()
    return files


def chown_tree(path, uid):
    for top, dirs, files in os.walk(path):
        for name in [top] + [os.path.join(top, n) for n in dirs + files]:
            os.chown(name, uid, uid)


def visible(session, name):
    return session.tool("xdotool", "search", "--onlyvisible", "--name", name).stdout.split()


def stacking(session):
    """Top-level window ids from bottom to top (the X server's stacking order)."""
    out = session.tool("xwininfo", "-root", "-children").stdout
    ids = [int(line.split()[0], 16) for line in out.splitlines()
           if line.strip().startswith("0x")]
    return ids[::-1]  # xwininfo lists the topmost first


def top_level_of(session, window):
    """The child of the root window that holds `window` (itself when there is no frame)."""
    ids = stacking(session)
    w = int(window)
    while w not in ids:
        out = session.tool("xwininfo", "-id", str(w), "-tree").stdout
        parent = [line for line in out.splitlines() if "Parent window id:" in line]
        if not parent:
            return w
        w = int(parent[0].split(":")[1].split()[0], 16)
    return w


def main():
    program = os.path.abspath(sys.argv[1])
    # Under /tmp itself: a private temporary folder ($TMPDIR) may be closed to `nobody`.
    work = tempfile.mkdtemp(prefix="ostrel_e2e_unattended_", dir="/tmp")
    os.chmod(work, 0o755)
    raw = os.path.join(work, "zero.raw")
    with open(raw, "wb") as f:
        f.write(bytes(4 * RATE * 2))
    conf = os.path.join(work, "asound.conf")
    e2e.write_alsa_conf(conf, [("ostrel_zero", raw)])
    device = e2e.capture_device_number(conf, "ostrel_zero")

    config_home = os.path.join(work, "config")
    settings = {"is Sound": 1, "rg Mode": 1, "multi_1": device, "multi_2": device}
    settings.update({"multi_%d" % k: -2 for k in range(3, 13)})
    e2e.seed_settings(config_home, settings)
    store_folder = os.path.join(config_home, "ostrel")
    db = sqlite3.connect(os.path.join(store_folder, "registry.sqlite3"))
    db.execute("PRAGMA journal_mode=WAL")  # as the program itself keeps it
    db.close()

    # The program runs as an ordinary user: as root, it is started as `nobody`, who owns
    # the settings but may not write into their folder.
    wrapper = os.path.join(work, "ostrel.sh")
    with open(wrapper, "w") as f:
        if os.geteuid() == 0:
            f.write('#!/bin/sh\nexec setpriv --reuid=%d --regid=%d --clear-groups "%s"\n'
                    % (NOBODY, NOBODY, program))
        else:
            f.write('#!/bin/sh\nexec "%s"\n' % program)
    os.chmod(wrapper, 0o755)
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    if os.geteuid() == 0:
        chown_tree(config_home, NOBODY)
        os.chown(runtime, NOBODY, NOBODY)
        os.chown(work, NOBODY, NOBODY)
    os.chmod(store_folder, 0o555)
    before = snapshot(store_folder)

    with e2e.Session(wrapper, config_home, conf, work) as session:
        x, y, width, height = session.find_window()
        if width >= 300:
            e2e.fail("the main window is %d wide: not the stored 4-channel mode" % width)
        notices = e2e.wait_for("a notice that settings will not be saved",
                               lambda: visible(session, "^Ostrel$"), 20, session)
        if visible(session, "Multi Mode Input Setup"):
            e2e.fail("the input setup window opened over a valid store")
        print("read-only store: 4-channel window (%d px wide) and a notice at once" % width)
        session.screenshot(os.path.join(work, "read-only.png"))

        # Put the notice above the main window, then start a second time.
        main_window = top_level_of(session, session.window)
        notice = top_level_of(session, notices[0])
        session.tool("xdotool", "windowraise", str(notice))
        order = stacking(session)
        if order.index(main_window) > order.index(notice):
            e2e.fail("could not put the notice above the main window")
        second = subprocess.run([wrapper], env=session.env, capture_output=True, text=True,
                                timeout=30)
        if second.returncode != 0:
            e2e.fail("the second start ended with %d: %s" % (second.returncode, second.stderr))
        if len(visible(session, "Multi Ostrel")) != 1:
            e2e.fail("a second main window appeared")
        order = e2e.wait_for("the first window brought to the front by the second start",
                             lambda: (lambda o: o if o.index(main_window) > o.index(notice)
                                      else None)(stacking(session)), 10, session)
        if session.app.poll() is not None:
            e2e.fail("the first instance ended")
        print("second start: ended with 0, first window raised above the notice")

        # A killed instance leaves its lock behind; the next start is not blocked by it.
        session.app.send_signal(signal.SIGKILL)
        session.app.wait()
        e2e.wait_for("the killed instance's window gone",
                     lambda: not visible(session, "Multi Ostrel"), 10, session)
        session.app = subprocess.Popen([wrapper], env=session.env, stdout=session.log,
                                       stderr=subprocess.STDOUT)
        session.find_window()
        print("after a killed instance: the next start runs")

        # Closing by the frame runs the close step: it must write nothing.
        subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "wm_close.py"),
                        session.window], env=session.env, check=True, timeout=30)
        try:
            code = session.app.wait(timeout=20)
        except subprocess.TimeoutExpired:
            e2e.fail("the program did not end after its window was closed")
        if code != 0:
            e2e.fail("the program ended with %d" % code)

    after = snapshot(store_folder)
    if after != before:
        e2e.fail("the read-only store folder changed: %s -> %s" % (before, after))
    print("close step: the store folder is unchanged (%s)" % ", ".join(after))
    os.chmod(store_folder, 0o755)
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
