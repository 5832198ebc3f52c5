#!/usr/bin/env python3
"""Network streams as inputs, on the real program with real servers on loopback.

The test starts its own icecast2 (a private configuration on a free loopback port; as root
it runs the server as nobody, which icecast2 asks for) and two ffmpeg as its sources, each
sending a 1 kHz tone at -12.04 dBFS for a while, then digital silence, then stopping: one
encoded as MP3 (mount radio.mp3), one as Opus in Ogg (mount radio.opus). A third ffmpeg
sends a 1 kHz tone at -20.00 dBFS as 24-bit PCM at 48 kHz over RTP (L24, as AES67 does) to
a loopback port and writes its SDP file. And a small HTTP server of the test's own answers
with bad streams: a redirection to itself, a header that never ends, pictures without
audio, a WAV tone in real time broken by the largest ICY title blocks (a long title with
control characters), and five minutes of a WAV tone sent at once, followed by a quieter
tone in real time. The same server behind TLS, with a certificate that signs itself (made
by openssl), serves the titled tone too.

The program records eleven streams, with the silence detector on, and serves its status
endpoint on another free port:
  input 1 "Radio 1"     the MP3 mount
  input 2 "Missing"     a mount no source feeds: the server answers 404
  input 3 "Radio Opus"  the Opus mount
  input 4 "Studio RTP"  the SDP file
  input 5 "Loop"        the redirection to itself
  input 6 "Endless"     the header without end
  input 7 "Pictures"    pictures without audio
  input 8 "Titles"      the tone among the largest title blocks
  input 9 "Burst"       five minutes at once, then the quieter tone in real time
  input 10 "Self-signed" the titled tone over TLS with a certificate that signs itself
  input 11 "Not TLS"    the bad server's plain HTTP spoken to as https
The test sets a title on the server and checks that the program's log tells it once.
Through the endpoint it checks that: the MP3 and Opus inputs show the tone's level within
0.5 dB and the RTP and titled inputs within 0.1 dB; inputs 2, 5, 6, 7, 10 and 11 are lost
with their own reasons while the others run on, and the endless header was left after a
small part of it; the titled stream's title is told cut and cleaned; the burst's input is
never lost, shows the quieter tone within seconds (it held no more than its two seconds),
and what it let go beyond a minute's backlog is counted as dropped audio; during the
silence the Icecast inputs are not lost but their silence alarms hold; once the sources
stop each is lost with a "down" reason (also in the program's lost-input line); once the
sources are back the inputs return by themselves with the tone.

Usage: stream_input_test.py <path to Ostrel>"""

import base64
import json
import math
import os
import shutil
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ostrel_e2e as e2e  # noqa: E402

AMPLITUDE = 0.25
LEVEL_DB = 20 * math.log10(AMPLITUDE)  # -12.04 dBFS
RTP_AMPLITUDE = 0.1
RTP_LEVEL_DB = 20 * math.log10(RTP_AMPLITUDE)  # -20.00 dBFS
PASSWORD = "ostrel-source"
# Each source's encoder and the container and content type Icecast serves it in.
CODECS = {
    "mp3": ["-c:a", "libmp3lame", "-b:a", "192k", "-content_type", "audio/mpeg", "-f", "mp3"],
    "opus": ["-c:a", "libopus", "-b:a", "128k", "-content_type", "audio/ogg", "-f", "ogg"],
}
# The endless header's server asks for a send buffer of this size (the kernel doubles it).
SEND_BUFFER = 64 * 1024
# The bad server's WAV tones: 48 kHz stereo, the titled one at AMPLITUDE; the burst sends
# BURST_SECONDS at BURST_AMPLITUDE at once, then goes on in real time at AFTER_AMPLITUDE.
RATE = 48000
BURST_SECONDS = 300
BURST_AMPLITUDE = 0.5
AFTER_AMPLITUDE = 0.1
AFTER_LEVEL_DB = 20 * math.log10(AFTER_AMPLITUDE)  # -20.00 dBFS
# What the program may let go of a burst at connect without counting it (a minute's
# backlog), in frames.
BACKLOG_FRAMES = 60 * RATE
# The title among the largest ICY blocks (255 * 16 bytes, every KiB of audio): control
# characters, two-byte letters, far longer than the program keeps.
ICY_INTERVAL = 1024
ICY_BLOCK = 255 * 16
TITLE = "Night\tShift\a - \x1b[31mLive\r\n" + "\u00dcber " * 60
TITLE_START = "Night Shift - [31mLive \u00dcber \u00dcber"


