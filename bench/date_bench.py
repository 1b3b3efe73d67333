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
import sys

sys.dont_write_bytecode = True
import engines  # noqa: E402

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


def main():
    ap = argparse.ArgumentParser()
    engines.add_options(ap, runs=5)
    ap.add_argument("--count", type=int, default=20000)
    args = ap.parse_args()
    found = engines.find_engines(args.kavoro)
    if not found:
        sys.exit("no engine found")
    env = dict(os.environ, TZ="UTC")
    print("operations per second, N = %d" % args.count)
    print("%-22s" % "program" + "".join("%14s" % e.name for e in found))
    mismatches = 0
    for name in engines.selected(PROGRAMS, args.only):
        cells, outputs = [], {}
        for engine in found:
            base, _ = engines.median_time(engine.argv, args.runs, PRELUDE % 0 + PROGRAMS[name], args.timeout, env)
            full, out = engines.median_time(engine.argv, args.runs, PRELUDE % args.count + PROGRAMS[name],
                                            args.timeout, env)
            outputs[engine.name] = out
            if base is None or full is None:
                cells.append("%14s" % out)
            else:
                cells.append("%14.0f" % (args.count / max(full - base, 1e-6)))
        differ = engines.disagree(outputs.values())
        mismatches += differ
        print("%-22s" % name + "".join(cells) + ("   MISMATCH %r" % outputs if differ else ""))
    engines.finish(mismatches)


if __name__ == "__main__":
    main()
