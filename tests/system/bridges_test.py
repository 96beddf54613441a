"""One headless Zavhost serving several serial ports at once: bridges from a
--config file (PORT [ADDRESS] [LINE] a line) or from repeated --listen groups.
Pseudo-terminals play the devices (COMn entries in a private devices folder);
clients are line clients (a link configuration line first, then raw bytes),
Debian's pyserial (rfc2217:// URLs) and raw Telnet sockets, all on loopback.

Every bridge must keep to itself: its bytes reach its own client and device
only, the loss of its device stops nobody else, and a SIGHUP that drops or
adds other bridges leaves its connection passing bytes.

Run by CTest as: python3 bridges_test.py ZAVHOST
"""
import fcntl
import os
import random
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import tty
import unittest
import warnings

import serial


ZAVHOST = None

DEADLINE = 60.0  # generous: sanitizer builds on a loaded machine
IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
COM_PORT = 44
TCGETS2 = 0x802C542A
# Sizes around the bridges' buffer edges (1000-byte message reads, 4 KiB
# pseudo-terminal writes, 64 KiB receives), and a large one.
SIZES = [1, 1000, 4095, 4096, 4097, 65535, 65536, 65537, 1 << 20]


def setUpModule():
    # pyserial starts its reader thread in a way Python 3.11 calls deprecated
    # (set here: the test runner sets its own filters before it runs).
    warnings.filterwarnings("ignore", category=DeprecationWarning, module="serial")


