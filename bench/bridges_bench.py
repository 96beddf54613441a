#!/usr/bin/python3
"""Many bridges in one process: Zavhost (--headless --config) beside ser2net,
each serving the same number of pseudo-terminal devices, in the same run,
turn about.

  bench/bridges_bench.py [--counts 1,4,16] [--turns 3] [--idle 5] [--load 10]
                         [--build build] [--servers zavhost,ser2net]

Zavhost:  BUILD/Zavhost --headless --config FILE, one line "PORT 127.0.0.1" a
          bridge; COMi a link in a private devices folder (XDG_CONFIG_HOME) to
          the i-th pseudo-terminal. Its clients send the link configuration
          line COMi:115200,8,N,1 first, then raw bytes.
ser2net:  ser2net -n -d -u -c FILE -P PIDFILE, one connection a bridge:
          accepter tcp,127.0.0.1,PORT; connector serialdev,/dev/pts/N,
          115200n81,local; otherwise its defaults (kickolduser on, as Zavhost
          gives the device's bytes to the newest connection). Its clients
          send raw bytes.

For each count of bridges, each server once a turn, the benchmark measures:
  start    spawn to the last port accepting a connection;
  RSS      VmRSS once one client is connected to every bridge and every
           device is open (a byte has passed each way on each);
  idle     CPU (utime + stime of the process, all threads) over --idle
           seconds in that state, as ms of CPU a second;
  load     CPU over --load seconds while every bridge carries 115200 baud
           each way (11520 bytes/s, written every 10 ms), as % of one core;
           every byte is checked in order at the far end.
The medians of the turns are printed with the ratios Zavhost/ser2net and
what each bridge beyond the first adds to RSS.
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
import time
import tty

DEADLINE = 60.0  # seconds any one wait may take on a loaded machine
BAUD_BYTES = 11520  # 115200 baud, 8N1: bytes a second each way
TICK = 0.01  # seconds between paced writes
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class BenchError(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


BLOCK = bytes((i * 131 + i // 256) & 0xFF for i in range(256 * 251))


def stream(seed, start, size):
    """Bytes `start` to `start + size` of stream `seed`: every value occurs,
    and streams of different seeds differ."""
    at = (start + seed * 977) % len(BLOCK)
    out = bytearray()
    while len(out) < size:
        piece = BLOCK[at:at + size - len(out)]
        out += piece
        at = 0
    return bytes(out)


class PtyDevice:
    """A pseudo-terminal; the benchmark reads and writes its master. The
    device side stays open here too, so the master never reads EIO."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        os.set_blocking(self.master, False)

    def close(self):
        os.close(self.master)
        os.close(self.slave)


