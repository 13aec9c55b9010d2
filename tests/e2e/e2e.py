#!/usr/bin/env python3
"""End-to-end checks of the built programs: meteobcn in tmux (80x25) against wm918sim and tncsim
on pseudo-terminals.

  e2e.py live --meteobcn M --wm918sim W --tncsim T --out DIR   one run: first beacon, then Esc
  e2e.py screen DIR | beacon DIR | aprs DIR | exit DIR          checks of what that run left
  e2e.py journal --meteobcn M --wm918sim W --tncsim T --out DIR
                 a run without a terminal (as a service): its first beacon's log entry and its
                 notices on standard error, one line each, then SIGTERM
  e2e.py mqtt --meteobcn M --wm918sim W --tncsim T --out DIR
                 the same with METEOBCN_MQTT set, to a mosquitto of its own: libmosquitto loaded
                 then (and not in the journal run), the first beacon at a subscriber
  e2e.py notices --meteobcn M --out DIR                        port notices at 80x25, 80x24

The run waits for the first beacon, freezes the station at once (so the screen keeps the readings
the beacon was built from), saves the screen, the beacons tncsim logged and the terminal state
before and after Esc. Exit code 77 means skipped (a tool is not installed).
"""
import argparse
import decimal
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
from decimal import Decimal

SKIPPED = 77
CALL = "IZ2XYZ-13"  # no placeholder: the stand-ins send nothing with one to APRS-IS
HEADER = "!4530.00N/00910.00E_"
CONFIG = f"""* METEOBCN.INI of the end-to-end run
COM1 4 $3F8
COM2 3 $2F8
9600
180
Prova
{HEADER}
10
1
06:00 10
ECHO OFF
MYCALL {CALL}
UNPROTO APRS VIA WIDE2-1
"""
STAMP = r"\d\d \w{3} \d\d:\d\d"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# The pseudo-terminals a run uses, and the folder its own processes run in: a process left over
# from an interrupted run elsewhere may still name such a device and read its bytes.
WATCHED = {"devices": [], "folder": None}


def other_holders(device, folder):
    """The processes outside the run's folder that hold the device open, as 'pid N (name in DIR)'."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if int(pid) == os.getpid() or os.readlink(f"/proc/{pid}/cwd") == folder:
                continue
            if any(os.readlink(f"/proc/{pid}/fd/{fd}") == device for fd in os.listdir(f"/proc/{pid}/fd")):
                name = open(f"/proc/{pid}/comm").read().strip()
                found.append(f"pid {pid} ({name} in {os.readlink(f'/proc/{pid}/cwd')})")
        except OSError:
            continue  # gone meanwhile, or not ours to look at
    return found


def others_note():
    notes = [f"{device} is also held open by {', '.join(holders)}"
             for device in WATCHED["devices"] if (holders := other_holders(device, WATCHED["folder"]))]
    return "; " + "; ".join(notes) + ": a process left over from another run reads its bytes" if notes else ""


def watch_devices(devices, folder):
    """Names, now and at any time-out, the other processes that hold the run's devices open."""
    WATCHED["devices"], WATCHED["folder"] = list(devices), folder
    note = others_note()
    if note:
        print("warning: " + note[2:], file=sys.stderr)


def wait_until(predicate, timeout_s, what):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise Failure(f"timed out after {timeout_s} s waiting for {what}{others_note()}")


# ---------------------------------------------------------------------------------------------
# The live run.


