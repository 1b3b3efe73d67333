#!/usr/bin/env python3
"""Executor benchmark: function calls, loop iterations (with plain and with
tokenised function bodies) and array indexing over 10^3 and 10^4 elements.

Each case is a small program run as a script; its rate is the work count
divided by the wall time left after subtracting the start-up time of an
empty script. Peer engines (duktape's `duk`, mujs, node) run the same
programs for scale when installed. The tokenised rows turn on the
interpreter flag that stores function bodies as tokens.

    python3 bench/exec_bench.py [--kavoro PATH] [--runs N] [--scale F]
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
TOKENISE = "K.setFlags({pretokenise:1});\n"

# name -> (program with {n} and {m}, work count for given n and m, unit)
CASES = [
    ("calls", "function f(a) { return a + 1; }\n"
              "function run() { var s = 0; for (var i = 0; i < {n}; i++) s = f(s); return s; }\n"
              "if (run() != {n}) throw 'bad';\n",
     lambda n, m: n, "calls/s"),
    ("loop", "function run() { var s = 0; for (var i = 0; i < {n}; i++) s += i; return s; }\n"
             "run();\n",
     lambda n, m: n, "iterations/s"),
    ("loop-while", "function run() { var i = 0, s = 0; while (i < {n}) { if (i & 1) s++; i++; } return s; }\n"
                   "run();\n",
     lambda n, m: n, "iterations/s"),
    ("index-1e3", "var a = []; for (var i = 0; i < 1000; i++) a.push(i);\n"
                  "function run() { var s = 0; for (var r = 0; r < {m}; r++) for (var i = 0; i < 1000; i++) s += a[i]; return s; }\n"
                  "run();\n",
     lambda n, m: 1000 * m, "reads/s"),
    ("index-1e4", "var a = []; for (var i = 0; i < 10000; i++) a.push(i);\n"
                  "function run() { var s = 0; for (var r = 0; r < {m}; r++) for (var i = 0; i < 10000; i++) s += a[i]; return s; }\n"
                  "run();\n",
     lambda n, m: 10000 * m, "reads/s"),
]


def engines(kavoro):
    found = [("kavoro", [kavoro], ""), ("kavoro tokenised", [kavoro], TOKENISE)]
    for name, exe in (("duktape", "duk"), ("mujs", "mujs"), ("node", "node")):
        if shutil.which(exe):
            found.append((name, [exe], ""))
    return found


def run_once(argv, source, timeout):
    with tempfile.TemporaryDirectory() as cwd:
        path = os.path.join(cwd, "prog.js")
        with open(path, "w") as f:
            f.write(source)
        start = time.perf_counter()
        proc = subprocess.run(argv + [path], cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout)
        elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (argv[0], proc.returncode, proc.stdout.decode(errors="replace")[-300:]))
    return elapsed


def median_time(argv, source, runs, timeout):
    return statistics.median(run_once(argv, source, timeout) for _ in range(runs))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kavoro", default=os.path.join(HERE, "..", "build", "kavoro"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--scale", type=float, default=1.0, help="multiply the work of every case")
    ap.add_argument("--timeout", type=float, default=300)
    args = ap.parse_args()
    kavoro = os.path.abspath(args.kavoro)
    if not os.path.exists(kavoro):
        print("no kavoro binary at " + kavoro)
        return 1
    n = int(200000 * args.scale)
    m = max(1, int(20 * args.scale))

    print("| case | engine | work | seconds | rate |")
    print("|---|---|---|---|---|")
    for engine, argv, prelude in engines(kavoro):
        try:
            base = median_time(argv, prelude + "0;\n", args.runs, args.timeout)
        except (RuntimeError, subprocess.TimeoutExpired) as e:
            print("| - | %s | - | - | unavailable: %s |" % (engine, str(e).splitlines()[0]))
            continue
        for name, program, work, unit in CASES:
            source = prelude + program.replace("{n}", str(n)).replace("{m}", str(m))
            try:
                t = median_time(argv, source, args.runs, args.timeout)
            except (RuntimeError, subprocess.TimeoutExpired) as e:
                print("| %s | %s | - | - | failed: %s |" % (name, engine, str(e).splitlines()[0]))
                continue
            net = max(t - base, 1e-6)
            count = work(n, m)
            print("| %s | %s | %d | %.3f | %.0f %s |" % (name, engine, count, net, count / net, unit))
    return 0


if __name__ == "__main__":
    sys.exit(main())
