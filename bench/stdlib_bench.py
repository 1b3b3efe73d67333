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
import sys

sys.dont_write_bytecode = True
import engines  # noqa: E402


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


def main():
    engines.compare_main(PROGRAMS, lambda name, engine: PRELUDE + PROGRAMS[name], name_width=22)


if __name__ == "__main__":
    main()
