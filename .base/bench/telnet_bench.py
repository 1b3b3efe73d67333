#!/usr/bin/env python3
"""Telnet console benchmark on 127.0.0.1:2323.

- echo latency: a client types a short expression and waits for its "="
  result; the table gives the median, 95th percentile and worst round trip
  over the runs;
- single key echo: the time from sending one character until the console
  echoes it back;
- idle CPU: the interpreter's own CPU time (user + system, from /proc) while
  it sits at the prompt with the server listening, first without a client
  and then with one connected, as a share of the wall time.

kavoro runs interactively on a pseudo-terminal (it waits for input forever
otherwise) and is killed at the end.

    python3 bench/telnet_bench.py [--kavoro PATH] [--runs N] [--idle SECONDS]
"""
import argparse
import os
import re
import socket
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "native"))
import kvtest  # noqa: E402

PORT = 2323


def connect(timeout=10):
    deadline = time.monotonic() + timeout
    while True:
        try:
            s = socket.create_connection(("127.0.0.1", PORT), timeout=2)
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            return s
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def read_until(sock, pattern, timeout=5):
    data = b""
    deadline = time.monotonic() + timeout
    regex = re.compile(pattern)
    while not regex.search(data):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise TimeoutError("no %r in %r" % (pattern, data[-200:]))
        sock.settimeout(remaining)
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def idle_share(pid, seconds):
    start_cpu, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - start_cpu) / (time.monotonic() - start) * 100


def summary(name, samples_ms):
    samples_ms.sort()
    p95 = samples_ms[min(len(samples_ms) - 1, int(len(samples_ms) * 0.95))]
    print("%-22s %8.3f %8.3f %8.3f   (%d runs)" % (name, statistics.median(samples_ms), p95,
                                                   samples_ms[-1], len(samples_ms)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kavoro", default=os.path.join(HERE, "..", "build", "kavoro"))
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--idle", type=float, default=3.0)
    args = parser.parse_args()
    kvtest.KAVORO = os.path.abspath(args.kavoro)
    try:
        socket.create_connection(("127.0.0.1", PORT), timeout=0.3).close()
        sys.exit("port %d is already in use" % PORT)
    except OSError:
        pass

    with kvtest.Console(["--telnet"]) as con:
        con.expect("Added SIGTERM hook", timeout=20)
        con.read_for(0.5)
        listening_idle = idle_share(con.proc.pid, args.idle)

        sock = connect()
        read_until(sock, rb">")
        connected_idle = idle_share(con.proc.pid, args.idle)

        lines = []
        for i in range(args.runs):
            start = time.perf_counter()
            sock.sendall(b"%d+1\r" % i)
            read_until(sock, rb"=%d\r\n" % (i + 1))
            lines.append((time.perf_counter() - start) * 1000)

        keys = []
        for i in range(args.runs):
            start = time.perf_counter()
            sock.sendall(b"a")
            read_until(sock, rb"a")
            keys.append((time.perf_counter() - start) * 1000)
        sock.sendall(b"\x15")
        sock.close()

    print("telnet console, %s" % kvtest.KAVORO)
    print("%-22s %8s %8s %8s" % ("round trip (ms)", "median", "p95", "max"))
    summary("line '1+1' -> '=2'", lines)
    summary("single key echo", keys)
    print("idle CPU, listening:   %6.2f %%" % listening_idle)
    print("idle CPU, one client:  %6.2f %%" % connected_idle)


if __name__ == "__main__":
    main()
