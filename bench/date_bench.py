#!/usr/bin/env python3
"""Rates of Date work on Kavoro and the peer engines: construction from a
time value, construction from local fields, toISOString, and Date.parse of
the ISO text, each N times in one script.

Every engine runs with TZ=UTC (Kavoro has no zone set), so all agree on
the checksum line each program prints. A rate is N divided by the median
wall time of the program minus the median wall time of the same script
with N = 0, so process start-up is left out.

    python3 bench/date_bench.py [--runs N] [--count N] [--kavoro PATH] [--only NAME,...]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

PRELUDE = """
if (typeof print == "undefined") var print = function (s) { console.log(String(s)); };
var N = %d;
"""

PROGRAMS = {
    "new Date(ms)": """
var sum = 0;
for (var i = 0; i < N; i++) sum = (sum + new Date((i % 40000) * 86400007 - 1e12).getDate()) % 1000000007;
print("ms " + sum);
""",
    "new Date(y,m,d,h,mi)": """
var sum = 0;
for (var i = 0; i < N; i++) {
  var d = new Date(1950 + i % 100, i % 12, 1 + i % 28, i % 24, i % 60);
  sum = (sum + d.getTime() % 1000003) % 1000000007;
}
print("fields " + sum);
""",
    "toISOString": """
var sum = 0;
for (var i = 0; i < N; i++) {
  var text = new Date((i % 40000) * 86400007 - 1e12).toISOString();
  sum = (sum + text.charCodeAt(8 + i % 15)) % 1000000007;
}
print("iso " + sum);
""",
    "Date.parse(ISO)": """
var texts = [];
for (var i = 0; i < 100; i++) texts.push(new Date(i * 86400007 * 37).toISOString());
var sum = 0;
for (var i = 0; i < N; i++) sum = (sum + Date.parse(texts[i % 100]) % 1000003) % 1000000007;
print("parse " + sum);
""",
}


def engines(kavoro):
    found = []
    if os.path.exists(kavoro):
        found.append(("kavoro", [kavoro]))
    for name, exe in (("duktape", "duk"), ("mujs", "mujs"), ("node", "node")):
        if shutil.which(exe):
            found.append((name, [exe]))
    return found


def run_once(argv, path, timeout):
    env = dict(os.environ, TZ="UTC")
    with tempfile.TemporaryDirectory() as cwd:
        start = time.perf_counter()
        try:
            proc = subprocess.run(argv + [path], cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, timeout=timeout, env=env)
        except subprocess.TimeoutExpired:
            return None, "timeout"
        elapsed = time.perf_counter() - start
    lines = [l for l in proc.stdout.decode(errors="replace").splitlines() if l.strip()]
    if proc.returncode != 0:
        return None, "exit status %d" % proc.returncode
    return elapsed, lines[-1] if lines else ""


def median_time(argv, path, runs, timeout):
    times, output = [], None
    for _ in range(runs):
        elapsed, out = run_once(argv, path, timeout)
        output = output or out
        if elapsed is None:
            return None, out
        times.append(elapsed)
    return statistics.median(times), output


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--count", type=int, default=20000)
    ap.add_argument("--kavoro", default=os.path.join(HERE, "..", "build", "kavoro"))
    ap.add_argument("--only", default="")
    ap.add_argument("--timeout", type=float, default=300)
    args = ap.parse_args()
    only = [n for n in args.only.split(",") if n]
    names = [n for n in PROGRAMS if not only or n in only]
    found = engines(os.path.abspath(args.kavoro))
    if not found:
        sys.exit("no engine found")
    tmp = tempfile.mkdtemp(prefix="kavoro-date-bench-")
    print("operations per second, N = %d" % args.count)
    print("%-22s" % "program" + "".join("%14s" % name for name, _ in found))
    mismatches = 0
    for name in names:
        paths = []
        for count in (0, args.count):
            path = os.path.join(tmp, "%s-%d.js" % (name.replace(" ", "_").replace("/", "_"), count))
            with open(path, "w") as f:
                f.write(PRELUDE % count + PROGRAMS[name])
            paths.append(path)
        cells, outputs = [], {}
        for engine, argv in found:
            base, _ = median_time(argv, paths[0], args.runs, args.timeout)
            full, out = median_time(argv, paths[1], args.runs, args.timeout)
            outputs[engine] = out
            if base is None or full is None:
                cells.append("%14s" % out)
            else:
                cells.append("%14.0f" % (args.count / max(full - base, 1e-6)))
        agreed = {o for o in outputs.values() if o != "timeout" and not o.startswith("exit status")}
        if len(agreed) > 1:
            mismatches += 1
        print("%-22s" % name + "".join(cells) + ("" if len(agreed) <= 1 else "   MISMATCH %r" % outputs))
    shutil.rmtree(tmp, ignore_errors=True)
    if mismatches:
        print("%d program(s) printed different checksums on different engines" % mismatches)
        sys.exit(1)


if __name__ == "__main__":
    main()
