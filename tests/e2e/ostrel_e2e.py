"""Shared pieces of the end-to-end tests: each test runs the real Ostrel program on its own
Xvfb display, with its own settings store and its own ALSA configuration whose capture
devices play raw files the test writes itself (no sound card needed). Only the Python
standard library and command-line tools (Xvfb, xdotool, ImageMagick, sqlite3) are used."""

import math
import os
import signal
import sqlite3
import struct
import subprocess
import sys
import time

ROOT = 2147483649  # the per-user part of the store
KEY = "Quandrel\\Brisolt 2013"

# Colours as (r, g, b) on screen.
BLACK = (0, 0, 0)
LIME = (0, 255, 0)
YELLOW = (255, 255, 0)
RED = (255, 0, 0)
TEAL = (0, 128, 128)
MAROON = (128, 0, 0)
LIT = {LIME, YELLOW, RED}
UNLIT = {TEAL, MAROON}


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def end_process(proc, patience):
    """Asks `proc` to end (SIGTERM), gives it `patience` seconds to end cleanly, then kills
    it; returns once it is gone. A process that has ended already, or None, is left alone."""
    if proc is not None and proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=patience)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class NotYet:
    """Returned by a wait_for test while what it waits for has not come: false, and
    carrying what the test saw instead, for the failure message."""

    def __init__(self, seen):
        self.seen = seen

    def __bool__(self):
        return False


def wait_for(what, test, timeout, session=None, interval=0.3, in_a_row=1):
    """Calls test() every `interval` seconds until it returns a true value on `in_a_row`
    calls in a row, and returns the last of them. Otherwise, after `timeout` seconds, fails
    saying `what` was not seen and, when the test's last false value was a NotYet, what it
    saw instead; with a session, through session.fail (a screenshot, the files kept)."""
    deadline = time.monotonic() + timeout
    streak, last = 0, None
    while True:
        result = test()
        if result:
            streak += 1
            if streak == in_a_row:
                return result
        else:
            streak, last = 0, result
        if time.monotonic() > deadline:
            break
        time.sleep(interval)
    message = "%s: not seen within %d s" % (what, timeout)
    if isinstance(last, NotYet):
        message += "; last seen: %s" % last.seen
    (session.fail if session is not None else fail)(message)


def write_stereo_raw(path, left, right, frames):
    """Writes `frames` frames of 16-bit little-endian interleaved stereo; left and right are
    functions of the frame number giving the sample value."""
    with open(path, "wb") as f:
        chunk = 4096
        for start in range(0, frames, chunk):
            n = min(chunk, frames - start)
            f.write(struct.pack("<%dh" % (2 * n),
                                *[v for i in range(start, start + n)
                                  for v in (left(i), right(i))]))


def sine16(amplitude):
    """A sine with a 16-sample period: any 16 consecutive samples hold the exact peak
    (sample 4 of each period is amplitude * sin(pi/2)), so every measured block of the
    meter sees the same peak, also where ALSA repeats the file's last period."""
    return lambda i: int(round(amplitude * math.sin(2 * math.pi * (i % 16) / 16)))


def write_alsa_conf(path, devices):
    """devices: list of (pcm name, raw file). The first one is also the default PCM, which
    PortAudio's ALSA scan needs to exist."""
    text = ""
    for name, raw in devices:
        text += ('pcm.%s {\n  type file\n  slave.pcm { type null }\n  file "/dev/null"\n'
                 '  infile "%s"\n  format "raw"\n}\n' % (name, raw))
    text += "pcm.!default %s\n" % devices[0][0]
    with open(path, "w") as f:
        f.write(text)


def write_silent_alsa_conf(work, frames):
    """Writes work/asound.conf with one silent file device ("ostrel_silence", `frames`
    frames) for tests whose inputs come from elsewhere: it keeps PortAudio's ALSA list in a
    known state. Returns the configuration's path."""
    silence = os.path.join(work, "silence.raw")
    write_stereo_raw(silence, lambda i: 0, lambda i: 0, frames)
    conf = os.path.join(work, "asound.conf")
    write_alsa_conf(conf, [("ostrel_silence", silence)])
    return conf


_PA_PROBE = r"""
import ctypes, sys
class Info(ctypes.Structure):
    _fields_ = [('structVersion', ctypes.c_int), ('name', ctypes.c_char_p),
                ('hostApi', ctypes.c_int), ('maxInputChannels', ctypes.c_int),
                ('maxOutputChannels', ctypes.c_int)] + \
               [(n, ctypes.c_double) for n in ('li', 'lo', 'hi', 'ho', 'rate')]
pa = ctypes.CDLL('libportaudio.so.2')
pa.Pa_GetDeviceInfo.restype = ctypes.POINTER(Info)
if pa.Pa_Initialize() != 0:
    sys.exit(2)
names = []
for i in range(pa.Pa_GetDeviceCount()):
    d = pa.Pa_GetDeviceInfo(i).contents
    if d.maxInputChannels > 0:
        names.append(d.name.decode())
pa.Pa_Terminate()
print('\n'.join(names))
"""


