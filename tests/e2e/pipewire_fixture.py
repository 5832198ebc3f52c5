"""A private PipeWire graph for end-to-end tests: PipeWire and WirePlumber inside their own
`dbus-run-session`, with a private runtime folder, home and configuration, so that several
tests can run side by side and none touches the user's session or a sound card.

The graph is driven by a null sink of its own ("ostrel_null", a timer-driven driver), so it
runs at the real-time pace on a machine with no sound card; WirePlumber's device monitors
are off, so a desk with real cards gives the same graph as CI. Players are `pw-play`
clients fed an endless steady tone through their standard input; JACK programs run under
`pw-jack` (PipeWire's libjack) with the fixture's environment.

    with PipeWire() as pw:
        pw.force_rate(96000)
        pw.wait_for_jack_rate(96000)
        player = pw.play(levels_db=(-20.0, -6.0), rate=96000)
        ports = pw.wait_for_ports(["pw-play:output_FL", "pw-play:output_FR"])
        subprocess.run(["pw-jack", "my_client"], env=pw.env)

Everything started here runs in one process group and is stopped by its ids whatever
happens; if the test process itself is killed, a watchdog in the session ends the group.
Only the Python standard library and the Debian packages pipewire, pipewire-bin,
pipewire-jack, wireplumber, dbus and jackd2 (its jack_lsp and jack_samplerate) are used."""

import json
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave

import ostrel_e2e as e2e

SINK = "ostrel_null"

# Runs inside dbus-run-session, so that WirePlumber and PipeWire share that private bus.
# WirePlumber fails at once without PipeWire's socket, hence the wait for it. The trap
# ends and reaps the two servers when the script is told to stop. The watchdog reads the
# script's standard input, a pipe whose only writer is the test process: at its end (the
# test process is gone, killed by a time-out) it ends the whole group. `read` is built into
# the shell, so the watchdog leaves no child behind.
_SESSION_SCRIPT = r"""
exec 3<&0
echo $$ > "$OSTREL_PW_DIR/session.pid"
printf '%s\n' "$DBUS_SESSION_BUS_ADDRESS" > "$OSTREL_PW_DIR/bus.new"
mv "$OSTREL_PW_DIR/bus.new" "$OSTREL_PW_DIR/bus"
pipewire > "$OSTREL_PW_DIR/pipewire.log" 2>&1 3<&- </dev/null &
pw=$!
i=0
while [ ! -S "$XDG_RUNTIME_DIR/pipewire-0" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done
wireplumber > "$OSTREL_PW_DIR/wireplumber.log" 2>&1 3<&- </dev/null &
wp=$!
( while read -r _ <&3; do :; done; kill -TERM 0 ) &
dog=$!
exec 3<&-
trap 'kill -TERM $pw $wp $dog 2>/dev/null; wait; exit 0' TERM INT
wait $pw
kill -TERM $wp $dog 2>/dev/null
wait
"""


class PipeWireError(Exception):
    pass


def tone_block(levels_db, frames=4096, period=16):
    """Interleaved 16-bit stereo frames of a sine per channel, with a `period`-sample period
    whose sample period/4 is the exact amplitude, so any `period` consecutive samples hold
    the peak. levels_db: (left, right) peaks in dB of full scale (32768). `frames` is a
    multiple of `period`, so blocks join without a seam."""
    amplitudes = [min(32767, int(round(32768 * 10 ** (db / 20)))) for db in levels_db]
    samples = []
    for i in range(frames):
        for a in amplitudes:
            samples.append(int(round(a * math.sin(2 * math.pi * (i % period) / period))))
    return struct.pack("<%dh" % len(samples), *samples)


def peak_db(samples, full_scale):
    peak = max((abs(s) for s in samples), default=0)
    return 20 * math.log10(peak / full_scale) if peak else -math.inf


def wav_peaks_db(path):
    """Per channel peak in dB of full scale of a PCM WAV file (16, 24 or 32 bit)."""
    with wave.open(path, "rb") as w:
        channels, width = w.getnchannels(), w.getsampwidth()
        data = w.readframes(w.getnframes())
        rate = w.getframerate()
    count = len(data) // width
    if width == 2:
        values = struct.unpack("<%dh" % count, data)
    elif width == 4:
        values = struct.unpack("<%di" % count, data)
    elif width == 3:
        values = [int.from_bytes(data[i:i + 3], "little", signed=True)
                  for i in range(0, len(data), 3)]
    else:
        raise PipeWireError("unexpected sample width %d in %s" % (width, path))
    full_scale = float(1 << (8 * width - 1))
    return rate, [peak_db(values[c::channels], full_scale) for c in range(channels)]


