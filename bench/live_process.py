#!/usr/bin/env python3
"""Whole-process figures of meteobcn in live mode against wm918sim at the station's real cadence, in
tmux (80x25), for each kind of TNC link: a TNC on a pseudo-terminal (tncsim), a KISS TNC over TCP
(Dire Wolf) and an APRS-IS server (a small one of this script's own). Each run measures, beside
meteobcn, an idle Dire Wolf started for the run (listening to a quiet channel: silence fed to it at
the real sample rate; its KISS port the TNC of the KISS runs): CPU time by perf task-clock as a share of one core, over
all threads, and wake-ups (context switches of all threads) per second. Three runs of each kind give
min/median/max, and the ratio of Dire Wolf's CPU figure to meteobcn's. With --mqtt, each kind is
run again with the MQTT output on, publishing to a mosquitto of the bench's own on a free loopback
port. With --stream, each kind is run again with a station that sends its frames one after another
at the line's rate, without a pause. With --mappings, the private memory of each group of mappings
(a library, the heap, the threads' stacks, the malloc arenas) beside the total; --env gives meteobcn
more settings. Each run also gives the bytes meteobcn wrote to the disk (/proc/PID/io write_bytes).
measure() takes more settings and a callback, for the other benches (bench/archive_bench.py).

  bench/live_process.py --build build [--seconds 120] [--runs 3] [--links tty,kiss,aprs-is] [--mqtt]
                        [--stream] [--mappings] [--env "VAR=value ..."]
"""
import argparse
import glob
import os
import pty
import random
import re
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import threading
import time
import tty

# A callsign of its own: with the samples' placeholder no APRS-IS login is made and no beacon goes.
CONFIG = """* METEOBCN.INI for the measurement
COM1 4 $3F8
COM2 3 $2F8
9600
180
Misura
!4530.00N/00910.00E_
10
1
06:00 10
ECHO OFF
MYCALL IZ2XYZ-13
"""
LINKS = ("tty", "kiss", "aprs-is")
LINE_BYTES_PER_S = 960
SAMPLE_RATE = 44100
SILENCE_CHUNK_S = 0.1
APRS_IS_KEEPALIVE_S = 20  # the servers' "#" comment, without which the link is dead after 120 s


def wait_for(condition, timeout_s, what):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise SystemExit(f"timed out waiting for {what}")


def file_text(path):
    return open(path, errors="replace").read().strip() if os.path.exists(path) else ""


def free_port():
    for candidate in random.sample(range(20000, 32768), 50):
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", candidate))
                return candidate
            except OSError:
                continue
    raise SystemExit("no free TCP port from 20000 to 32767")


def context_switches(pid):
    """Every time a thread of the process gave up the CPU or was taken off it: its wake-ups, at the least."""
    total = 0
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            text = open(status).read()
        except OSError:
            continue
        total += sum(int(n) for n in re.findall(r"(?:nonvoluntary|voluntary)_ctxt_switches:\s+(\d+)", text))
    return total


def memory_kib(pid):
    """The program's own memory (Private_Clean + Private_Dirty: what no other process shares), the
    written part of it (Private_Dirty), and its proportional and resident sets beside it, from
    /proc/PID/smaps_rollup. The clean part holds the pages of libraries that no other process maps
    at the time, so it depends on what else runs; the written part does not."""
    rollup = open(f"/proc/{pid}/smaps_rollup").read()
    field = lambda name: int(re.search(rf"^{name}:\s+(\d+) kB", rollup, re.M)[1])
    return {"private": field("Private_Clean") + field("Private_Dirty"), "written": field("Private_Dirty"),
            "pss": field("Pss"), "rss": field("Rss")}