def capture_device_number(alsa_conf, pcm_name):
    """The program numbers capture devices as PortAudio lists its input-capable devices;
    ask PortAudio itself (through ctypes) under the same ALSA configuration."""
    env = dict(os.environ, ALSA_CONFIG_PATH=alsa_conf)
    out = subprocess.run([sys.executable, "-c", _PA_PROBE], env=env, capture_output=True,
                         text=True, timeout=60)
    if out.returncode != 0:
        fail("PortAudio probe failed: " + out.stderr[-500:])
    names = out.stdout.splitlines()
    if pcm_name not in names:
        fail("capture device %s not listed by PortAudio: %s" % (pcm_name, names))
    return names.index(pcm_name)


def seed_settings(config_home, values):
    """values: name -> int (REG_DWORD) or str (text). The status endpoint stays off unless
    the test gives "Status Address": tests run side by side, and each would want the one
    default port."""
    values = {"Status Address": "", **values}
    os.makedirs(os.path.join(config_home, "ostrel"), exist_ok=True)
    db = sqlite3.connect(os.path.join(config_home, "ostrel", "registry.sqlite3"))
    db.execute("CREATE TABLE IF NOT EXISTS keys (root INTEGER NOT NULL, path TEXT NOT NULL "
               "COLLATE NOCASE, PRIMARY KEY (root, path))")
    db.execute('CREATE TABLE IF NOT EXISTS "values" (root INTEGER NOT NULL, path TEXT NOT '
               "NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT "
               "NULL, data, PRIMARY KEY (root, path, name))")
    db.executemany("INSERT OR REPLACE INTO keys VALUES (?, ?)",
                   [(ROOT, "Quandrel"), (ROOT, KEY)])
    db.executemany('INSERT OR REPLACE INTO "values" VALUES (?, ?, ?, ?, ?)',
                   [(ROOT, KEY, name, 4 if isinstance(v, int) else 1, v)
                    for name, v in values.items()])
    db.commit()
    db.close()


class Screen:
    """One screenshot as raw RGB bytes."""

    def __init__(self, data, width, height):
        self.data, self.width, self.height = data, width, height

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])


