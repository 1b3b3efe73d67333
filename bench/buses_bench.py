#!/usr/bin/env python3
"""Bus throughput: Serial1 on a pseudo-terminal pair (bytes per second the
script sends out, and bytes per second it takes in through "data" events),
and software SPI bytes per second on GPIO pins through the GPIO stand-in of
tests/native/gpiofs (a FUSE file system, so this measures the sysfs path:
every bit is a few file writes). The SPI part needs root for a private mount
namespace and is left out without it.

    python3 bench/buses_bench.py [--kavoro PATH] [--bytes N] [--spi-bytes N]
"""
import argparse
import os
import select
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "native", "gpiofs"))
import gpiofs  # noqa: E402


def read_exactly(fd, n, timeout=60):
    got, deadline = 0, time.monotonic() + timeout
    while got < n and time.monotonic() < deadline:
        if select.select([fd], [], [], 1)[0]:
            got += len(os.read(fd, 65536))
    return got


def serial_out(kavoro, baud, n):
    master, slave = os.openpty()
    code = ("Serial1.setup(%d, {path: %r}); var s = ''; for (var i = 0; i < 64; i++) s += 'x';"
            "Serial1.print('!'); for (var i = 0; i < %d; i++) Serial1.print(s);" % (baud, os.ttyname(slave), n // 64))
    proc = subprocess.Popen([kavoro, "-e", code], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    first = read_exactly(master, 1)  # the '!' and whatever followed it at once
    start = time.monotonic()
    got = first - 1 + read_exactly(master, n // 64 * 64 - (first - 1))
    elapsed = time.monotonic() - start
    proc.wait(30)
    os.close(master)
    os.close(slave)
    return got / elapsed


def serial_in(kavoro, baud, n):
    master, slave = os.openpty()
    code = ("Serial1.setup(%d, {path: %r}); var got = 0, t0;"
            "Serial1.on('data', function (d) { if (!t0) t0 = getTime(); got += d.length;"
            " if (got >= %d) { print(((got - 1) / (getTime() - t0)).toFixed(0)); clearTimeout(w); } });"
            "var w = setTimeout(function () { print('timeout ' + got) }, 60000); Serial1.print('!')"
            % (baud, os.ttyname(slave), n))
    proc = subprocess.Popen([kavoro, "-e", code], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    os.read(master, 1)
    chunk = b"y" * 256
    sent = 0
    while sent < n:
        sent += os.write(master, chunk[:min(256, n - sent)])
    out = proc.communicate(timeout=90)[0].decode().strip()
    os.close(master)
    os.close(slave)
    return float(out) if out.replace(".", "").isdigit() else float("nan")


def spi_rate(kavoro, n):
    fs = gpiofs.mount_over_sys()
    del fs
    code = ("var s = new SPI(); s.setup({mosi: D2, sck: D3}); var data = new Uint8Array(%d).fill(0x5A);"
            "var t = getTime(); s.write(data); print((%d / (getTime() - t)).toFixed(1))" % (n, n))
    out = subprocess.run([kavoro, "-e", code], capture_output=True, text=True, timeout=300).stdout.strip()
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kavoro", default=os.path.join(ROOT, "build", "kavoro"))
    parser.add_argument("--bytes", type=int, default=200000)
    parser.add_argument("--spi-bytes", type=int, default=200)
    args = parser.parse_args()
    if gpiofs.in_private_mounts():
        print("software SPI through the stand-in: %s bytes/s" % spi_rate(args.kavoro, args.spi_bytes))
        return
    print("Serial1 on a pty pair, %d bytes (a pty does not pace by baud rate):" % args.bytes)
    for baud in (115200, 4000000):
        print("  %8d baud: out %10.0f bytes/s, in %10.0f bytes/s"
              % (baud, serial_out(args.kavoro, baud, args.bytes), serial_in(args.kavoro, baud, args.bytes)))
    if os.geteuid() == 0:
        env = dict(os.environ, **{gpiofs.NAMESPACE_ENV: "1"})
        subprocess.call(["unshare", "-m", "--propagation", "private", sys.executable, os.path.abspath(__file__),
                         "--kavoro", os.path.abspath(args.kavoro), "--spi-bytes", str(args.spi_bytes)], env=env)
    else:
        print("software SPI: left out (needs root for a private mount namespace)")


if __name__ == "__main__":
    main()
