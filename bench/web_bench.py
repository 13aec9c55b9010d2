#!/usr/bin/env python3
"""Figures of meteobcn-web serving a year-long archive (written by archive_days, one observation a
minute unless --step), on loopback only, not tests:
- each plot, summary and the now data: median and max of --runs requests by 1 viewer on a kept
  connection;
- requests/s of 1 viewer and of 10 at once (processes of their own), for the 24-hour plot;
- with 200 slow connections open (half of them silent, half sending a head a byte at a time),
  /api/now: median and max;
- a record written to the archive until an open event stream has it: median and max;
- the private memory after a burst of 30 concurrent year plots, a few seconds later;
- the now page in Chromium: its bytes (page, script, style, first data) and the time from the start
  of the load to the drawn readings;
- with --poll-seconds, the private memory sampled each minute while a viewer asks for the now data
  every 3 s (its growth after the first 5 minutes).

  bench/web_bench.py --build build [--work DIR] [--step 60] [--runs 20] [--poll-seconds 3600]
"""
import argparse
import http.client
import multiprocessing
import os
import shutil
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import live_process  # noqa: E402

PATHS = ["/api/series?span=24h&width=1200", "/api/series?span=7d&width=1200", "/api/series?span=30d&width=1200",
         "/api/series?span=year&width=1200", "/summary/{month}", "/summary/{month}.txt", "/summary/{year}",
         "/summary/{year}.txt", "/api/now"]


def ms(values):
    values = sorted(values)
    return f"median {statistics.median(values) * 1000:.1f} ms, max {values[-1] * 1000:.1f} ms"


class Web:
    def __init__(self, build, archive):
        self.err = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen([os.path.join(build, "meteobcn-web"), "--listen", "127.0.0.1:0"],
                                        env=dict(os.environ, METEOBCN_ARCHIVE=archive), stdout=subprocess.DEVNULL,
                                        stderr=self.err)
        for _ in range(200):
            self.err.seek(0)
            text = self.err.read()
            if "http://127.0.0.1:" in text:
                self.port = int(text.split("http://127.0.0.1:", 1)[1].split("/")[0])
                return
            time.sleep(0.05)
        raise RuntimeError("meteobcn-web did not start: " + text)

    def stop(self):
        self.process.terminate()
        self.process.wait()


def timed_gets(port, path, count):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    times = []
    for _ in range(count):
        start = time.monotonic()
        connection.request("GET", path)
        response = connection.getresponse()
        body = response.read()
        times.append(time.monotonic() - start)
        if response.status != 200:
            raise RuntimeError(f"{path}: {response.status} {body[:200]!r}")
    connection.close()
    return times, len(body)


def viewer(port, path, seconds, counts):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    done = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        connection.request("GET", path)
        connection.getresponse().read()
        done += 1
    counts.put(done)


def requests_per_second(port, path, viewers, seconds=10):
    counts = multiprocessing.Queue()
    processes = [multiprocessing.Process(target=viewer, args=(port, path, seconds, counts)) for _ in range(viewers)]
    for p in processes:
        p.start()
    total = sum(counts.get() for _ in processes)
    for p in processes:
        p.join()
    return total / seconds


def slow_connections(port, count):
    sockets = []
    for i in range(count):
        s = socket.create_connection(("127.0.0.1", port))
        if i % 2:
            s.send(b"G")
        sockets.append(s)
    stop = threading.Event()

    def trickle():
        head = b"ET /api/now HTTP/1.1\r\nX-Slow: " + b"a" * 4000
        at = 0
        while not stop.wait(0.5):
            for s in sockets[1::2]:
                try:
                    s.send(head[at % len(head):at % len(head) + 1])
                except OSError:
                    pass
            at += 1

    thread = threading.Thread(target=trickle)
    thread.start()
    return sockets, stop, thread


def event_latency(port, archive, count):
    """Seconds from a commit of a new observation to its event on an open stream."""
    s = socket.create_connection(("127.0.0.1", port))
    s.send(b"GET /api/events HTTP/1.1\r\nHost: bench\r\n\r\n")
    s.settimeout(10)
    received = b""
    while b"\n\n" not in received.split(b"data: ", 1)[-1]:
        received += s.recv(65536)
    db = sqlite3.connect(archive, timeout=10)
    times = []
    for i in range(count):
        value = 900 + i
        start = time.monotonic()
        db.execute("INSERT INTO observation (at_ms, outdoor_temp_c, forecast_code, forecast_word, trend_code, "
                   "trend_word, rain_baseline_time, on_batteries, low_battery) VALUES (?, ?, 0, '', 0, '', '00:00', "
                   "0, 0)", (int(time.time() * 1000), value))
        db.commit()
        wanted = f'"value":{value}'.encode()
        while wanted not in received:
            received += s.recv(65536)
        times.append(time.monotonic() - start)
        received = b""
        time.sleep(0.3)
    db.execute("DELETE FROM observation WHERE outdoor_temp_c >= 900")
    db.commit()
    s.close()
    return times


