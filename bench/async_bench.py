#!/usr/bin/env python3
"""Benchmarks of files, pipes and promises on Kavoro beside node (duktape and
mujs have neither files nor promises): writing and reading a 1 MB file,
piping a 1 MB file into another file, and settling a chain of 10^5 `then`.

Each engine runs its own form of the same program (node reads and writes
latin1 strings with the Sync calls and pipes through streams; Kavoro uses
fs and File.pipe); both print one checksum line that must agree. The table
gives the median wall time and peak resident memory per engine (GNU time
measures the memory), and a throughput figure per program.

    python3 bench/async_bench.py [--runs N] [--kavoro PATH] [--only NAME,...]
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
MB = 1 << 20

MAKE_MB = """
var block = "";
for (var i = 0; i < 1024; i++) block += String.fromCharCode(32 + (i * 7) %% 90);
var mb = block;
while (mb.length < %d) mb += mb;
""" % MB

# name: (kavoro program, node program, bytes or operations moved, unit)
PROGRAMS = {
    "write_read_1mb_x10": (MAKE_MB + """
var fs = require("fs"), total = 0;
for (var r = 0; r < 10; r++) { fs.writeFile("f.txt", mb); total += fs.readFile("f.txt").length; }
print("bytes " + total);
""", MAKE_MB + """
var fs = require("fs"), total = 0;
for (var r = 0; r < 10; r++) { fs.writeFileSync("f.txt", mb, "latin1"); total += fs.readFileSync("f.txt", "latin1").length; }
print("bytes " + total);
""", 20 * MB, "MB/s"),
    "pipe_1mb_chunk_4096": (MAKE_MB + """
require("fs").writeFile("src.txt", mb);
K.openFile("src.txt", "r").pipe(K.openFile("dst.txt", "w"), { chunkSize: 4096, complete: function () {
  setTimeout(function () { print("copied " + require("fs").statSync("dst.txt").size); }, 1);
} });
""", MAKE_MB + """
var fs = require("fs");
fs.writeFileSync("src.txt", mb, "latin1");
fs.createReadStream("src.txt").pipe(fs.createWriteStream("dst.txt")).on("finish", function () {
  print("copied " + fs.statSync("dst.txt").size);
});
""", MB, "MB/s"),
    "pipe_1mb_default_chunk": (MAKE_MB + """
require("fs").writeFile("src.txt", mb);
K.openFile("src.txt", "r").pipe(K.openFile("dst.txt", "w"), { complete: function () {
  setTimeout(function () { print("copied " + require("fs").statSync("dst.txt").size); }, 1);
} });
""", MAKE_MB + """
var fs = require("fs");
fs.writeFileSync("src.txt", mb, "latin1");
fs.createReadStream("src.txt", { highWaterMark: 64 }).pipe(fs.createWriteStream("dst.txt")).on("finish", function () {
  print("copied " + fs.statSync("dst.txt").size);
});
""", MB, "MB/s"),
    "promise_chain_1e5": ("""
var p = Promise.resolve(0);
for (var i = 0; i < 100000; i++) p = p.then(function (v) { return v + 1; });
p.then(function (v) { print("settled " + v); });
""", """
var p = Promise.resolve(0);
for (var i = 0; i < 100000; i++) p = p.then(function (v) { return v + 1; });
p.then(function (v) { print("settled " + v); });
""", 100000, "then/s"),
}

NODE_PRELUDE = "var print = function (s) { console.log(String(s)); };\n"


def run_once(argv, source, timeout):
    with tempfile.TemporaryDirectory() as cwd:
        path = os.path.join(cwd, "case.js")
        with open(path, "w") as f:
            f.write(source)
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
    if not shutil.which("/usr/bin/time"):
        sys.exit("GNU time (/usr/bin/time) is needed")
    only = [n for n in args.only.split(",") if n]
    kavoro = os.path.abspath(args.kavoro)
    found = [("kavoro", [kavoro], 0)] if os.path.exists(kavoro) else []
    if shutil.which("node"):
        found.append(("node", ["node"], 1))
    if not found:
        sys.exit("no engine found")
    print("%-24s" % "program" + "".join("%34s" % name for name, _, _ in found))
    mismatches = 0
    for name, programs in PROGRAMS.items():
        if only and name not in only:
            continue
        amount, unit = programs[2], programs[3]
        times = {e: [] for e, _, _ in found}
        rss = {e: [] for e, _, _ in found}
        outputs = {}
        for _ in range(args.runs):
            for engine, argv, form in found:
                source = (NODE_PRELUDE if engine == "node" else "") + programs[form]
                elapsed, peak, out = run_once(argv, source, args.timeout)
                outputs.setdefault(engine, out)
                if elapsed is not None:
                    times[engine].append(elapsed)
                    rss[engine].append(peak)
        cells = []
        for engine, _, _ in found:
            if times[engine]:
                t = statistics.median(times[engine])
                rate = amount / t / (MB if unit == "MB/s" else 1)
                cells.append("%8.3fs %8dKB %9.1f %s" % (t, max(rss[engine]), rate, unit))
            else:
                cells.append("%34s" % outputs[engine])
        agreed = {o for o in outputs.values() if o != "timeout" and not o.startswith("exit status")}
        if len(agreed) > 1:
            mismatches += 1
        print("%-24s" % name + "".join("%34s" % c for c in cells) + ("" if len(agreed) <= 1 else "   MISMATCH"))
    if mismatches:
        print("%d program(s) printed different checksums on different engines" % mismatches)
        sys.exit(1)


if __name__ == "__main__":
    main()
