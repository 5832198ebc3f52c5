"""A private JACK server for end-to-end tests: jackd on the dummy backend under a server name
of its own, not real-time and with no device reservation, so that it needs neither a sound
card nor privileges and several tests can run side by side. Test clients are the project's
jack_levels, each playing a steady level of its own on each of its ports. Everything started
here is stopped by its process id.

    with JackServer(work, rate=96000) as jack:
        client, name = jack.start_client(levels, "jack_levels", [3000, 16000])
        ... programs started with jack.env (or JACK_DEFAULT_SERVER) use this server ...

Only the Python standard library and jackd (Debian jackd2) are used."""

import os
import subprocess
import time

import ostrel_e2e as e2e


class JackServer(e2e.Fixture):
    """jackd on the dummy backend, and the clients started through it."""

    def __init__(self, work, rate=48000, period=None, capture_ports=None, tag="jack"):
        self.work, self.rate = work, rate
        # The same time per period at every rate, unless the test wants otherwise.
        self.period = period or 256 * rate // 48000
        self.capture_ports = capture_ports
        self.name = "ostrel_e2e_%s_%d" % (tag, os.getpid())
        self.log_path = os.path.join(work, "jackd_%s.log" % tag)
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=self.name,
                        JACK_NO_AUDIO_RESERVATION="1")
        self.server = None
        self.clients = []

    def start(self):
        command = ["jackd", "--no-realtime", "-d", "dummy", "-r", str(self.rate),
                   "-p", str(self.period)]
        if self.capture_ports is not None:
            command += ["-C", str(self.capture_ports)]
        log = open(self.log_path, "w")
        self.server = subprocess.Popen(command, env=self.env, stdout=log,
                                       stderr=subprocess.STDOUT)
        log.close()

    def restart_if_refused(self):
        """Starts the server again if it has ended, and says whether it had: a machine
        running many JACK servers at once refuses one more for a while ("Too many servers
        already active")."""
        if self.server.poll() is None:
            return False
        time.sleep(1)
        self.start()
        return True

    def log(self):
        with open(self.log_path) as f:
            return f.read()

    def start_client(self, levels, name, amplitudes, options=(), timeout=30):
        """Starts jack_levels, trying again while the server is still coming up. Returns
        (process, the client's name as the server gave it)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.restart_if_refused():
                continue
            client = subprocess.Popen([levels] + list(options) + [name] +
                                      [str(a) for a in amplitudes],
                                      env=self.env, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, text=True)
            line = client.stdout.readline()
            if line.startswith("ready "):
                self.clients.append(client)
                return client, line[len("ready "):].strip()
            client.wait()
            time.sleep(0.2)
        e2e.fail("jack_levels never joined the JACK server; jackd said: %s"
                 % self.log()[-500:])

    def stop_client(self, client):
        e2e.end_process(client, 10)
        self.clients.remove(client)

    def stop(self):
        # The server gets time to end cleanly: one that is killed keeps its place in JACK's
        # registry of servers, which holds only eight.
        for client in self.clients:
            e2e.end_process(client, 10)
        e2e.end_process(self.server, 60)
        self.clients = []
        self.server = None