def live(args):
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    if shutil.which("tmux") is None:
        open(os.path.join(out, "skipped"), "w").write("tmux is not installed")
        print("tmux is not installed: skipped")
        return SKIPPED
    with open(os.path.join(out, "METEOBCN.INI"), "w") as f:
        f.write(CONFIG)
    server = f"meteobcn-e2e-{os.getpid()}"
    tmux = ["tmux", "-L", server, "-f", os.path.join(out, "tmux.conf")]
    with open(os.path.join(out, "tmux.conf"), "w") as f:
        f.write("set -g status off\nset -g remain-on-exit on\n")
    station = subprocess.Popen(
        [args.wm918sim, "--seed", "1", "--path-file", "station.path"], cwd=out,
        stdout=subprocess.DEVNULL, stderr=open(os.path.join(out, "wm918sim.err"), "w"))
    tnc = subprocess.Popen(
        [args.tncsim, "--path-file", "tnc.path", "--log", "beacons.log"], cwd=out,
        stdout=subprocess.DEVNULL, stderr=open(os.path.join(out, "tncsim.err"), "w"))
    try:
        paths = [os.path.join(out, name) for name in ("station.path", "tnc.path")]
        wait_until(lambda: all(os.path.exists(p) and os.path.getsize(p) > 0 for p in paths), 5,
                   "the simulators' pseudo-terminals")
        com1, com2 = (open(p).read().strip() for p in paths)
        watch_devices((com1, com2), out)
        command = (f"stty -g > stty.before; METEOBCN_COM1={com1} METEOBCN_COM2={com2} {args.meteobcn}; "
                   "echo $? > exit_code; stty -g > stty.after; printf 'PROMPT$ '; sleep 60")  # a live pane keeps its cursor state
        subprocess.run(tmux + ["new-session", "-d", "-s", "e2e", "-x", "80", "-y", "25", "-c", out, command],
                       check=True)

        def screen():
            return subprocess.run(tmux + ["capture-pane", "-p", "-t", "e2e"], capture_output=True,
                                  text=True, check=True).stdout

        log = os.path.join(out, "beacons.log")
        wait_until(lambda: os.path.exists(log) and os.path.getsize(log) > 0, 45, "the first beacon")
        station.send_signal(signal.SIGSTOP)
        time.sleep(0.5)  # the pass that sent the beacon finishes drawing
        with open(os.path.join(out, "screen.txt"), "w") as f:
            f.write(screen())
        # Alt-X and Home (as tmux sends them under its own TERM) and a sequence unknown to the key
        # map are no Esc: the beacon runs on.
        subprocess.run(tmux + ["send-keys", "-t", "e2e", "M-x", "Home", "-l", "\x1b[1;2P"], check=True)
        time.sleep(1)
        with open(os.path.join(out, "after_alt_x"), "w") as f:
            f.write("ended" if os.path.exists(os.path.join(out, "stty.after")) else "running")
        subprocess.run(tmux + ["send-keys", "-t", "e2e", "Escape"], check=True)
        wait_until(lambda: os.path.exists(os.path.join(out, "stty.after")), 10, "meteobcn to end after Esc")
        time.sleep(0.2)
        with open(os.path.join(out, "exit_screen.txt"), "w") as f:
            f.write(screen())
        cursor = subprocess.run(tmux + ["display-message", "-p", "-t", "e2e", "#{cursor_flag}"],
                                capture_output=True, text=True).stdout.strip()
        with open(os.path.join(out, "cursor_flag"), "w") as f:
            f.write(cursor)
    finally:
        subprocess.run(tmux + ["kill-server"], stderr=subprocess.DEVNULL)
        station.send_signal(signal.SIGCONT)
        for process in (station, tnc):
            process.terminate()
            process.wait(timeout=5)
    return 0


# ---------------------------------------------------------------------------------------------
# A run without a terminal, as under systemd.


# libmosquitto and the TLS libraries it brings: loaded only for the MQTT output.
MQTT_LIBRARIES = re.compile(r"/lib(mosquitto|ssl|crypto)\.so")