def private_by_mapping_kib(pid):
    """Private_Clean + Private_Dirty of each group of mappings of /proc/PID/smaps, largest first: a
    file by its name without the version, the heap, and the anonymous ones told apart by their
    neighbours as glibc lays them out: a thread's stack sits just above its guard page, a malloc
    arena of a thread just below the reserve it grows into."""
    mappings = []  # [start, end, permissions, name, private kB]
    for line in open(f"/proc/{pid}/smaps"):
        head = re.match(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \d+\s*(.*)$", line)
        if head:
            mappings.append([int(head[1], 16), int(head[2], 16), head[3], head[4].strip(), 0])
            continue
        private = re.match(r"^Private_(?:Clean|Dirty):\s+(\d+) kB", line)
        if private and mappings:
            mappings[-1][4] += int(private[1])
    reserve = lambda m: m[2].startswith("---") and not m[3]
    groups = {}
    for i, (low, high, _, name, private) in enumerate(mappings):
        if name.startswith("/"):
            group = re.sub(r"\.so[.0-9]*$", ".so", os.path.basename(name))
        elif name:
            group = name
        elif i > 0 and reserve(mappings[i - 1]) and mappings[i - 1][1] == low:
            group = "thread stacks"
        elif i + 1 < len(mappings) and reserve(mappings[i + 1]) and mappings[i + 1][0] == high:
            group = "malloc arenas"
        else:
            group = "anonymous"
        groups[group] = groups.get(group, 0) + private
    return dict(sorted(((k, v) for k, v in groups.items() if v), key=lambda item: -item[1]))


def write_bytes(pid):
    """What the process has handed to the storage layer (/proc/PID/io write_bytes): each page it
    made dirty, by write(2) or through a shared mapping (SQLite's -shm), and a checkpoint's copy."""
    return int(re.search(r"^write_bytes:\s+(\d+)", open(f"/proc/{pid}/io").read(), re.M)[1])


def peak_rss_kib(pid):
    return int(re.search(r"VmHWM:\s+(\d+) kB", open(f"/proc/{pid}/status").read())[1])


class AprsIsServer:
    """Takes clients: answers the login, counts the packet lines, sends a comment every 20 s."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.packets = 0
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        try:
            connection, _ = self.listener.accept()
        except OSError:
            return
        connection.settimeout(APRS_IS_KEEPALIVE_S)
        connection.sendall(b"# bench server\r\n")
        pending = b""
        while True:
            try:
                data = connection.recv(4096)
            except socket.timeout:
                connection.sendall(b"# keepalive\r\n")
                continue
            except OSError:
                return
            if not data:
                return
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                if line.startswith(b"user "):
                    connection.sendall(b"# logresp IZ2XYZ-13 unverified, server BENCH\r\n")
                else:
                    self.packets += 1

    def close(self):
        self.listener.close()


def feed_silence(direwolf):
    """16-bit samples of silence at the real rate, as a receiver on a quiet channel gives them."""
    chunk = bytes(2 * int(SAMPLE_RATE * SILENCE_CHUNK_S))
    next_at = time.monotonic()
    while True:
        try:
            direwolf.stdin.write(chunk)
            direwolf.stdin.flush()
        except (OSError, ValueError):
            return  # Dire Wolf's input closed: the run is over
        next_at += SILENCE_CHUNK_S
        time.sleep(max(0.0, next_at - time.monotonic()))


def station_frames(build):
    """Ten seconds of wm918sim's frames, for a station that sends them without a pause."""
    frames = subprocess.run([os.path.join(build, "tools", "wm918sim"), "--stdout", "--duration", "10"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
    if not frames:
        raise SystemExit("wm918sim --stdout gave no frames")
    return frames


class StreamingStation:
    """A station on a pseudo-terminal of the bench's own that sends frames one after another,
    at the line's 960 bytes a second (9600 baud, 8N1), for as long as it runs."""

    def __init__(self, frames):
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        self.path = os.ttyname(slave)
        self.slave = slave
        self.frames = frames
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.send, daemon=True)
        self.thread.start()

    def send(self):
        start = time.monotonic()
        sent = 0
        while not self.stop.wait(0.01):
            due = int((time.monotonic() - start) * LINE_BYTES_PER_S) - sent
            at = sent % len(self.frames)
            chunk = (self.frames[at:] + self.frames * (1 + due // len(self.frames)))[:due]
            try:
                os.write(self.master, chunk)
            except OSError:
                time.sleep(0.01)  # the line is full: what did not go is lost, as on a real line
            sent += due

    def close(self):
        self.stop.set()
        self.thread.join()
        os.close(self.master)
        os.close(self.slave)


def start_direwolf(work):
    """An idle Dire Wolf: silence in on its standard input, audio out to ALSA's null device."""
    port = free_port()
    with open(os.path.join(work, "direwolf.conf"), "w") as f:
        f.write(f"ADEVICE stdin null\nACHANNELS 1\nARATE {SAMPLE_RATE}\nCHANNEL 0\nMODEM 1200\nAGWPORT 0\n"
                f"KISSPORT {port}\n")
    log = os.path.join(work, "direwolf.out")
    process = subprocess.Popen(["direwolf", "-c", "direwolf.conf", "-t", "0", "-r", str(SAMPLE_RATE), "-b", "16", "-"],
                               cwd=work, stdin=subprocess.PIPE, stdout=open(log, "w"), stderr=subprocess.STDOUT)
    threading.Thread(target=feed_silence, args=(process,), daemon=True).start()
    wait_for(lambda: "Ready to accept KISS TCP client" in file_text(log), 10, "Dire Wolf's KISS port")
    return process, port


def start_broker(work):
    """A mosquitto of the bench's own; the process and its port."""
    port = free_port()
    with open(os.path.join(work, "mosquitto.conf"), "w") as f:
        f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n"
                + ("user root\n" if os.geteuid() == 0 else ""))
    program = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
    broker = subprocess.Popen([program, "-c", os.path.join(work, "mosquitto.conf")], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)

    def listening():
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            return False

    wait_for(listening, 5, "mosquitto")
    return broker, port


def perf_task_clock(pid, seconds, out):
    """perf stat of the task-clock of every thread of pid for `seconds`; read with read_task_clock."""
    return subprocess.Popen(["perf", "stat", "-x,", "-e", "task-clock", "-p", str(pid), "-o", out, "--", "sleep",
                             str(seconds)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read_task_clock(out):
    for line in open(out):
        fields = line.strip().split(",")
        if len(fields) > 2 and fields[2].startswith("task-clock"):
            return float(fields[0]) / 1000  # msec
    raise SystemExit(f"no task-clock in {out}:\n{open(out).read()}")


def measure(build, seconds, link="tty", environment="", during=None, stream=None, after=None):
    """environment: more VAR=value settings for meteobcn ("{work}" stands for its folder); during:
    called with the folder every half second of the measurement; stream: frames sent one after
    another by a StreamingStation instead of wm918sim at the station's cadence; after: called with
    the folder at the end of the measurement, meteobcn still running, its result in run["after"]."""
    work = tempfile.mkdtemp(prefix="meteobcn-bench-")
    with open(os.path.join(work, "METEOBCN.INI"), "w") as f:
        f.write(CONFIG)
    if stream is None:
        station = subprocess.Popen([os.path.join(build, "tools", "wm918sim"), "--path-file", "station.path"],
                                   cwd=work, stdout=subprocess.DEVNULL,
                                   stderr=open(os.path.join(work, "wm918sim.err"), "w"))
    else:
        station = StreamingStation(stream)
        with open(os.path.join(work, "station.path"), "w") as f:
            f.write(station.path)
    direwolf, kiss_port = start_direwolf(work)
    tnc = None
    aprs_is = None
    tmux = ["tmux", "-L", f"meteobcn-bench-{os.getpid()}", "-f", "/dev/null"]
    try:
        com1 = wait_for(lambda: file_text(os.path.join(work, "station.path")), 5, "the station's pseudo-terminal")
        if link == "tty":
            tnc = subprocess.Popen([os.path.join(build, "tools", "tncsim"), "--path-file", "tnc.path", "--log",
                                    "beacons.log"], cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            com2 = wait_for(lambda: file_text(os.path.join(work, "tnc.path")), 5, "the TNC's pseudo-terminal")
        elif link == "kiss":
            com2 = f"kiss:tcp:127.0.0.1:{kiss_port}"
        else:
            aprs_is = AprsIsServer()
            com2 = f"aprs-is:127.0.0.1:{aprs_is.port}"
        settings = environment.replace("{work}", work)
        if "METEOBCN_ARCHIVE=" not in settings:
            # The default archive, in the run's folder: not the home's, which other runs may share.
            settings += f" METEOBCN_ARCHIVE={os.path.join(work, 'archive.sqlite')}"
        command = (f"echo $$ > pid; exec env METEOBCN_COM1={com1} METEOBCN_COM2={com2} {settings} "
                   f"{os.path.join(build, 'meteobcn')}")
        subprocess.run(tmux + ["new-session", "-d", "-s", "bench", "-x", "80", "-y", "26", "-c", work, command],
                       check=True)
        pid = int(wait_for(lambda: file_text(os.path.join(work, "pid")), 5, "meteobcn's pid"))
        time.sleep(2)  # past the set-up dialogue
        counts = [context_switches(pid), context_switches(direwolf.pid)]
        written = write_bytes(pid)
        start = time.monotonic()
        probes = [perf_task_clock(pid, seconds, os.path.join(work, "perf.meteobcn")),
                  perf_task_clock(direwolf.pid, seconds, os.path.join(work, "perf.direwolf"))]
        while any(probe.poll() is None for probe in probes):
            if during is not None:
                during(work)
            time.sleep(0.5)
        wall = time.monotonic() - start
        written = write_bytes(pid) - written
        after_result = after(work) if after is not None else None
        counts = [context_switches(pid) - counts[0], context_switches(direwolf.pid) - counts[1]]
        peak = peak_rss_kib(pid)
        memory = memory_kib(pid)
        mappings = private_by_mapping_kib(pid)
        subprocess.run(tmux + ["send-keys", "-t", "bench", "Escape"], check=True)
        time.sleep(1)
    finally:
        subprocess.run(tmux + ["kill-server"], stderr=subprocess.DEVNULL)
        if stream is not None:
            station.close()
        for process in (station if stream is None else None, tnc):
            if process is not None:
                process.send_signal(signal.SIGTERM)
                process.wait(timeout=5)
        direwolf.terminate()
        direwolf.wait(timeout=10)
        if aprs_is is not None:
            aprs_is.close()
    stats = file_text(os.path.join(work, "wm918sim.err"))
    lost = re.search(r"(\d+) bytes lost", stats)
    if link == "tty":
        beacons = len(file_text(os.path.join(work, "beacons.log")).splitlines())
    elif link == "kiss":
        beacons = file_text(os.path.join(work, "direwolf.out")).count("[0L] IZ2XYZ-13>")
    else:
        beacons = aprs_is.packets
    run = {"cpu_share": read_task_clock(os.path.join(work, "perf.meteobcn")) / seconds,
           "wakeups": counts[0] / wall, "direwolf_cpu_share": read_task_clock(os.path.join(work, "perf.direwolf")) / seconds,
           "direwolf_wakeups": counts[1] / wall, "peak_rss_kib": peak, "beacons": beacons,
           "write_bytes": written, "wall_s": wall, "after": after_result,
           "private_kib": memory["private"], "written_kib": memory["written"], "pss_kib": memory["pss"],
           "rss_kib": memory["rss"],
           "private_by_mapping_kib": mappings,
           "lost": int(lost[1]) if lost else None}
    shutil.rmtree(work, ignore_errors=True)
    return run


def spread(values, scale=1.0, digits=3):
    values = [v * scale for v in values]
    return (f"{min(values):.{digits}f}/{statistics.median(values):.{digits}f}/{max(values):.{digits}f}")


def main():
    os.environ.pop("TMUX", None)  # a tmux server of our own, also when run from inside tmux
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=120)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--links", default=",".join(LINKS))
    parser.add_argument("--mqtt", action="store_true", help="each kind again with the MQTT output on")
    parser.add_argument("--stream", action="store_true",
                        help="each kind again with a station that sends frames without a pause (960 bytes/s)")
    parser.add_argument("--mappings", action="store_true", help="the private memory of each group of mappings")
    parser.add_argument("--env", default="", help="more VAR=value settings for meteobcn, e.g. METEOBCN_ARCHIVE=off")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    links = [link for link in args.links.split(",") if link]
    unknown = [link for link in links if link not in LINKS]
    if unknown:
        raise SystemExit(f"unknown link kinds {unknown}: {', '.join(LINKS)}")
    broker = None
    settings = {"": args.env}
    if args.mqtt:
        broker_work = tempfile.mkdtemp(prefix="meteobcn-bench-broker-")
        broker, port = start_broker(broker_work)
        settings["+mqtt"] = f"{args.env} METEOBCN_MQTT=mqtt://127.0.0.1:{port}"
    stations = {"": None}
    if args.stream:
        stations["+stream"] = station_frames(build)
    runs = {link + name + kind: [] for link in links for name in settings for kind in stations}
    try:
        for _ in range(args.runs):
            for link in links:
                for name, environment in settings.items():
                    for kind, stream in stations.items():
                        runs[link + name + kind].append(measure(build, args.seconds, link, environment, stream=stream))
    finally:
        if broker is not None:
            broker.terminate()
            broker.wait(timeout=5)
    print(f"{args.runs} runs of {args.seconds:.0f} s each, min/median/max")
    for link, results in runs.items():
        pick = lambda key: [r[key] for r in results]
        ratios = [r["direwolf_cpu_share"] / max(r["cpu_share"], 1e-12) for r in results]
        print(f"{link:14} meteobcn: CPU {spread(pick('cpu_share'), 100)}% of one core, "
              f"{spread(pick('wakeups'), digits=1)} wake-ups/s, private {spread(pick('private_kib'), 1 / 1024, 2)} MiB "
              f"(written {spread(pick('written_kib'), 1 / 1024, 2)}, Pss {spread(pick('pss_kib'), 1 / 1024, 2)}, Rss {spread(pick('rss_kib'), 1 / 1024, 2)}, "
              f"peak RSS {max(pick('peak_rss_kib')) / 1024:.1f} MiB), "
              f"beacons {pick('beacons')}, station bytes lost {pick('lost')}")
        if args.mappings:
            groups = sorted({g for r in results for g in r["private_by_mapping_kib"]},
                            key=lambda g: -statistics.median(r["private_by_mapping_kib"].get(g, 0) for r in results))
            for group in groups:
                print(f"{'':14}   private {spread([r['private_by_mapping_kib'].get(group, 0) for r in results], digits=0)}"
                      f" KiB {group}")
        print(f"{'':14} Dire Wolf idle: CPU {spread(pick('direwolf_cpu_share'), 100)}%, "
              f"{spread(pick('direwolf_wakeups'), digits=1)} wake-ups/s; Dire Wolf / meteobcn CPU "
              f"{spread(ratios, digits=1)}x")


if __name__ == "__main__":
    main()
