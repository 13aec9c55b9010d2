#!/usr/bin/env python3
"""The round trip through a real software TNC: meteobcn in tmux with wm918sim on COM1 and Dire Wolf
on COM2 over KISS TCP on the loopback (METEOBCN_COM2=kiss:tcp:127.0.0.1:PORT).

  direwolf.py live --meteobcn M --wm918sim W --out DIR   one run: first beacon, a heard packet, Esc
  direwolf.py beacons DIR | heard DIR                      checks of what that run left

Dire Wolf takes its received audio from standard input (kept open by this script) and writes its
transmit audio through an ALSA file plugin, defined in the .asoundrc of a scratch HOME, into a WAV
file. After the run the WAV's header sizes are written (the plugin leaves them unfinished), atest
demodulates it, and the packets it prints are written to beacons.log in the form the checks of e2e.py
read, so that "e2e.py beacon DIR" and "e2e.py aprs DIR" check them against the screen. The other way,
gen_packets makes the audio of a packet addressed to MYCALL; fed to Dire Wolf it reaches meteobcn over
KISS and must show in red in the TNC window. Exit code 77 means skipped (a tool is not installed).
"""
import argparse
import os
import random
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time

import e2e
from e2e import CALL, CONFIG, SKIPPED, Failure, check, wait_until, watch_devices

TOOLS = ("tmux", "direwolf", "atest", "gen_packets", "decode_aprs")
WAV_HEADER_BYTES = 44
SAMPLE_RATE = 44100
HEARD = f"IK2XYZ-7>{CALL}:hello from the radio"
LOG_ENTRY = re.compile(r"^\d\d\w{3} \d\d:\d\d r\d\d= *\d+\.\dmm v\d{3}= *-?\d+mb ")
REPORT = re.compile(r"\d{3}/\d{3}g\d{3}t-?\d{2,3}r\d{3,}P\d{3,}b\d{5}h\d\d")


def free_port():
    """A port nothing listens on, below the dynamic range, which Dire Wolf does not take, and below
    Linux's ephemeral ports (from 32768), which a connection elsewhere might take meanwhile."""
    for candidate in random.sample(range(20000, 32768), 50):
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", candidate))
                return candidate
            except OSError:
                continue
    raise Failure("no free TCP port from 20000 to 32767")


def finish_wav(path):
    """Writes the RIFF and data sizes that the ALSA file plugin leaves at 0."""
    data = bytearray(open(path, "rb").read())
    check(data[:4] == b"RIFF" and data.find(b"data") > 0, f"{path} is no WAV file")
    at = data.find(b"data")
    struct.pack_into("<I", data, 4, len(data) - 8)
    struct.pack_into("<I", data, at + 4, len(data) - at - 8)
    open(path, "wb").write(data)


def read_text(path):
    return open(path, errors="replace").read() if os.path.exists(path) else ""


