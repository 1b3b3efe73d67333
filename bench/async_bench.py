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
import sys

sys.dont_write_bytecode = True
import engines  # noqa: E402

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


def rate_cell(name, seconds, rss_kb):
    amount, unit = PROGRAMS[name][2], PROGRAMS[name][3]
    rate = amount / seconds / (MB if unit == "MB/s" else 1)
    return "%8.3fs %8dKB %9.1f %s" % (seconds, rss_kb, rate, unit)


def source(name, engine):
    return engines.for_engine(engine, PROGRAMS[name][1 if engine == "node" else 0])


def main():
    engines.compare_main(PROGRAMS, source, name_width=24, peers=("node",), cell_width=34, cell=rate_cell)


if __name__ == "__main__":
    main()