def pattern(size, start=0):
    """Bytes in which every value occurs and no short period repeats."""
    return bytes(((start + i) * 7 + (start + i) // 251) & 0xFF for i in range(size))


def wait_until(condition, within=DEADLINE, step=0.02):
    end = time.monotonic() + within
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(step)
    return condition()


def free_port(address="127.0.0.1"):
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    with socket.socket(family) as probe:
        probe.bind((address, 0))
        return probe.getsockname()[1]


def has_ipv6_loopback():
    try:
        free_port("::1")
        return True
    except OSError:
        return False


def accepts(port, address="127.0.0.1"):
    try:
        socket.create_connection((address, port), timeout=2).close()
        return True
    except OSError:
        return False


def names_port(line, port):
    return re.search(r"(?<!\d)%d(?!\d)" % port, line) is not None


def names_line(text, number):
    """`text` has `number` on its own, not as a piece of a port, an address,
    a date or a link line."""
    return re.search(r"(?<![\w.,])%d(?![\w.,])" % number, text) is not None


class Stalled(Exception):
    pass


class Device:
    """The master side of a pseudo-terminal: the serial device. `close` is
    the adapter pulled out."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.master)
        os.set_blocking(self.master, False)
        self.path = os.ttyname(self.slave)
        self.closed = False

    def close(self):
        if not self.closed:
            self.closed = True
            os.close(self.master)
            os.close(self.slave)

    def released(self):
        """No program holds the port's lock."""
        try:
            fcntl.flock(self.slave, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return False
        fcntl.flock(self.slave, fcntl.LOCK_UN)
        return True

    def speed(self):
        """The rate the slave side was set to."""
        raw = fcntl.ioctl(self.master, TCGETS2, bytes(44))
        return struct.unpack("IIIIB19sII", raw)[7]

    def write_all(self, data):
        view = memoryview(data)
        last = time.monotonic()
        while view:
            if time.monotonic() - last > DEADLINE:
                raise Stalled("the device could not write for %.0f s" % DEADLINE)
            select.select([], [self.master], [], 0.5)
            try:
                n = os.write(self.master, view[:4096])
                view = view[n:]
                last = time.monotonic()
            except BlockingIOError:
                pass

    def read_some(self, wait):
        if not select.select([self.master], [], [], wait)[0]:
            return b""
        try:
            return os.read(self.master, 65536)
        except (BlockingIOError, OSError):
            return b""


def read_exactly(read_some, size, stall=DEADLINE):
    """Up to `size` bytes from `read_some`; ends early once nothing has come
    for `stall` seconds."""
    got = bytearray()
    last = time.monotonic()
    while len(got) < size and time.monotonic() - last < stall:
        chunk = read_some(0.2)
        if chunk:
            got += chunk
            last = time.monotonic()
    return bytes(got)


def read_quiet(read_some, quiet=0.5):
    """What comes until nothing has come for `quiet` seconds."""
    got = bytearray()
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        chunk = read_some(quiet)
        if not chunk:
            break
        got += chunk
    return bytes(got)


class LineClient:
    """A Zavlink client: its first message is the link configuration line."""

    def __init__(self, port, line, address="127.0.0.1", first_data=b""):
        self.sock = socket.create_connection((address, port), timeout=DEADLINE)
        self.sock.sendall(line.encode() + b"\r\n" + first_data)
        self.eof = False

    def send(self, data):
        self.sock.sendall(data)

    def read_some(self, wait):
        if self.eof or not select.select([self.sock], [], [], wait)[0]:
            return b""
        try:
            chunk = self.sock.recv(65536)
        except ConnectionResetError:
            chunk = b""
        self.eof = not chunk
        return chunk

    def sees_eof(self, within=DEADLINE):
        end = time.monotonic() + within
        while not self.eof and time.monotonic() < end:
            self.read_some(0.2)
        return self.eof

    def close(self):
        self.sock.close()


class Rfc2217Client:
    """Debian's pyserial on an rfc2217:// URL."""

    def __init__(self, port, address="127.0.0.1"):
        host = "[%s]" % address if ":" in address else address
        # The timeout stays as it is: pyserial sends the port's settings
        # again whenever it changes.
        self.port = serial.serial_for_url("rfc2217://%s:%d" % (host, port), baudrate=115200, timeout=0.2)

    def send(self, data):
        for offset in range(0, len(data), 65536):
            self.port.write(data[offset:offset + 65536])

    def read_some(self, wait):
        return self.port.read(65536)

    def close(self):
        self.port.close()


class TelnetClient:
    """A raw Telnet client that offers COM-PORT-OPTION and sends no settings:
    the bridge opens its port with its LINE. Commands from the server are
    taken out of what arrives; a 0xFF of data is doubled on the way out."""

    def __init__(self, port, address="127.0.0.1"):
        self.sock = socket.create_connection((address, port), timeout=DEADLINE)
        self.sock.sendall(bytes([IAC, WILL, COM_PORT]))
        self.held = b""

    def send(self, data):
        self.sock.sendall(data.replace(b"\xff", b"\xff\xff"))

    def read_some(self, wait):
        if not select.select([self.sock], [], [], wait)[0]:
            return b""
        chunk = self.sock.recv(65536)
        return self.decode(chunk) if chunk else b""

    def decode(self, data):
        data, self.held = self.held + data, b""
        out = bytearray()
        at = 0
        while at < len(data):
            if data[at] != IAC:
                out.append(data[at])
                at += 1
                continue
            if at + 1 >= len(data):
                break
            verb = data[at + 1]
            if verb == IAC:
                out.append(IAC)
                at += 2
            elif verb in (WILL, WONT, DO, DONT):
                if at + 2 >= len(data):
                    break
                at += 3
            elif verb == SB:
                end = data.find(bytes([IAC, SE]), at + 2)
                if end < 0:
                    break
                at = end + 2
            else:
                at += 2
        self.held = data[at:]
        return bytes(out)

    def close(self):
        self.sock.close()


class Bridge:
    """One bridge as the test sees it: its TCP port, COMn and device, and the
    client connected to it."""

    def __init__(self, port, number, address="127.0.0.1", line=None):
        self.port, self.number, self.address, self.line = port, number, address, line
        self.device = Device()
        self.client = None

    def link(self, rate=115200):
        return "COM%d:%d,8,N,1" % (self.number, rate)

    def config_line(self):
        return "\t".join(str(item) for item in (self.port, self.address, self.line) if item)

    def connect_line_client(self):
        """A line client whose port is open: its first data reached the device."""
        self.client = LineClient(self.port, self.link(), self.address, first_data=b"<ready>")
        return self.ready()

    def connect_rfc2217_client(self):
        self.client = Rfc2217Client(self.port, self.address)
        self.client.send(b"<ready>")
        return self.ready()

    def ready(self):
        # The port empties itself as it opens: device bytes are sent only
        # once the client's first bytes have come through.
        got = read_exactly(self.device.read_some, 7)
        return got == b"<ready>"

    def exchange(self, size, seed):
        """Whether `size` bytes pass each way on the bridge's connection, unchanged."""
        up, down = pattern(size, seed), pattern(size, seed + 5)
        self.client.send(up)
        at_device = read_exactly(self.device.read_some, size)
        self.device.write_all(down)
        at_client = read_exactly(self.client.read_some, size)
        return at_device == up and at_client == down

    def close(self):
        if self.client:
            try:
                self.client.close()
            except OSError:
                pass
        self.device.close()


class Zavhost:
    """The program with a devices folder of its own and its standard error in
    a file."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="zavlink-bridges-")
        self.devices = os.path.join(self.folder, "zavlink", "devices")
        os.makedirs(self.devices)
        self.config = os.path.join(self.folder, "bridges.conf")
        self.errors = tempfile.TemporaryFile()
        self.process = None

    def map(self, number, device):
        entry = os.path.join(self.devices, "com%d" % number)
        if os.path.lexists(entry):
            os.remove(entry)
        os.symlink(device.path, entry)

    def write_config(self, text):
        temporary = self.config + ".new"
        with open(temporary, "w") as f:
            f.write(text)
        os.replace(temporary, self.config)

    def start(self, *arguments):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"):
            env.pop(name, None)
        env["XDG_CONFIG_HOME"] = self.folder
        env["XDG_RUNTIME_DIR"] = self.folder
        self.process = subprocess.Popen([ZAVHOST, "--headless"] + list(arguments), env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.errors)

    def start_with_config(self):
        self.start("--config", self.config)

    def wait_listening(self, bridges):
        return wait_until(lambda: self.process.poll() is None and all(accepts(b.port, b.address) for b in bridges))

    def wait_exit(self, within=DEADLINE):
        try:
            return self.process.wait(within)
        except subprocess.TimeoutExpired:
            return None

    def stderr_text(self):
        self.errors.seek(0)
        return self.errors.read().decode("utf-8", "replace")

    def stderr_lines(self):
        return self.stderr_text().splitlines()

    def wait_line(self, matches, since=0, within=DEADLINE):
        """The first standard error line after the first `since` that `matches`."""
        found = []

        def seen():
            found[:] = [line for line in self.stderr_lines()[since:] if matches(line)]
            return bool(found)

        return found[0] if wait_until(seen, within, 0.05) else None

    def maps(self):
        with open("/proc/%d/maps" % self.process.pid) as f:
            return f.read()

    def stop(self):
        """Ends it with SIGTERM; its exit status (None if it did not end)."""
        status = None
        if self.process:
            if self.process.poll() is None:
                self.process.send_signal(signal.SIGTERM)
            status = self.wait_exit()
            if status is None:
                self.process.kill()
                self.process.wait()
        self.errors.close()
        shutil.rmtree(self.folder, ignore_errors=True)
        return status


class Flow:
    """A steady stream in one direction on one bridge, from `write` to
    `read_some`, in small writes at short intervals until stopped; every byte
    is checked at the end."""

    def __init__(self, name, write, read_some, seed, chunk=1500, every=0.01):
        self.name, self.write, self.read_some, self.seed = name, write, read_some, seed
        self.chunk, self.every = chunk, every
        self.stopping = threading.Event()
        self.sent = 0
        self.writer_done = threading.Event()
        self.received = bytearray()
        self.error = None
        self.threads = [threading.Thread(target=self.run_writer), threading.Thread(target=self.run_reader)]

    def start(self):
        for thread in self.threads:
            thread.start()
        return self

    def run_writer(self):
        try:
            while not self.stopping.is_set():
                self.write(pattern(self.chunk, self.seed + self.sent))
                self.sent += self.chunk
                time.sleep(self.every)
        except Exception as error:  # the check at the end reports it
            self.error = "%s: writing: %r" % (self.name, error)
        finally:
            self.writer_done.set()

    def run_reader(self):
        last = time.monotonic()
        while time.monotonic() - last < DEADLINE:
            if self.writer_done.is_set() and len(self.received) >= self.sent:
                return
            chunk = self.read_some(0.2)
            if chunk:
                self.received += chunk
                last = time.monotonic()

    def progressed(self, beyond):
        return len(self.received) > beyond

    def stop(self):
        """None when every byte sent came, in order and nothing else;
        otherwise what went wrong."""
        self.stopping.set()
        for thread in self.threads:
            thread.join(DEADLINE + 5)
        if self.error:
            return self.error
        if any(thread.is_alive() for thread in self.threads):
            return "%s: did not end" % self.name
        expected = pattern(self.sent, self.seed)
        if bytes(self.received) != expected:
            first = next((i for i, (a, b) in enumerate(zip(self.received, expected)) if a != b),
                         min(len(self.received), len(expected)))
            return "%s: %d bytes sent, %d came, first difference at %d" % (self.name, self.sent,
                                                                            len(self.received), first)
        return None


def flows_both_ways(bridge, seed):
    return [Flow("port %d up" % bridge.port, bridge.client.send, bridge.device.read_some, seed),
            Flow("port %d down" % bridge.port, bridge.device.write_all, bridge.client.read_some, seed + 3)]


class BridgesCase(unittest.TestCase):
    """A Zavhost that must run to the end of the test and end with status 0
    on SIGTERM."""

    def setUp(self):
        self.host = Zavhost()
        self.bridges = []

    def tearDown(self):
        ended_by_test = self.host.process is None
        alive = not ended_by_test and self.host.process.poll() is None
        for bridge in self.bridges:
            bridge.close()
        errors = self.host.stderr_text()
        status = self.host.stop()
        if not ended_by_test:
            self.assertTrue(alive, "Zavhost ended during the test:\n" + errors)
            self.assertEqual(status, 0, errors)

    def bridge(self, number, address="127.0.0.1", line=None):
        bridge = Bridge(free_port(address), number, address, line)
        self.host.map(number, bridge.device)
        self.bridges.append(bridge)
        return bridge

    def config_text(self, bridges):
        lines = ["# bridges of the test", ""]
        for bridge in bridges:
            lines += ["%s  # COM%d" % (bridge.config_line(), bridge.number), ""]
        return "\n".join(lines) + "\n"

    def start_three(self):
        """COM2 and COM12 for line clients (COM12 on ::1 where there is one),
        COM7 with a LINE for pyserial."""
        second = "::1" if has_ipv6_loopback() else "127.0.0.1"
        line = self.bridge(2)
        rfc = self.bridge(7, line="COM7:115200,8,N,1")
        wide = self.bridge(12, address=second)
        self.host.write_config(self.config_text([line, rfc, wide]))
        self.host.start_with_config()
        self.assertTrue(self.host.wait_listening([line, rfc, wide]), self.host.stderr_text())
        self.assertTrue(line.connect_line_client(), "COM2 did not open")
        self.assertTrue(rfc.connect_rfc2217_client(), "COM7 did not open")
        self.assertTrue(wide.connect_line_client(), "COM12 did not open")
        return line, rfc, wide

    def check_quiet(self, bridges):
        """Nothing more came anywhere: no byte went to another bridge."""
        for bridge in bridges:
            self.assertEqual(read_quiet(bridge.device.read_some), b"", "COM%d's device" % bridge.number)
            self.assertEqual(read_quiet(bridge.client.read_some), b"", "port %d's client" % bridge.port)


class ThreeBridges(BridgesCase):
    def test_each_bridge_carries_its_own_streams_at_once(self):
        bridges = self.start_three()
        total = sum(SIZES)
        jobs = []
        for index, bridge in enumerate(bridges):
            seed = 1000 * index
            jobs.append(("port %d up" % bridge.port, bridge.client.send, bridge.device.read_some, seed))
            jobs.append(("port %d down" % bridge.port, bridge.device.write_all, bridge.client.read_some, seed + 17))
        results = {}

        def writer(name, write, seed):
            # Each size in one write, or as a burst of small writes; pauses between.
            rng = random.Random(seed)
            offset = 0
            try:
                for size in SIZES:
                    data = pattern(size, seed + offset)
                    offset += size
                    if rng.random() < 0.3 and size < 70000:
                        cut = 0
                        while cut < size:
                            step = rng.randrange(1, 300)
                            write(data[cut:cut + step])
                            cut += step
                    else:
                        write(data)
                    time.sleep(rng.choice([0, 0, 0.01, 0.1, 0.3]))
            except Exception as error:
                results[name + " writing"] = repr(error)

        def reader(name, read_some, seed):
            results[name] = read_exactly(read_some, total) == pattern(total, seed)

        threads = []
        for name, write, read_some, seed in jobs:
            threads.append(threading.Thread(target=writer, args=(name, write, seed)))
            threads.append(threading.Thread(target=reader, args=(name, read_some, seed)))
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(4 * DEADLINE)
        self.assertFalse(any(thread.is_alive() for thread in threads), "a stream did not end")
        self.assertEqual(results, {name: True for name, _, _, _ in jobs})
        self.check_quiet(bridges)

    def test_a_pulled_device_stops_only_its_own_bridge(self):
        streaming_a, streaming_b, pulled = self.start_three()
        flows = flows_both_ways(streaming_a, 100) + flows_both_ways(streaming_b, 200)
        for flow in flows:
            flow.start()
        try:
            self.assertTrue(wait_until(lambda: all(flow.progressed(10000) for flow in flows)), "no traffic")
            mark = len(self.host.stderr_lines())
            pulled.device.close()
            report = self.host.wait_line(lambda line: names_port(line, pulled.port), since=mark)
            self.assertIsNotNone(report, "no message named port %d:\n%s" % (pulled.port, self.host.stderr_text()))
            # Bytes for a device that is away are dropped.
            pulled.client.send(b"while away")

            returned = Device()
            pulled.device = returned
            self.host.map(pulled.number, returned)
            # The bridge looks for its device again by itself.
            self.assertTrue(wait_until(lambda: self.probe(pulled)), "COM12 was not opened again")
            read_quiet(returned.read_some)
            self.assertTrue(pulled.exchange(65537, 55), "COM12 after its return")

            beyond = [len(flow.received) for flow in flows]
            self.assertTrue(wait_until(lambda: all(f.progressed(n + 10000) for f, n in zip(flows, beyond))),
                            "the other bridges stopped")
        finally:
            problems = [problem for problem in (flow.stop() for flow in flows) if problem]
        self.assertEqual(problems, [])
        others = [line for line in self.host.stderr_lines()[mark:]
                  if names_port(line, streaming_a.port) or names_port(line, streaming_b.port)]
        self.assertEqual(others, [], "messages about the bridges that kept their devices")
        self.check_quiet([streaming_a, streaming_b, pulled])

    @staticmethod
    def probe(bridge):
        bridge.client.send(b"?")
        return bool(bridge.device.read_some(0.5))

    def test_headless_maps_no_qt_and_ends_on_sigterm(self):
        bridges = self.start_three()
        for bridge in bridges:
            self.assertTrue(bridge.exchange(1000, bridge.number), "port %d" % bridge.port)
        maps = self.host.maps()
        self.assertNotIn("libQt6", maps)
        self.host.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.host.wait_exit(), 0, self.host.stderr_text())
        for bridge in bridges:
            if isinstance(bridge.client, LineClient):
                self.assertTrue(bridge.client.sees_eof(), "port %d's connection stayed" % bridge.port)
            self.assertFalse(accepts(bridge.port, bridge.address), "port %d still listens" % bridge.port)
        self.host.process = None  # ended already: nothing for tearDown to stop


class Reload(BridgesCase):
    def test_sighup_stops_starts_and_keeps_bridges(self):
        kept = self.bridge(2)
        removed = self.bridge(7, line="COM7:115200,8,N,1")
        added = self.bridge(12)
        self.host.write_config(self.config_text([kept, removed]))
        self.host.start_with_config()
        self.assertTrue(self.host.wait_listening([kept, removed]), self.host.stderr_text())
        self.assertFalse(accepts(added.port))
        self.assertTrue(kept.connect_line_client())
        self.assertTrue(removed.connect_line_client())
        flows = [flow.start() for flow in flows_both_ways(kept, 300)]
        try:
            self.assertTrue(wait_until(lambda: all(flow.progressed(10000) for flow in flows)), "no traffic")

            # The kept line moves: what counts is the line, not where it is.
            self.host.write_config("# reloaded\n%s\n\n%s  # kept\n" % (added.config_line(), kept.config_line()))
            self.host.process.send_signal(signal.SIGHUP)
            self.assertTrue(removed.client.sees_eof(), "the removed bridge's connection stayed")
            self.assertTrue(wait_until(lambda: not accepts(removed.port)), "the removed bridge still listens")
            self.assertTrue(wait_until(removed.device.released), "the removed bridge kept COM7 open")
            self.assertTrue(self.host.wait_listening([added]), self.host.stderr_text())
            self.assertTrue(added.connect_line_client(), "the added bridge did not open COM12")
            self.assertTrue(added.exchange(65537, 12))

            # A file that does not parse changes nothing: had it been applied,
            # the added bridge would stop.
            mark = len(self.host.stderr_lines())
            self.host.write_config("# bad\n%s\n%s\n\n%s speed=9600\n" % (kept.config_line(), added.config_line(),
                                                                        removed.config_line()))
            self.host.process.send_signal(signal.SIGHUP)
            complaint = self.host.wait_line(lambda line: names_line(line, 5), since=mark)
            self.assertIsNotNone(complaint, self.host.stderr_text())
            time.sleep(1.0)
            self.assertEqual(len(self.host.stderr_lines()) - mark, 1, self.host.stderr_text())
            self.assertTrue(added.exchange(4097, 13), "the added bridge after a bad file")
            self.assertFalse(accepts(removed.port), "a bad file started a bridge")

            beyond = [len(flow.received) for flow in flows]
            self.assertTrue(wait_until(lambda: all(f.progressed(n + 10000) for f, n in zip(flows, beyond))),
                            "the kept bridge stopped")
        finally:
            problems = [problem for problem in (flow.stop() for flow in flows) if problem]
        self.assertEqual(problems, [])
        self.assertTrue(kept.exchange(65536, 2), "the kept connection after the reloads")
        self.check_quiet([kept, added])


class StuckClient:
    """A client that reads nothing while its device sends without end: the
    bridge's send to it waits, with the socket full."""

    def __init__(self, bridge):
        self.device = bridge.device
        self.stopping = threading.Event()
        self.written = 0
        self.thread = threading.Thread(target=self.flood)
        self.thread.start()

    def flood(self):
        data = pattern(4096)
        while not self.stopping.is_set():
            if not select.select([], [self.device.master], [], 0.2)[1]:
                continue
            try:
                self.written += os.write(self.device.master, data)
            except (BlockingIOError, OSError):
                pass

    def wait_stuck(self):
        """True once the device has been unable to write for a second."""
        seen = [-1, time.monotonic()]

        def still():
            if self.written != seen[0]:
                seen[:] = [self.written, time.monotonic()]
            return self.written > 0 and time.monotonic() - seen[1] > 1.0

        return wait_until(still)

    def stop(self):
        self.stopping.set()
        self.thread.join(DEADLINE)


class StuckClients(BridgesCase):
    """A client that stops reading holds its own bridge's device, nothing else:
    not a reload, not the program's end."""

    stuck = None

    def tearDown(self):
        if self.stuck:
            self.stuck.stop()
        super().tearDown()

    def start_two(self):
        held = self.bridge(2)
        other = self.bridge(3)
        self.host.write_config(self.config_text([held, other]))
        self.host.start_with_config()
        self.assertTrue(self.host.wait_listening([held, other]), self.host.stderr_text())
        self.assertTrue(held.connect_line_client())
        self.assertTrue(other.connect_line_client())
        self.stuck = StuckClient(held)
        self.assertTrue(self.stuck.wait_stuck(), "the device never had to wait")
        return held, other

    def test_a_reload_removes_the_bridge_of_a_client_that_does_not_read(self):
        held, other = self.start_two()
        added = self.bridge(4)
        self.host.write_config(self.config_text([other, added]))
        self.host.process.send_signal(signal.SIGHUP)
        # Looked at without reading the held client's socket, which would free the bridge.
        self.assertTrue(self.host.wait_listening([added]), "the reload waited for the client")
        self.assertTrue(wait_until(lambda: not accepts(held.port)), "the removed bridge still listens")
        self.assertTrue(other.exchange(4097, 3))
        self.assertTrue(held.client.sees_eof(), "the removed bridge's connection stayed")

    def test_sigterm_ends_the_program_while_a_client_does_not_read(self):
        held, other = self.start_two()
        self.assertTrue(other.exchange(4097, 3))
        self.host.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.host.wait_exit(), 0, self.host.stderr_text())
        self.host.process = None  # ended already: nothing for tearDown to stop


class CommandLineGroups(BridgesCase):
    def test_each_listen_group_serves_with_its_own_link(self):
        second = "::1" if has_ipv6_loopback() else "127.0.0.1"
        fast = self.bridge(3, line="COM3:115200,8,N,1")
        slow = self.bridge(11, address=second, line="COM11:9600,8,N,1")
        arguments = []
        for bridge in (fast, slow):
            arguments += ["--listen", str(bridge.port), "--bind", bridge.address, "--link", bridge.line]
        self.host.start(*arguments)
        self.assertTrue(self.host.wait_listening([fast, slow]), self.host.stderr_text())
        for bridge, rate in ((fast, 115200), (slow, 9600)):
            with self.subTest(port=bridge.port):
                # A Telnet client that asks for no settings gets the group's.
                bridge.client = TelnetClient(bridge.port, bridge.address)
                bridge.client.send(b"<ready>")
                self.assertTrue(bridge.ready(), "COM%d did not open" % bridge.number)
                self.assertEqual(bridge.device.speed(), rate)
                self.assertTrue(bridge.exchange(65537, bridge.number))
        self.check_quiet([fast, slow])


class BadFiles(unittest.TestCase):
    """A file that does not read or parse starts nothing: status 2 and one
    line on standard error that names the line at fault."""

    def run_with(self, text, path=None):
        """The status it ended with (None: it ran on) and its standard error."""
        host = Zavhost()
        try:
            if text is not None:
                host.write_config(text)
            host.start("--config", path or host.config)
            status = host.wait_exit()
            return status, host.stderr_text()
        finally:
            host.stop()

    def test_bad_files(self):
        # Three good lines first; {good} is the good bridge's TCP port, {other} a free one.
        good = "# bridges\n\n{good} 127.0.0.1 COM2:115200,8,N,1\n"
        # (name, file, line number named, text named)
        cases = [
            ("unknown item", good + "{other} 127.0.0.1 COM3:115200,8,N,1 speed=9600\n", 4, "speed=9600"),
            ("duplicate TCP port", good + "{good} 127.0.0.1 COM3:115200,8,N,1\n", 4, "{good}"),
            ("duplicate COMn", good + "{other}\tCOM2:9600,8,N,1\n", 4, "COM2"),
            ("malformed link line", good + "{other} 127.0.0.1 COM3:fast,8,N,1\n", 4, "COM3:fast"),
            ("link line without stop bits", good + "{other} COM3:115200,8,N\n", 4, "COM3:115200,8,N"),
            ("port that is not a number", good + "50x1 COM3:115200,8,N,1\n", 4, "50x1"),
            ("port out of range", good + "65536 COM3:115200,8,N,1\n", 4, "65536"),
            ("address that is not numeric", good + "{other} localhost\n", 4, "localhost"),
            ("two addresses", good + "{other} 127.0.0.1 ::1\n", 4, "::1"),
            ("empty file", "", None, None),
            ("comments only", "# nothing here\n\n   # nor here\n", None, None),
        ]
        for name, text, line_number, cause in cases:
            with self.subTest(name):
                ports = {"good": free_port(), "other": free_port()}
                status, errors = self.run_with(text.format(**ports))
                self.assertEqual(status, 2, errors)
                self.assertEqual(len(errors.strip().splitlines()), 1, errors)
                if line_number is not None:
                    self.assertTrue(names_line(errors, line_number), errors)
                if cause is not None:
                    self.assertIn(cause.format(**ports), errors)
                self.assertFalse(any(accepts(port) for port in ports.values()), errors)

    def test_a_file_that_cannot_be_read(self):
        folder = tempfile.mkdtemp(prefix="zavlink-bridges-")
        self.addCleanup(shutil.rmtree, folder, True)
        for name, path in [("missing", os.path.join(folder, "missing.conf")), ("a folder", folder)]:
            with self.subTest(name):
                status, errors = self.run_with(None, path)
                self.assertEqual(status, 2, errors)
                self.assertEqual(len(errors.strip().splitlines()), 1, errors)
                self.assertIn(os.path.basename(path), errors)


if __name__ == "__main__":
    ZAVHOST = sys.argv[1]
    del sys.argv[1:2]
    unittest.main(verbosity=2)