def live(args):
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        reason = f"{', '.join(missing)} not installed (Debian packages direwolf, tmux; scripts/setup.sh installs them)"
        open(os.path.join(out, "skipped"), "w").write(reason)
        print(f"{reason}: skipped")
        return SKIPPED
    home = os.path.join(out, "home")
    os.makedirs(home)
    tx_wav = os.path.join(out, "transmitted.wav")
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write(f'pcm.tofile {{ type file; slave.pcm "null"; file "{tx_wav}"; format "wav" }}\n')
    port = free_port()
    with open(os.path.join(out, "direwolf.conf"), "w") as f:
        f.write(f"ADEVICE stdin tofile\nACHANNELS 1\nARATE {SAMPLE_RATE}\nCHANNEL 0\nMODEM 1200\n"
                f"AGWPORT 0\nKISSPORT {port}\n")
    with open(os.path.join(out, "METEOBCN.INI"), "w") as f:
        f.write(CONFIG)
    dw_log = os.path.join(out, "direwolf.out")
    direwolf = subprocess.Popen(
        ["direwolf", "-c", "direwolf.conf", "-t", "0", "-r", str(SAMPLE_RATE), "-b", "16", "-"], cwd=out,
        stdin=subprocess.PIPE, stdout=open(dw_log, "w"), stderr=subprocess.STDOUT, env=dict(os.environ, HOME=home))
    station = None
    tmux = ["tmux", "-L", f"meteobcn-direwolf-{os.getpid()}", "-f", os.path.join(out, "tmux.conf")]
    with open(os.path.join(out, "tmux.conf"), "w") as f:
        f.write("set -g status off\nset -g remain-on-exit on\n")

    def screen(*options):
        return subprocess.run(tmux + ["capture-pane", "-p", *options, "-t", "dw"], capture_output=True,
                              text=True, check=True).stdout

    try:
        wait_until(lambda: "Ready to accept KISS TCP client" in read_text(dw_log), 10, "Dire Wolf's KISS port")
        station = subprocess.Popen(
            [args.wm918sim, "--seed", "1", "--path-file", "station.path"], cwd=out,
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(out, "wm918sim.err"), "w"))
        path = os.path.join(out, "station.path")
        wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 5, "the station's pseudo-terminal")
        com1 = open(path).read().strip()
        watch_devices((com1,), out)
        command = (f"METEOBCN_COM1={com1} METEOBCN_COM2=kiss:tcp:127.0.0.1:{port} {args.meteobcn} "
                   "2> meteobcn.err; echo $? > exit_code; sleep 60")
        subprocess.run(tmux + ["new-session", "-d", "-s", "dw", "-x", "80", "-y", "25", "-c", out, command],
                       check=True)
        wait_until(lambda: f"[0L] {CALL}>" in read_text(dw_log), 45, "Dire Wolf to transmit the first beacon")
        station.send_signal(signal.SIGSTOP)
        time.sleep(0.5)  # the pass that sent the beacon finishes drawing
        with open(os.path.join(out, "screen.txt"), "w") as f:
            f.write(screen())

        # A packet for this station, heard on the radio.
        with open(os.path.join(out, "heard.txt"), "w") as f:
            f.write(HEARD)  # no line end: gen_packets would send it as part of the text
        subprocess.run(["gen_packets", "-r", str(SAMPLE_RATE), "-o", "heard.wav", "heard.txt"], cwd=out, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        audio = open(os.path.join(out, "heard.wav"), "rb").read()[WAV_HEADER_BYTES:]
        direwolf.stdin.write(audio + bytes(SAMPLE_RATE))  # and half a second of silence after it
        direwolf.stdin.flush()
        wait_until(lambda: HEARD.split(":")[0] in screen(), 10, "the heard packet in the TNC window")
        time.sleep(0.3)
        with open(os.path.join(out, "heard_screen.txt"), "w") as f:
            f.write(screen("-e"))
        with open(os.path.join(out, "last_screen.txt"), "w") as f:
            f.write(screen())
        subprocess.run(tmux + ["send-keys", "-t", "dw", "Escape"], check=True)
        wait_until(lambda: os.path.exists(os.path.join(out, "exit_code")), 10, "meteobcn to end after Esc")
    except Failure:
        with open(os.path.join(out, "failed_screen.txt"), "w") as f:
            f.write(screen())
        raise
    finally:
        subprocess.run(tmux + ["kill-server"], stderr=subprocess.DEVNULL)
        if station is not None:
            station.send_signal(signal.SIGCONT)
            station.terminate()
            station.wait(timeout=5)
        direwolf.stdin.close()  # Dire Wolf ends at the end of its input
        try:
            direwolf.wait(timeout=10)
        except subprocess.TimeoutExpired:
            direwolf.kill()
            direwolf.wait()

    check(os.path.exists(tx_wav), f"Dire Wolf wrote no transmit audio:\n{read_text(dw_log)}")
    finish_wav(tx_wav)
    decoded = subprocess.run(["atest", "transmitted.wav"], cwd=out, capture_output=True, text=True, timeout=60)
    text = re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", decoded.stdout + decoded.stderr)
    with open(os.path.join(out, "atest.out"), "w") as f:
        f.write(text)
    stamp = time.strftime("%Y-%m-%d %H:%M:%S")
    with open(os.path.join(out, "beacons.log"), "w") as f:
        for packet in re.findall(r"^\[\d+\] (\S+>\S+?:.*)$", text, re.MULTILINE):
            f.write(f"{stamp} {packet}\n")
    return 0


def check_beacons(out):
    """Every beacon the log window shows came back out of the audio, and nothing else did."""
    logged = [row for row in e2e.rows(os.path.join(out, "last_screen.txt"))[15:26] if LOG_ENTRY.match(row)]
    check(logged, "the log window shows no beacon")
    decoded = e2e.beacons(out)
    check(len(decoded) == len(logged),
          f"{len(logged)} beacons logged, {len(decoded)} decoded from the audio:\n{read_text(os.path.join(out, 'atest.out'))}")
    log_text = "".join(e2e.rows(os.path.join(out, "last_screen.txt"))[15:26])
    for packet in decoded:
        report = REPORT.search(packet)
        check(report and report[0] in log_text, f"decoded packet {packet!r} is no beacon of the log window")
    return 0


def check_heard(out):
    """The packet for MYCALL, heard through Dire Wolf, shows red on light grey in the TNC window."""
    rows = open(os.path.join(out, "heard_screen.txt"), errors="replace").read().split("\n")[11:14]
    header = HEARD.split(":")[0]
    row = next((r for r in rows if header in r), None)
    check(row is not None, f"the TNC window does not show {header}:\n" + "\n".join(rows))
    before = row[:row.index(header)]
    # The colours in force where the header starts: every SGR since the last reset.
    sgr = ";".join(re.findall(r"\x1b\[([0-9;]*)m", before)).split(";")
    while "0" in sgr:
        sgr = sgr[sgr.index("0") + 1:]
    check("31" in sgr, f"the heard packet is not red: {row!r}")
    check("47" in sgr, f"the heard packet is not on light grey: {row!r}")
    return 0


def main():
    os.environ.pop("TMUX", None)
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    run = sub.add_parser("live")
    run.add_argument("--meteobcn", required=True)
    run.add_argument("--wm918sim", required=True)
    run.add_argument("--out", required=True)
    for name in ("beacons", "heard"):
        sub.add_parser(name).add_argument("out")
    args = parser.parse_args()
    if args.command != "live" and os.path.exists(os.path.join(args.out, "skipped")):
        print(open(os.path.join(args.out, "skipped")).read() + ": skipped")
        return SKIPPED
    checks = {"beacons": check_beacons, "heard": check_heard}
    if args.command == "live":
        return e2e.outcome(lambda: live(args))
    return e2e.outcome(lambda: checks[args.command](args.out))


if __name__ == "__main__":
    sys.exit(main())
