#!/usr/bin/python3
"""RFC 2217 benchmark: Zavhost beside ser2net, each bridging a pseudo-terminal
device to Telnet clients on loopback, in the same run, turn about.

  bench/rfc2217_bench.py [--megabytes 4] [--turns 5] [--opens 10] [--trips 1000]
                         [--build build] [--bridges zavhost,ser2net]

Zavhost:  BUILD/Zavhost --headless --listen PORT --link COM1:115200,8,N,1, its
          COM1 a link in a private devices folder (XDG_CONFIG_HOME) to the
          device side of a pseudo-terminal.
ser2net:  accepter telnet(rfc2217),tcp,127.0.0.1,PORT; connector serialdev on
          another pseudo-terminal, 115200n81, local; tuned for speed: no
          character delay (by default it holds the device's bytes at least
          1 ms) and 64 KiB buffers each way. A pseudo-terminal has no
          modem lines, so ser2net runs with the tests' fake modem lines
          preloaded (BUILD/tests/support/libzl_fake_modem_lines.so): without
          them it never answers pyserial's DTR request. Zavhost's port layer
          gives a pseudo-terminal lines of its own.

The benchmark plays the device (the pseudo-terminal's master) and measures:
  1. the time to open pyserial's serial_for_url("rfc2217://127.0.0.1:PORT")
     (Telnet and COM-PORT-OPTION negotiation, line settings, DTR and RTS);
  2. throughput client -> device and device -> client, every byte value,
     every byte checked in order at the far end;
  3. the one-byte round trip client -> device -> echo -> client (median, p99).
Throughput and round trips use a small Telnet client of the benchmark's own:
pyserial's reader takes the bytes one at a time through a queue (about
0.2 MB/s), which would measure pyserial rather than the bridges.

Each figure is taken once a turn for each bridge, turn about; the medians of
the turns are printed with the ratio Zavhost/ser2net.
"""

import argparse
import os
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import tty

import serial

IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
BINARY, SGA, COM_PORT_OPTION = 0, 3, 44
# What the benchmark's client does (WILL) and lets the server do (DO).
CLIENT_WILL = {BINARY, SGA, COM_PORT_OPTION}
SERVER_MAY = {BINARY, SGA}
DEADLINE = 60.0  # seconds any one wait may take on a loaded machine
CHUNK = 65536


