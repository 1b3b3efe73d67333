#!/usr/bin/env python3
"""How the cost of one operation changes with the size of the container.

Each program below builds a container of N entries, then times a loop of
operations on it with Date.now() inside the script (so start-up and building
are left out) and prints a checksum and the milliseconds taken. The table
gives nanoseconds per operation for every engine and size; a row whose
figures grow with N is a cost that grows with the container. Every engine
must print the same checksum; a difference is flagged.

    python3 bench/scale.py [--kavoro PATH] [--sizes 1000,10000,100000]
                           [--only NAME,...] [--runs N] [--timeout S]

Without --sizes every program runs at 10^3, 10^4 and 10^5 entries, except
deep_recursion, which runs 1000 to 14000 calls deep (Kavoro goes about 18000
deep on an 8 MB stack).

Engines: kavoro (default build/kavoro), duktape's `duk`, `mujs` and `node`,
whichever are installed. A run that exceeds the timeout shows as "-".
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
NODE_PRELUDE = "var print = function (s) { console.log(String(s)); };\n"

# Every program: a setup part, then the timed part of OPS operations, from
# the line that starts the clock on. N is substituted; the timed part must
# leave a checksum in `sum`. A timed part that leaves the container as large
# as it found it is repeated until it has made at least MIN_OPS operations, so that
# small sizes are not lost in the clock's millisecond steps.
COMMON = """
var seed = 12345;
function rnd(n) { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed % n; }
"""

MIN_OPS = 100000
CLOCK_START = "var t0 = Date.now()"

PROGRAMS = {
    "dict_lookup": ("N", """
var d = {};
for (var i = 0; i < N; i++) d["k" + i] = i;
var keys = [];
for (var i = 0; i < 1000; i++) keys.push("k" + rnd(N));
var t0 = Date.now(), sum = 0;
for (var r = 0; r < N; r++) sum += d[keys[r % 1000]];
"""),
    # Each pass deletes every key of one generation (7 is prime to every N
    # used) and adds those of the next, so the object keeps N keys.
    "dict_insert_delete": ("N", """
var d = {};
for (var i = 0; i < N; i++) d["g0_" + i] = i;
var t0 = Date.now(), sum = 0, gen = 0;
var old = "g" + gen + "_", next = "g" + (gen + 1) + "_";
for (var r = 0; r < N; r++) {
  delete d[old + (r * 7 % N)];
  d[next + r] = r;
  if (next + (r >> 1) in d) sum++;
}
gen++;
"""),
    "array_random_read": ("N", """
var a = [];
for (var i = 0; i < N; i++) a.push(i & 1023);
var t0 = Date.now(), sum = 0, j = 0;
for (var r = 0; r < N; r++) { j = (j * 1103515245 + 12345) & 0x7fffffff; sum += a[j % N]; }
"""),
    "array_strided": ("3*N", """
var a = [];
for (var i = 0; i < N; i++) a.push(i & 255);
var t0 = Date.now(), sum = 0;
var strides = [1, 7, 61];
for (var s = 0; s < 3; s++) {
  var st = strides[s], at = 0;
  for (var r = 0; r < N; r++) { sum += a[at]; a[at] = (a[at] + 1) & 255; at += st; if (at >= N) at -= N; }
}
"""),
    "crc32": ("N", """