def unread_at_most():
    """The most a connection can have taken beyond what the program read: the server's send
    buffer and the program's receive buffer, which grows up to the system's bound for TCP
    (net.ipv4.tcp_rmem, its third figure)."""
    try:
        with open("/proc/sys/net/ipv4/tcp_rmem") as f:
            most = int(f.read().split()[2])
    except (OSError, ValueError, IndexError):
        most = 32 * 1024 * 1024
    return 2 * SEND_BUFFER + most


# The most one connection to the endless header may take: the program reads at most its
# own bound for a header (64 KiB) and one read more, the rest waits unread in the buffers.
ENDLESS_BOUND = 1024 * 1024 + unread_at_most()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def free_udp_pair():
    """An even UDP port on loopback whose next port is free too: RTP and its RTCP."""
    for _ in range(50):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1] & ~1
        try:
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as a, \
                    socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as b:
                a.bind(("127.0.0.1", port))
                b.bind(("127.0.0.1", port + 1))
                return port
        except OSError:
            continue
    e2e.fail("no free pair of UDP ports")


class Icecast(e2e.Fixture):
    """A private icecast2 on 127.0.0.1:`port`, its files in `work`/icecast."""

    def __init__(self, work, port, sources=4):
        self.dir = os.path.join(work, "icecast")
        self.port = port
        self.sources = sources
        self.proc = None

    def start(self):
        logs = os.path.join(self.dir, "log")
        os.makedirs(logs, exist_ok=True)
        conf = os.path.join(self.dir, "icecast.xml")
        with open(conf, "w") as f:
            f.write("""<icecast>
  <limits><sources>%d</sources><clients>40</clients><burst-size>65536</burst-size>
    <source-timeout>5</source-timeout></limits>
  <authentication><source-password>%s</source-password>
    <admin-user>admin</admin-user><admin-password>%s</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>%d</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <paths><basedir>%s</basedir><logdir>%s</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>
  </paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>
    <loglevel>3</loglevel></logging>
  <security><chroot>0</chroot></security>
</icecast>
""" % (self.sources, PASSWORD, PASSWORD, self.port, self.dir, logs))
        command = ["icecast2", "-c", conf]
        if os.geteuid() == 0:
            # icecast2 will not run as root: the unprivileged user needs its files.
            for path in (self.dir, logs):
                os.chmod(path, 0o777)
            os.chmod(os.path.dirname(self.dir), 0o755)
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        self.proc = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while True:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return
            except OSError:
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    e2e.fail("icecast2 did not start (see %s)" % logs)
                time.sleep(0.1)

    def stop(self):
        e2e.end_process(self.proc, 10)
        self.proc = None


class Source:
    """ffmpeg sending the tone for `tone` seconds, then silence for `silence` seconds, to
    the mount, encoded as `codec` (a key of CODECS), paced in real time; ends by itself."""

    def __init__(self, port, mount, codec, tone, silence, work):
        expr = "if(lt(t\\,%d)\\,%g*sin(2*PI*1000*t)\\,0)" % (tone, AMPLITUDE)
        self.log = open(os.path.join(work, "ffmpeg-%s-%d.log" % (codec, time.monotonic_ns())),
                        "w")
        self.proc = subprocess.Popen(
            ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "warning", "-re", "-f", "lavfi",
             "-i", "aevalsrc=%s:s=48000:c=stereo" % expr, "-t", str(tone + silence)]
            + CODECS[codec] + ["icecast://source:%s@127.0.0.1:%d/%s" % (PASSWORD, port, mount)],
            stdout=self.log, stderr=subprocess.STDOUT)

    def stop(self):
        e2e.end_process(self.proc, 10)
        self.log.close()