class JackPort:
    """One port as a JACK client of the graph lists it."""

    def __init__(self, name):
        self.name, self.aliases, self.properties = name, [], set()

    @property
    def client(self):
        return self.name.split(":", 1)[0]

    @property
    def short_name(self):
        return self.name.split(":", 1)[1]

    def __repr__(self):
        return "JackPort(%r, aliases=%r, properties=%r)" % (
            self.name, self.aliases, sorted(self.properties))


def parse_jack_lsp(text):
    """Parses `jack_lsp -A -p`: a port name at the start of a line, its aliases indented by
    three spaces, its properties on a tab-indented "properties:" line."""
    ports = []
    for line in text.splitlines():
        if not line.strip():
            continue
        if line.startswith("\t"):
            body = line.strip()
            if ports and body.startswith("properties:"):
                ports[-1].properties = {p.strip() for p in body[len("properties:"):].split(",")
                                         if p.strip()}
        elif line.startswith("   "):
            if ports and line.strip():
                ports[-1].aliases.append(line.strip())
        else:
            ports.append(JackPort(line))
    return ports


class Player:
    """A `pw-play` client playing an endless steady tone from its standard input."""

    def __init__(self, proc, block):
        self.proc, self.block = proc, block
        self.pid = proc.pid
        self._thread = threading.Thread(target=self._feed, daemon=True)
        self._thread.start()

    def _feed(self):
        try:
            while True:
                self.proc.stdin.write(self.block)
        except (BrokenPipeError, OSError, ValueError):
            pass

    def running(self):
        return self.proc.poll() is None

    def stop(self):
        e2e.end_process(self.proc, 5)
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        self._thread.join(timeout=5)