def burst(port, path, count):
    threads = [threading.Thread(target=timed_gets, args=(port, path, 1)) for _ in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def chromium_now_page(port):
    """The now page's bytes and the milliseconds from the start of its load to its readings drawn."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for argument in ["--headless=new", "--disable-gpu", "--window-size=1280,1000", "--no-first-run",
                     "--disable-extensions", "--disable-background-networking", "--disable-component-update"]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    try:
        drawn, sizes = [], []
        for _ in range(5):
            driver.get(f"http://127.0.0.1:{port}/")
            WebDriverWait(driver, 20).until(lambda d: d.find_elements(By.CSS_SELECTOR, "#content *"))
            drawn.append(driver.execute_script(
                "return new Promise((done) => { const seen = () => document.querySelector('#content *') ? "
                "done(performance.now()) : requestAnimationFrame(seen); seen(); })"))
            sizes.append(driver.execute_script(
                "return [...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource')]"
                ".filter((e) => !e.name.includes('/api/events'))"
                ".reduce((sum, e) => sum + e.encodedBodySize, 0)"))
        return statistics.median(sizes), statistics.median(drawn)
    finally:
        driver.quit()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--work")
    parser.add_argument("--step", type=int, default=60, help="seconds between the year's observations")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--poll-seconds", type=int, default=0)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = args.work or tempfile.mkdtemp(prefix="meteobcn-web-bench-")
    os.makedirs(work, exist_ok=True)
    archive = os.path.join(work, f"year-{args.step}.sqlite")
    if not os.path.exists(archive):
        start = time.monotonic()
        subprocess.run([os.path.join(build, "tests", "web", "archive_days"), archive, "365", str(args.step),
                        "N0CALL", "bench"], check=True)
        print(f"a year at one record every {args.step} s written in {time.monotonic() - start:.0f} s")
    web = Web(build, archive)
    try:
        # The summaries of the last whole month and of last year, which the archive's year covers.
        month = time.strftime("%Y-%m", time.localtime(time.time() - 40 * 86400))
        year = str(time.localtime().tm_year - 1)
        print(f"1 viewer, {args.runs} requests each on a kept connection:")
        for path in PATHS:
            path = path.format(month=month, year=year)
            times, size = timed_gets(web.port, path, args.runs)
            print(f"  {path:36} {size / 1024:6.0f} KiB  {ms(times)}")
        one = requests_per_second(web.port, PATHS[0], 1)
        ten = requests_per_second(web.port, PATHS[0], 10)
        print(f"24-hour plot: 1 viewer {one:.0f} requests/s, 10 at once {ten:.0f} requests/s ({ten / one:.1f} times)")

        sockets, stop, thread = slow_connections(web.port, 200)
        time.sleep(1)
        times, _ = timed_gets(web.port, "/api/now", args.runs)
        print(f"/api/now with 200 slow connections open: {ms(times)}")
        stop.set()
        thread.join()
        for s in sockets:
            s.close()

        print(f"a new record until an open event stream has it: {ms(event_latency(web.port, archive, 10))}")

        before = live_process.memory_kib(web.process.pid)
        burst(web.port, "/api/series?span=year&width=1200", 30)
        time.sleep(3)
        after = live_process.memory_kib(web.process.pid)
        print(f"private memory before a burst of 30 concurrent year plots {before['private'] / 1024:.1f} MiB, "
              f"3 s after it {after['private'] / 1024:.1f} MiB (written {after['written'] / 1024:.1f} MiB)")

        size, drawn = chromium_now_page(web.port)
        print(f"the now page in Chromium: {size / 1024:.1f} KiB, drawn {drawn:.0f} ms after the start of its load")

        if args.poll_seconds:
            samples = []
            end = time.monotonic() + args.poll_seconds
            connection = http.client.HTTPConnection("127.0.0.1", web.port, timeout=30)
            next_sample = time.monotonic()
            while time.monotonic() < end:
                connection.request("GET", "/api/now")
                connection.getresponse().read()
                if time.monotonic() >= next_sample:
                    memory = live_process.memory_kib(web.process.pid)
                    samples.append((time.monotonic(), memory["private"]))
                    print(f"  {(samples[-1][0] - samples[0][0]) / 60:4.0f} min: private {memory['private'] / 1024:.2f} MiB "
                          f"(written {memory['written'] / 1024:.2f})", flush=True)
                    next_sample += 60
                time.sleep(3)
            warm = [kib for at, kib in samples if at - samples[0][0] >= 300]
            print(f"a viewer every 3 s for {args.poll_seconds} s: private memory {samples[0][1] / 1024:.1f} MiB at "
                  f"the start, {warm[0] / 1024:.1f} MiB after 5 min, {samples[-1][1] / 1024:.1f} MiB at the end "
                  f"(growth after warm-up {(warm[-1] - warm[0]) / 1024:+.2f} MiB; highest {max(warm) / 1024:.1f})"
                  if warm else "poll too short for a warm-up of 5 minutes")
    finally:
        web.stop()
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
