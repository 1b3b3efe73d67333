#!/usr/bin/env python3
"""Flash store and compression figures for the kavoro binary.

  - heatshrink.compress / decompress speed (MB/s) and ratio on text,
    pool-like structured data, zeros and random bytes, timed inside the
    interpreter with getTime();
  - save() time and start-up-with-load time for a program in a pool of 4096
    blocks and in a pool that has grown to 65536 blocks, against a start-up
    without saved state; medians of several process runs, each in a fresh
    directory (the flash file lives in the working directory).

    python3 bench/flash_bench.py [--kavoro PATH] [--runs N]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_KAVORO = os.path.join(HERE, "..", "build", "kavoro")

COMPRESS_JS = r"""
var hs = require("heatshrink");
function bytes(n, f) { var a = new Array(n); for (var i = 0; i < n; i++) a[i] = f(i); return a; }
var seed = 7;
var sets = {
  text: "The quick brown fox jumps over the lazy dog; function f(a) { return a + 1; }\n".repeat(200),
  structured: JSON.stringify(bytes(600, function(i) { return {id: i, name: "item" + i, ok: i % 3 == 0}; })),
  zeros: "\0".repeat(60000),
  random: bytes(12000, function() { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed >> 16 & 255; })
};
for (var k in sets) {
  var input = sets[k];
  var ab = hs.compress(input);
  var packed = JSON.parse(JSON.stringify(ab)).length;
  var n = input.length, reps = Math.max(1, Math.floor(60000 / n)), t0 = getTime();
  for (var r = 0; r < reps; r++) hs.compress(input);
  var t1 = getTime();
  for (r = 0; r < reps; r++) hs.decompress(ab);
  var t2 = getTime();
  print(k, n, packed, (n * reps / (t1 - t0) / 1e6).toFixed(2), (n * reps / (t2 - t1) / 1e6).toFixed(2));
}
"""

PROGRAM = ("var table = []; for (var i = 0; i < 60; i++) table.push({k: i, s: 'entry ' + i});"
           "function lookup(k) { return table[k].s; } setTimeout(function() {}, 1);")
# about 55000 blocks of text, dropped again: the pool stays at 65536 blocks
GROW = "var junk = 'x'.repeat(1100000); junk = undefined;"


def run(kavoro, code, cwd):
    start = time.perf_counter()
    proc = subprocess.run([kavoro, "-e", code], cwd=cwd, capture_output=True, timeout=120)
    elapsed = time.perf_counter() - start
    return elapsed, proc.stdout.decode("latin-1")


def median_ms(samples):
    return statistics.median(samples) * 1000


def bench_state(kavoro, runs, label, setup):
    save_runs, plain_runs, load_runs, empty_runs = [], [], [], []
    message = ""
    for _ in range(runs):
        cwd = tempfile.mkdtemp(prefix="kavoro-bench-")
        try:
            plain_runs.append(run(kavoro, setup, cwd)[0])
            elapsed, out = run(kavoro, setup + "save();", cwd)
            save_runs.append(elapsed)
            message = " ".join(l for l in out.splitlines() if "Compressed" in l or "ERROR" in l or "space" in l)
            load_runs.append(run(kavoro, "", cwd)[0])
        finally:
            shutil.rmtree(cwd, ignore_errors=True)
        cwd = tempfile.mkdtemp(prefix="kavoro-bench-")
        try:
            empty_runs.append(run(kavoro, "", cwd)[0])
        finally:
            shutil.rmtree(cwd, ignore_errors=True)
    print("%-34s save %7.1f ms (setup alone %7.1f)  start+load %6.1f ms (empty start %6.1f)  %s"
          % (label, median_ms(save_runs) - median_ms(plain_runs), median_ms(plain_runs), median_ms(load_runs),
             median_ms(empty_runs), message.strip()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kavoro", default=DEFAULT_KAVORO)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    kavoro = os.path.abspath(args.kavoro)

    print("compression (256-byte window, 64-byte matches)")
    print("%-12s %9s %9s %7s %12s %12s" % ("data", "bytes", "packed", "ratio", "compress", "decompress"))
    cwd = tempfile.mkdtemp(prefix="kavoro-bench-")
    try:
        out = run(kavoro, COMPRESS_JS, cwd)[1]
    finally:
        shutil.rmtree(cwd, ignore_errors=True)
    for line in out.splitlines():
        m = re.match(r"(\w+) (\d+) (\d+) ([\d.]+) ([\d.]+)", line)
        if m:
            name, n, packed, c, d = m.groups()
            print("%-12s %9s %9s %6.1f%% %9s MB/s %9s MB/s" % (name, n, packed, 100.0 * int(packed) / int(n), c, d))
        else:
            print(line)
    print()
    print("saved state (medians of %d runs)" % args.runs)
    bench_state(kavoro, args.runs, "program, pool of 4096 blocks", PROGRAM)
    bench_state(kavoro, args.runs, "program, pool grown to 65536", PROGRAM + GROW)
    bench_state(kavoro, args.runs, "pool of 65536 blocks kept full",
                "var keep = 'x'.repeat(1100000);")


if __name__ == "__main__":
    main()