class BenchError(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def pattern(size, seed):
    """`size` bytes in which every value occurs, shifted by `seed` so that a
    turn's bytes differ from the last turn's."""
    block = bytes((i * 131 + seed) & 0xFF for i in range(256 * 251))
    return (block * (size // len(block) + 1))[:size]


def wait_readable(fd, seconds=DEADLINE):
    readable, _, _ = select.select([fd], [], [], seconds)
    if not readable:
        raise BenchError("no bytes within %.0f s" % seconds)


class PtyDevice:
    """A pseudo-terminal; the benchmark reads and writes its master. The device
    side stays open here too, so the master never reads EIO between clients."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        os.set_blocking(self.master, False)

    def close(self):
        os.close(self.master)
        os.close(self.slave)

    def drain(self):
        while select.select([self.master], [], [], 0.05)[0]:
            try:
                if not os.read(self.master, CHUNK):
                    return
            except BlockingIOError:
                return

    def write_all(self, data):
        view = memoryview(data)
        while view:
            select.select([], [self.master], [], DEADLINE)
            try:
                view = view[os.write(self.master, view[:4096]):]
            except BlockingIOError:
                pass

    def read_exactly(self, size):
        got = bytearray()
        while len(got) < size:
            wait_readable(self.master)
            try:
                got += os.read(self.master, min(CHUNK, size - len(got)))
            except BlockingIOError:
                pass
        return bytes(got)


def subnegotiation_end(data, at):
    """Where the subnegotiation whose payload starts at `at` ends (after its
    IAC SE); -1 when `data` does not hold all of it. IAC IAC in the payload is
    a 0xFF byte."""
    while at + 1 < len(data):
        if data[at] != IAC:
            at += 1
        elif data[at + 1] == SE:
            return at + 2
        else:
            at += 2
    return -1


class TelnetClient:
    """A Telnet client that agrees to binary, suppress-go-ahead and COM-PORT,
    refuses everything else, and hands on the data: 0xFF doubled on the way
    out, commands and subnegotiations taken out on the way in."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=DEADLINE)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.pending = b""  # an incomplete command held over to the next receive
        self.sent = {(WILL, option) for option in CLIENT_WILL} | {(DO, option) for option in SERVER_MAY}
        self.sock.sendall(b"".join(bytes([IAC, verb, option]) for verb, option in sorted(self.sent)))

    def close(self):
        self.sock.close()

    def send(self, data):
        self.sock.sendall(data.replace(b"\xff", b"\xff\xff"))

    def answer(self, verb, option):
        reply = {
            DO: WILL if option in CLIENT_WILL else WONT,
            DONT: WONT,
            WILL: DO if option in SERVER_MAY else DONT,
            WONT: DONT,
        }[verb]
        # Each state is agreed once: a reply to a reply would loop.
        if (reply, option) not in self.sent:
            self.sent.add((reply, option))
            self.sock.sendall(bytes([IAC, reply, option]))

    def decode(self, data):
        """The data bytes of `data`; commands are answered or dropped."""
        data = self.pending + data
        self.pending = b""
        out = bytearray()
        at = 0
        while at < len(data):
            iac = data.find(b"\xff", at)
            if iac < 0:
                out += data[at:]
                break
            out += data[at:iac]
            if iac + 1 >= len(data):
                self.pending = data[iac:]
                break
            verb = data[iac + 1]
            if verb == IAC:
                out.append(IAC)
                at = iac + 2
            elif verb in (WILL, WONT, DO, DONT):
                if iac + 2 >= len(data):
                    self.pending = data[iac:]
                    break
                self.answer(verb, data[iac + 2])
                at = iac + 3
            elif verb == SB:
                end = subnegotiation_end(data, iac + 2)
                if end < 0:
                    self.pending = data[iac:]
                    break
                at = end
            else:
                at = iac + 2
        return bytes(out)

    def read_exactly(self, size):
        got = bytearray()
        while len(got) < size:
            chunk = self.sock.recv(CHUNK)
            if not chunk:
                raise BenchError("the bridge closed the connection")
            got += self.decode(chunk)
        return bytes(got)


class Bridge:
    """One bridge under test: its process, its device and its port."""

    def __init__(self, name, port, device, command, env, scratch):
        self.name, self.port, self.device, self.scratch = name, port, device, scratch
        self.errors = os.path.join(scratch, "stderr")
        with open(self.errors, "wb") as errors:
            self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=errors)

    def error_output(self):
        with open(self.errors, "rb") as errors:
            return errors.read().decode(errors="replace").strip()

    def url(self):
        return "rfc2217://127.0.0.1:%d" % self.port

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.device.close()
        shutil.rmtree(self.scratch, ignore_errors=True)


def start_zavhost(build):
    program = os.path.join(build, "Zavhost")
    if not os.access(program, os.X_OK):
        raise BenchError("%s is missing; build it first (make build)" % program)
    device, port = PtyDevice(), free_port()
    scratch = tempfile.mkdtemp(prefix="rfc2217-bench-zavhost.")
    devices = os.path.join(scratch, "zavlink", "devices")
    os.makedirs(devices)
    os.symlink(device.path, os.path.join(devices, "com1"))
    command = [program, "--headless", "--listen", str(port), "--bind", "127.0.0.1", "--link", "COM1:115200,8,N,1"]
    env = dict(os.environ, XDG_CONFIG_HOME=scratch, QT_QPA_PLATFORM="offscreen")
    return Bridge("zavhost", port, device, command, env, scratch)


def start_ser2net(build):
    if not shutil.which("ser2net"):
        raise BenchError("ser2net is missing (scripts/install-deps installs it)")
    fake_lines = os.path.join(build, "tests", "support", "libzl_fake_modem_lines.so")
    if not os.path.exists(fake_lines):
        raise BenchError("%s is missing; build it first (make build)" % fake_lines)
    device, port = PtyDevice(), free_port()
    scratch = tempfile.mkdtemp(prefix="rfc2217-bench-ser2net.")
    config = os.path.join(scratch, "ser2net.yaml")
    with open(config, "w") as out:
        out.write("connection: &bench\n"
                  "  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                  "  connector: serialdev,%s,115200n81,local\n"
                  "  options:\n"
                  "    kickolduser: true\n"
                  "    chardelay: false\n"
                  "    dev-to-net-bufsize: 65536\n"
                  "    net-to-dev-bufsize: 65536\n" % (port, device.path))
    command = ["ser2net", "-n", "-u", "-c", config, "-P", os.path.join(scratch, "ser2net.pid")]
    return Bridge("ser2net", port, device, command, dict(os.environ, LD_PRELOAD=fake_lines), scratch)


def open_serial(bridge):
    """pyserial's RFC 2217 port on the bridge, and the seconds the open took."""
    start = time.perf_counter()
    port = serial.serial_for_url(bridge.url(), baudrate=115200, timeout=DEADLINE)
    return port, time.perf_counter() - start


def wait_until_serving(bridge):
    """Opens pyserial's port until the bridge answers (it may still be starting)."""
    deadline = time.monotonic() + DEADLINE
    while True:
        if bridge.process.poll() is not None:
            raise BenchError("%s ended at start: %s" % (bridge.name, bridge.error_output()))
        try:
            port, _ = open_serial(bridge)
            port.close()
            return
        except (serial.SerialException, OSError) as error:
            if time.monotonic() > deadline:
                raise BenchError("%s: no RFC 2217 port within %.0f s (%s)" % (bridge.name, DEADLINE, error))
            time.sleep(0.2)


def open_times(bridge, count):
    times = []
    for _ in range(count):
        port, seconds = open_serial(bridge)
        port.close()
        times.append(seconds)
        # The bridge lets go of the device after the client: let it, before the next.
        time.sleep(0.1)
    return times


def connect_client(bridge):
    """A client connection on which one round trip has passed: the bridge has
    the device open and passes bytes both ways."""
    client = TelnetClient(bridge.port)
    deadline = time.monotonic() + DEADLINE
    while True:
        client.send(b"?")
        if select.select([bridge.device.master], [], [], 0.5)[0]:
            break
        if time.monotonic() > deadline:
            raise BenchError("%s: no byte reached the device" % bridge.name)
    time.sleep(0.2)
    bridge.device.drain()
    round_trip(bridge, client, b"!")
    return client


def client_to_device(bridge, client, data):
    sender = threading.Thread(target=client.send, args=(data,))
    start = time.perf_counter()
    sender.start()
    got = bridge.device.read_exactly(len(data))
    seconds = time.perf_counter() - start
    sender.join()
    if got != data:
        raise BenchError("%s: bytes lost or changed, client to device" % bridge.name)
    return seconds


def device_to_client(bridge, client, data):
    writer = threading.Thread(target=bridge.device.write_all, args=(data,))
    start = time.perf_counter()
    writer.start()
    got = client.read_exactly(len(data))
    seconds = time.perf_counter() - start
    writer.join()
    if got != data:
        raise BenchError("%s: bytes lost or changed, device to client" % bridge.name)
    return seconds


def round_trip(bridge, client, byte):
    start = time.perf_counter()
    client.send(byte)
    if bridge.device.read_exactly(1) != byte:
        raise BenchError("%s: round trip: the device read another byte" % bridge.name)
    bridge.device.write_all(byte)
    if client.read_exactly(1) != byte:
        raise BenchError("%s: round trip: the client read another byte" % bridge.name)
    return time.perf_counter() - start


def quantile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def run_turn(bridge, turn, args, figures):
    opens = open_times(bridge, args.opens)
    client = connect_client(bridge)
    try:
        size = int(args.megabytes * 1024 * 1024)
        up = client_to_device(bridge, client, pattern(size, turn))
        down = device_to_client(bridge, client, pattern(size, turn + 1))
        trips = [round_trip(bridge, client, bytes([0x20 + i % 0x5F])) for i in range(args.trips)]
    finally:
        client.close()
    mb = size / (1024 * 1024)
    turn_figures = {
        "open": statistics.median(opens) * 1000,
        "up": mb / up,
        "down": mb / down,
        "rtt50": quantile(trips, 0.5) * 1000,
        "rtt99": quantile(trips, 0.99) * 1000,
    }
    for key, value in turn_figures.items():
        figures.setdefault(key, []).append(value)
    print("# turn %d %-8s open %7.2f ms | client->device %7.2f MB/s | device->client %7.2f MB/s | "
          "round trip p50 %6.3f ms p99 %6.3f ms" % (turn + 1, bridge.name, turn_figures["open"], turn_figures["up"],
                                                    turn_figures["down"], turn_figures["rtt50"], turn_figures["rtt99"]),
          flush=True)


MEASURES = [
    ("open", "pyserial open", "ms"),
    ("up", "client->device", "MB/s"),
    ("down", "device->client", "MB/s"),
    ("rtt50", "round trip p50", "ms"),
    ("rtt99", "round trip p99", "ms"),
]


def report(bridges, figures, turns):
    medians = {b.name: {key: statistics.median(values) for key, values in figures[b.name].items()} for b in bridges}
    for b in bridges:
        print("%-8s " % b.name + " | ".join("%s %.3f %s" % (label, medians[b.name][key], unit)
                                           for key, label, unit in MEASURES))
    if len(bridges) == 2 and bridges[0].name == "zavhost":
        print("ratios zavhost/ser2net (medians of the turns: %d; throughput: higher is better, times: lower):" % turns)
        ours, theirs = medians["zavhost"], medians["ser2net"]
        print("  " + ", ".join("%s %.2f" % (label, ours[key] / theirs[key] if theirs[key] else float("nan"))
                               for key, label, _ in MEASURES))


def parse_arguments():
    parser = argparse.ArgumentParser(description="Zavhost beside ser2net as RFC 2217 servers.")
    parser.add_argument("--megabytes", type=float, default=4.0, help="bytes each way a turn (default 4)")
    parser.add_argument("--turns", type=int, default=5, help="turns, each bridge once a turn (default 5)")
    parser.add_argument("--opens", type=int, default=10, help="pyserial opens a turn (default 10)")
    parser.add_argument("--trips", type=int, default=1000, help="one-byte round trips a turn (default 1000)")
    parser.add_argument("--build", default="build", help="the build tree (default build)")
    parser.add_argument("--bridges", default="zavhost,ser2net", help="which bridges (default zavhost,ser2net)")
    args = parser.parse_args()
    if args.megabytes <= 0 or args.turns < 1 or args.opens < 1 or args.trips < 1:
        parser.error("sizes and counts must be positive")
    args.bridges = args.bridges.split(",")
    if not set(args.bridges) <= {"zavhost", "ser2net"} or not args.bridges:
        parser.error("--bridges takes zavhost, ser2net or both")
    return args


def main():
    args = parse_arguments()
    starters = {"zavhost": start_zavhost, "ser2net": start_ser2net}
    print("# RFC 2217 benchmark: %s" % " ".join(sys.argv))
    print("# %.1f MB each way a turn, every byte checked; %d opens and %d round trips a turn; turns: %d"
          % (args.megabytes, args.opens, args.trips, args.turns), flush=True)
    bridges = []
    try:
        for name in args.bridges:
            bridges.append(starters[name](args.build))
        for bridge in bridges:
            wait_until_serving(bridge)
        figures = {b.name: {} for b in bridges}
        for turn in range(args.turns):
            for bridge in bridges:
                run_turn(bridge, turn, args, figures[bridge.name])
        report(bridges, figures, args.turns)
    except BenchError as error:
        print("rfc2217_bench: %s" % error, file=sys.stderr)
        return 1
    finally:
        for bridge in bridges:
            bridge.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