class RtpSource:
    """ffmpeg sending the RTP tone (L24, 48 kHz, stereo) to 127.0.0.1:`port` for `seconds`,
    paced in real time, and writing its SDP file to `sdp`; ends by itself."""

    def __init__(self, port, sdp, seconds, work):
        self.log = open(os.path.join(work, "ffmpeg-rtp.log"), "w")
        self.proc = subprocess.Popen(
            ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "warning", "-re", "-f", "lavfi",
             "-i", "aevalsrc=%g*sin(2*PI*1000*t):s=48000:c=stereo" % RTP_AMPLITUDE,
             "-t", str(seconds), "-c:a", "pcm_s24be", "-f", "rtp", "-sdp_file", sdp,
             "rtp://127.0.0.1:%d" % port],
            stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while not (os.path.exists(sdp) and os.path.getsize(sdp) > 0):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                e2e.fail("ffmpeg wrote no SDP file for the RTP stream")
            time.sleep(0.1)

    def stop(self):
        e2e.end_process(self.proc, 10)
        self.log.close()


# A live WAV stream's header says the most frames a WAV file can hold.
LIVE_FRAMES = (0xffffffff - 36) // 4


def wav_header(frames):
    """A 16-bit stereo WAV header at RATE for `frames` frames."""
    data = frames * 4
    return (b"RIFF" + struct.pack("<I", 36 + data) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 2, RATE, RATE * 4, 4, 16) + b"data" +
            struct.pack("<I", data))


def tone_period(amplitude):
    """One period of a 1 kHz sine at RATE, 16-bit stereo, both channels alike."""
    return b"".join(struct.pack("<hh", v, v) for v in
                    (round(32767 * amplitude * math.sin(2 * math.pi * i / 48))
                     for i in range(48)))


def paced(write, seconds, amplitude, also=None):
    """Writes the tone at `amplitude` for `seconds` in real time, 20 ms at a time; `also`
    may change each piece (bytes) before it goes."""
    piece = tone_period(amplitude) * 20
    start = time.monotonic()
    for n in range(int(seconds * 50)):
        delay = start + n * 0.02 - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        write(also(piece) if also else piece)


def make_certificate(work):
    """A certificate for 127.0.0.1 that signs itself, made by openssl: (cert, key)."""
    cert, key = os.path.join(work, "self.pem"), os.path.join(work, "self.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", cert], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return cert, key


