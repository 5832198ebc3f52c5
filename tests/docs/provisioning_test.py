#!/usr/bin/env python3
"""The provisioning example of the README and of the manual, run as an administrator would:
each document's commands on a fresh home folder, then the real program on its own Xvfb
display. The program must start in the provisioned 24-channel mode without the input setup,
and its close step must keep the provisioned mode in the file.

Usage: provisioning_test.py <path to Ostrel> <source folder>"""

import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import ostrel_e2e as e2e  # noqa: E402

STRIPS_24 = 24 * 57  # the inside of the window in 24-channel mode


def readme_example(text):
    """The sh block that follows the README's provisioning paragraph."""
    start = text.index("Administrators can provision")
    block = text.index("```sh\n", start) + len("```sh\n")
    return text[block:text.index("```", block)]


def manual_example(text):
    """The indented block that follows the manual's "create the tables and the key rows"."""
    start = text.index("create the tables and the key")
    lines = text[start:].splitlines()
    first = next(i for i, line in enumerate(lines) if line.startswith("    "))
    block = []
    for line in lines[first:]:
        if not line.startswith("    "):
            break
        block.append(line[4:])
    return "\n".join(block) + "\n"


def stored(store, name):
    db = sqlite3.connect(store)
    try:
        row = db.execute('SELECT data FROM "values" WHERE root = ? AND path = ? AND name = ?',
                         (e2e.ROOT, e2e.KEY, name)).fetchone()
    finally:
        db.close()
    return row[0] if row else None


def run_example(program, source_name, commands):
    work = tempfile.mkdtemp(prefix="ostrel_provision_")
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = {k: v for k, v in os.environ.items() if k != "XDG_CONFIG_HOME"}
    env["HOME"] = home
    done = subprocess.run(["bash", "-e", "-c", commands], env=env, capture_output=True,
                          text=True, timeout=60)
    if done.returncode != 0:
        e2e.fail("%s: the documented commands failed: %s" % (source_name, done.stderr))
    store = os.path.join(home, ".config", "ostrel", "registry.sqlite3")
    if stored(store, "rg Mode") != 4:
        e2e.fail("%s: the commands did not store \"rg Mode\" 4" % source_name)

    conf = os.path.join(work, "asound.conf")
    with open(conf, "w") as f:
        f.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
    with e2e.Session(program, os.path.join(home, ".config"), conf, work) as session:
        # With "is Sound" provisioned, the first window is the meters, not the input setup.
        x, y, width, height = session.find_window()
        deadline = time.monotonic() + 20
        while width != STRIPS_24 and time.monotonic() < deadline:
            time.sleep(0.2)
            x, y, width, height = session.find_window()
        if width != STRIPS_24:
            e2e.fail("%s: the program started %d wide, not in 24-channel mode (%d)"
                     % (source_name, width, STRIPS_24))
        if session.tool("xdotool", "search", "--onlyvisible", "--name",
                        "Multi Mode Input Setup").stdout.strip():
            e2e.fail("%s: the input setup opened although it was provisioned" % source_name)
        here = os.path.dirname(os.path.abspath(__file__))
        session.tool(sys.executable, os.path.join(here, "..", "e2e", "wm_close.py"),
                     session.window)
        try:
            session.app.wait(timeout=20)
        except subprocess.TimeoutExpired:
            e2e.fail("%s: the program did not end after its window was closed" % source_name)
    if stored(store, "rg Mode") != 4:
        e2e.fail("%s: the close step replaced the provisioned mode with %r"
                 % (source_name, stored(store, "rg Mode")))
    shutil.rmtree(work, ignore_errors=True)
    print("%s: provisioned 24-channel mode shown and kept" % source_name)


def main():
    program, source = sys.argv[1], sys.argv[2]
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        run_example(program, "README.md", readme_example(f.read()))
    with open(os.path.join(source, "docs", "manual.md"), encoding="utf-8") as f:
        run_example(program, "docs/manual.md", manual_example(f.read()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