def process_cpu(pid):
    """utime + stime of the process (all its threads), in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def process_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise BenchError("no VmRSS for %d" % pid)


class Server:
    """One server process with its bridges: a TCP port and a device each."""

    name = ""

    def __init__(self, build, count):
        self.build, self.count = build, count
        self.scratch = tempfile.mkdtemp(prefix="bridges-bench-%s." % self.name)
        self.devices = [PtyDevice() for _ in range(count)]
        self.ports = [free_port() for _ in range(count)]
        self.process = None
        self.errors = os.path.join(self.scratch, "stderr")

    def spawn(self, command, env):
        with open(self.errors, "wb") as errors:
            self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=errors)

    def error_output(self):
        with open(self.errors, "rb") as errors:
            return errors.read().decode(errors="replace").strip()

    def first_bytes(self, index):
        """What a client sends before its data."""
        return b""

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for device in self.devices:
            device.close()
        shutil.rmtree(self.scratch, ignore_errors=True)


class Zavhost(Server):
    name = "zavhost"

    def start(self):
        program = os.path.join(self.build, "Zavhost")
        if not os.access(program, os.X_OK):
            raise BenchError("%s is missing; build it first (make build)" % program)
        folder = os.path.join(self.scratch, "zavlink", "devices")
        os.makedirs(folder)
        for index, device in enumerate(self.devices):
            os.symlink(device.path, os.path.join(folder, "com%d" % (index + 1)))
        config = os.path.join(self.scratch, "bridges.conf")
        with open(config, "w") as out:
            out.writelines("%d 127.0.0.1\n" % port for port in self.ports)
        env = dict(os.environ, XDG_CONFIG_HOME=self.scratch, XDG_RUNTIME_DIR=self.scratch)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        self.spawn([program, "--headless", "--config", config], env)

    def first_bytes(self, index):
        return b"COM%d:115200,8,N,1\r\n" % (index + 1)


class Ser2net(Server):
    name = "ser2net"

    def start(self):
        if not shutil.which("ser2net"):
            raise BenchError("ser2net is missing (scripts/install-deps installs it)")
        config = os.path.join(self.scratch, "ser2net.yaml")
        with open(config, "w") as out:
            for index, (port, device) in enumerate(zip(self.ports, self.devices)):
                out.write("connection: &bridge%d\n"
                          "  accepter: tcp,127.0.0.1,%d\n"
                          "  connector: serialdev,%s,115200n81,local\n"
                          "  options:\n"
                          "    kickolduser: true\n" % (index, port, device.path))
        self.spawn(["ser2net", "-n", "-d", "-u", "-c", config, "-P", os.path.join(self.scratch, "ser2net.pid")],
                   dict(os.environ))


def accepts(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=DEADLINE).close()
        return True
    except OSError:
        return False


def wait_listening(server, started):
    """Seconds from `started` to the last port accepting."""
    deadline = started + DEADLINE
    for port in server.ports:
        while not accepts(port):
            if server.process.poll() is not None:
                raise BenchError("%s ended at start: %s" % (server.name, server.error_output()))
            if time.monotonic() > deadline:
                raise BenchError("%s: port %d not listening within %.0f s" % (server.name, port, DEADLINE))
            time.sleep(0.002)
    return time.monotonic() - started


def read_exactly(fd_read, fd, size):
    got = bytearray()
    deadline = time.monotonic() + DEADLINE
    while len(got) < size:
        if time.monotonic() > deadline:
            raise BenchError("%d of %d bytes within %.0f s" % (len(got), size, DEADLINE))
        if select.select([fd], [], [], 0.2)[0]:
            try:
                chunk = fd_read(fd, size - len(got))
            except BlockingIOError:
                continue
            if not chunk:
                raise BenchError("the connection closed")
            got += chunk
    return bytes(got)


def connect_clients(server):
    """One client a bridge, each with its device open: a byte has passed each way."""
    clients = []
    for index, (port, device) in enumerate(zip(server.ports, server.devices)):
        client = socket.create_connection(("127.0.0.1", port), timeout=DEADLINE)
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        clients.append(client)
        client.sendall(server.first_bytes(index) + b"<")
        if read_exactly(os.read, device.master, 1) != b"<":
            raise BenchError("%s: bridge %d: another byte reached the device" % (server.name, index))
        os.write(device.master, b">")
        if read_exactly(lambda s, n: s.recv(n), client, 1) != b">":
            raise BenchError("%s: bridge %d: another byte reached the client" % (server.name, index))
    return clients


class Stream:
    """One direction of one bridge under load: paced writes, checked reads."""

    def __init__(self, name, seed, write, read):
        self.name, self.seed, self.write, self.read = name, seed, write, read
        self.sent = 0
        self.pending = b""
        self.received = bytearray()

    def pace(self, due):
        if due > self.sent + len(self.pending):
            self.pending += stream(self.seed, self.sent + len(self.pending), due - self.sent - len(self.pending))
        if self.pending:
            try:
                n = self.write(self.pending)
            except BlockingIOError:
                return
            self.sent += n
            self.pending = self.pending[n:]

    def take(self):
        try:
            chunk = self.read()
        except BlockingIOError:
            return
        if not chunk:
            raise BenchError("%s: closed" % self.name)
        self.received += chunk

    def check(self):
        if len(self.received) != self.sent or bytes(self.received) != stream(self.seed, 0, self.sent):
            raise BenchError("%s: %d bytes sent, %d came%s" % (
                self.name, self.sent, len(self.received),
                "" if len(self.received) != self.sent else ", not the same"))


def load_streams(server, clients):
    streams = {}
    for index, (client, device) in enumerate(zip(clients, server.devices)):
        client.setblocking(False)
        up = Stream("%s bridge %d up" % (server.name, index), 2 * index, client.send,
                    lambda device=device: os.read(device.master, 65536))
        down = Stream("%s bridge %d down" % (server.name, index), 2 * index + 1,
                      lambda data, device=device: os.write(device.master, data),
                      lambda client=client: client.recv(65536))
        streams[device.master] = up
        streams[client.fileno()] = down
    return streams


def carry_load(server, clients, seconds):
    """% of one core the server used while every bridge carried 115200 baud
    each way for `seconds`; every byte checked."""
    streams = load_streams(server, clients)
    readers = list(streams)
    pid = server.process.pid
    cpu_before = process_cpu(pid)
    started = time.monotonic()
    next_tick = started
    while True:
        now = time.monotonic()
        if now >= next_tick:
            elapsed = min(now - started, seconds)
            for each in streams.values():
                each.pace(int(elapsed * BAUD_BYTES))
            next_tick += TICK
            if elapsed >= seconds and not any(each.pending for each in streams.values()):
                break
            if now - started > seconds + DEADLINE:
                raise BenchError("%s: the bridges did not take the load" % server.name)
        for fd in select.select(readers, [], [], max(0.0, next_tick - time.monotonic()))[0]:
            streams[fd].take()
    wall = time.monotonic() - started
    cpu = process_cpu(pid) - cpu_before
    deadline = time.monotonic() + DEADLINE
    while any(len(each.received) < each.sent for each in streams.values()):
        if time.monotonic() > deadline:
            break
        for fd in select.select(readers, [], [], 0.2)[0]:
            streams[fd].take()
    for each in streams.values():
        each.check()
    return 100.0 * cpu / wall


def measure(server_class, build, count, args):
    server = server_class(build, count)
    try:
        started = time.monotonic()
        server.start()
        start_seconds = wait_listening(server, started)
        clients = connect_clients(server)
        try:
            time.sleep(1.0)
            rss = process_rss_kib(server.process.pid)
            cpu_before = process_cpu(server.process.pid)
            time.sleep(args.idle)
            idle = (process_cpu(server.process.pid) - cpu_before) * 1000.0 / args.idle
            load = carry_load(server, clients, args.load)
            if server.process.poll() is not None:
                raise BenchError("%s ended: %s" % (server.name, server.error_output()))
        finally:
            for client in clients:
                client.close()
        return {"start": start_seconds * 1000.0, "rss": rss / 1024.0, "idle": idle, "load": load}
    finally:
        server.stop()


MEASURES = [
    ("start", "start to listening", "ms"),
    ("rss", "RSS, clients connected", "MiB"),
    ("idle", "idle CPU", "ms/s"),
    ("load", "CPU at 115200 baud both ways", "% core"),
]


def report(servers, counts, medians):
    print()
    names = [server.name for server in servers]
    header = "%-7s %-38s" % ("bridges", "measure") + "".join("%12s" % name for name in names)
    both = names == ["zavhost", "ser2net"] or names == ["ser2net", "zavhost"]
    if both:
        header += "%12s" % "zav/ser2net"
    print(header)
    for count in counts:
        for key, label, unit in MEASURES:
            row = "%-7d %-38s" % (count, "%s (%s)" % (label, unit))
            row += "".join("%12.2f" % medians[name][count][key] for name in names)
            if both:
                theirs = medians["ser2net"][count][key]
                row += "%12.2f" % (medians["zavhost"][count][key] / theirs) if theirs else "%12s" % "-"
            print(row)
    first = min(counts)
    for count in counts:
        if count == first:
            continue
        print("RSS each bridge beyond %d, at %d bridges: " % (first, count) + ", ".join(
            "%s %.0f KiB" % (name, (medians[name][count]["rss"] - medians[name][first]["rss"]) * 1024.0
                             / (count - first)) for name in names))


def parse_arguments():
    parser = argparse.ArgumentParser(description="Zavhost beside ser2net, serving many serial ports in one process.")
    parser.add_argument("--counts", default="1,4,16", help="numbers of bridges (default 1,4,16)")
    parser.add_argument("--turns", type=int, default=3, help="turns, each server and count once a turn (default 3)")
    parser.add_argument("--idle", type=float, default=5.0, help="seconds of idle CPU measured (default 5)")
    parser.add_argument("--load", type=float, default=10.0, help="seconds of 115200 baud both ways (default 10)")
    parser.add_argument("--build", default="build", help="the build tree (default build)")
    parser.add_argument("--servers", default="zavhost,ser2net", help="which servers (default zavhost,ser2net)")
    args = parser.parse_args()
    try:
        args.counts = sorted({int(count) for count in args.counts.split(",")})
    except ValueError:
        parser.error("--counts takes numbers such as 1,4,16")
    if args.turns < 1 or args.idle <= 0 or args.load <= 0 or min(args.counts) < 1:
        parser.error("counts, turns and seconds must be positive")
    args.servers = args.servers.split(",")
    if not args.servers or not set(args.servers) <= {"zavhost", "ser2net"}:
        parser.error("--servers takes zavhost, ser2net or both")
    return args


def main():
    args = parse_arguments()
    classes = {"zavhost": Zavhost, "ser2net": Ser2net}
    servers = [classes[name] for name in args.servers]
    print("# bridges benchmark: %s" % " ".join(sys.argv))
    print("# bridges %s; turns %d; idle %.0f s; load %.0f s at %d bytes/s each way a bridge"
          % (",".join(map(str, args.counts)), args.turns, args.idle, args.load, BAUD_BYTES), flush=True)
    figures = {server.name: {count: {} for count in args.counts} for server in servers}
    try:
        for turn in range(args.turns):
            order = servers if turn % 2 == 0 else list(reversed(servers))
            for count in args.counts:
                for server in order:
                    result = measure(server, args.build, count, args)
                    for key, value in result.items():
                        figures[server.name][count].setdefault(key, []).append(value)
                    print("# turn %d %-8s %2d bridges: start %7.1f ms | RSS %6.2f MiB | idle %6.2f ms/s | "
                          "load %6.2f %% core" % (turn + 1, server.name, count, result["start"], result["rss"],
                                                  result["idle"], result["load"]), flush=True)
    except BenchError as error:
        print("bridges_bench: %s" % error, file=sys.stderr)
        return 1
    medians = {name: {count: {key: statistics.median(values) for key, values in by_key.items()}
                      for count, by_key in by_count.items()} for name, by_count in figures.items()}
    report(servers, args.counts, medians)
    return 0


if __name__ == "__main__":
    sys.exit(main())
