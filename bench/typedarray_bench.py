#!/usr/bin/env python3
"""Typed array speed beside duktape and node: element writes and reads in a
script loop (a[i] = v, s += a[i]), an element-by-element copy, and the
built-in fill, set and map, each over 10^4 and 10^5 elements.

A view holds at most 65535 bytes, so 10^5 elements are ten Uint8Arrays of
10^4 elements each, walked one after another. Every program repeats its
operation until about as many elements have been handled on every size, and
prints a checksum that must agree between engines. The time of one run of
the same program with the operation left out (start-up, building the
arrays) is taken off, and the table gives nanoseconds per element: the
median over the runs. Engines not installed are left out; an operation an
engine lacks (duktape has no typed array fill or map) shows as "-".

    python3 bench/typedarray_bench.py [--runs N] [--kavoro PATH] [--elements N]
"""
import argparse
import statistics
import sys

sys.dont_write_bytecode = True
import engines  # noqa: E402

CHUNK = 10000

# name -> (needs, statement run once per array; `a` the array, `b` a second
# array of the same size, `s` a running number)
OPERATIONS = [
    ("loop write", "", "for (var i = 0; i < n; i++) a[i] = i + r;"),
    ("loop read", "", "for (var i = 0; i < n; i++) s += a[i];"),
    ("loop copy", "", "for (var i = 0; i < n; i++) b[i] = a[i];"),
    ("fill", "fill", "a.fill(r & 255);"),
    ("set", "", "b.set(a);"),
    ("map", "map", "b = a.map(function (x) { return x + 1; });"),
]

PROGRAM = """
var n = %(chunk)d, arrays = [], copies = [], s = 0;
for (var k = 0; k < %(count)d; k++) {
  var a = new Uint8Array(n), b = new Uint8Array(n);
  for (var i = 0; i < n; i++) a[i] = (i * 7 + k) & 255;
  arrays.push(a); copies.push(b);
}
if (%(needs)s && typeof arrays[0].%(needs_name)s !== "function") { print("n/a"); } else {
  for (var r = 0; r < %(reps)d; r++) {
    for (var k = 0; k < %(count)d; k++) {
      var a = arrays[k], b = copies[k];
      %(body)s
      copies[k] = b;
    }
  }
  for (var k = 0; k < %(count)d; k++) s += arrays[k][n - 1] + copies[k][n - 1] + copies[k][0];
  print(s);
}
"""


def program(op, count, reps, with_body=True):
    name, needs, body = op
    return PROGRAM % {"chunk": CHUNK, "count": count, "reps": reps, "body": body if with_body else "",
                      "needs": "true" if needs else "false", "needs_name": needs or "length"}


def timed(engine, source):
    r = engines.run(engine.argv, engines.for_engine(engine.name, source), timeout=600, rss=False)
    if r.seconds is None:
        raise RuntimeError("%s failed (%s): %s" % (engine.argv, r.line, r.stderr or r.stdout))
    return r.seconds, r.line


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--kavoro", default=engines.DEFAULT_KAVORO)
    parser.add_argument("--elements", type=int, default=2000000,
                        help="elements handled per measurement (default 2000000)")
    args = parser.parse_args()
    found = engines.find_engines(args.kavoro, peers=("duktape", "node"))
    if not found:
        sys.exit("no engine found")
    header = "| operation | elements | " + " | ".join("%s ns/elem" % e.name for e in found) + " |"
    print(header)
    print("|" + "---|" * (2 + len(found)))
    for op in OPERATIONS:
        for count in (1, 10):
            reps = max(1, args.elements // (CHUNK * count))
            cells = []
            checksums = set()
            for engine in found:
                full, base = program(op, count, reps), program(op, count, reps, with_body=False)
                samples = []
                out = ""
                for _ in range(args.runs):
                    t_full, out = timed(engine, full)
                    t_base, _ = timed(engine, base)
                    samples.append(max(0.0, t_full - t_base))
                if out == "n/a":
                    cells.append("-")
                    continue
                checksums.add(out)
                ns = statistics.median(samples) * 1e9 / (reps * count * CHUNK)
                cells.append("%.1f" % ns)
            flag = "" if len(checksums) <= 1 else "  (checksums differ: %s)" % sorted(checksums)
            print("| %s | %d | %s |%s" % (op[0], count * CHUNK, " | ".join(cells), flag))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
