#!/usr/bin/env python3
"""Runs the programs in bench/suite on Kavoro and on peer engines, interleaved.

Each program prints one checksum line; every engine must print the same one.
For every program and engine the table gives the median wall time (with
--cpu: the least user and system time of any run, which other work on a busy
machine disturbs far less) and the peak resident memory over the runs, the ratio of time and memory to duktape,
and the geometric means over the suite. Engines that are not installed are
left out (duktape and mujs come from Debian's packages `duktape` and `mujs`;
GNU time, package `time`, measures the memory).

    python3 bench/run.py [--runs N] [--kavoro PATH] [--only NAME,...] [--cpu]
"""
import argparse
import math
import os
import statistics
import sys

sys.dont_write_bytecode = True
import engines  # noqa: E402

SUITE = os.path.join(engines.HERE, "suite")


def geomean(values):
    values = [v for v in values if v and v > 0]
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else None


def main():
    ap = argparse.ArgumentParser()
    engines.add_options(ap, runs=5, timeout=120)
    ap.add_argument("--cpu", action="store_true", help="least CPU time of the runs instead of the median wall time")
    args = ap.parse_args()
    engines.need_gnu_time()

    suite = sorted(f[:-3] for f in os.listdir(SUITE) if f.endswith(".js"))
    programs = [p + ".js" for p in engines.selected(suite, args.only)]
    texts = {}
    for p in programs:
        with open(os.path.join(SUITE, p)) as f:
            texts[p] = f.read()
    engs = engines.find_engines(args.kavoro)
    names = [e.name for e in engs]
    times = {(p, n): [] for p in programs for n in names}
    rss = {(p, n): [] for p in programs for n in names}
    sums = {(p, n): set() for p in programs for n in names}

    for r in range(args.runs):
        for p in programs:
            order = engs[r % len(engs):] + engs[:r % len(engs)]
            for engine in order:
                run = engines.run(engine.argv, engines.for_engine(engine.name, texts[p]), args.timeout)
                sums[(p, engine.name)].add(run.line)
                if run.seconds is not None:
                    times[(p, engine.name)].append(run.cpu if args.cpu else run.seconds)
                    rss[(p, engine.name)].append(run.rss_kb)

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
            pick = min if args.cpu else statistics.median
            med[n] = (pick(tt) * 1000 if tt else None, max(mm) if mm else None)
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
    if bad:
        print("checksums differ for: " + ", ".join(bad))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