def start_xvfb(width, height):
    """A private Xvfb that takes clients: (process, ":N"), or (None, None). With other tests
    starting theirs at the same moment, a new Xvfb now and then loses its display at once:
    it is started again until a client can talk to it."""
    for _ in range(5):
        r, w = os.pipe()
        xvfb = subprocess.Popen(
            # -noreset: a server that resets when its last client leaves refuses the next
            # one for a moment, as when a test ends the program and starts it again.
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % (width, height),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        display = ":" + number.decode().strip()
        if number.strip() and subprocess.run(
                ["xdpyinfo"], env=dict(os.environ, DISPLAY=display), capture_output=True,
                timeout=30).returncode == 0:
            return xvfb, display
        end_process(xvfb, 5)
    return None, None


class Session:
    """Xvfb + the program, torn down on exit whatever happens."""

    WIDTH, HEIGHT = 1920, 1080

    def __init__(self, program, config_home, alsa_conf, workdir):
        self.program, self.config_home, self.alsa_conf = program, config_home, alsa_conf
        self.workdir = workdir
        self.xvfb = self.app = None
        self.window = None

    def __enter__(self):
        self.xvfb, self.display = start_xvfb(self.WIDTH, self.HEIGHT)
        if self.xvfb is None:
            fail("Xvfb did not start")
        runtime = os.path.join(self.workdir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.env = dict(os.environ, DISPLAY=self.display, XDG_CONFIG_HOME=self.config_home,
                        ALSA_CONFIG_PATH=self.alsa_conf, XDG_RUNTIME_DIR=runtime,
                        QT_QPA_PLATFORM="xcb", HOME=self.workdir)
        self.log = open(os.path.join(self.workdir, "program.log"), "w")
        self.app = subprocess.Popen([self.program], env=self.env, stdout=self.log,
                                    stderr=subprocess.STDOUT)
        return self

    def __exit__(self, *exc):
        for proc in (self.app, self.xvfb):
            end_process(proc, 5)
        return False

    def fail(self, message):
        """Fails the test, keeping its files and a picture of the screen as it was."""
        self.screenshot(os.path.join(self.workdir, "last.png"))
        fail("%s (files kept in %s)" % (message, self.workdir))

    def tool(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True,
                              timeout=30)

    def find_window(self, title="Multi Ostrel", timeout=30):
        """Returns (x, y, width, height) of the program's main window."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.app.poll() is not None:
                fail("the program ended early with code %d" % self.app.returncode)
            found = self.tool("xdotool", "search", "--onlyvisible", "--name", title)
            ids = found.stdout.split()
            if ids:
                self.window = ids[0]
                geo = self.tool("xdotool", "getwindowgeometry", "--shell", self.window)
                g = dict(line.split("=", 1) for line in geo.stdout.split())
                return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])
            time.sleep(0.2)
        fail("no window named %r appeared" % title)

    def screenshot(self, save_as=None):
        path = save_as or os.path.join(self.workdir, "shot.png")
        got = self.tool("import", "-window", "root", path)
        if got.returncode != 0:
            fail("screenshot failed: " + got.stderr)
        raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                             timeout=30).stdout
        if len(raw) != 3 * self.WIDTH * self.HEIGHT:
            fail("unexpected screenshot size %d" % len(raw))
        return Screen(raw, self.WIDTH, self.HEIGHT)


def grab(session, x, y, width, height):
    """A rectangle of the screen as raw RGB bytes in one quick step (no file), for polling
    short-lived pictures such as the 450 ms alarm flash."""
    got = subprocess.run(["import", "-window", "root", "-crop",
                          "%dx%d+%d+%d" % (width, height, x, y), "-depth", "8", "rgb:-"],
                         env=session.env, capture_output=True, timeout=30)
    if got.returncode != 0 or len(got.stdout) != 3 * width * height:
        fail("screen grab failed: " + got.stderr.decode(errors="replace"))
    return got.stdout


def find_meter(screen, window, min_run=300):
    """Finds the inner area of the leftmost vertical level meter inside the window: the
    leftmost column holding a long unbroken run of meter pixels (spot colours and the black
    rows between spots) with many coloured ones, bordered on its left by the bevel. Returns
    (left, top, bottom) in screen pixels, bottom inclusive."""
    wx, wy, ww, wh = window
    meter = LIT | UNLIT | {BLACK}
    for x in range(max(wx, 1), min(wx + ww, screen.width)):
        run_start, coloured = None, 0
        for y in range(wy, min(wy + wh, screen.height) + 1):
            p = screen.pixel(x, y) if y < min(wy + wh, screen.height) else None
            if p in meter:
                if run_start is None:
                    run_start, coloured = y, 0
                if p != BLACK:
                    coloured += 1
            else:
                if run_start is not None and y - run_start >= min_run and \
                        coloured >= (y - run_start) // 3 and \
                        screen.pixel(x - 1, run_start) not in meter:
                    return x, run_start, y - 1
                run_start = None
    return None


class Fixture:
    """A server of the test's own, started on entering a `with` block and stopped on leaving
    it whatever happens; start() and stop() are the server's own."""

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False


class PulseNullSink(Fixture):
    """A private PulseAudio server with one null sink, for capture devices paced at the real
    rate: an ALSA file device whose slave is the sink's monitor delivers its file's frames
    as fast as real time passes. A playback stream into the sink keeps the pace exact.
    Uses `workdir`/runtime as XDG_RUNTIME_DIR, as Session does, so the program finds it."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.server = self.keepalive = None
        runtime = os.path.join(workdir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=workdir)

    def start(self):
        """Starts the server (again, after stop: a device that goes away and comes back)."""
        script = os.path.join(self.workdir, "pa.pa")
        with open(script, "w") as f:
            f.write("load-module module-native-protocol-unix auth-anonymous=1\n"
                    "load-module module-null-sink sink_name=ostrel_null rate=48000 channels=2 "
                    "format=s16le\n"
                    "set-default-sink ostrel_null\nset-default-source ostrel_null.monitor\n")
        self.server = subprocess.Popen(
            ["pulseaudio", "-n", "-F", script, "--daemonize=no", "--exit-idle-time=-1"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Ready once a client is served: a socket left by an earlier server proves nothing.
        deadline = time.monotonic() + 20
        while subprocess.run(["pactl", "info"], env=self.env, capture_output=True,
                             timeout=10).returncode != 0:
            if self.server.poll() is not None or time.monotonic() > deadline:
                self.stop()
                fail("the private PulseAudio server did not start")
            time.sleep(0.1)
        self.keepalive = subprocess.Popen(
            ["pacat", "--playback", "--device=ostrel_null", "--raw", "--rate=48000",
             "--channels=2", "--format=s16le", "--latency-msec=20", "/dev/zero"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        for proc in (self.keepalive, self.server):
            end_process(proc, 10)
        self.server = self.keepalive = None


def write_paced_alsa_conf(path, devices):
    """devices: list of (pcm name, raw file), each paced by a PulseNullSink's monitor."""
    text = 'pcm.ostrel_pulsemon { type pulse; device "ostrel_null.monitor" }\n'
    for name, raw in devices:
        text += ('pcm.%s {\n  type file\n  slave.pcm "ostrel_pulsemon"\n  file "/dev/null"\n'
                 '  infile "%s"\n  format "raw"\n}\n' % (name, raw))
    text += 'pcm.!default "ostrel_pulsemon"\n'
    with open(path, "w") as f:
        f.write(text)
