#!/usr/bin/env python3
"""meteobcn against a small APRS-IS server on the loopback (METEOBCN_COM2=aprs-is:127.0.0.1:PORT),
with wm918sim on COM1, in tmux: the login line and its passcode, the first beacon as an APRS-IS line,
the server's lines in the TNC window, and the passcode nowhere on the screen or in the program's output.

  aprs_is.py --meteobcn M --wm918sim W --out DIR

Exit code 77 means skipped (tmux is not installed).
"""
import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

from e2e import CALL, CONFIG, HEADER, SKIPPED, check, outcome, wait_until, watch_devices

PASSCODE = "28917"  # no reading or time on the screen has these five digits together
BANNER = "# aprsc 2.1.19-g730c5c0"


class Server:
    """Takes one client: its login line, then the packet lines it sends."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(60)
        self.port = self.listener.getsockname()[1]
        self.lines = []
        self.error = None
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        try:
            connection, _ = self.listener.accept()
            connection.settimeout(60)
            connection.sendall((BANNER + "\r\n").encode())
            pending = b""
            while True:
                data = connection.recv(1024)
                if not data:
                    return
                pending += data
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    self.lines.append(line.decode(errors="replace"))
                    if len(self.lines) == 1:
                        connection.sendall(f"# logresp {CALL} verified, server T2TEST\r\n".encode())
        except OSError as error:
            self.error = error


def run(args):
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    if shutil.which("tmux") is None:
        print("tmux is not installed: skipped")
        return SKIPPED
    with open(os.path.join(out, "METEOBCN.INI"), "w") as f:
        f.write(CONFIG)
    server = Server()
    tmux = ["tmux", "-L", f"meteobcn-aprsis-{os.getpid()}", "-f", os.path.join(out, "tmux.conf")]
    with open(os.path.join(out, "tmux.conf"), "w") as f:
        f.write("set -g status off\nset -g remain-on-exit on\n")
    station = subprocess.Popen(
        [args.wm918sim, "--seed", "1", "--path-file", "station.path"], cwd=out,
        stdout=subprocess.DEVNULL, stderr=open(os.path.join(out, "wm918sim.err"), "w"))

    def screen():
        return subprocess.run(tmux + ["capture-pane", "-p", "-t", "is"], capture_output=True, text=True,
                              check=True).stdout

    try:
        path = os.path.join(out, "station.path")
        wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 5, "the station's pseudo-terminal")
        com1 = open(path).read().strip()
        watch_devices((com1,), out)
        command = (f"METEOBCN_APRSIS_PASSCODE={PASSCODE} METEOBCN_COM1={com1} "
                   f"METEOBCN_COM2=aprs-is:127.0.0.1:{server.port} {args.meteobcn} 2> meteobcn.err; "
                   "echo $? > exit_code; sleep 60")
        subprocess.run(tmux + ["new-session", "-d", "-s", "is", "-x", "80", "-y", "25", "-c", out, command],
                       check=True)
        wait_until(lambda: len(server.lines) >= 2, 45, "the first beacon at the APRS-IS server")
        time.sleep(0.5)
        shown = screen()
        subprocess.run(tmux + ["send-keys", "-t", "is", "Escape"], check=True)
        wait_until(lambda: os.path.exists(os.path.join(out, "exit_code")), 10, "meteobcn to end after Esc")
        time.sleep(0.2)
        shown += screen()
    finally:
        subprocess.run(tmux + ["kill-server"], stderr=subprocess.DEVNULL)
        station.terminate()
        station.wait(timeout=5)
    with open(os.path.join(out, "screen.txt"), "w") as f:
        f.write(shown)

    check(server.error is None, f"the server failed: {server.error}")
    check(re.fullmatch(rf"user {CALL} pass {PASSCODE} vers meteobcn \d+\.\d+\.\d+\r", server.lines[0]),
          f"login line {server.lines[0]!r}")
    check(server.lines[1].startswith(f"{CALL}>APRS,TCPIP*:{HEADER}") and server.lines[1].endswith("\r"),
          f"packet line {server.lines[1]!r}")
    check(len(server.lines) == 2, f"more than one packet within 5 minutes: {server.lines[1:]}")
    check(f"# logresp {CALL} verified" in shown, "the server's answer to the login is not in the TNC window")
    output = open(os.path.join(out, "meteobcn.err"), errors="replace").read()
    for where, text in (("screen", shown), ("standard error", output)):
        check(PASSCODE not in text, f"the passcode shows on the {where}")
    return 0


def main():
    os.environ.pop("TMUX", None)
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--meteobcn", required=True)
    parser.add_argument("--wm918sim", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    return outcome(lambda: run(args))


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())
