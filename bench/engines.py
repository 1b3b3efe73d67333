"""What the whole-process benchmarks share: finding the engines, running one
program as a process and timing it, and the per-program comparison table.

- find_engines(): kavoro and the peers that are installed, as Engine(name, argv).
- for_engine(): a program's text as an engine runs it (node gets a `print`).
- run(): one process in a fresh temporary directory, under GNU time for its
  peak resident memory; gives Run(seconds, rss_kb, line, stdout, stderr),
  where line is the last non-empty output line, or "timeout" / "exit status
  N" when the run failed (then seconds is None), and cpu the user and system
  time the process used (a figure a loaded machine disturbs less than the
  wall time).
- median_time(): the median wall time of several runs of one program.
- compare(): every program on every engine, runs interleaved, one table row
  a program with median time and peak memory, flagging engines that print
  different checksum lines; finish() ends the script on such a difference.
- add_options(): the options the scripts have in common; compare_main() is
  the whole main() of a script whose table is compare()'s.

A program given as text is written to case.js in the run's own directory, so
programs that write files leave nothing behind and cannot see each other's.
"""
import argparse
import collections
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_KAVORO = os.path.join(HERE, "..", "build", "kavoro")
GNU_TIME = "/usr/bin/time"
NODE_PRELUDE = "var print = function (s) { console.log(String(s)); };\n"
PEERS = (("duktape", "duk"), ("mujs", "mujs"), ("node", "node"))

Engine = collections.namedtuple("Engine", "name argv")
Run = collections.namedtuple("Run", "seconds rss_kb line stdout stderr cpu", defaults=(None,))


def find_engines(kavoro, peers=("duktape", "mujs", "node")):
    """kavoro when the binary exists, then each named peer on the PATH."""
    kavoro = os.path.abspath(kavoro)
    found = [Engine("kavoro", [kavoro])] if os.path.exists(kavoro) else []
    for name, exe in PEERS:
        if name in peers and shutil.which(exe):
            found.append(Engine(name, [exe]))
    return found


def for_engine(engine, source):
    return NODE_PRELUDE + source if engine == "node" else source


def failed(line):
    return line == "timeout" or line.startswith("exit status")


def run(argv, source=None, timeout=None, env=None, rss=True):
    """Runs argv (plus the program when source is given) in a fresh directory.
    GNU time reports the child's peak RSS; measuring from here would count a
    fork of this Python process as the child's own footprint."""
    with tempfile.TemporaryDirectory() as cwd:
        if source is not None:
            path = os.path.join(cwd, "case.js")
            with open(path, "w") as f:
                f.write(source)
            argv = argv + [path]
        rss_file = os.path.join(cwd, ".rss")
        prefix = [GNU_TIME, "-f", "%M", "-o", rss_file] if rss else []
        used = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        try:
            proc = subprocess.run(prefix + argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        except subprocess.TimeoutExpired:
            return Run(None, None, "timeout", "", "")
        elapsed = time.perf_counter() - start
        now = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (now.ru_utime - used.ru_utime) + (now.ru_stime - used.ru_stime)
        peak = None
        if rss:
            with open(rss_file) as f:
                peak = int(f.read().split()[-1])
    stdout, stderr = proc.stdout.decode(errors="replace"), proc.stderr.decode(errors="replace")
    if proc.returncode != 0:
        return Run(None, None, "exit status %d" % proc.returncode, stdout, stderr)
    lines = [l for l in stdout.splitlines() if l.strip()]
    return Run(elapsed, peak, lines[-1] if lines else "", stdout, stderr, cpu)


def median_time(argv, runs, source=None, timeout=None, env=None):
    """(median seconds, first output line); (None, the failure) as soon as a run fails."""
    times, output = [], None
    for _ in range(runs):
        r = run(argv, source, timeout, env, rss=False)
        output = output or r.line
        if r.seconds is None:
            return None, r.line
        times.append(r.seconds)
    return statistics.median(times), output


def need_gnu_time():
    if not os.access(GNU_TIME, os.X_OK):
        sys.exit("GNU time (%s) is needed" % GNU_TIME)


def add_options(ap, runs, timeout=300):
    ap.add_argument("--runs", type=int, default=runs)
    ap.add_argument("--kavoro", default=DEFAULT_KAVORO)
    ap.add_argument("--only", default="")
    ap.add_argument("--timeout", type=float, default=timeout)


def selected(names, only):
    """The names asked for by a comma-separated --only, all when it is empty."""
    wanted = [n for n in only.split(",") if n]
    return [n for n in names if not wanted or n in wanted]


def disagree(outputs):
    """True when the engines that finished printed different lines."""
    return len({o for o in outputs if not failed(o)}) > 1


def default_cell(name, seconds, rss_kb):
    return "%10.3fs %8dKB" % (seconds, rss_kb)


def compare(names, found, source, runs, timeout, name_width, cell_width=24, cell=default_cell):
    """Prints the table; source(name, engine name) is the program text.
    Returns how many programs the engines disagreed on."""
    need_gnu_time()
    print("%-*s" % (name_width, "program") + "".join("%*s" % (cell_width, e.name) for e in found))
    mismatches = 0
    for name in names:
        times = {e.name: [] for e in found}
        rss = {e.name: [] for e in found}
        outputs = {}
        for _ in range(runs):
            for engine in found:
                r = run(engine.argv, source(name, engine.name), timeout)
                outputs.setdefault(engine.name, r.line)
                if r.seconds is not None:
                    times[engine.name].append(r.seconds)
                    rss[engine.name].append(r.rss_kb)
        cells = []
        for engine in found:
            if times[engine.name]:
                cells.append(cell(name, statistics.median(times[engine.name]), max(rss[engine.name])))
            else:
                cells.append("%*s" % (cell_width, outputs[engine.name]))
        differ = disagree(outputs.values())
        mismatches += differ
        print("%-*s" % (name_width, name) + "".join("%*s" % (cell_width, c) for c in cells)
              + ("   MISMATCH" if differ else ""))
    return mismatches


def finish(mismatches):
    if mismatches:
        print("%d program(s) printed different checksums on different engines" % mismatches)
        sys.exit(1)


def compare_main(programs, source, name_width, peers=("duktape", "mujs", "node"), cell_width=24, cell=default_cell):
    ap = argparse.ArgumentParser()
    add_options(ap, runs=3)
    args = ap.parse_args()
    found = find_engines(args.kavoro, peers)
    if not found:
        sys.exit("no engine found")
    finish(compare(selected(programs, args.only), found, source, args.runs, args.timeout,
                   name_width, cell_width, cell))
