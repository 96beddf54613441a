"""The real Zavhost (--headless --listen PORT --link COM1:...) serving RFC 2217
clients: Debian's pyserial (rfc2217:// URLs) and raw Telnet sockets. A
pseudo-terminal plays the device; a preloaded library gives it modem lines and
records what the program asked of the kernel (DTR, RTS, break, line settings),
since a pseudo-terminal keeps neither its modem lines nor its character format.

Run by CTest as: python3 rfc2217_test.py ZAVHOST FAKE_MODEM_LINES_LIBRARY
"""
import array
import fcntl
import os
import random
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
import unittest

import serial

ZAVHOST = None
FAKE_MODEM_LINES = None

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
COM_PORT = 44
TCGETS2 = 0x802C542A
BOTHER = 0o010000
DEADLINE = 60.0  # generous: sanitizer builds on a loaded machine


def pattern(size, start=0):
    """Bytes in which every value occurs and no short period repeats."""
    return bytes(((start + i) * 7 + (start + i) // 251) & 0xFF for i in range(size))


def wait_until(condition, within=DEADLINE, step=0.01):
    end = time.monotonic() + within
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(step)
    return condition()


class Device:
    """The master side of a pseudo-terminal: the serial device."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.master)
        os.set_blocking(self.master, False)
        self.path = os.ttyname(self.slave)

    def close(self):
        os.close(self.master)
        os.close(self.slave)

    def speed(self):
        """The rate the slave side was set to, custom rates included."""
        raw = fcntl.ioctl(self.master, TCGETS2, bytes(44))
        _, _, cflag, _, _, _, ispeed, ospeed = struct.unpack("IIIIB19sII", raw)
        return ospeed

    def write_all(self, data):
        view = memoryview(data)
        while view:
            select.select([], [self.master], [], 1.0)
            try:
                n = os.write(self.master, view)
                view = view[n:]
            except BlockingIOError:
                pass

    def read_exactly(self, size, within=DEADLINE):
        got = bytearray()
        end = time.monotonic() + within
        while len(got) < size and time.monotonic() < end:
            readable, _, _ = select.select([self.master], [], [], 0.2)
            if readable:
                try:
                    got += os.read(self.master, 65536)
                except BlockingIOError:
                    pass
        return bytes(got)

    def drain(self, quiet=0.3):
        """Reads until nothing has come for `quiet` seconds."""
        got = bytearray()
        while True:
            readable, _, _ = select.select([self.master], [], [], quiet)
            if not readable:
                return bytes(got)
            try:
                got += os.read(self.master, 65536)
            except BlockingIOError:
                pass


class Zavhost:
    """The program, with its devices folder, modem-line files and log."""

    def __init__(self, device, link="COM1:115200,8,N,1"):
        self.folder = tempfile.mkdtemp(prefix="zavlink-rfc2217-")
        devices = os.path.join(self.folder, "zavlink", "devices")
        os.makedirs(devices)
        os.symlink(device.path, os.path.join(devices, "com1"))
        self.log_path = os.path.join(self.folder, "modem.log")
        self.input_path = os.path.join(self.folder, "modem.in")
        self.set_input_lines(cts=True, dsr=True, cd=True)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env["XDG_CONFIG_HOME"] = self.folder
        env["XDG_RUNTIME_DIR"] = self.folder
        env["LD_PRELOAD"] = FAKE_MODEM_LINES
        env["ZAVLINK_FAKE_MODEM_LOG"] = self.log_path
        env["ZAVLINK_FAKE_MODEM_INPUT"] = self.input_path
        # A preloaded library in an AddressSanitizer program comes before its runtime.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        argv = [ZAVHOST, "--headless", "--listen", str(self.port), "--bind", "127.0.0.1"]
        if link:
            argv += ["--link", link]
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(argv, env=env, stderr=self.errors, stdin=subprocess.DEVNULL)
        if not wait_until(self.accepts):
            raise RuntimeError("Zavhost did not start listening")

    def accepts(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
            return True
        except OSError:
            return False

    def url(self, options=""):
        return "rfc2217://127.0.0.1:%d%s" % (self.port, options)

    def set_input_lines(self, cts=True, dsr=True, cd=True, ri=False):
        # TIOCM_CTS 0x20, TIOCM_CAR 0x40, TIOCM_RNG 0x80, TIOCM_DSR 0x100
        bits = (0x20 if cts else 0) | (0x40 if cd else 0) | (0x80 if ri else 0) | (0x100 if dsr else 0)
        temporary = self.input_path + ".new"
        with open(temporary, "w") as f:
            f.write(str(bits))
        os.replace(temporary, self.input_path)

    def log(self):
        """[(seconds, what, value text)] of what the program asked of the kernel."""
        try:
            with open(self.log_path) as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        entries = []
        for line in lines:
            parts = line.split(" ", 2)
            if len(parts) == 3:
                entries.append((int(parts[0]) / 1e6, parts[1], parts[2]))
        return entries

    def stderr_text(self):
        self.errors.seek(0)
        return self.errors.read().decode("utf-8", "replace")

    def rss_kib(self):
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(DEADLINE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        status = self.process.returncode
        errors = self.stderr_text()
        self.errors.close()
        shutil.rmtree(self.folder, ignore_errors=True)
        return status, errors


class BridgeCase(unittest.TestCase):
    link = "COM1:115200,8,N,1"

    def setUp(self):
        self.device = Device()
        self.host = Zavhost(self.device, self.link)
        self.clients = []

    def tearDown(self):
        for client in self.clients:
            try:
                client.close()
            except Exception:
                pass
        alive = self.host.process.poll() is None
        status, errors = self.host.stop()
        self.device.close()
        self.assertTrue(alive, "Zavhost ended during the test:\n" + errors)
        self.assertEqual(status, 0, errors)

    def open(self, options="", **settings):
        settings.setdefault("timeout", 5)
        client = serial.serial_for_url(self.host.url(options), **settings)
        self.clients.append(client)
        return client

    def read_client(self, client, size, within=DEADLINE):
        got = bytearray()
        end = time.monotonic() + within
        while len(got) < size and time.monotonic() < end:
            got += client.read(size - len(got))
        return bytes(got)

    def lines(self, what):
        return [(t, value) for (t, name, value) in self.host.log() if name == what]


class Traffic(BridgeCase):
    def test_opens_at_once_and_carries_every_byte_value(self):
        started = time.monotonic()
        client = self.open()
        # pyserial gives up after its own 3 s; an answer well within that is the promise.
        self.assertLess(time.monotonic() - started, 3.0)
        cases = [
            ("all byte values", bytes(range(256))),
            ("a run of 0xFF", b"\xff" * 5000),
            ("0xFF pairs around data", b"\xff\xff\x00\xff\xf0\xff\xfa" * 300),
            ("Telnet-looking bytes", bytes([IAC, SB, COM_PORT, 1, 0, 0, 0x25, 0x80, IAC, SE]) * 100),
            ("1 MB", pattern(1 << 20)),
        ]
        for name, data in cases:
            with self.subTest(name, direction="to the device"):
                client.write(data)
                self.assertEqual(self.device.read_exactly(len(data)), data)
            with self.subTest(name, direction="to the client"):
                self.device.write_all(data)
                self.assertEqual(self.read_client(client, len(data)), data)

    def test_both_directions_at_once(self):
        client = self.open()
        up, down = pattern(1 << 20, 3), pattern(1 << 20, 11)
        received = {}

        def device_side():
            received["device"] = self.device.read_exactly(len(up))

        reader = threading.Thread(target=device_side)
        reader.start()
        writer = threading.Thread(target=self.device.write_all, args=(down,))
        writer.start()
        client.write(up)
        got = self.read_client(client, len(down))
        writer.join()
        reader.join()
        self.assertEqual(received["device"], up)
        self.assertEqual(got, down)

    def test_rate_changes_while_data_flows_lose_nothing(self):
        client = self.open()
        rates = [9600, 921600, 250000, 3000000, 115200, 460800]
        up = pattern(600 * 1000, 5)
        down = pattern(600 * 1000, 9)
        stop = threading.Event()
        received = {}

        def device_side():
            received["device"] = self.device.read_exactly(len(up))

        def changer():
            turn = 0
            while not stop.is_set():
                client.baudrate = rates[turn % len(rates)]
                turn += 1

        reader = threading.Thread(target=device_side)
        writer = threading.Thread(target=self.device.write_all, args=(down,))
        rates_thread = threading.Thread(target=changer)
        for thread in (reader, writer, rates_thread):
            thread.start()
        for offset in range(0, len(up), 10000):
            client.write(up[offset:offset + 10000])
        got = self.read_client(client, len(down))
        stop.set()
        for thread in (reader, writer, rates_thread):
            thread.join()
        self.assertEqual(received["device"], up)
        self.assertEqual(got, down)


class LineSettings(BridgeCase):
    def test_rates_reach_the_device_standard_or_not(self):
        client = self.open()
        for rate in [9600, 921600, 250000, 3000000, 115200]:
            with self.subTest(rate=rate):
                client.baudrate = rate
                self.assertEqual(self.device.speed(), rate)

    def test_every_character_format_is_asked_of_the_device(self):
        client = self.open()
        parities = {serial.PARITY_NONE: "N", serial.PARITY_ODD: "O", serial.PARITY_EVEN: "E",
                    serial.PARITY_MARK: "M", serial.PARITY_SPACE: "S"}
        stops = {serial.STOPBITS_ONE: "1", serial.STOPBITS_ONE_POINT_FIVE: "2", serial.STOPBITS_TWO: "2"}
        for size in (5, 6, 7, 8):
            for parity, letter in parities.items():
                for stop, asked in stops.items():
                    with self.subTest(size=size, parity=letter, stop=stop):
                        client.bytesize = size
                        client.parity = parity
                        client.stopbits = stop
                        # 1.5 and 2 stop bits are one setting of a UART (CSTOPB):
                        # 1.5 with five data bits, 2 with more.
                        last = self.lines("LINE")[-1][1].split()
                        self.assertEqual(last[1:4], [str(size), letter, asked], last)

    def test_the_last_client_leaving_restores_the_link_settings(self):
        client = self.open()
        client.baudrate = 9600
        client.dtr = False
        client.close()
        self.assertTrue(wait_until(lambda: self.device.speed() == 115200))
        self.assertTrue(wait_until(lambda: self.lines("DTR") and self.lines("DTR")[-1][1] == "1"))
        self.assertEqual(self.lines("RTS")[-1][1], "1")


    def test_a_device_that_comes_back_gets_the_clients_settings(self):
        client = self.open()
        client.baudrate = 9600
        client.dtr = False
        client.write(b"before")
        self.assertEqual(self.device.read_exactly(6), b"before")
        # The adapter is pulled, and comes back as another pseudo-terminal.
        self.device.close()
        self.device = Device()
        link = os.path.join(self.host.folder, "zavlink", "devices", "com1")
        os.remove(link)
        os.symlink(self.device.path, link)
        self.assertTrue(wait_until(lambda: self.device.speed() == 9600), self.device.speed())
        self.assertEqual(self.lines("DTR")[-1][1], "0")
        client.write(b"after")
        self.assertEqual(self.device.read_exactly(5), b"after")


class Control(BridgeCase):
    def test_esptool_reset_pulse_reaches_the_device_in_order(self):
        client = self.open()
        start = len(self.host.log())
        # esptool's classic reset into the boot loader.
        client.dtr = False
        client.rts = True
        time.sleep(0.1)
        client.dtr = True
        client.rts = False
        time.sleep(0.05)
        client.dtr = False
        steps = [(t, name, value) for (t, name, value) in self.host.log()[start:] if name in ("DTR", "RTS")]
        self.assertEqual([(name, value) for (_, name, value) in steps],
                         [("DTR", "0"), ("RTS", "1"), ("DTR", "1"), ("RTS", "0"), ("DTR", "0")])
        # The pauses are the client's: the bridge passes each step on when it comes.
        self.assertGreaterEqual(steps[2][0] - steps[1][0], 0.08)
        self.assertGreaterEqual(steps[4][0] - steps[3][0], 0.04)

    def test_break_lasts_as_long_as_asked(self):
        client = self.open()
        client.send_break(duration=0.3)
        breaks = self.lines("BREAK")
        self.assertEqual([value for (_, value) in breaks], ["1", "0"])
        self.assertGreaterEqual(breaks[1][0] - breaks[0][0], 0.25)

    def test_modem_line_changes_reach_the_client(self):
        client = self.open()
        self.assertTrue(client.cts and client.dsr and client.cd)
        self.assertFalse(client.ri)
        self.host.set_input_lines(cts=False, dsr=True, cd=True)
        self.assertTrue(wait_until(lambda: not client.cts))
        self.host.set_input_lines(cts=True, dsr=False, cd=False, ri=True)
        self.assertTrue(wait_until(lambda: client.cts and not client.dsr and not client.cd and client.ri))

    def test_flow_control_settings(self):
        client = self.open()
        for rtscts, xonxoff in [(True, False), (False, True), (False, False)]:
            with self.subTest(rtscts=rtscts, xonxoff=xonxoff):
                client.rtscts = False  # pyserial refuses both at once
                client.xonxoff = xonxoff
                client.rtscts = rtscts
                hardware = "flow=rtscts" in self.lines("LINE")[-1][1]
                # A pseudo-terminal keeps the software flow control bits: its master shows them.
                software = bool(termios.tcgetattr(self.device.master)[0] & termios.IXON)
                self.assertEqual((hardware, software), (rtscts, xonxoff))

    def test_ign_set_control_option(self):
        client = self.open("?ign_set_control")
        client.dtr = False
        client.write(b"after")
        self.assertEqual(self.device.read_exactly(5), b"after")
        self.assertTrue(wait_until(lambda: self.lines("DTR") and self.lines("DTR")[-1][1] == "0"))


class Purge(BridgeCase):
    def test_purges_are_answered(self):
        client = self.open()
        client.reset_input_buffer()
        client.reset_output_buffer()
        client.write(b"still here")
        self.assertEqual(self.device.read_exactly(10), b"still here")

    def test_transmit_purge_drops_what_waits_for_the_device(self):
        client = self.open()
        # The device reads nothing: the pseudo-terminal fills, then the
        # bridge's queue (less than the queue's bound, so that the purge
        # behind the data is still read).
        waiting = pattern(512 * 1024, 1)
        client.write(waiting)
        time.sleep(0.5)
        client.reset_output_buffer()
        client.write(b"<after the purge>")
        got = self.device.read_exactly(len(waiting) + 17, within=5.0)
        self.assertTrue(got.endswith(b"<after the purge>"), got[-40:])
        kept = got[:-17]
        self.assertLess(len(kept), len(waiting), "nothing was purged")
        # What the device did get of the old data came in order, from the start.
        self.assertEqual(kept, waiting[:len(kept)])


class Connections(BridgeCase):
    def test_five_reconnects_in_a_row(self):
        for turn in range(5):
            with self.subTest(turn=turn):
                client = self.open()
                client.write(b"turn %d" % turn)
                self.assertEqual(self.device.read_exactly(6), b"turn %d" % turn)
                self.device.write_all(b"back %d" % turn)
                self.assertEqual(self.read_client(client, 6), b"back %d" % turn)
                client.close()

    def test_a_line_client_and_an_rfc2217_client_at_once(self):
        line_client = socket.create_connection(("127.0.0.1", self.host.port))
        self.clients.append(line_client)
        line_client.sendall(b"COM1:115200,8,N,1")
        time.sleep(0.3)
        rfc_client = self.open()
        line_client.sendall(b"from the line client")
        self.assertEqual(self.device.read_exactly(20), b"from the line client")
        rfc_client.write(b"from pyserial")
        self.assertEqual(self.device.read_exactly(13), b"from pyserial")
        # The newest connection gets the device's bytes.
        self.device.write_all(b"\xff to the newest")
        self.assertEqual(self.read_client(rfc_client, 15), b"\xff to the newest")

    def test_random_telnet_input_is_survived(self):
        rng = random.Random(2217)
        vocabulary = [IAC, SB, SE, WILL, WONT, DO, DONT, COM_PORT, 0, 1, 5, 12, 3]
        baseline = None
        for turn in range(40):
            with socket.create_connection(("127.0.0.1", self.host.port)) as raw:
                raw.settimeout(5)
                raw.sendall(bytes([IAC, WILL, COM_PORT]))
                for _ in range(20):
                    chunk = bytes(rng.choice(vocabulary) if rng.random() < 0.7 else rng.randrange(256)
                                  for _ in range(rng.randrange(1, 400)))
                    raw.sendall(chunk)
                # An endless subnegotiation.
                raw.sendall(bytes([IAC, SB, COM_PORT, 0]) + b"x" * 100000)
            if turn == 5:
                baseline = self.host.rss_kib()
        self.device.drain()
        client = self.open()
        client.write(b"alive")
        self.assertEqual(self.device.read_exactly(5), b"alive")
        self.assertLess(self.host.rss_kib() - baseline, 8 * 1024)

    def test_a_repeated_request_is_not_answered_again(self):
        with socket.create_connection(("127.0.0.1", self.host.port)) as raw:
            raw.settimeout(2)
            raw.sendall(bytes([IAC, WILL, COM_PORT, IAC, DO, COM_PORT]))
            first = self.receive_quiet(raw)
            raw.sendall(bytes([IAC, WILL, COM_PORT, IAC, DO, COM_PORT]) * 3)
            again = self.receive_quiet(raw)
        self.assertIn(bytes([IAC, DO, COM_PORT]), first)
        self.assertNotIn(bytes([IAC, DO, COM_PORT]), again)
        self.assertNotIn(bytes([IAC, WILL, COM_PORT]), again)

    def suspended_client(self):
        """A raw Telnet client that agreed COM-PORT-OPTION, then sent FLOWCONTROL-SUSPEND."""
        raw = socket.create_connection(("127.0.0.1", self.host.port))
        raw.settimeout(DEADLINE)
        raw.sendall(bytes([IAC, WILL, COM_PORT, IAC, DO, COM_PORT]))
        self.receive_quiet(raw)
        raw.sendall(bytes([IAC, SB, COM_PORT, 8, IAC, SE]))
        time.sleep(0.3)
        return raw

    @staticmethod
    def receive_exactly(raw, size):
        got = b""
        while len(got) < size:
            chunk = raw.recv(65536)
            if not chunk:
                break
            got += chunk
        return got

    def test_suspend_holds_the_device_bytes_until_resume(self):
        with self.suspended_client() as raw:
            held = pattern(70000, 2) + b"\xff"
            self.device.write_all(held)
            self.assertEqual(self.receive_quiet(raw, quiet=1.0), b"", "bytes came while suspended")
            raw.sendall(bytes([IAC, SB, COM_PORT, 9, IAC, SE]))  # FLOWCONTROL-RESUME
            escaped = held.replace(b"\xff", b"\xff\xff")
            got = self.receive_exactly(raw, len(escaped))
        self.assertEqual(got, escaped)

    def test_a_receive_purge_drops_what_the_bridge_holds_for_the_client(self):
        with self.suspended_client() as raw:
            self.device.write_all(b"stale " * 1000)
            time.sleep(0.5)
            raw.sendall(bytes([IAC, SB, COM_PORT, 12, 1, IAC, SE]))  # PURGE-DATA receive
            answer = self.receive_quiet(raw)
            raw.sendall(bytes([IAC, SB, COM_PORT, 9, IAC, SE]))  # FLOWCONTROL-RESUME
            self.assertEqual(answer, bytes([IAC, SB, COM_PORT, 112, 1, IAC, SE]))
            self.assertEqual(self.receive_quiet(raw, quiet=1.0), b"", "held bytes survived the purge")
            self.device.write_all(b"fresh")
            got = self.receive_exactly(raw, 5)
        self.assertEqual(got, b"fresh")

    @staticmethod
    def receive_quiet(raw, quiet=0.5):
        got = b""
        while True:
            readable, _, _ = select.select([raw], [], [], quiet)
            if not readable:
                return got
            chunk = raw.recv(65536)
            if not chunk:
                return got
            got += chunk


class WithoutLink(BridgeCase):
    link = None

    def test_a_telnet_connection_is_refused(self):
        with socket.create_connection(("127.0.0.1", self.host.port)) as raw:
            raw.settimeout(DEADLINE)
            raw.sendall(bytes([IAC, WILL, COM_PORT]))
            self.assertEqual(raw.recv(100), b"", "the connection was not closed")
        self.assertTrue(wait_until(lambda: "--link" in self.host.stderr_text()))
        self.assertEqual(self.host.stderr_text().count("RFC 2217"), 1)
        # Line clients are served as before.
        line_client = socket.create_connection(("127.0.0.1", self.host.port))
        self.clients.append(line_client)
        line_client.sendall(b"COM1:115200,8,N,1\r\nhello")
        self.assertEqual(self.device.read_exactly(5), b"hello")


if __name__ == "__main__":
    ZAVHOST, FAKE_MODEM_LINES = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