def start_simulators(args, out):
    """METEOBCN.INI, wm918sim and tncsim on pseudo-terminals in out: [station, tnc] and their devices."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    with open(os.path.join(out, "METEOBCN.INI"), "w") as f:
        f.write(CONFIG)
    simulators = [subprocess.Popen([args.wm918sim, "--seed", "1", "--path-file", "station.path"], cwd=out,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
                  subprocess.Popen([args.tncsim, "--path-file", "tnc.path", "--log", "beacons.log"], cwd=out,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    paths = [os.path.join(out, name) for name in ("station.path", "tnc.path")]
    try:
        wait_until(lambda: all(os.path.exists(p) and os.path.getsize(p) > 0 for p in paths), 5,
                   "the simulators' pseudo-terminals")
    except Failure:
        stop(simulators)
        raise
    devices = [open(p).read().strip() for p in paths]
    watch_devices(devices, out)
    return simulators, devices


def stop(processes):
    for process in processes:
        if process is not None and process.poll() is None:
            process.terminate()
            process.wait(timeout=5)


def start_service(args, out, devices, **settings):
    """meteobcn without a terminal, as a service runs it, with the settings given; its standard
    output and error in out."""
    env = dict(os.environ, METEOBCN_COM1=devices[0], METEOBCN_COM2=devices[1], METEOBCN_COM3="none",
               METEOBCN_COM4="none", **settings)
    env.pop("TERM", None)
    return subprocess.Popen([args.meteobcn], cwd=out, env=env, stdin=subprocess.DEVNULL,
                            stdout=open(os.path.join(out, "stdout"), "wb"),
                            stderr=open(os.path.join(out, "stderr"), "wb"))


def wait_for_first_beacon(out):
    log = os.path.join(out, "beacons.log")
    wait_until(lambda: os.path.exists(log) and os.path.getsize(log) > 0, 45, "the first beacon")


def mapped_files(pid):
    return {line.split()[-1] for line in open(f"/proc/{pid}/maps") if "/" in line}


def journal(args):
    out = os.path.abspath(args.out)
    (station, tnc), devices = start_simulators(args, out)
    meteobcn = None
    try:
        # The records go to a file on an output thread of their own, as METEOBCN_JSONL sets.
        meteobcn = start_service(args, out, devices, METEOBCN_JSONL=os.path.join(out, "weather.jsonl"))
        wait_for_first_beacon(out)
        mqtt = sorted(name for name in mapped_files(meteobcn.pid) if MQTT_LIBRARIES.search(name))
        check(not mqtt, f"without METEOBCN_MQTT the program maps {mqtt}")
        # The TNC goes away, as a pulled adapter does: the link's notice must reach the journal too.
        tnc.terminate()
        tnc.wait(timeout=5)
        wait_until(lambda: b"meteobcn: COM2 (" in open(os.path.join(out, "stderr"), "rb").read(), 10,
                   "the notice of the lost TNC link")
        asked = time.monotonic()
        meteobcn.send_signal(signal.SIGTERM)
        code = meteobcn.wait(timeout=5)
        took = time.monotonic() - asked
        check(code == 255, f"meteobcn ended with exit code {code} after SIGTERM, not the break code 255")
        check(took < 1.0, f"meteobcn took {took:.2f} s to end after SIGTERM, with its output running")
    finally:
        if meteobcn is not None and meteobcn.poll() is None:
            meteobcn.kill()
            meteobcn.wait()
        stop((station, tnc))

    err = open(os.path.join(out, "stderr"), "rb").read()
    check(open(os.path.join(out, "stdout"), "rb").read() == b"", "a screen was drawn on standard output")
    check(not re.search(rb"[\x00-\x09\x0b-\x1f\x7f]", err), f"a control character in the journal: {err!r}")
    lines = err.decode("utf-8").splitlines()
    report = match(BEACON, beacons(out)[0], "first beacon")["report"]
    entries = [line for line in lines if re.match(r"^\d\d\w{3} \d\d:\d\d r\d\d=", line)]
    check(entries, "no log entry on standard error:\n" + "\n".join(lines))
    # The start says when the first beacon is due, before it comes.
    due = [n for n, line in enumerate(lines) if re.match(r"^Primo beacon verso le \d\d:\d\d \(minuto \d+ ", line)]
    check(due and due[0] < lines.index(entries[0]),
          "no line saying when the first beacon is due before the first entry:\n" + "\n".join(lines))
    # A report of up to 50 characters follows the figures; a longer one has a line of its own.
    check(entries[0].endswith(" " + report) or report in lines,
          f"the first log entry {entries[0]!r} does not carry the report sent, {report!r}")
    tnc = [line for line in lines if line.startswith("TNC: ")]
    check(any("MYCALL was" in line for line in tnc), "the TNC's answers to the set-up are not in the journal:\n" + "\n".join(lines))
    check_records(out)
    return 0


def check_records(out):
    """The JSON lines of the journal run: each a whole object, every beacon the TNC took, and the
    records of the last moments (the lost TNC link) written at the end."""
    records = [json.loads(line) for line in open(os.path.join(out, "weather.jsonl"), encoding="utf-8")]
    lines = [record["line"] for record in records if record["type"] == "beacon"]
    for packet in beacons(out):
        information = packet.split(":", 1)[1]
        check(information in lines, f"the beacon {information!r} is not in the JSON lines: {lines!r}")
    check(any(record["type"] == "observation" for record in records), "no observation in the JSON lines")
    check(any(record["type"] == "identity" and record["callsign"] == CALL for record in records),
          f"no identity with the callsign {CALL} in the JSON lines")
    lost = [record for record in records
            if record["type"] == "status" and record["subject"] == "COM2" and record["state"] == "down"]
    check(lost, "the lost TNC link, just before SIGTERM, is not in the JSON lines")


def mqtt(args):
    """A run without a terminal with METEOBCN_MQTT set, publishing to a mosquitto of its own: the
    library is loaded then, and the first beacon reaches a subscriber."""
    out = os.path.abspath(args.out)
    broker_program = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
    if not os.path.exists(broker_program) or shutil.which("mosquitto_sub") is None:
        print("mosquitto or mosquitto_sub is not installed: skipped")
        return SKIPPED
    (station, tnc), devices = start_simulators(args, out)
    port = free_port()
    with open(os.path.join(out, "mosquitto.conf"), "w") as f:
        f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n"
                + ("user root\n" if os.geteuid() == 0 else ""))
    broker = subprocess.Popen([broker_program, "-c", "mosquitto.conf"], cwd=out, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    subscriber = meteobcn = None
    try:
        wait_until(lambda: listening(port), 5, "mosquitto")
        subscriber = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), "-v", "-t", "meteobcn/#"],
                                      stdout=open(os.path.join(out, "messages"), "w"), stderr=subprocess.DEVNULL)
        meteobcn = start_service(args, out, devices, METEOBCN_MQTT=f"mqtt://127.0.0.1:{port}",
                                 METEOBCN_ARCHIVE="off")
        wait_for_first_beacon(out)
        information = beacons(out)[0].split(":", 1)[1]
        line = f"meteobcn/{CALL}/beacon {information}"
        wait_until(lambda: line in open(os.path.join(out, "messages")).read().splitlines(), 10,
                   f"{line!r} at the subscriber")
        mqtt = sorted(name for name in mapped_files(meteobcn.pid) if MQTT_LIBRARIES.search(name))
        check(any("libmosquitto" in name for name in mqtt), "the MQTT output runs without libmosquitto mapped")
    finally:
        stop((meteobcn, subscriber, broker, station, tnc))
    return 0


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


# ---------------------------------------------------------------------------------------------
# What the run left.


def rows(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    lines = (lines + [""] * 25)[:25]
    return [""] + [line.ljust(80) for line in lines]  # 1-based


def match(pattern, text, what):
    found = re.search(pattern, text)
    check(found, f"{what}: {text.rstrip()!r} does not match {pattern!r}")
    return found


def signed_tenths(sign, magnitude):
    value = int(magnitude.replace(".", "").strip())
    return -value if sign == "-" else value


class Screen:
    """The readings the screen shows after a complete set, as numbers."""

    def __init__(self, path):
        r = rows(path)
        self.rows = r
        match(rf"^ Data  : {STAMP} \(Stazione Meteo\)", r[1], "row 1")
        match(r"^\d\d:\d\d:\d\d$", r[1][71:79], "the clock at columns 72-79")
        m = match(rf"^ Temp\. : In([ -])([ \d]\d\.\d)°C  Out([ -])([ \d]\d\.\d)°C Min:([ -])([ \d]\d\.\d)° {STAMP}"
                  rf"  Max:([ -])([ \d]\d\.\d)° {STAMP}", r[2], "row 2")
        self.outdoor_tenths = signed_tenths(m[3], m[4])
        self.temp_min, self.temp_max = signed_tenths(m[5], m[6]), signed_tenths(m[7], m[8])
        m = match(rf"^ U\.R\.  : In (\d+) %    Out (\d+) %   Min: (\d+) %  {STAMP}  Max: (\d+) %  {STAMP}",
                  r[3], "row 3")
        self.humidity, self.humidity_min, self.humidity_max = int(m[2]), int(m[3]), int(m[4])
        match(rf"^ P\.Rug\.: In \d\d°C    Out \d\d°C   Min: \d\d°C  {STAMP}  Max: \d\d°C  {STAMP}", r[4], "row 4")
        m = match(r"^ Press\.: ([ \d]\d{3})mb (in salita  |stazionaria|in discesa )?    Previsone: "
                  r"(Sereno|Nuvoloso|Variabile|Pioggia)", r[5], "row 5")
        self.pressure_mb = int(m[1])
        m = match(r"^ Vento : (\d{3})°/([ \d]*\d\.\d)kmh  Raffiche ([ \d]*\d\.\d)kmh", r[6], "row 6")
        self.direction, self.wind_kmh, self.gust_kmh = int(m[1]), m[2].strip(), m[3].strip()
        match(rf"^   Max: [ \d]{{2}}\d°/[ \d]*\d\.\dkmh {STAMP}", r[6][39:], "row 6 from column 40")
        match(rf"^ R\.Ven\.:[ -]\d+°C +Min:[ -]\d\d°C  {STAMP}", r[7], "row 7")
        m = match(rf"^ Precip: \d\dmm/h  \d{{3}}mm Ieri  (\d{{3}})mm dalle \d\d:\d\d  \d{{4}}mm Tot\. dal {STAMP}",
                  r[8], "row 8")
        self.rain_since_reset_mm = int(m[1])
        match(r"^ (Alimentatore|Batterie) in funzione\. ( \* LOW BATT \* )? Display selezionato: \w", r[10], "row 10")
        for piece in (" Var.pressione impostata:180min ", "Bcn:", "WM918:COM1 TNC:COM2"):
            check(piece in r[11], f"row 11 {r[11].rstrip()!r} lacks {piece!r}")
        self.log = r[15:26]


HALF_AWAY = decimal.ROUND_HALF_UP  # decimal's HALF_UP rounds halves away from zero


def reading_of_kmh(kmh_text):
    """The station reading (tenths of m/s) behind a speed shown in km/h."""
    candidates = [r for r in range(0, 2000)
                  if str((Decimal(r) * Decimal("0.223693") * Decimal("1.60934")).quantize(Decimal("0.1"), HALF_AWAY))
                  == kmh_text]
    check(len(candidates) == 1, f"{kmh_text} km/h stands for readings {candidates}")
    return candidates[0]


def mph_of_reading(reading):
    return int((Decimal(reading) * Decimal("0.223693")).quantize(Decimal(1), HALF_AWAY))


def fahrenheit_of_tenths(tenths):
    return int((Decimal(tenths) / 10 * Decimal("1.8") + 32).quantize(Decimal(1), HALF_AWAY))


BEACON = re.compile(r"^(?P<source>[^>]+)>(?P<path>[^:]+):(?P<header>.{20})(?P<report>(?P<dir>\d{3})/(?P<speed>\d{3})"
                    r"g(?P<gust>\d{3})t(?P<temp>-?\d{2,3})r(?P<hour>\d{3,})P(?P<rain>\d{3,})b(?P<baro>\d{5})"
                    r"h(?P<hum>\d\d).*)$")


def beacons(out):
    lines = open(os.path.join(out, "beacons.log")).read().splitlines()
    check(lines, "tncsim logged no beacon")
    packets = []
    for line in lines:
        m = match(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*)$", line, "tncsim log line")
        packets.append(m[1])
    return packets


def expected_from_screen(screen):
    return {
        "dir": screen.direction,
        "speed": mph_of_reading(reading_of_kmh(screen.wind_kmh)),
        "gust": mph_of_reading(reading_of_kmh(screen.gust_kmh)),
        "temp": fahrenheit_of_tenths(screen.outdoor_tenths),
        "rain": int((Decimal(screen.rain_since_reset_mm) * Decimal("3.937")).quantize(Decimal(1), HALF_AWAY)),
        "hum": screen.humidity,
    }


def check_screen(out):
    screen = Screen(os.path.join(out, "screen.txt"))
    check(screen.temp_min <= screen.outdoor_tenths <= screen.temp_max, "outdoor temperature outside its min/max")
    check(screen.humidity_min <= screen.humidity <= screen.humidity_max, "outdoor humidity outside its min/max")
    check(950 <= screen.pressure_mb <= 1050, f"pressure {screen.pressure_mb} mb")
    check(not any("TimeOut" in row for row in screen.rows[12:15]), "the TNC dialogue timed out")
    entry = match(r"^\d\d\w{3} \d\d:\d\d r\d\d= *\d+\.\dmm v\d{3}= *-?\d+mb ", screen.log[0], "first log entry")
    check(entry, "no log entry")
    return 0


def check_beacon(out):
    screen = Screen(os.path.join(out, "screen.txt"))
    first = match(BEACON, beacons(out)[0], "first beacon")
    check(first["source"] == CALL, f"source {first['source']} is not MYCALL {CALL}")
    check(first["path"] == "APRS,WIDE2-1", f"path {first['path']} is not the UNPROTO path")
    check(first["header"] == HEADER, f"position header {first['header']!r}")
    for field, value in expected_from_screen(screen).items():
        check(int(first[field]) == value, f"beacon field {field} is {first[field]}, the screen shows {value}")
    baro_tenths = int(first["baro"])
    shown = int((Decimal(baro_tenths) / 10).quantize(Decimal(1), HALF_AWAY))
    check(shown == screen.pressure_mb, f"beacon b{first['baro']} but the screen shows {screen.pressure_mb} mb")
    check(any(row.startswith(first["report"]) or first["report"] in row for row in screen.log),
          f"the log window does not show the report {first['report']!r}")
    return 0


def decode_aprs(packets):
    result = subprocess.run(["decode_aprs"], input="\n".join(packets) + "\n", capture_output=True, text=True,
                            timeout=30)
    return re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", result.stdout + result.stderr)


DECODED = re.compile(r"wind ([\d.]+) mph, direction (\d+), gust (\d+), temperature (-?\d+), rain ([\d.]+) in last "
                     r"hour, rain ([\d.]+) since midnight, barometer ([\d.]+), humidity (\d+)")


def check_aprs(out):
    if shutil.which("decode_aprs") is None:
        print("decode_aprs (Debian package direwolf) is not installed: skipped")
        return SKIPPED
    screen = Screen(os.path.join(out, "screen.txt"))
    packets = beacons(out)
    text = decode_aprs(packets)
    decoded = DECODED.findall(text)
    check(len(decoded) == len(packets), f"decode_aprs read {len(decoded)} weather reports of {len(packets)}:\n{text}")
    check(text.count("N 45 30.0000, E 009 10.0000") == len(packets),
          f"position not read as 45 30.00 N 9 10.00 E:\n{text}")
    for number, (packet, values) in enumerate(zip(packets, decoded)):
        fields = match(BEACON, packet, "beacon").groupdict()
        if number == 0:
            for field, value in expected_from_screen(screen).items():
                check(int(fields[field]) == value, f"beacon field {field} {fields[field]} is not the screen's {value}")
        wind_mph, direction, gust, temperature, hour, rain, baro_inhg, humidity = values
        # decode_aprs takes the speed after the direction as knots and shows it in mph.
        check(abs(float(wind_mph) - int(fields["speed"]) * 1.15078) < 0.051, f"wind {wind_mph} mph for {packet}")
        check(int(direction) == int(fields["dir"]), f"direction {direction} for {packet}")
        check(int(gust) == int(fields["gust"]), f"gust {gust} for {packet}")
        check(int(temperature) == int(fields["temp"]), f"temperature {temperature} for {packet}")
        check(abs(float(hour) - int(fields["hour"]) / 100) < 0.001, f"rain in the last hour {hour} for {packet}")
        check(abs(float(rain) - int(fields["rain"]) / 100) < 0.001, f"rain {rain} for {packet}")
        mb = int(fields["baro"]) / 10
        check(abs(float(baro_inhg) - mb * 0.0295300) < 0.006, f"barometer {baro_inhg} inHg for {mb} mb in {packet}")
        check(int(humidity) == int(fields["hum"]), f"humidity {humidity} for {packet}")
    check(abs(int(match(BEACON, packets[0], "beacon")["baro"]) / 10 - screen.pressure_mb) <= 0.5,
          "first beacon's pressure is not the screen's")
    return 0


def check_exit(out):
    check(open(os.path.join(out, "after_alt_x")).read() == "running", "Alt-X or Home ended the program")
    exit_code = open(os.path.join(out, "exit_code")).read().strip()
    check(exit_code == "0", f"meteobcn ended with exit code {exit_code} after Esc")
    r = rows(os.path.join(out, "exit_screen.txt"))
    shown = "\n".join(row.rstrip() for row in r[1:])
    # The whole last screen stays: the clock on row 1, the exit message on row 20, the prompt below it.
    check(re.search(r"\d\d:\d\d:\d\d", r[1][71:79]), "the clock row is not on row 1 after the end:\n" + shown)
    check(r[20].startswith("Exit Program !"), "the exit message is not on row 20 after the end:\n" + shown)
    check(r[21].startswith("PROMPT$"), "the shell's prompt is not right below the exit message:\n" + shown)
    before = open(os.path.join(out, "stty.before")).read()
    after = open(os.path.join(out, "stty.after")).read()
    check(before == after, f"terminal settings not restored: {before.strip()} became {after.strip()}")
    check(open(os.path.join(out, "cursor_flag")).read().strip() == "1", "the cursor stays hidden after the end")
    return 0


# ---------------------------------------------------------------------------------------------
# Port notices where the terminal has no row below the screen.


class Pane:
    """meteobcn alone in a tmux pane of its own size, in a scratch directory."""

    def __init__(self, out, name, columns, rows, meteobcn, environment):
        self.directory = os.path.join(out, name)
        os.makedirs(self.directory)
        with open(os.path.join(self.directory, "METEOBCN.INI"), "w") as f:
            f.write(CONFIG)
        self.tmux = ["tmux", "-L", f"meteobcn-e2e-{name}-{os.getpid()}", "-f", os.path.join(out, "tmux.conf")]
        settings = " ".join(f"{key}={value}" for key, value in environment.items())
        subprocess.run(self.tmux + ["new-session", "-d", "-s", name, "-x", str(columns), "-y", str(rows), "-c",
                                    self.directory, f"{settings} {meteobcn}; sleep 60"], check=True)

    def rows(self):
        text = subprocess.run(self.tmux + ["capture-pane", "-p"], capture_output=True, text=True).stdout
        return [""] + text.split("\n")  # 1-based

    def title(self):
        return subprocess.run(self.tmux + ["display-message", "-p", "#{pane_title}"], capture_output=True,
                              text=True).stdout.strip()

    def close(self):
        subprocess.run(self.tmux + ["kill-server"], stderr=subprocess.DEVNULL)


def notices(args):
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    if shutil.which("tmux") is None:
        print("tmux is not installed: skipped")
        return SKIPPED
    with open(os.path.join(out, "tmux.conf"), "w") as f:
        f.write("set -g status off\nset -g remain-on-exit on\nset -g allow-rename off\n")
    station, station_side = os.openpty()  # a station port that stays silent
    panes = []
    try:
        missing = Pane(out, "missing", 80, 25, args.meteobcn,
                       {"METEOBCN_COM1": "/nonexistent/ttyUSB9", "METEOBCN_COM2": "none"})
        silent = Pane(out, "silent", 80, 25, args.meteobcn,
                      {"METEOBCN_COM1": os.ttyname(station_side), "METEOBCN_COM2": "none"})
        short = Pane(out, "short", 80, 24, args.meteobcn, {"METEOBCN_COM1": "none", "METEOBCN_COM2": "none"})
        panes = [missing, silent, short]

        # Every band on 24 rows: the clock on row 1, the status line on row 11, the notice on row 24.
        def clock_shown():
            r = short.rows()
            return r if re.search(r"\d\d:\d\d:\d\d", r[1][71:79]) else None

        r = wait_until(clock_shown, 10, "the clock on row 1 at 80x24")
        check("WM918:COM1" in r[11], "the status line is not on row 11 at 80x24:\n" + "\n".join(r))
        check(r[24].startswith("the terminal has 24 rows"), "no 24-row notice on row 24:\n" + "\n".join(r))

        gone = "COM1 (/nonexistent/ttyUSB9): cannot open: No such file or directory; retrying every 5 s"
        wait_until(lambda: missing.rows()[25].startswith(gone[:80]), 10, "the missing device's notice on row 25")
        check(missing.title() == "meteobcn: " + gone, f"title {missing.title()!r} while the device is missing")
        wait_until(lambda: not missing.rows()[25].startswith("COM1"), 20, "the screen again on row 25")
        check("COM1" in missing.title(), "the title lost the problem while it lasts")

        quiet = f"COM1 ({os.ttyname(station_side)}): nothing received for 60 s: is the station on this port?"
        wait_until(lambda: silent.rows()[25].startswith(quiet), 80, "the silent station's notice on row 25")
        check(silent.title() == "meteobcn: " + quiet, f"title {silent.title()!r} while the station is silent")
        os.write(station, b"\x8f")  # a byte from the station ends the problem
        wait_until(lambda: silent.title() == "meteobcn", 5, "the plain title once a byte came")
    finally:
        for pane in panes:
            pane.close()
        os.close(station)
        os.close(station_side)
    return 0


def outcome(step):
    """Runs one run or check of a test script and turns its end into the exit status ctest reads:
    its own status (0 says "passed"), or 1 with the reason of a failure or of a missing file."""
    try:
        status = step()
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    except FileNotFoundError as missing:
        print(f"FAILED: {missing.filename} is missing: did the live run fail?", file=sys.stderr)
        return 1
    if status == 0:
        print("passed")
    return status


def main():
    os.environ.pop("TMUX", None)  # a tmux server of our own, also when run from inside tmux
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    for name in ("live", "journal", "mqtt"):
        run = sub.add_parser(name)
        run.add_argument("--meteobcn", required=True)
        run.add_argument("--wm918sim", required=True)
        run.add_argument("--tncsim", required=True)
        run.add_argument("--out", required=True)
    for name in ("screen", "beacon", "aprs", "exit"):
        sub.add_parser(name).add_argument("out")
    run_notices = sub.add_parser("notices")
    run_notices.add_argument("--meteobcn", required=True)
    run_notices.add_argument("--out", required=True)
    args = parser.parse_args()
    checks = {"screen": check_screen, "beacon": check_beacon, "aprs": check_aprs, "exit": check_exit}
    if args.command not in ("live", "journal", "mqtt", "notices") and os.path.exists(os.path.join(args.out, "skipped")):
        print(open(os.path.join(args.out, "skipped")).read() + ": skipped")
        return SKIPPED
    runs = {"live": live, "journal": journal, "mqtt": mqtt, "notices": notices}
    if args.command in runs:
        return outcome(lambda: runs[args.command](args))
    return outcome(lambda: checks[args.command](args.out))


if __name__ == "__main__":
    sys.exit(main())
