#!/usr/bin/env python3
"""Whole-process figures of meteobcn in live mode against wm918sim at the station's real cadence
and tncsim, in tmux (80x25): CPU time as a share of one core, peak resident memory, bytes the
station could not deliver, beacons sent. Then the same run with the pacing turned into a busy
poll (METEOBCN_POLL_NS=1: machine time then lags the wall clock and the machine never sleeps),
and the ratio of the two CPU figures. With --mqtt, instead: the paced run with the MQTT output on,
publishing to a mosquitto of its own on a free loopback port, beside the same run without it.
CPU time and wake-ups count every thread of the process.

  bench/live_process.py --build build [--seconds 120] [--mqtt]
"""
import argparse
import os
import re
import shutil
import signal
import socket as sockets
import subprocess
import tempfile
import time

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
MYCALL N0CALL-13
"""
TICKS = os.sysconf("SC_CLK_TCK")


def tasks(pid):
    """The process's threads (an output runs on a thread of its own)."""
    return [f"/proc/{pid}/task/{task}" for task in os.listdir(f"/proc/{pid}/task")]


def cpu_seconds(pid):
    """Time on the CPU of all threads, to the nanosecond from the scheduler where it tells (utime and
    stime come in 10 ms ticks, coarse for a process that sleeps nearly all the time), else from the ticks."""
    try:
        return sum(int(open(f"{task}/schedstat").read().split()[0]) for task in tasks(pid)) / 1e9
    except (OSError, ValueError, IndexError):
        fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def peak_rss_kib(pid):
    return int(re.search(r"VmHWM:\s+(\d+) kB", open(f"/proc/{pid}/status").read())[1])


def context_switches(pid):
    """Every time a thread of the process gave up the CPU or was taken off it: its wake-ups, at the least."""
    total = 0
    for task in tasks(pid):
        status = open(f"{task}/status").read()
        total += sum(int(n) for n in re.findall(r"(?:nonvoluntary|voluntary)_ctxt_switches:\s+(\d+)", status))
    return total


def wait_for(path, timeout_s):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return open(path).read().strip()
        time.sleep(0.05)
    raise SystemExit(f"timed out waiting for {path}")


def free_port():
    with sockets.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_broker(work):
    """A mosquitto of the bench's own; its port."""
    port = free_port()
    with open(os.path.join(work, "mosquitto.conf"), "w") as f:
        f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n"
                + ("user root\n" if os.geteuid() == 0 else ""))
    program = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
    broker = subprocess.Popen([program, "-c", os.path.join(work, "mosquitto.conf")], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        try:
            sockets.create_connection(("127.0.0.1", port), timeout=1).close()
            return broker, port
        except OSError:
            time.sleep(0.05)
    broker.kill()
    raise SystemExit("mosquitto did not start")


def measure(build, seconds, poll_ns, mqtt_port=None, environment="", during=None):
    """environment: more VAR=value settings for meteobcn ("{work}" stands for its folder); during:
    called with the folder every half second of the run."""
    work = tempfile.mkdtemp(prefix="meteobcn-bench-")
    with open(os.path.join(work, "METEOBCN.INI"), "w") as f:
        f.write(CONFIG)
    station = subprocess.Popen([os.path.join(build, "tools", "wm918sim"), "--path-file", "station.path"], cwd=work,
                               stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "wm918sim.err"), "w"))
    tnc = subprocess.Popen([os.path.join(build, "tools", "tncsim"), "--path-file", "tnc.path", "--log", "beacons.log"],
                           cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    socket = f"meteobcn-bench-{os.getpid()}"
    tmux = ["tmux", "-L", socket, "-f", "/dev/null"]
    try:
        com1 = wait_for(os.path.join(work, "station.path"), 5)
        com2 = wait_for(os.path.join(work, "tnc.path"), 5)
        pacing = f"METEOBCN_POLL_NS={poll_ns} " if poll_ns else ""
        if mqtt_port:
            pacing += f"METEOBCN_MQTT=mqtt://127.0.0.1:{mqtt_port} "
        settings = environment.replace("{work}", work)
        command = (f"echo $$ > pid; exec env METEOBCN_COM1={com1} METEOBCN_COM2={com2} {pacing}{settings} "
                   f"{os.path.join(build, 'meteobcn')}")
        subprocess.run(tmux + ["new-session", "-d", "-s", "bench", "-x", "80", "-y", "26", "-c", work, command],
                       check=True)
        pid = int(wait_for(os.path.join(work, "pid"), 5))
        start_cpu, start_switches, start = cpu_seconds(pid), context_switches(pid), time.monotonic()
        while time.monotonic() < start + seconds:
            time.sleep(0.5)
            if during:
                during(work)
        used, wall = cpu_seconds(pid) - start_cpu, time.monotonic() - start
        wakeups = (context_switches(pid) - start_switches) / wall
        peak = peak_rss_kib(pid)
        subprocess.run(tmux + ["send-keys", "-t", "bench", "Escape"], check=True)
        time.sleep(1)
    finally:
        subprocess.run(tmux + ["kill-server"], stderr=subprocess.DEVNULL)
        for process in (station, tnc):
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=5)
    stats = open(os.path.join(work, "wm918sim.err")).read().strip()
    lost = int(re.search(r"(\d+) bytes lost", stats)[1])
    log = os.path.join(work, "beacons.log")
    beacons = len(open(log).read().splitlines()) if os.path.exists(log) else 0
    shutil.rmtree(work, ignore_errors=True)
    return {"cpu_share": used / wall, "wakeups": wakeups, "peak_rss_kib": peak, "lost": lost, "beacons": beacons,
            "stats": stats}


def main():
    os.environ.pop("TMUX", None)  # a tmux server of our own, also when run from inside tmux
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=120)
    parser.add_argument("--mqtt", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if args.mqtt:
        work = tempfile.mkdtemp(prefix="meteobcn-broker-")
        broker, port = start_broker(work)
        try:
            on = measure(build, args.seconds, None, port)
        finally:
            broker.terminate()
            broker.wait(timeout=5)
            shutil.rmtree(work, ignore_errors=True)
        off = measure(build, args.seconds, None)
        for name, run in (("MQTT on", on), ("MQTT off", off)):
            print(f"{name:9}: CPU {100 * run['cpu_share']:.3f}% of one core, {run['wakeups']:.1f} wake-ups/s, "
                  f"peak RSS {run['peak_rss_kib'] / 1024:.1f} MiB, {run['beacons']} beacons; {run['stats']}")
        return
    paced = measure(build, args.seconds, None)
    busy = measure(build, args.seconds, 1)
    for name, run in (("paced", paced), ("busy poll", busy)):
        print(f"{name:9}: CPU {100 * run['cpu_share']:.3f}% of one core, {run['wakeups']:.1f} wake-ups/s, "
              f"peak RSS {run['peak_rss_kib'] / 1024:.1f} MiB, {run['beacons']} beacons; {run['stats']}")
    print(f"busy poll / paced CPU: {busy['cpu_share'] / max(paced['cpu_share'], 1e-9):.0f}x")


if __name__ == "__main__":
    main()
