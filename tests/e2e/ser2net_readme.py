#!/usr/bin/env python3
"""The README's ser2net 4 configuration, run as written by ser2net with two pseudo-terminals in
place of the USB adapters and free ports in place of 4000 and 4001: it listens on the loopback
address only, passes the bytes raw both ways, and kickolduser throws out the client already there.

  ser2net_readme.py --readme README.md --out DIR

Exit code 77 means skipped (ser2net is not installed).
"""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import tty

from e2e import SKIPPED, check, outcome, wait_until

STATION_DEVICE = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KXYZ-if00-port0"
TNC_DEVICE = "/dev/ttyUSB1"


def readme_config(readme):
    """The yaml block that follows the README's mention of /etc/ser2net.yaml."""
    text = open(readme, encoding="utf-8").read()
    found = re.search(r"/etc/ser2net\.yaml.*?```yaml\n(.*?)```", text, re.S)
    check(found, "no ser2net yaml block in the README")
    return found.group(1)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listeners(port):
    """The local addresses (hex, as /proc/net/tcp* gives them) of the sockets listening on port."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        if not os.path.exists(table):
            continue
        for row in open(table).read().splitlines()[1:]:
            fields = row.split()
            address, hex_port = fields[1].split(":")
            if int(hex_port, 16) == port and fields[3] == "0A":  # 0A: LISTEN
                found.append(address)
    return found


def connect(port):
    client = socket.create_connection(("127.0.0.1", port), timeout=5)
    client.settimeout(5)
    return client


def receive(client, size):
    data = b""
    while len(data) < size:
        chunk = client.recv(size - len(data))
        if not chunk:
            break
        data += chunk
    return data


def thrown_out(client):
    """True once the server has closed this client's connection."""
    try:
        client.settimeout(0.2)
        return client.recv(1) == b""
    except socket.timeout:
        return False
    except OSError:
        return True


def run(args):
    if shutil.which("ser2net") is None:
        print("skipped: ser2net is not installed (Debian package ser2net)")
        return SKIPPED
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    config = readme_config(args.readme)
    for device in (STATION_DEVICE, TNC_DEVICE):
        check(device in config, f"{device} is no longer in the README's ser2net example")
    # Each adapter a pseudo-terminal: ser2net opens its other end as the serial device.
    station_master, station_slave = os.openpty()
    tnc_master, tnc_slave = os.openpty()
    for fd in (station_slave, tnc_slave):
        tty.setraw(fd)
    ports = {"4000": free_port(), "4001": free_port()}
    config = config.replace(STATION_DEVICE, os.ttyname(station_slave)).replace(TNC_DEVICE, os.ttyname(tnc_slave))
    for written, port in ports.items():
        check(f",{written}\n" in config, f"port {written} is no longer in the README's ser2net example")
        config = config.replace(f",{written}\n", f",{port}\n")
    path = os.path.join(out, "ser2net.yaml")
    open(path, "w").write(config)

    server = subprocess.Popen(["ser2net", "-n", "-u", "-c", path, "-P", os.path.join(out, "ser2net.pid")],
                              stdout=open(os.path.join(out, "ser2net.out"), "wb"), stderr=subprocess.STDOUT)
    clients = []
    try:
        station_port, tnc_port = ports["4000"], ports["4001"]
        wait_until(lambda: listeners(station_port) and listeners(tnc_port), 5, "ser2net's listening ports")
        for port in (station_port, tnc_port):
            # 0100007F is 127.0.0.1; nothing on 0.0.0.0 or ::, which any host of the LAN could reach.
            check(listeners(port) == ["0100007F"], f"ser2net listens on {listeners(port)} for port {port}")

        station = connect(station_port)
        clients.append(station)
        time.sleep(0.3)  # ser2net opens the device once the client is in
        frame = bytes([0x8F, 0x12, 0x00, 0xFF, 0x0D, 0x0A])  # raw bytes, no line discipline
        os.write(station_master, frame)
        check(receive(station, len(frame)) == frame, "the station's bytes did not come through raw")

        first = connect(tnc_port)
        clients.append(first)
        time.sleep(0.3)
        first.sendall(b"MYCALL N0CALL-13\r")
        check(os.read(tnc_master, 64) == b"MYCALL N0CALL-13\r", "the line to the TNC did not come through")
        # A second client: kickolduser throws out the first, and the second has the port.
        second = connect(tnc_port)
        clients.append(second)
        wait_until(lambda: thrown_out(first), 5, "the first client to be thrown out")
        time.sleep(0.3)
        os.write(tnc_master, b"cmd:")
        check(receive(second, 4) == b"cmd:", "the second client does not get the TNC's bytes")
    finally:
        for client in clients:
            client.close()
        server.terminate()
        server.wait(timeout=5)
        for fd in (station_master, station_slave, tnc_master, tnc_slave):
            os.close(fd)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--out", required=True)
    return outcome(lambda: run(parser.parse_args()))


if __name__ == "__main__":
    sys.exit(main())
