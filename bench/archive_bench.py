#!/usr/bin/env python3
"""Figures of the archive and its web page, not tests:
- a year of records, one observation every 10 s (about 3.2 million rows), written by archive_days
  through the archive's own writer: the time, the file's size;
- meteobcn-web serving the day and the year plot of it (api/series), min/median/max of 5 each;
- the bytes a day of records writes to the disk, at the live cadence of one transaction a minute;
- the archive's cost in the live program (bench/live_process.py): CPU and wake-ups with the
  archive and without (METEOBCN_ARCHIVE=off), three runs each, and the write transactions seen;
- with --writes, only what the live program writes to the disk with the archive on, as on an SD
  card: /proc/PID/io write_bytes over --seconds (10 minutes by default; WAL, its index and the
  checkpoints alike), and that for a day.

  bench/archive_bench.py --build build [--seconds 150] [--work DIR]
  bench/archive_bench.py --build build --writes [--seconds 600]
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import live_process  # noqa: E402


def spread(values, unit, scale=1.0):
    values = sorted(v * scale for v in values)
    return f"min {values[0]:.3g} / median {statistics.median(values):.3g} / max {values[-1]:.3g} {unit}"


def write_archive(build, path, days, step_s):
    """Runs archive_days; its seconds, and the bytes it wrote to the disk (its block output)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run([os.path.join(build, "tests", "web", "archive_days"), path, str(days), str(step_s), "N0CALL",
                    "bench"], check=True)
    seconds = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return seconds, (after.ru_oublock - before.ru_oublock) * 512


def serve_times(build, path):
    err = tempfile.TemporaryFile(mode="w+")
    web = subprocess.Popen([os.path.join(build, "meteobcn-web"), "--listen", "127.0.0.1:0"],
                           env=dict(os.environ, METEOBCN_ARCHIVE=path), stderr=err, stdout=subprocess.DEVNULL)
    try:
        url = None
        for _ in range(100):
            err.seek(0)
            text = err.read()
            if "http://" in text:
                url = "http://" + text.split("http://", 1)[1].split()[0].rstrip("/")
                break
            time.sleep(0.05)
        times = {}
        for span in ("24h", "year"):
            runs = []
            for _ in range(5):
                start = time.monotonic()
                with urllib.request.urlopen(f"{url}/api/series?span={span}&width=1000") as response:
                    size = len(response.read())
                runs.append(time.monotonic() - start)
            times[span] = (runs, size)
        return times
    finally:
        web.terminate()
        web.wait()


# A checkpoint of the WAL into the file, in a process of its own: what it wrote to the disk.
CHECKPOINT = """
import re, sqlite3, sys
written = lambda: int(re.search(r"^write_bytes:\\s+(\\d+)", open("/proc/self/io").read(), re.M)[1])
before = written()
db = sqlite3.connect(sys.argv[1])
busy, frames, copied = db.execute("PRAGMA wal_checkpoint(FULL)").fetchone()
db.close()
print(written() - before, frames, copied, busy)
"""


def checkpoint_writes(folder):
    """The WAL the window left, checkpointed as meteobcn would: the bytes, the frames it held."""
    out = subprocess.run([sys.executable, "-c", CHECKPOINT, os.path.join(folder, "archive.sqlite")],
                         capture_output=True, text=True, check=True).stdout.split()
    return {"bytes": int(out[0]), "frames": int(out[1]), "busy": int(out[3])}


def live_writes(build, seconds):
    """One live run with the archive on: what meteobcn wrote, and the checkpoint of the WAL it left
    (the checkpoints of a day come every so many frames, rarely within the window), for a day."""
    wal_stamps = set()

    def note_commit(folder):
        wal = os.path.join(folder, "archive.sqlite-wal")
        if os.path.exists(wal):
            wal_stamps.add(os.stat(wal).st_mtime_ns)

    run = live_process.measure(build, seconds, "tty", "", note_commit, after=checkpoint_writes)
    checkpoint = run["after"]
    total = run["write_bytes"] + checkpoint["bytes"]
    per_day = total / run["wall_s"] * 86400
    print(f"live, the archive on: {run['write_bytes'] / 1e6:.2f} MB written by meteobcn in {run['wall_s']:.0f} s "
          f"(/proc/PID/io write_bytes), {checkpoint['bytes'] / 1e6:.2f} MB by the checkpoint of the "
          f"{checkpoint['frames']} WAL frames it left{' (busy)' if checkpoint['busy'] else ''}: "
          f"{per_day / 1e6:.1f} MB a day; {len(wal_stamps) / (run['wall_s'] / 60):.2f} commits a minute")


def main():
    os.environ.pop("TMUX", None)
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float)
    parser.add_argument("--work")
    parser.add_argument("--writes", action="store_true", help="only the live program's writes to the disk")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if args.writes:
        live_writes(build, args.seconds or 600)
        return
    args.seconds = args.seconds or 150
    work = args.work or tempfile.mkdtemp(prefix="meteobcn-archive-bench-")
    os.makedirs(work, exist_ok=True)

    year = os.path.join(work, "year.sqlite")
    if not os.path.exists(year):
        seconds, _ = write_archive(build, year, 365, 10)
        print(f"a year at one record every 10 s written in {seconds:.0f} s")
    rows = subprocess.run(["sqlite3", year, "SELECT count(*) FROM observation"], capture_output=True,
                          text=True).stdout.strip()
    size = sum(os.path.getsize(year + suffix) for suffix in ("", "-wal", "-shm") if os.path.exists(year + suffix))
    print(f"year archive: {rows} observations, {size / 2**20:.0f} MiB ({size / max(int(rows), 1):.0f} bytes a row)")
    for span, (runs, length) in serve_times(build, year).items():
        print(f"serve the {span} plot ({length / 1024:.0f} KiB of JSON): {spread(runs, 'ms', 1000)}")

    day = os.path.join(work, "day.sqlite")
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(day + suffix):
            os.remove(day + suffix)
    _, written = write_archive(build, day, 1, 10)
    print(f"a day of records (8640 observations, 1440 transactions): {written / 2**20:.1f} MiB written to the disk")

    transactions = []

    def count_transactions(folder):
        wal = os.path.join(folder, "archive.sqlite-wal")
        if os.path.exists(wal):
            stamp = os.stat(wal).st_mtime_ns
            if not transactions or transactions[-1] != stamp:
                transactions.append(stamp)

    runs = {"without": [], "with": []}
    for _ in range(3):
        runs["without"].append(live_process.measure(build, args.seconds, "tty", "METEOBCN_ARCHIVE=off"))
        transactions.clear()
        run = live_process.measure(build, args.seconds, "tty", "METEOBCN_ARCHIVE={work}/archive.sqlite",
                                   count_transactions)
        run["transactions"] = len(transactions)
        runs["with"].append(run)
    for name, measured in runs.items():
        print(f"live, {name} the archive: CPU {spread([r['cpu_share'] for r in measured], '% of a core', 100)}, "
              f"wake-ups {spread([r['wakeups'] for r in measured], '/s')}, "
              f"peak RSS {spread([r['peak_rss_kib'] / 1024 for r in measured], 'MiB')}")
    per_minute = [r["transactions"] / (args.seconds / 60) for r in runs["with"]]
    print(f"write transactions seen: {spread(per_minute, 'a minute')}")
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
