#!/usr/bin/env python3
"""Runs the programs in bench/suite on Kavoro and on peer engines, interleaved.

Each program prints one checksum line; every engine must print the same one.
For every program and engine the table gives the median wall time and the
peak resident memory over the runs, the ratio of time and memory to duktape,
and the geometric means over the suite. Engines that are not installed are
left out (duktape and mujs come from Debian's packages `duktape` and `mujs`;
GNU time, package `time`, measures the memory).

    python3 bench/run.py [--runs N] [--kavoro PATH] [--only NAME,...] [--markdown]
"""
import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SUITE = os.path.join(HERE, "suite")
NODE_PRELUDE = "var print = function (s) { console.log(String(s)); };\n"


def engines(kavoro):
    found = []
    if os.path.exists(kavoro):
        found.append(("kavoro", lambda f: [kavoro, f]))
    if shutil.which("duk"):
        found.append(("duktape", lambda f: ["duk", f]))
    if shutil.which("mujs"):
        found.append(("mujs", lambda f: ["mujs", f]))
    if shutil.which("node"):
        found.append(("node", lambda f: ["node", node_copy(f)]))
    return found


_node_copies = {}


def node_copy(path):
    if path not in _node_copies:
        fd, copy = tempfile.mkstemp(suffix=".js")
        with os.fdopen(fd, "w") as out, open(path) as src:
            out.write(NODE_PRELUDE + src.read())
        _node_copies[path] = copy
    return _node_copies[path]


def run_measured(argv, timeout):
    """GNU time reports the child's peak RSS; a fork of this Python process would
    otherwise be counted as the child's own footprint."""
    with tempfile.TemporaryDirectory() as cwd:
        rss_file = os.path.join(cwd, ".rss")
        start = time.perf_counter()
        try:
            proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv, cwd=cwd,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None, None, "timeout"
        elapsed = time.perf_counter() - start
        with open(rss_file) as f:
            rss_kb = int(f.read().split()[-1])
    lines = [l for l in proc.stdout.decode(errors="replace").splitlines() if l.strip()]
    if proc.returncode != 0:
        return None, None, "exit status %d" % proc.returncode
    return elapsed, rss_kb, lines[-1] if lines else ""


def geomean(values):
    values = [v for v in values if v and v > 0]
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--kavoro", default=os.path.join(HERE, "..", "build", "kavoro"))
    ap.add_argument("--only", default="")
    ap.add_argument("--timeout", type=float, default=120)
    args = ap.parse_args()

    programs = sorted(f for f in os.listdir(SUITE) if f.endswith(".js"))
    if args.only:
        wanted = set(args.only.split(","))
        programs = [p for p in programs if p[:-3] in wanted]
    engs = engines(os.path.abspath(args.kavoro))
    names = [n for n, _ in engs]
    times = {(p, n): [] for p in programs for n in names}
    rss = {(p, n): [] for p in programs for n in names}
    sums = {(p, n): set() for p in programs for n in names}

    for r in range(args.runs):
        for p in programs:
            path = os.path.join(SUITE, p)
            order = engs[r % len(engs):] + engs[:r % len(engs)]
            for name, argv in order:
                t, m, line = run_measured(argv(path), args.timeout)
                sums[(p, name)].add(line)
                if t is not None:
                    times[(p, name)].append(t)
                    rss[(p, name)].append(m)

    header = "| program | " + " | ".join(f"{n} ms | {n} KB" for n in names)
    if "duktape" in names:
        header += " | " + " | ".join(f"{n}/duk time | {n}/duk mem" for n in names if n != "duktape")
    print(header + " | checksum |")
    print("|" + "---|" * (header.count("|")))
    ratios_t = {n: [] for n in names}
    ratios_m = {n: [] for n in names}
    bad = []
    for p in programs:
        row = [p[:-3]]
        med = {}
        for n in names:
            tt, mm = times[(p, n)], rss[(p, n)]
            med[n] = (statistics.median(tt) * 1000 if tt else None, max(mm) if mm else None)
            row.append(f"{med[n][0]:.1f}" if med[n][0] is not None else "fail")
            row.append(f"{med[n][1]}" if med[n][1] is not None else "-")
        if "duktape" in names and med["duktape"][0]:
            for n in names:
                if n == "duktape":
                    continue
                if med[n][0]:
                    rt, rm = med[n][0] / med["duktape"][0], med[n][1] / med["duktape"][1]
                    ratios_t[n].append(rt)
                    ratios_m[n].append(rm)
                    row += [f"{rt:.2f}", f"{rm:.2f}"]
                else:
                    row += ["-", "-"]
        lines = set().union(*(sums[(p, n)] for n in names))
        ok = len(lines) == 1
        if not ok:
            bad.append(p)
        row.append("same" if ok else "DIFFERS: " + "; ".join(f"{n}={sorted(sums[(p, n)])}" for n in names))
        print("| " + " | ".join(row) + " |")
    if "duktape" in names:
        print()
        for n in names:
            if n != "duktape" and ratios_t[n]:
                print(f"geometric mean {n}/duktape: time {geomean(ratios_t[n]):.2f}, memory {geomean(ratios_m[n]):.2f}")
    for f in _node_copies.values():
        os.unlink(f)
    if bad:
        print("checksums differ for: " + ", ".join(bad))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
