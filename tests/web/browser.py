#!/usr/bin/env python3
"""meteobcn-web in a real browser: chromium headless through chromium-driver. On a simulated week
(and on a simulated year for the year plot) written by archive_days: every page loads with no
console error, each plot carries the series and the values the archive holds for its span, the now
page shows the last observation (a minimum at the station's own time) and updates when a record is
added, a comment and a callsign with <script> and quotes show as text, a bad range is a 400, a
missing archive a page that says so.
A screenshot of each page goes into --screenshots."""
import argparse
import json
import math
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import time
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

CALLSIGN = "N0CALL<script>'\""
COMMENT = "quota \"120\" m <script>window.owned=1</script> & 'co'"
SPANS = {"24h": 86_400_000, "7d": 7 * 86_400_000, "30d": 30 * 86_400_000, "year": 365 * 86_400_000}
ROLLED = ["outdoor_temp_c", "outdoor_dew_point_c", "outdoor_humidity_pct", "pressure_hpa", "wind_speed_mps",
          "gust_speed_mps", "rain_rate_mm_h"]
failures = []


def time_scale():
    """METEOBCN_TEST_TIME_SCALE: how much longer to wait on the wall clock (1 to 100; 1 otherwise)."""
    text = os.environ.get("METEOBCN_TEST_TIME_SCALE", "")
    return int(text) if text.isdigit() and 1 <= int(text) <= 100 else 1


SCALE = time_scale()


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, file=sys.stderr)


class Web:
    """meteobcn-web on a free loopback port, for one archive."""

    def __init__(self, program, archive, out, name):
        self.err = open(os.path.join(out, name + ".err"), "w+")
        env = dict(os.environ, METEOBCN_ARCHIVE=archive)
        # A page that looks for new records while it is read would be redrawn under the reader.
        self.process = subprocess.Popen([program, "--listen", "127.0.0.1:0", "--refresh", str(SCALE)], env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.err)
        deadline = time.monotonic() + 10 * SCALE
        while time.monotonic() < deadline:
            self.err.seek(0)
            text = self.err.read()
            if "http://127.0.0.1:" in text:
                self.url = text.split("http://", 1)[1].split()[0].rstrip("/")
                self.url = "http://" + self.url
                return
            time.sleep(0.05)
        raise RuntimeError("meteobcn-web did not start: " + text)

    def get(self, path):
        try:
            with urllib.request.urlopen(self.url + path, timeout=10 * SCALE) as response:
                return response.status, response.read().decode()
        except urllib.error.HTTPError as error:
            return error.code, error.read().decode()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for argument in ["--headless=new", "--disable-gpu", "--window-size=1200,1000", "--disable-dev-shm-usage",
                     "--no-first-run", "--disable-extensions", "--disable-background-networking"]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium refuses root otherwise
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