class PipeWire:
    """A private PipeWire + WirePlumber session. rate: the graph's default clock rate (the
    server's own setting, as a studio would configure it); force_rate changes it while it
    runs, as `pw-metadata -n settings 0 clock.force-rate` does. keep: keep the working
    folder (logs, configuration) after stopping, also when all went well."""

    def __init__(self, rate=48000, keep=False):
        self.rate, self.keep = rate, keep
        self.dir = tempfile.mkdtemp(prefix="ostrel_pw_")
        self.runtime = os.path.join(self.dir, "runtime")
        self.home = os.path.join(self.dir, "home")
        self.config = os.path.join(self.dir, "config")
        os.makedirs(self.runtime, mode=0o700)
        os.chmod(self.runtime, 0o700)
        os.makedirs(self.home)
        self.session = None
        self.players = []
        self.processes = []
        self.env_vars = {}
        self.env = self.jack_env = None
        self._write_config()

    # -- starting and stopping ------------------------------------------------------------

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, kind, value, trace):
        if kind is not None:
            self.keep = True
        self.stop()
        return False

    def _write_config(self):
        conf_d = os.path.join(self.config, "pipewire", "pipewire.conf.d")
        os.makedirs(conf_d)
        with open(os.path.join(conf_d, "50-ostrel-test.conf"), "w") as f:
            f.write(
                "context.properties = {\n"
                "    default.clock.rate = %d\n"
                "    default.clock.allowed-rates = [ %d ]\n"
                "}\n"
                # A sink that is also the graph's driver: players are linked to it by
                # WirePlumber, and its timer keeps the real-time pace without a card.
                "context.objects = [\n"
                "    { factory = adapter\n"
                "      args = {\n"
                "        factory.name = support.null-audio-sink\n"
                "        node.name = %s\n"
                "        media.class = Audio/Sink\n"
                "        audio.position = [ FL FR ]\n"
                "        object.linger = true\n"
                "        priority.driver = 1000\n"
                "        priority.session = 1000\n"
                "      }\n"
                "    }\n"
                "]\n" % (self.rate, self.rate, SINK))
        # No device monitors: the graph holds only what the test puts in it, also on a desk
        # with sound cards, cameras or Bluetooth.
        for folder, text in (("main.lua.d", "alsa_monitor.enabled = false\n"
                                            "v4l2_monitor.enabled = false\n"
                                            "libcamera_monitor.enabled = false\n"),
                             ("bluetooth.lua.d", "bluez_monitor.enabled = false\n")):
            path = os.path.join(self.config, "wireplumber", folder)
            os.makedirs(path)
            with open(os.path.join(path, "51-ostrel-test.lua"), "w") as f:
                f.write(text)

    def start(self, timeout=30):
        """Starts the session and returns once WirePlumber has chosen the null sink as the
        default (so players get linked) and a JACK client can join."""
        server_env = {k: v for k, v in os.environ.items()
                      if not k.startswith(("PIPEWIRE_", "JACK_", "DBUS_", "PULSE_"))
                      and k not in ("DISPLAY", "WAYLAND_DISPLAY", "LD_LIBRARY_PATH")}
        server_env.update(XDG_RUNTIME_DIR=self.runtime, HOME=self.home,
                          XDG_CONFIG_HOME=self.config,
                          XDG_STATE_HOME=os.path.join(self.home, "state"),
                          XDG_DATA_HOME=os.path.join(self.home, "data"),
                          XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                          OSTREL_PW_DIR=self.dir)
        log = open(os.path.join(self.dir, "session.log"), "w")
        # A process group of its own (not a session: players join it, which needs the same
        # session), so that one signal reaches everything the fixture started.
        self.session = subprocess.Popen(
            ["dbus-run-session", "--", "sh", "-c", _SESSION_SCRIPT], env=server_env,
            stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT, process_group=0)
        log.close()
        self._lifeline = self.session.stdin
        self.pgid = self.session.pid
        self.env_vars = {"PIPEWIRE_RUNTIME_DIR": self.runtime, "XDG_RUNTIME_DIR": self.runtime}
        self.env = dict(os.environ, **self.env_vars)
        self.env.pop("PIPEWIRE_REMOTE", None)
        deadline = time.monotonic() + timeout
        try:
            while True:
                if self.session.poll() is not None:
                    raise PipeWireError("the PipeWire session ended at start:\n" + self.logs())
                if os.path.exists(os.path.join(self.dir, "bus")) and \
                        self._default_sink() == SINK:
                    break
                if time.monotonic() > deadline:
                    raise PipeWireError("PipeWire and WirePlumber not ready after %d s:\n%s"
                                        % (timeout, self.logs()))
                time.sleep(0.05)
            with open(os.path.join(self.dir, "bus")) as f:
                bus = f.read().strip()
            if bus:
                self.env_vars["DBUS_SESSION_BUS_ADDRESS"] = bus
                self.env["DBUS_SESSION_BUS_ADDRESS"] = bus
            # What pw-jack sets: the dynamic loader expands $LIB itself.
            library = "/usr/${LIB}/pipewire-0.3/jack"
            self.jack_env = dict(self.env, LD_LIBRARY_PATH=":".join(
                p for p in (library, self.env.get("LD_LIBRARY_PATH")) if p))
            self.wait_for_jack_rate(self.rate, timeout=max(1.0, deadline - time.monotonic()))
        except BaseException:
            self.keep = True
            self.stop()
            raise

    def _default_sink(self):
        got = self._tool(["pw-metadata", "-n", "default", "0", "default.audio.sink"],
                         check=False)
        for line in got.stdout.splitlines():
            if "key:'default.audio.sink'" in line and "value:'" in line:
                value = line.split("value:'", 1)[1].split("'", 1)[0]
                try:
                    return json.loads(value).get("name")
                except ValueError:
                    return None
        return None

    def stop(self):
        """Stops the players, the programs started through popen and the session, each by
        its process id, then anything left in the group. Safe to call twice."""
        for player in self.players:
            player.stop()
        self.players = []
        for proc in self.processes:
            e2e.end_process(proc, 5)
        self.processes = []
        if self.session is not None:
            if self.session.poll() is None:
                # The session script ends and reaps its servers; dbus-run-session then
                # ends its bus.
                try:
                    with open(os.path.join(self.dir, "session.pid")) as f:
                        os.kill(int(f.read().strip()), signal.SIGTERM)
                except (OSError, ValueError):
                    pass
                try:
                    self.session.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    pass
            # dbus-run-session ends its bus without waiting for it; whatever is left gets
            # SIGKILL, and stop() returns once it is gone (killing is not instant).
            try:
                os.killpg(self.pgid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            if self.session.poll() is None:
                self.session.wait()
            deadline = time.monotonic() + 10
            while group_members(self.pgid) and time.monotonic() < deadline:
                time.sleep(0.01)
            self._lifeline.close()
            self.session = None
        if self.keep:
            print("PipeWire fixture files kept in %s" % self.dir, file=sys.stderr)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)

    def export_jack(self):
        """Puts the session's variables and PipeWire's libjack into os.environ, which
        e2e.Session hands to the program: it then reaches this graph through PipeWire's
        runtime folder and JACK library, as pw-jack would start it."""
        os.environ.update(self.env_vars)
        os.environ["LD_LIBRARY_PATH"] = self.jack_env["LD_LIBRARY_PATH"]

    def logs(self, lines=40):
        """The last lines of the session's, PipeWire's and WirePlumber's logs."""
        text = ""
        for name in ("session.log", "pipewire.log", "wireplumber.log"):
            path = os.path.join(self.dir, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    tail = f.read().splitlines()[-lines:]
                text += "--- %s\n%s\n" % (name, "\n".join(tail))
        return text

    # -- running programs in the session --------------------------------------------------

    def _tool(self, args, check=True, jack=False, timeout=20):
        got = subprocess.run((["pw-jack"] if jack else []) + list(args), env=self.env,
                             capture_output=True, text=True, errors="replace",
                             timeout=timeout, stdin=subprocess.DEVNULL)
        if check and got.returncode != 0:
            raise PipeWireError("%s failed (%d): %s" % (" ".join(args), got.returncode,
                                                         got.stderr.strip()))
        return got

    def run(self, args, jack=False, timeout=30, **kwargs):
        """subprocess.run in the session; jack=True runs it under pw-jack."""
        kwargs.setdefault("capture_output", True)
        kwargs.setdefault("text", True)
        if kwargs["text"]:
            kwargs.setdefault("errors", "replace")
        return subprocess.run((["pw-jack"] if jack else []) + list(args), env=self.env,
                              timeout=timeout, **kwargs)

    def popen(self, args, jack=False, **kwargs):
        """subprocess.Popen in the session and in the fixture's process group; stop() ends
        it if the caller has not."""
        proc = subprocess.Popen((["pw-jack"] if jack else []) + list(args),
                                env=kwargs.pop("env", self.env), process_group=self.pgid,
                                **kwargs)
        self.processes.append(proc)
        return proc

    # -- the graph's rate -----------------------------------------------------------------

    def force_rate(self, rate):
        """Forces the graph's rate; a JACK client in the graph gets its sample-rate
        callback. 0 lifts the force, but the graph keeps running at the forced rate until
        the nodes it drives go idle: to change the rate under running clients, force
        another one."""
        self._tool(["pw-metadata", "-n", "settings", "0", "clock.force-rate", str(rate)])

    def jack_sample_rate(self):
        """The rate a JACK client reports as it opens (jack_samplerate under pw-jack): the
        forced rate, or else the default one. After a force is lifted while clients keep
        the graph running at the forced rate, a new client first reports the default and
        learns the running rate only from its sample-rate callback at its first cycle."""
        got = self._tool(["jack_samplerate"], jack=True)
        return int(got.stdout.strip())

    def wait_for_jack_rate(self, rate, timeout=10):
        """Waits until jack_sample_rate() gives `rate`."""
        deadline = time.monotonic() + timeout
        seen = None
        while True:
            got = self._tool(["jack_samplerate"], check=False, jack=True)
            if got.returncode == 0 and got.stdout.strip().isdigit():
                seen = int(got.stdout.strip())
                if seen == rate:
                    return
            if time.monotonic() > deadline:
                raise PipeWireError("a JACK client sees %s Hz, not %d Hz" % (seen, rate))
            time.sleep(0.05)

    # -- players and sinks ----------------------------------------------------------------

    def play(self, levels_db=(-20.0, -6.0), rate=None, properties=None, target=None,
             period=16, wait=True):
        """Starts a pw-play client playing a steady stereo sine, left and right at the
        given peaks (dB of full scale), at `rate` (default: the fixture's rate; give the
        graph's rate to avoid resampling). properties: node properties for `pw-play -P`,
        such as {"node.name": "tone_a"} or {"node.description": "Tone A"}; target: a node
        name or serial to link to ("0": none; default: WirePlumber's choice, the sink).
        With wait, returns once the player's node has its two output ports."""
        rate = rate or self.rate
        args = ["pw-play", "--rate", str(rate), "--channels", "2", "--format", "s16"]
        if properties:
            args += ["-P", "{ %s }" % " ".join("%s=%s" % (k, json.dumps(str(v)))
                                               for k, v in properties.items())]
        if target is not None:
            args += ["--target", str(target)]
        args.append("-")
        log = open(os.path.join(self.dir, "pw-play.log"), "a")
        proc = subprocess.Popen(args, env=self.env, stdin=subprocess.PIPE, stdout=log,
                                stderr=subprocess.STDOUT, process_group=self.pgid)
        log.close()
        player = Player(proc, tone_block(levels_db, period=period))
        self.players.append(player)
        if wait:
            self.wait_for_node(player.pid, ports=2)
        return player

    def dump(self):
        """The graph's objects as pw-dump gives them (a list of dicts)."""
        return json.loads(self._tool(["pw-dump"]).stdout or "[]")

    def node_of(self, pid, objects=None):
        """The node object of the client process `pid`, or None."""
        objects = objects if objects is not None else self.dump()
        clients = {o["id"] for o in objects if o.get("type", "").endswith(":Client")
                   and o.get("info", {}).get("props", {}).get("application.process.id") == pid}
        for o in objects:
            if o.get("type", "").endswith(":Node") and \
                    o.get("info", {}).get("props", {}).get("client.id") in clients:
                return o
        return None

    def wait_for_node(self, pid, ports=2, timeout=15):
        """Waits until the client process `pid` has a node with `ports` ports; returns the
        node's properties."""
        deadline = time.monotonic() + timeout
        while True:
            objects = self.dump()
            node = self.node_of(pid, objects)
            if node is not None:
                count = sum(1 for o in objects if o.get("type", "").endswith(":Port") and
                            o.get("info", {}).get("props", {}).get("node.id") == node["id"])
                if count >= ports:
                    return node["info"]["props"]
            if time.monotonic() > deadline:
                raise PipeWireError("no node with %d ports for process %d:\n%s"
                                    % (ports, pid, self.logs()))
            time.sleep(0.05)

    def add_null_sink(self, name, description=None, media_class="Audio/Sink", timeout=10):
        """Adds a null sink (or, with media_class "Audio/Source/Virtual", a virtual source)
        that stays after pw-cli exits; returns once it is in the graph."""
        props = ["factory.name=support.null-audio-sink", "node.name=%s" % json.dumps(name),
                 "media.class=%s" % media_class, "audio.position=[ FL FR ]",
                 "object.linger=true"]
        if description:
            props.append("node.description=%s" % json.dumps(description))
        self._tool(["pw-cli", "create-node", "adapter", "{ %s }" % " ".join(props)])
        deadline = time.monotonic() + timeout
        while not any(o.get("info", {}).get("props", {}).get("node.name") == name
                      for o in self.dump() if o.get("type", "").endswith(":Node")):
            if time.monotonic() > deadline:
                raise PipeWireError("null sink %s never appeared" % name)
            time.sleep(0.05)

    # -- the graph as JACK clients see it -------------------------------------------------

    def jack_ports(self):
        """Every port as a JACK client that joins now sees it, with aliases and properties.
        Mind that under PipeWire a JACK client's view of names depends on what it saw
        before: a client that watched a restart may see other names than this fresh one.
        Ports of JACK clients have no aliases, but PipeWire's libjack says they have one
        without writing it, so jack_lsp repeats the alias of the port listed before."""
        return parse_jack_lsp(self._tool(["jack_lsp", "-A", "-p"], jack=True).stdout)

    def wait_for_ports(self, names, timeout=15):
        """Waits until every port in `names` is listed; returns {name: JackPort}."""
        deadline = time.monotonic() + timeout
        while True:
            got = self._tool(["jack_lsp", "-A", "-p"], check=False, jack=True)
            ports = {p.name: p for p in parse_jack_lsp(got.stdout)}
            if all(n in ports for n in names):
                return ports
            if time.monotonic() > deadline:
                raise PipeWireError("ports %s not all listed; listed: %s"
                                    % (list(names), sorted(ports)))
            time.sleep(0.05)


def group_members(pgid):
    """(pid, command) of the processes still running in process group `pgid`; zombies,
    which wait only for their parent to collect them, are left out."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        command = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        if fields[0] != "Z" and int(fields[2]) == pgid:
            found.append((int(entry), command))
    return found