class BadHttp(e2e.Fixture):
    """An HTTP server on 127.0.0.1:`port` (behind TLS with `certificate`, a (cert, key)
    pair) with bad streams, each until the client leaves and at most a few minutes:
      /loop     a redirection to /loop;
      /endless  a header of lines without end (at most 64 MiB past ENDLESS_BOUND or 20 s);
      /pictures a YUV4MPEG2 stream of small pictures, no audio;
      /titles   a WAV tone at AMPLITUDE in real time with ICY title blocks of the largest
                size every ICY_INTERVAL bytes, carrying TITLE;
      /burst    BURST_SECONDS of a WAV tone at BURST_AMPLITUDE at once, then the tone at
                AFTER_AMPLITUDE in real time.
    `most_sent` is the most one connection to /endless took; `burst_sent` the frames the
    burst had sent at once, once it had, and `burst_seconds` how long that took."""

    def __init__(self, port, certificate=None):
        self.port = port
        self.certificate = certificate
        self.most_sent = 0
        self.burst_sent = 0
        self.burst_seconds = 0
        self.server = self.thread = None

    def start(self):
        fixture = self

        class Answer(socketserver.StreamRequestHandler):
            def handle(self):
                self.connection.settimeout(20)
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, SEND_BUFFER)
                try:
                    # What is no HTTP request (a TLS greeting) is answered at once with 400,
                    # as web servers do.
                    first = self.rfile.peek(1)[:1]
                    if first and not first.isalpha():
                        self.wfile.write(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n"
                                         b"Connection: close\r\n\r\n")
                        return
                    request = self.rfile.readline(4096).decode("latin-1").split()
                    while self.rfile.readline(4096).strip():
                        pass
                except OSError:
                    return
                path = request[1] if len(request) > 1 else ""
                if path == "/loop":
                    self.wfile.write(b"HTTP/1.1 302 Found\r\nLocation: /loop\r\n"
                                     b"Content-Length: 0\r\nConnection: close\r\n\r\n")
                elif path == "/endless":
                    lines = b"".join(b"X-Padding-%d: %s\r\n" % (i, b"x" * 48)
                                     for i in range(256))
                    sent = 0
                    end = time.monotonic() + 20
                    try:
                        self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n")
                        while sent < ENDLESS_BOUND + 64 * 1024 * 1024 and \
                                time.monotonic() < end:
                            self.wfile.write(lines)
                            sent += len(lines)
                    except OSError:
                        pass
                    fixture.most_sent = max(fixture.most_sent, sent)
                elif path == "/pictures":
                    picture = b"FRAME\n" + b"\x40" * (16 * 16 * 3 // 2)
                    try:
                        self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: video/x-yuv4mpeg\r\n"
                                         b"\r\nYUV4MPEG2 W16 H16 F25:1 Ip A1:1 C420jpeg\n")
                        for _ in range(200000):
                            self.wfile.write(picture)
                    except OSError:
                        pass
                elif path == "/titles":
                    block = ("StreamTitle='%s';" % TITLE).encode()
                    block = bytes([ICY_BLOCK // 16]) + block.ljust(ICY_BLOCK, b" ")
                    pending = bytearray()

                    def with_titles(piece):
                        pending.extend(piece)
                        out = bytearray()
                        while len(pending) >= ICY_INTERVAL:
                            out += pending[:ICY_INTERVAL] + block
                            del pending[:ICY_INTERVAL]
                        return bytes(out)
                    try:
                        self.wfile.write(b"HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\n"
                                         b"icy-metaint: %d\r\n\r\n" % ICY_INTERVAL)
                        self.wfile.write(with_titles(wav_header(LIVE_FRAMES)))
                        paced(self.wfile.write, 200, AMPLITUDE, with_titles)
                    except OSError:
                        pass
                elif path == "/burst":
                    period = tone_period(BURST_AMPLITUDE)
                    second = period * 1000
                    try:
                        self.wfile.write(b"HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\n\r\n")
                        self.wfile.write(wav_header(LIVE_FRAMES))
                        start = time.monotonic()
                        for _ in range(BURST_SECONDS):
                            self.wfile.write(second)
                        fixture.burst_seconds = time.monotonic() - start
                        fixture.burst_sent = BURST_SECONDS * RATE
                        paced(self.wfile.write, 200, AFTER_AMPLITUDE)
                    except OSError:
                        pass
                else:
                    try:
                        self.wfile.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                    except OSError:
                        pass

        context = None
        if self.certificate:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*self.certificate)

        class Server(socketserver.ThreadingTCPServer):
            daemon_threads = True
            allow_reuse_address = True

            def get_request(self):
                connection, address = self.socket.accept()
                if context:
                    # The handshake happens in the connection's own thread, at its first read.
                    connection = context.wrap_socket(connection, server_side=True,
                                                     do_handshake_on_connect=False)
                return connection, address

        self.server = Server(("127.0.0.1", self.port), Answer)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(timeout=30)


def status(port):
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/status" % port, timeout=3) as answer:
            return json.load(answer)
    except (OSError, ValueError):
        return None


def take_peaks(port):
    """Scrapes /metrics, which starts the channels' peaks over: /status then shows the
    largest since."""
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port, timeout=3) as answer:
            answer.read()
    except OSError:
        pass