def console_errors(driver):
    return [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def load(driver, url, css):
    driver.get(url)
    WebDriverWait(driver, 20 * SCALE).until(lambda d: d.find_elements(By.CSS_SELECTOR, css))


def close(a, b):
    return a is not None and b is not None and math.isclose(float(a), float(b), abs_tol=0.011)


# Words of the Italian page that the English one must not show.
ITALIAN = ["Temperatura", "Umidit", "Pressione", "Vento", "Raffica", "Pioggia", "Nuvoloso", "Sereno", "Variabile",
           "stazionaria", "salita", "discesa", "Oggi", "Ieri", "Massima", "Minima", "alle ", "Previsione", "Tendenza"]


def local_midnight(days_back=0, day=None, month=None):
    """The start of a local day (the web program runs in this process's time zone) in ms."""
    t = time.localtime()
    return int(time.mktime((t.tm_year, month or t.tm_mon, day or t.tm_mday - days_back, 0, 0, 0, 0, 0, -1)) * 1000)


def check_today(driver, db):
    """Today's high of temperature with its time, and the rain of today, the month and the year, as
    the archive's roll-ups give them for the local days."""
    today = local_midnight()
    high, hour = db.execute("SELECT max(outdoor_temp_c_max), start_ms FROM rollup_hour WHERE start_ms >= ?",
                            (today,)).fetchone()
    minute = db.execute("SELECT start_ms FROM rollup_minute WHERE start_ms >= ? AND start_ms < ? + 3600000 AND "
                        "outdoor_temp_c_n > 0 ORDER BY outdoor_temp_c_max DESC, start_ms LIMIT 1", (hour, hour)).fetchone()[0]
    cell = driver.find_element(By.CSS_SELECTOR, "#today-outdoor_temp_c td.high")
    check(close(cell.get_attribute("data-value"), high) and int(cell.get_attribute("data-at")) == minute,
          f"today's high {cell.get_attribute('data-value')} at {cell.get_attribute('data-at')}, archive {high} at {minute}")
    check(time.strftime("%H:%M", time.localtime(minute / 1000)) in cell.text, f"today's high's time in {cell.text!r}")
    for key, start in [("today_mm", today), ("month_mm", local_midnight(day=1)), ("year_mm", local_midnight(day=1, month=1))]:
        total = db.execute("SELECT coalesce(sum(rain_mm), 0) FROM rollup_hour WHERE start_ms >= ?", (start,)).fetchone()[0]
        shown = driver.find_element(By.ID, "rain-" + key).get_attribute("data-value")
        check(close(shown, round(total, 2)), f"rain {key}: {shown}, archive {total}")


def check_health(driver):
    """The health panel: the station sending, an hour of its frames, the link up, the last beacon."""
    text = {name: driver.find_element(By.CSS_SELECTOR, f"#health-{name}").text
            for name in ["station", "frames", "links", "beacon", "notices", "power"]}
    check(text["station"] == "sending", f"health: the station {text['station']!r}")
    frames = re.fullmatch(r"(\d+) good, (\d+) with a bad checksum", text["frames"])
    check(frames is not None and 2100 <= int(frames[1]) <= 2200 and 5 <= int(frames[2]) <= 7,
          f"health: an hour of 36 frames a minute, one bad in 10 minutes: {text['frames']!r}")
    check(text["links"] == "1 of 1 up", f"health: the links {text['links']!r}")
    check(re.fullmatch(r".* ago, one every 10 min", text["beacon"]) is not None, f"health: {text['beacon']!r}")
    check(text["notices"] == "0" and text["power"] == "mains", f"health: {text['notices']!r}, {text['power']!r}")


def check_plots(driver, web, db, span, out, screenshots):
    load(driver, web.url + "/plot/" + span, "figure#plot-temperature g.series")
    status, body = web.get("/api/series?span=" + span)
    series = json.loads(body)
    start, to, level = series["from_ms"], series["to_ms"], series["level"]
    check(level == {"24h": "rollup_minute"}.get(span, "rollup_hour"), f"{span}: read from {level}")
    for name in ROLLED:
        groups = driver.find_elements(By.CSS_SELECTOR, f'g.series[data-series="{name}"]')
        check(len(groups) == 1, f"{span}: the plot of {name}")
        if not groups:
            continue
        factor = 3.6 if name.endswith("_mps") else 1
        low, high = db.execute(f"SELECT min({name}_min), max({name}_max) FROM {level} WHERE start_ms >= ? AND "
                               f"start_ms < ?", (start, to)).fetchone()
        shown_low, shown_high = groups[0].get_attribute("data-min"), groups[0].get_attribute("data-max")
        check(close(shown_low, round(low * factor, 2)), f"{span} {name}: minimum {shown_low}, archive {low}")
        check(close(shown_high, round(high * factor, 2)), f"{span} {name}: maximum {shown_high}, archive {high}")
        check(int(groups[0].get_attribute("data-points")) >= 50, f"{span} {name}: points")
    # The year: one point per local day, its band the day's low and high.
    if span == "year":
        check(series["bucket_ms"] == 86_400_000 and len(series["t"]) in (365, 366), f"year: {len(series['t'])} days")
    # Round ticks (1, 2 or 5 times a power of ten apart); rain from 0.
    for plot in driver.find_elements(By.CSS_SELECTOR, "figure.plot"):
        values = [float(t.get_attribute("data-value")) for t in plot.find_elements(By.CSS_SELECTOR, "text.tick")]
        steps = {round(b - a, 9) for a, b in zip(values, values[1:])}
        step = steps.pop() if len(steps) == 1 else None
        mantissa = step / 10 ** math.floor(math.log10(step)) if step else None
        check(step is not None and (plot.get_attribute("id") == "plot-direction" or
                                    any(math.isclose(mantissa, m) for m in (1, 2, 5))),
              f"{span} {plot.get_attribute('id')}: ticks {values}")
        if plot.get_attribute("id") in ("plot-rain", "plot-rain_totals", "plot-wind"):
            check(values and values[0] == 0, f"{span} {plot.get_attribute('id')}: from 0, not {values[:1]}")
    # Every plot's time axis as wide as the others.
    widths = {driver.execute_script("const g = arguments[0].querySelectorAll('line.grid'); "
                                    "return g.length ? g[0].getAttribute('x2') - g[0].getAttribute('x1') : 0", svg)
              for svg in driver.find_elements(By.CSS_SELECTOR, "figure.plot svg")}
    check(len(widths) == 1, f"{span}: time axes of widths {widths}")
    # The rain as bars per hour (24 h, 7 d) or per day (30 d, year), their total the archive's.
    bars = driver.find_elements(By.CSS_SELECTOR, 'g.series[data-series="rain"]')
    bar_ms = 3_600_000 if span in ("24h", "7d") else 86_400_000
    first = series["rain"]["t"][0] if series["rain"]["t"] else start
    total = db.execute("SELECT coalesce(sum(rain_mm), 0) FROM rollup_hour WHERE start_ms >= ? AND start_ms < ?",
                       (first, to)).fetchone()[0]
    check(bars and int(bars[0].get_attribute("data-bar-ms")) == bar_ms and
          close(bars[0].get_attribute("data-total"), round(total, 2)),
          f"{span}: rain {bars and bars[0].get_attribute('data-total')} in bars of "
          f"{bars and bars[0].get_attribute('data-bar-ms')} ms, archive {total}")
    errors = console_errors(driver)
    check(not errors, f"{span}: console errors {errors}")
    if screenshots:
        driver.save_screenshot(os.path.join(screenshots, f"web-{span}.png"))


AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "node_modules", "axe-core", "axe.min.js")
# Each page at a desktop's and a phone's width (an iPhone's 390 CSS pixels), light and dark.
LOOKS = [(1280, "light"), (1280, "dark"), (390, "light"), (390, "dark")]


