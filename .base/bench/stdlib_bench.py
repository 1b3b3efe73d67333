#!/usr/bin/env python3
"""Benchmarks of the standard library's heavy paths on Kavoro and the peer
engines: sorting 10^4 and 10^5 numbers (compare function and default text
order), split/join/replace over a 100 kB text, and indexOf over long strings
and arrays.

Each program prints one checksum line that every engine must agree on; the
table gives the median wall time and peak resident memory per engine (GNU
time measures the memory). Arrays are built with fill/map (a small polyfill
gives ES5 engines `fill`) and checksums are taken with reduce, so the
figures measure the library methods rather than element-by-element indexing.

    python3 bench/stdlib_bench.py [--runs N] [--kavoro PATH] [--only NAME,...]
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
if (!Array.prototype.fill) Array.prototype.fill = function (v) {
  for (var i = 0; i < this.length; i++) this[i] = v;
  return this;
};
function numbers(n, seed) {
  var x = seed;
  return new Array(n).fill(0).map(function () { x = (x * 16807) % 2147483647; return x % 1000000; });
}
function checksum(a) {
  return a.reduce(function (acc, v, i) { return (acc * 31 + (i % 7) * v) % 1000000007; }, 0);
}
function text100k() {
  var words = new Array(16000).fill(0).map(function (v, i) { return "w" + ((i * 7919) % 1000); });
  return words.join(" ");
}
"""

PROGRAMS = {
    "sort_1e4_numeric": """
var a = numbers(10000, 7);
a.sort(function (p, q) { return p - q; });
print("sort " + checksum(a));
""",
    "sort_1e5_numeric": """
var a = numbers(100000, 11);
a.sort(function (p, q) { return p - q; });
print("sort " + checksum(a));
""",
    "sort_1e4_text": """
var a = numbers(10000, 3);
a.sort();
print("sort " + checksum(a));
""",
    "sort_1e5_text": """
var a = numbers(100000, 5);
a.sort();
print("sort " + checksum(a));
""",
    "sort_1e5_sorted": """
var a = new Array(100000).fill(0).map(function (v, i) { return i; });
a.sort(function (p, q) { return p - q; });
a.reverse();
a.sort(function (p, q) { return p - q; });
print("sort " + checksum(a));
""",
    "split_join_100k": """
var t = text100k();
var total = 0;
for (var r = 0; r < 10; r++) {
  var parts = t.split(" ");
  total += parts.length + parts.join(",").length;
}
print("split " + t.length + " " + total);
""",
    "replace_100k": """
var t = text100k();
var a = t.replace(/w(\\d+)/g, "<$1>");
var b = t.replace(/ /g, "");
var c = t.replace(/w\\d*7 /g, function (m) { return m.length + "|"; });
print("replace " + a.length + " " + b.length + " " + c.length);
""",
    "indexOf_string_100k": """
var t = text100k() + " needle";
var found = 0;
for (var r = 0; r < 200; r++) found += t.indexOf("needle") + t.indexOf("w999 w") + t.lastIndexOf("w1 ");
print("indexOf " + found);
""",
    "indexOf_array_1e5": """
var a = new Array(100000).fill(0).map(function (v, i) { return i * 3; });
var found = 0;
for (var r = 0; r < 100; r++) found += a.indexOf(299997) + a.indexOf(150000) + a.indexOf(-1);
print("indexOf " + found);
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
    with tempfile.TemporaryDirectory() as cwd:
        rss_file = os.path.join(cwd, ".rss")
        start = time.perf_counter()
        try:
            proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv + [path], cwd=cwd,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            return None, None, "timeout"
        elapsed = time.perf_counter() - start
        with open(rss_file) as f:
            rss = int(f.read().split()[-1])
    lines = [l for l in proc.stdout.decode(errors="replace").splitlines() if l.strip()]
    if proc.returncode != 0:
        return None, None, "exit status %d" % proc.returncode
    return elapsed, rss, lines[-1] if lines else ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--kavoro", default=os.path.join(HERE, "..", "build", "kavoro"))
    ap.add_argument("--only", default="")
    ap.add_argument("--timeout", type=float, default=300)
    args = ap.parse_args()
    only = [n for n in args.only.split(",") if n]
    names = [n for n in PROGRAMS if not only or n in only]
    found = engines(os.path.abspath(args.kavoro))
    if not found:
        sys.exit("no engine found")
    tmp = tempfile.mkdtemp(prefix="kavoro-stdlib-bench-")
    print("%-22s" % "program" + "".join("%24s" % name for name, _ in found))
    mismatches = 0
    for name in names:
        path = os.path.join(tmp, name + ".js")
        with open(path, "w") as f:
            f.write(PRELUDE + PROGRAMS[name])
        times = {e: [] for e, _ in found}
        rss = {e: [] for e, _ in found}
        outputs = {}
        for _ in range(args.runs):
            for engine, argv in found:
                elapsed, peak, out = run_once(argv, path, args.timeout)
                outputs.setdefault(engine, out)
                if elapsed is not None:
                    times[engine].append(elapsed)
                    rss[engine].append(peak)
        cells = []
        for engine, _ in found:
            if times[engine]:
                cells.append("%10.3fs %8dKB" % (statistics.median(times[engine]), max(rss[engine])))
            else:
                cells.append("%24s" % outputs[engine])
        agreed = {o for o in outputs.values() if o not in ("timeout",) and not o.startswith("exit status")}
        if len(agreed) > 1:
            mismatches += 1
        print("%-22s" % name + "".join("%24s" % c for c in cells) + ("" if len(agreed) <= 1 else "   MISMATCH"))
    shutil.rmtree(tmp, ignore_errors=True)
    if mismatches:
        print("%d program(s) printed different checksums on different engines" % mismatches)
        sys.exit(1)


if __name__ == "__main__":
    main()
