#!/usr/bin/env python3
"""Benchmarks of K's signal routines (sum, variance, convolve, FFT) on plain
arrays of 10^4 and 10^5 numbers, beside the same work done in JavaScript on
the peer engines.

Kavoro runs the native K members; on an engine without K the prelude defines
a K with the same routines written in JavaScript (the FFT is the same
radix-2 transform), so the table shows what moving the loop into the
interpreter is worth against a JIT (node) and against interpreters like
Kavoro (duktape, mujs). Kavoro's FFT works in single precision, so FFT
checksums are rounded to whole numbers; the others are exact.

    python3 bench/signal_bench.py [--runs N] [--kavoro PATH] [--only NAME,...]
"""
import sys

sys.dont_write_bytecode = True
import engines  # noqa: E402


PRELUDE = """
if (typeof print == "undefined") var print = function (s) { console.log(String(s)); };
if (typeof K == "undefined") var K = {
  sum: function (a) { var s = 0; for (var i = 0; i < a.length; i++) s += a[i]; return s; },
  variance: function (a, m) { var s = 0; for (var i = 0; i < a.length; i++) s += (a[i] - m) * (a[i] - m); return s; },
  convolve: function (a, b, o) {
    var s = 0, j = o % b.length;
    for (var i = 0; i < a.length; i++) { s += a[i] * b[j]; if (++j == b.length) j = 0; }
    return s;
  },
  FFT: function (re, im) {
    var n = re.length, i, j = 0, k, t;
    for (i = 0; i < n - 1; i++) {
      if (i < j) { t = re[i]; re[i] = re[j]; re[j] = t; t = im[i]; im[i] = im[j]; im[j] = t; }
      for (k = n >> 1; k <= j; k >>= 1) j -= k;
      j += k;
    }
    var c = -1, s = 0;
    for (var half = 1; half < n; half <<= 1) {
      var ur = 1, ui = 0;
      for (j = 0; j < half; j++) {
        for (i = j; i < n; i += half << 1) {
          var m = i + half, tr = ur * re[m] - ui * im[m], ti = ur * im[m] + ui * re[m];
          re[m] = re[i] - tr; im[m] = im[i] - ti; re[i] += tr; im[i] += ti;
        }
        t = ur * c - ui * s; ui = ur * s + ui * c; ur = t;
      }
      s = -Math.sqrt((1 - c) / 2); c = Math.sqrt((1 + c) / 2);
    }
    for (i = 0; i < n; i++) { re[i] /= n; im[i] /= n; }
  }
};
function numbers(n, seed) {
  var a = [], x = seed;
  for (var i = 0; i < n; i++) { x = (x * 16807) % 2147483647; a.push(x % 1000); }
  return a;
}
"""

PROGRAMS = {
    "sum_1e4": """
var a = numbers(10000, 7), t = 0;
for (var r = 0; r < 100; r++) t += K.sum(a);
print("sum " + t);
""",
    "sum_1e5": """
var a = numbers(100000, 7), t = 0;
for (var r = 0; r < 10; r++) t += K.sum(a);
print("sum " + t);
""",
    "variance_1e4": """
var a = numbers(10000, 9), t = 0;
for (var r = 0; r < 100; r++) t += K.variance(a, r);
print("variance " + t);
""",
    "convolve_1e4": """
var a = numbers(10000, 3), b = numbers(16, 5), t = 0;
for (var r = 0; r < 100; r++) t += K.convolve(a, b, r);
print("convolve " + t);
""",
    "fft_1024": """
var t = 0;
for (var r = 0; r < 20; r++) {
  var re = numbers(1024, r + 1), im = numbers(1024, r + 2);
  K.FFT(re, im);
  t += re[1] * re[1] + im[1] * im[1] + re[7];
}
print("fft " + Math.round(t));
""",
}


def main():
    engines.compare_main(PROGRAMS, lambda name, engine: PRELUDE + PROGRAMS[name], name_width=16)


if __name__ == "__main__":
    main()