def look(driver, width, scheme):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": 900, "deviceScaleFactor": 1, "mobile": width < 600})
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                           {"features": [{"name": "prefers-color-scheme", "value": scheme}]})


def check_looks(driver, url, css, name, axe_source, screenshots=None):
    """The page at each look: axe-core finds nothing serious or critical, its background follows
    the scheme, and at a phone's width nothing but a table's own box is wider than the screen."""
    for width, scheme in LOOKS:
        look(driver, width, scheme)
        load(driver, url, css)
        what = f"{name} at {width} px, {scheme}"
        driver.execute_script(axe_source)
        violations = driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "axe.run(document, {resultTypes: ['violations']}).then((r) => done(r.violations"
            ".filter((v) => v.impact === 'serious' || v.impact === 'critical')"
            ".map((v) => v.id + ' (' + v.impact + '): ' + v.nodes.map((n) => n.target.join(' ')).slice(0, 3)"
            ".join(', '))), (e) => done(['axe failed: ' + e]));")
        check(not violations, f"{what}: accessibility {violations}")
        background = driver.execute_script(
            "const c = getComputedStyle(document.body).backgroundColor.match(/\\d+/g).map(Number);"
            "return (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]) / 255")
        check(background < 0.2 if scheme == "dark" else background > 0.8, f"{what}: background luminance {background}")
        if width < 600:
            wide = driver.execute_script(
                "return [...document.querySelectorAll('body *')].filter((e) => !e.closest('.scroll') && "
                "e.getBoundingClientRect().right > document.documentElement.clientWidth + 1)"
                ".slice(0, 3).map((e) => e.tagName + '.' + e.className)")
            check(not wide, f"{what}: wider than the screen: {wide}")
        errors = console_errors(driver)
        check(not errors, f"{what}: console errors {errors}")
        if screenshots:
            driver.save_screenshot(os.path.join(screenshots, f"web-{name}-{width}-{scheme}.png"))
    look(driver, 1200, "light")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", required=True)
    parser.add_argument("--archive-days", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--screenshots")
    args = parser.parse_args()
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    week = os.path.join(args.out, "week.sqlite")
    year = os.path.join(args.out, "year.sqlite")
    subprocess.run([args.archive_days, week, "7", "10", CALLSIGN, COMMENT], check=True)
    subprocess.run([args.archive_days, year, "365", "600", CALLSIGN, COMMENT], check=True)

    if not os.path.exists(AXE):
        print(f"FAIL: {AXE} is missing: scripts/setup.sh installs it (npm ci in tests/web)", file=sys.stderr)
        return 1
    axe_source = open(AXE).read()

    driver = browser()
    web = Web(args.web, week, args.out, "week")
    db = sqlite3.connect(week)
    try:
        # The now page: the last observation, the texts from outside as text.
        load(driver, web.url + "/", "#reading-outdoor_temp_c")
        last = db.execute("SELECT outdoor_temp_c, pressure_hpa, outdoor_humidity_pct, wind_speed_mps "
                          "FROM observation ORDER BY id DESC LIMIT 1").fetchone()
        for name, value in zip(["outdoor_temp_c", "pressure_hpa", "outdoor_humidity_pct", "wind_speed_mps"], last):
            shown = driver.find_element(By.CSS_SELECTOR, f"#reading-{name}").get_attribute("data-value")
            factor = 3.6 if name.endswith("_mps") else 1
            check(close(shown, round(value * factor, 2)), f"now: {name} {shown}, archive {value}")
        stamp = driver.find_element(By.CSS_SELECTOR, "#station-outdoor_temp_min_c td.station-time").text
        check("06:12" in stamp and "5" in stamp, f"the minimum at the station's time, not {stamp!r}")
        check(driver.find_element(By.CSS_SELECTOR, ".callsign").text == CALLSIGN, "the callsign as text")
        check(driver.find_element(By.CSS_SELECTOR, ".comment").text == COMMENT, "the comment as text")
        check(driver.execute_script("return window.owned === undefined"), "the comment's script did not run")
        beacon = driver.find_element(By.CSS_SELECTOR, "ol.beacons li code").text
        check(beacon.endswith(COMMENT), f"the last beacon as sent: {beacon}")
        check(not driver.find_elements(By.CSS_SELECTOR, "p.mark"), "no stale mark on a current archive")
        check_today(driver, db)
        check_health(driver)
        # No Italian word on the English page (the station's texts aside: the comment is its owner's).
        shown = " ".join(e.text for e in driver.find_elements(By.CSS_SELECTOR, "section.current, section.today, "
                                                                              "section.rain, section.station, "
                                                                              "section.health"))
        italian = [word for word in ITALIAN if word in shown]
        check(not italian, f"Italian words on the English page: {italian}")
        check(driver.find_element(By.CSS_SELECTOR, ".forecast").text == "Cloudy", "the forecast in English")
        updated = driver.find_element(By.CSS_SELECTOR, "p.updated").text
        check(updated.startswith("Updated ") and updated.endswith(" ago"), f"one time for the page: {updated}")
        errors = console_errors(driver)
        check(not errors, f"now: console errors {errors}")
        if args.screenshots:
            driver.save_screenshot(os.path.join(args.screenshots, "web-now.png"))

        # A record added: the page shows it by itself.
        at = int(time.time() * 1000)
        db.execute("INSERT INTO observation (at_ms, outdoor_temp_c, forecast_code, forecast_word, trend_code, "
                   "trend_word, rain_baseline_time, on_batteries, low_battery) VALUES (?, 42.4, 0, '', 0, '', "
                   "'00:00', 0, 0)", (at,))
        db.commit()
        try:
            # The page redraws itself as it looks for new records: an element found just before
            # is looked for again.
            WebDriverWait(driver, 15 * SCALE, ignored_exceptions=(StaleElementReferenceException,)).until(
                lambda d: d.find_element(By.CSS_SELECTOR, "#reading-outdoor_temp_c").get_attribute(
                    "data-value") == "42.4")
        except Exception:
            check(False, "the now page did not show the added record")
        db.execute("DELETE FROM observation WHERE at_ms = ?", (at,))
        db.commit()

        # Italian as a choice.
        load(driver, web.url + "/?lang=it", "#reading-outdoor_temp_c")
        check(driver.find_element(By.TAG_NAME, "html").get_attribute("lang") == "it", "lang it")
        check("Temperatura esterna" in driver.find_element(By.ID, "today-outdoor_temp_c").text, "Italian labels")
        check("Nuvoloso" in driver.find_element(By.CSS_SELECTOR, ".forecast").text, "the forecast in Italian")

        for span in ["24h", "7d", "30d"]:
            check_plots(driver, web, db, span, args.out, args.screenshots)

        # Every page at each look.
        month = time.strftime("%Y-%m")
        for path, css, name in [("/", "#reading-outdoor_temp_c", "now"),
                                ("/plot/24h", "figure#plot-temperature g.series", "24h"),
                                ("/summary", "main h2", "summaries"),
                                (f"/summary/{month}", "table.summary", "month"),
                                (f"/summary/{month[:4]}", "table.summary", "year-summary"),
                                ("/?lang=it", "#reading-outdoor_temp_c", "now-it")]:
            check_looks(driver, web.url + path, css, name, axe_source, args.out)

        # Bad ranges and names.
        for path, text in [("/plot/1y", "span \"1y\" is not one of"), ("/api/series?span=24h&width=9", "width"),
                           ("/export.csv?from=yesterday", "from \"yesterday\" is not a time"),
                           ("/export.csv?from=2026-12-02&to=2026-12-01", "the range is empty"),
                           ("/export.json?readings=pressure_hpa,%3Cb%3E", "reading \"\\x3cb\\x3e\" is not a column"),
                           ("/?lang=fr", "lang \"fr\" is not en or it")]:
            status, body = web.get(path)
            check(status == 400 and text in body, f"{path}: {status} {body!r}")
        driver.get(web.url + "/plot/1y")
        check("is not one of 24h, 7d, 30d, year" in driver.find_element(By.TAG_NAME, "body").text, "the 400 shown")
        console_errors(driver)  # that 400 was asked for

        # The export of a range: every row of the archive in it.
        status, body = web.get("/export.csv?from=" + str(at - 3_600_000) + "&readings=outdoor_temp_c,pressure_hpa")
        rows = db.execute("SELECT count(*) FROM observation WHERE at_ms >= ?", (at - 3_600_000,)).fetchone()[0]
        check(status == 200 and len(body.strip().split("\r\n")) == rows + 1, f"export rows {rows}")
        check(body.startswith("time,at_ms,outdoor_temp_c,pressure_hpa\r\n"), "export header")
    finally:
        web.stop()

    web = Web(args.web, year, args.out, "year")
    try:
        check_plots(driver, web, sqlite3.connect(year), "year", args.out, args.screenshots)
    finally:
        web.stop()

    missing = Web(args.web, os.path.join(args.out, "none.sqlite"), args.out, "missing")
    try:
        driver.get(missing.url + "/")
        check("there is no archive at" in driver.find_element(By.ID, "problem").text, "a missing archive said")
        status, _ = missing.get("/api/now")
        check(status == 503, f"a missing archive: {status}")
    finally:
        missing.stop()
        driver.quit()
    if failures:
        print(f"{len(failures)} failures", file=sys.stderr)
        return 1
    print("browser test: every page as the archive holds it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