def figure(value):
    return value if isinstance(value, (int, float)) else -math.inf


def main():
    program = sys.argv[1]
    for tool in ("icecast2", "ffmpeg", "openssl"):
        if shutil.which(tool) is None:
            e2e.fail("%s is not installed (scripts/setup.sh installs it)" % tool)
    work = tempfile.mkdtemp(prefix="ostrel_e2e_stream_")
    os.chmod(work, 0o755)
    ice_port, status_port, bad_port, tls_port = free_port(), free_port(), free_port(), free_port()
    rtp_port = free_udp_pair()
    url = "http://127.0.0.1:%d/" % ice_port
    bad_url = "http://127.0.0.1:%d/" % bad_port
    certificate = make_certificate(work)
    sdp = os.path.join(work, "studio.sdp")
    streams = [("Radio 1", url + "radio.mp3"), ("Missing", url + "missing.mp3"),
               ("Radio Opus", url + "radio.opus"), ("Studio RTP", sdp),
               ("Loop", bad_url + "loop"), ("Endless", bad_url + "endless"),
               ("Pictures", bad_url + "pictures"), ("Titles", bad_url + "titles"),
               ("Burst", bad_url + "burst"),
               ("Self-signed", "https://127.0.0.1:%d/titles" % tls_port),
               ("Not TLS", "https://127.0.0.1:%d/titles" % bad_port)]
    conf = e2e.write_silent_alsa_conf(work, 48000 * 200)
    config_home = os.path.join(work, "config")
    # 24 channels: twelve inputs, the eleven streams and one unused.
    settings = {"is Sound": 1, "rg Mode": 4, "Samplerate": 2, "cb detect": 1, "sec_value": 2,
                "Status Address": "127.0.0.1:%d" % status_port}
    for k, (name, address) in enumerate(streams, 1):
        settings.update({"stream_%d name" % k: name, "stream_%d url" % k: address,
                         "multi_%d" % k: 0, "multi_%d name" % k: name})
    settings.update({"multi_%d" % k: -2 for k in range(len(streams) + 1, 13)})
    e2e.seed_settings(config_home, settings)

    def channel(s, n):
        return next(c for c in s["channels"] if c["channel"] == n)

    def input_status(s, k):
        return next((i for i in s["inputs"] if i["input"] == k), None)

    # The inputs that carry a tone: (input, its channels, the level, how close, what).
    icecast_inputs = [(1, (1, 2), LEVEL_DB, 0.5, "MP3"), (3, (5, 6), LEVEL_DB, 0.5, "Opus")]
    tone_inputs = icecast_inputs + [(4, (7, 8), RTP_LEVEL_DB, 0.1, "RTP"),
                                    (8, (15, 16), LEVEL_DB, 0.1, "titled WAV")]

    def tones(inputs):
        """A wait_for test: each of `inputs` runs and shows its tone's level."""
        def test():
            s = status(status_port)
            if not s:
                return e2e.NotYet("no status")
            seen, shown = {}, True
            for k, channels, level, within, what in inputs:
                i = input_status(s, k)
                peaks = [figure(channel(s, n)["peak_dbfs"]) for n in channels]
                if i is None or i["lost"]:
                    seen[what], shown = "input %d lost: %s" % (k, i and i["lost_reason"]), False
                else:
                    seen[what] = peaks
                    shown = shown and all(abs(p - level) <= within for p in peaks)
            return seen if shown else e2e.NotYet(seen)
        return test

    with Icecast(work, ice_port), BadHttp(bad_port) as bad, BadHttp(tls_port, certificate):
        sources = []
        try:
            sources = [Source(ice_port, "radio.mp3", "mp3", tone=35, silence=15, work=work),
                       Source(ice_port, "radio.opus", "opus", tone=35, silence=15, work=work)]
            sources.append(RtpSource(rtp_port, sdp, 300, work))
            with e2e.Session(program, config_home, conf, work) as session:
                session.find_window()

                # Each bad stream is lost with its own reason.
                def bad_inputs_lost():
                    s = status(status_port)
                    if not s:
                        return e2e.NotYet("no status")
                    wanted = {2: "the server answered 404", 5: "the server redirects in a loop",
                              6: "the server's headers never end",
                              7: "the stream carries no audio",
                              10: "the server's certificate is not trusted",
                              11: "the server does not answer in TLS"}
                    seen = {k: input_status(s, k) for k in wanted}
                    if all(i and i["lost"] and wanted[k] in i["lost_reason"]
                           for k, i in seen.items()):
                        return {k: i["lost_reason"] for k, i in seen.items()}
                    return e2e.NotYet(seen)
                reasons = e2e.wait_for("inputs 2, 5, 6, 7, 10 and 11 lost with their reasons",
                                       bad_inputs_lost, 30, session)

                # The others run on: MP3 and Opus within 0.5 dB, RTP and the titled WAV at
                # their exact level.
                peaks = e2e.wait_for("the tones' levels on inputs 1, 3, 4 and 8",
                                     tones(tone_inputs), 30, session, interval=0.5, in_a_row=3)

                # The burst: never lost, the quieter tone within seconds of the burst's end
                # (the input held no more than its two seconds of the five minutes), and what
                # was let go beyond a minute's backlog counted as dropped.
                def burst_caught_up():
                    s = status(status_port)
                    if not s:
                        return e2e.NotYet("no status")
                    i = input_status(s, 9)
                    if i is None or i["lost"]:
                        session.fail("the burst's input was lost: %s" % i)
                    if not bad.burst_sent:
                        return e2e.NotYet("the burst is being sent")
                    # The largest peaks since the last look, over again from now on.
                    peaks = [figure(channel(s, n)["peak_dbfs"]) for n in (17, 18)]
                    take_peaks(status_port)
                    if all(abs(p - AFTER_LEVEL_DB) <= 0.1 for p in peaks):
                        return i["dropped_frames_total"], peaks
                    return e2e.NotYet(peaks)
                dropped, _ = e2e.wait_for("the burst's input on the tone after the burst",
                                          burst_caught_up, 60, session, interval=1.5,
                                          in_a_row=3)
                # Let go: the burst less what played while it came (the program may take
                # longer than the server's writes, by what waits in the sockets: up to half a
                # minute allowed) and what is held (2 s at most), less the backlog let go
                # uncounted.
                counted_most = bad.burst_sent - BACKLOG_FRAMES
                counted_least = counted_most - int((bad.burst_seconds + 30) * RATE)
                if not counted_least <= dropped <= counted_most + RATE:
                    session.fail("the burst's input counted %d dropped frames, not between %d "
                                 "and %d" % (dropped, counted_least, counted_most))

                # The title among the largest blocks is told cut and cleaned.
                def titled():
                    start = "Ostrel: Input 8 (Level 15+16) now playing: \""
                    with open(os.path.join(work, "program.log"), encoding="utf-8") as f:
                        told = [l.rstrip("\n")[len(start):-1] for l in f if l.startswith(start)]
                    return told or e2e.NotYet("none")
                for title in e2e.wait_for("the titled stream's title in the log", titled, 15,
                                          session):
                    if (not title.startswith(TITLE_START) or len(title.encode()) > 200 or
                            any(ord(c) < 0x20 or 0x7f <= ord(c) < 0xa0 for c in title)):
                        session.fail("the title is not cut and cleaned: %r" % title)

                # The endless header was left after a small part of it.
                endless = e2e.wait_for("a connection to the endless header ended",
                                       lambda: bad.most_sent or e2e.NotYet(0), 20, session)
                if endless > ENDLESS_BOUND:
                    session.fail("the program took %d bytes of the endless header" % endless)

                # The server's "now playing" title reaches the program's log, once.
                request = urllib.request.Request(
                    "http://127.0.0.1:%d/admin/metadata?mount=/radio.mp3&mode=updinfo&song=%s"
                    % (ice_port, urllib.parse.quote("Test Tone - 1 kHz")))
                request.add_header("Authorization", "Basic " + base64.b64encode(
                    ("admin:" + PASSWORD).encode()).decode())
                urllib.request.urlopen(request, timeout=5).read()
                title_line = 'Ostrel: Input 1 (Level 1+2) now playing: "Test Tone - 1 kHz"'

                def title_told():
                    with open(os.path.join(work, "program.log")) as f:
                        return [l for l in f if l.strip() == title_line] or e2e.NotYet("none")
                told = e2e.wait_for("the stream's title in the log", title_told, 15, session)
                if len(told) != 1:
                    session.fail("the title was told %d times" % len(told))

                # Quiet is not down: the streams go on, the silence alarms hold.
                def silent_not_lost():
                    s = status(status_port)
                    if not s:
                        return e2e.NotYet("no status")
                    for k, channels, _, _, what in icecast_inputs:
                        i = input_status(s, k)
                        if i is None or i["lost"]:
                            return e2e.NotYet("%s input %d: %s" % (what, k, i))
                        for n in channels:
                            if not channel(s, n)["silent"]:
                                return e2e.NotYet("%s channel %d: %s" % (what, n, channel(s, n)))
                    return True
                e2e.wait_for("the silence alarms on the quiet streams", silent_not_lost, 40,
                             session)

                # The sources stop: the streams are down, and each loss says so when it
                # begins (tried again later, the mounts no source feeds answer 404).
                def down():
                    lines = {}
                    s = status(status_port)
                    for k, channels, _, _, what in icecast_inputs:
                        start = "Ostrel: Input %d (Level %d+%d) lost: " % ((k,) + channels)
                        with open(os.path.join(work, "program.log")) as f:
                            lines[what] = [l.strip() for l in f if l.startswith(start)]
                        i = s and input_status(s, k)
                        if not (i and i["lost"] and lines[what]):
                            return e2e.NotYet("%s input %d: %s" % (what, k, i))
                    return lines
                lines = e2e.wait_for("inputs 1 and 3 lost", down, 40, session)
                for what, told in lines.items():
                    name = streams[next(k for k, _, _, _, w in icecast_inputs if w == what) - 1][0]
                    if len(told) != 1 or '"Stream %s": the stream is down' % name not in told[0]:
                        session.fail("the loss of the %s stream is not told once as the stream "
                                     "being down: %s" % (what, told))

                # Back by themselves once sources feed the mounts again.
                for source in sources[:2]:
                    source.stop()
                sources[:2] = [
                    Source(ice_port, "radio.mp3", "mp3", tone=120, silence=0, work=work),
                    Source(ice_port, "radio.opus", "opus", tone=120, silence=0, work=work)]
                e2e.wait_for("inputs 1 and 3 back with the tone", tones(icecast_inputs), 60,
                             session, interval=0.5, in_a_row=2)

                # The burst and the titles never cost their inputs.
                with open(os.path.join(work, "program.log")) as f:
                    lost = [l for l in f if l.startswith(("Ostrel: Input 8 ", "Ostrel: Input 9 "))
                            and " lost: " in l]
                if lost:
                    session.fail("the titled or the burst's input was lost: %s" % lost)

                with open("/proc/%d/status" % session.app.pid) as f:
                    most = [l.split(":")[1].strip() for l in f if l.startswith("VmHWM")]
                print("tones at %s dBFS; lost as %s; %d bytes of the endless header taken at "
                      "most; the burst taken in %.1f s, %d frames of it counted as dropped; "
                      "silence alarms; %s; back by themselves; the program's peak memory %s"
                      % (peaks, reasons, endless, bad.burst_seconds, dropped,
                         [l[0] for l in lines.values()], most))
        finally:
            for source in sources:
                source.stop()
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
