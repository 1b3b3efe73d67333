#!/usr/bin/env python3
"""Measures the interactive console of the real binary on a pseudo-terminal:

  idle CPU      share of one core the process uses over a quiet period at
                the prompt (user + system time from /proc/<pid>/stat), with
                no timers and with one 1 s interval pending;
  echo latency  time from writing one character to the master side of the
                terminal until its echo arrives, over many characters
                (median, 90th percentile and maximum).

    python3 bench/console_bench.py [--kavoro PATH] [--idle SECONDS] [--keys N]
"""
import argparse
import os
import select
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_KAVORO = os.path.join(os.path.dirname(HERE), "build", "kavoro")


class Console:
    def __init__(self, kavoro, cwd):
        self.master, slave = os.openpty()
        self.proc = subprocess.Popen([kavoro], stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                                     cwd=cwd, start_new_session=True)
        os.close(slave)
        self.buf = b""

    def read_until(self, token, timeout=20):
        deadline = time.monotonic() + timeout
        while token not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("no %r in %r" % (token, self.buf[-200:]))
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                self.buf += os.read(self.master, 65536)
        head, _, self.buf = self.buf.partition(token)
        return head

    def send(self, data):
        os.write(self.master, data)

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return (int(fields[11]) + int(fields[12])) / ticks

    def close(self):
        self.proc.kill()
        self.proc.wait()
        os.close(self.master)


def idle_share(console, seconds):
    before_cpu, before = console.cpu_seconds(), time.monotonic()
    time.sleep(seconds)
    return (console.cpu_seconds() - before_cpu) / (time.monotonic() - before)


def echo_latencies(console, keys):
    samples = []
    for i in range(keys):
        ch = b"abcdefghij"[i % 10:i % 10 + 1]
        start = time.perf_counter()
        console.send(ch)
        console.read_until(ch)
        samples.append(time.perf_counter() - start)
        time.sleep(0.01)
    console.send(b"\x15")
    return samples


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kavoro", default=DEFAULT_KAVORO)
    ap.add_argument("--idle", type=float, default=10.0)
    ap.add_argument("--keys", type=int, default=200)
    args = ap.parse_args()
    import tempfile
    with tempfile.TemporaryDirectory() as cwd:
        console = Console(args.kavoro, cwd)
        try:
            console.read_until(b" 2d00\r\n\r\n>")
            idle = idle_share(console, args.idle)
            console.send(b"setInterval(function(){}, 1000)\r")
            console.read_until(b"\r\n>")
            idle_timer = idle_share(console, args.idle)
            samples = echo_latencies(console, args.keys)
        finally:
            console.close()
    samples.sort()
    ms = [s * 1000 for s in samples]
    print("idle CPU, no timers        : %.3f %% of one core over %.0f s" % (idle * 100, args.idle))
    print("idle CPU, 1 s interval     : %.3f %% of one core over %.0f s" % (idle_timer * 100, args.idle))
    print("echo latency over %d keys : median %.3f ms, p90 %.3f ms, max %.3f ms" %
          (len(ms), statistics.median(ms), ms[int(len(ms) * 0.9)], ms[-1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
