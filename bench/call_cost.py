#!/usr/bin/env python3
"""Instructions one call costs, counted under callgrind.

Each case is a loop of N passes that makes one call a pass, beside the same
loop with the call replaced by a bare expression; the difference in total
instructions, divided by N, is the cost of the call itself: the call site,
the scope, the parameters, the body's statements and the return.

    python3 bench/call_cost.py [--kavoro PATH ...] [--passes N]

Several --kavoro binaries (e.g. an older build beside the current one) give
one column each. Instruction counts hardly move between runs on a loaded
machine, unlike wall times, so these are the figures to compare.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_KAVORO = os.path.join(HERE, "..", "build", "kavoro")

# name: (setup, the call, what replaces it in the loop without calls)
CASES = [
    ("f(i)", "function f(x) { return x; }", "f(i);", "i;"),
    ("f(i), block body", "function f(x) { var y = x; return y; }", "f(i);", "i;"),
    ("f(i, i, i), three parameters", "function f(a, b, c) { return b; }", "f(i, i, i);", "i, i, i;"),
    ("p.get(i), method",
     "function P(v) { this.v = v; }\nP.prototype.get = function (i) { return this.v + i; };\nvar p = new P(1);",
     "p.get(i);", "i;"),
    ("[].forEach callback", "var a = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]; var s = 0;\n"
     "function g(v) { s += v; }", "a.forEach(g);", "a.length;"),
]


def instructions(kavoro, source, workdir):
    path = os.path.join(workdir, "case.js")
    with open(path, "w") as f:
        f.write(source)
    out = os.path.join(workdir, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, kavoro, path],
                   cwd=workdir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    with open(out) as f:
        for line in f:
            m = re.match(r"(?:summary|totals):\s+(\d+)", line)
            if m:
                return int(m.group(1))
    raise RuntimeError("no instruction total in the callgrind output")


def per_call(kavoro, setup, call, bare, passes, workdir):
    loop = "\nfor (var i = 0; i < %d; i++) %s\n"
    with_call = instructions(kavoro, setup + loop % (passes, call), workdir)
    without = instructions(kavoro, setup + loop % (passes, bare), workdir)
    calls = passes * (10 if "forEach" in call else 1)
    return (with_call - without) / calls


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kavoro", action="append", help="binary to measure (repeatable)")
    ap.add_argument("--passes", type=int, default=20000)
    args = ap.parse_args()
    if not shutil.which("valgrind"):
        sys.exit("call_cost: valgrind is not installed (scripts/install-deps.sh --bench)")
    binaries = [os.path.abspath(k) for k in (args.kavoro or [DEFAULT_KAVORO])]
    print("| call | " + " | ".join(os.path.relpath(b) for b in binaries) + " |")
    print("|---|" + "---|" * len(binaries))
    with tempfile.TemporaryDirectory() as workdir:
        for name, setup, call, bare in CASES:
            figures = [per_call(b, setup, call, bare, args.passes, workdir) for b in binaries]
            print("| %s | %s |" % (name, " | ".join("%.0f" % x for x in figures)))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