var table = [];
for (var n = 0; n < 256; n++) {
  var c = n;
  for (var b = 0; b < 8; b++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  table.push(c >>> 0);
}
var data = [];
for (var i = 0; i < N; i++) data.push(rnd(256));
var t0 = Date.now();
var crc = 0xFFFFFFFF;
for (var i = 0; i < N; i++) crc = table[(crc ^ data[i]) & 255] ^ (crc >>> 8);
var sum = (crc ^ 0xFFFFFFFF) >>> 0;
"""),
    "priority_queue": ("2*N", """
var heap = [];
function push(v) {
  var i = heap.length;
  heap.push(v);
  while (i > 0) {
    var p = (i - 1) >> 1;
    if (heap[p] <= v) break;
    heap[i] = heap[p]; i = p;
  }
  heap[i] = v;
}
function pop() {
  var top = heap[0], last = heap.pop(), n = heap.length;
  if (n == 0) return top;
  var i = 0;
  for (;;) {
    var l = 2 * i + 1, r = l + 1, m = i, mv = last;
    if (l < n && heap[l] < mv) { m = l; mv = heap[l]; }
    if (r < n && heap[r] < mv) { m = r; mv = heap[r]; }
    if (m == i) break;
    heap[i] = mv; i = m;
  }
  heap[i] = last;
  return top;
}
var t0 = Date.now(), sum = 0;
for (var i = 0; i < N; i++) push(rnd(1000000));
for (var i = 0; i < N; i++) sum = (sum * 31 + pop()) % 1000003;
"""),
    # N nested calls deep, repeated so that every size makes about 10^5 calls;
    # a depth past what an engine's stack allows shows as "-".
    "deep_recursion": ("N * max(1, 100000 // N)", """
function depthSum(n) { return n == 0 ? 0 : n + depthSum(n - 1); }
var reps = Math.max(1, Math.floor(100000 / N));
var t0 = Date.now(), sum = 0;
for (var r = 0; r < reps; r++) sum = (sum + depthSum(N)) % 1000003;
""", False),
}

# Programs measured at sizes of their own unless --sizes is given: a call
# chain as deep as 10^5 overflows every engine's default stack.
OWN_SIZES = {"deep_recursion": [1000, 2000, 4000, 7000, 14000]}

FOOTER = """
var ms = Date.now() - t0;
print(sum + " " + ms);
"""


def engines(kavoro):
    found = []
    if os.path.exists(kavoro):
        found.append(("kavoro", [kavoro]))
    for name, exe in (("duktape", "duk"), ("mujs", "mujs"), ("node", "node")):
        if shutil.which(exe):
            found.append((name, [exe]))
    return found


def script(name, n, engine):
    ops_expr, body, *rest = PROGRAMS[name]
    repeatable = rest[0] if rest else True
    ops = eval(ops_expr, {"N": n})
    if repeatable and ops < MIN_OPS:
        reps = -(-MIN_OPS // ops)
        setup, clock, timed = body.partition(CLOCK_START)
        line, _, timed = timed.partition("\n")
        body = "%s%s%s\nfor (var rep = 0; rep < %d; rep++) {\n%s}\n" % (setup, clock, line, reps, timed)
        ops *= reps
    text = "var N = %d;\n%s%s%s" % (n, COMMON, body, FOOTER)
    if engine == "node":
        text = NODE_PRELUDE + text
    return text, ops


def run_one(argv, text, timeout):
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as f:
        f.write(text)
        path = f.name
    try:
        out = subprocess.run(argv + [path], capture_output=True, text=True, timeout=timeout)
        fields = out.stdout.strip().split()
        if out.returncode != 0 or len(fields) != 2:
            return None, None
        return fields[0], float(fields[1])
    except subprocess.TimeoutExpired:
        return None, None
    finally:
        os.unlink(path)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kavoro", default=os.path.join(ROOT, "build", "kavoro"))
    ap.add_argument("--sizes", default="")
    ap.add_argument("--only", default="")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=60)
    args = ap.parse_args()
    given = [int(s) for s in args.sizes.split(",")] if args.sizes else None
    names = [n for n in PROGRAMS if not args.only or n in args.only.split(",")]
    found = engines(args.kavoro)
    print("ns per operation (median of %d runs)" % args.runs)
    mismatch = False
    header = None
    for name in names:
        sizes = given or OWN_SIZES.get(name, [1000, 10000, 100000])
        if sizes != header:
            print("%-20s %-8s " % ("program", "engine") + " ".join("%10s" % ("N=%d" % s) for s in sizes))
            header = sizes
        for engine, argv in found:
            cells = []
            for n in sizes:
                text, ops = script(name, n, engine)
                times, sums = [], set()
                for _ in range(args.runs):
                    got, ms = run_one(argv, text, args.timeout)
                    if got is None:
                        break
                    sums.add(got)
                    times.append(ms)
                if len(times) < args.runs:
                    cells.append("%10s" % "-")
                    continue
                if len(sums) != 1:
                    mismatch = True
                cells.append("%10.0f" % (statistics.median(times) * 1e6 / ops))
                checks.setdefault((name, n), set()).update(sums)
            print("%-20s %-8s " % (name, engine) + " ".join(cells))
            sys.stdout.flush()
    for (name, n), sums in sorted(checks.items()):
        if len(sums) != 1:
            mismatch = True
            print("checksums differ for %s at N=%d: %s" % (name, n, " ".join(sorted(sums))))
    return 1 if mismatch else 0


checks = {}

if __name__ == "__main__":
    sys.exit(main())
