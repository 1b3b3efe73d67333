"""Differential tests of number text and Math against node: wherever kavoro
and standard JavaScript agree by design, node computes the expected value of
each one-liner and kavoro must produce exactly that (transcendental functions
within a rounding unit). The cases are written out as one script so a single
kavoro process checks them all."""

import json
import os
import random
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtest import KavoroTestCase, needs, scratch, write_file  # noqa: E402

NODE = shutil.which("node")

EXACT = [
    # number literals and run-time text are read correctly rounded
    "0.1", "0.3", "1e-7", "5e-324", "2.2250738585072011e-308", "1.7976931348623157e308", "9007199254740993",
    "0.1+0.2", "123456789012345680000", "0x7fffffff+1", "1e21", "4.35", "0.000001234",
    "'0.3'*1", "'1e-7'*1", "' 12 '*1", "'-0'*1", "'0x1F'*1", "'.5'*1", "'5.'*1",
    # parseInt / parseFloat where the two agree
    "parseInt('42px')", "parseInt('0x1F')", "parseInt('010')", "parseInt(' -010')", "parseInt('ff',16)",
    "parseInt('abc')", "parseInt('11',2)", "parseInt('z',36)", "parseInt('0x1A',36)",
    "parseInt('99999999999999999999')", "parseInt('123456789012345678901234567890')", "parseInt('-2147483649')",
    "parseInt('4294967296')", "parseInt('  +7')", "parseInt(12.7)", "parseInt(-12.7)", "parseInt('')",
    "parseInt('7fffffffffffffff',16)", "parseInt('ffffffffffffffffff',16)", "parseInt('1e3')",
    "parseFloat('3.5e2x')", "parseFloat('-Infinity')", "parseFloat('010')", "parseFloat('.5')",
    "parseFloat('1e-7')", "parseFloat('abc')", "parseFloat('0.1')", "parseFloat('2.5e-310')",
    "parseFloat('12abc')", "parseFloat('-.5e1')", "parseFloat('1e400')", "parseFloat('  42')",
    "parseFloat('123456789.123456789')", "parseFloat('1.')",
    # Math where the two agree
    "Math.pow(2,3)", "Math.pow(2,10)", "Math.pow(10,10)", "Math.pow(10,-2)", "Math.pow(-2,3)",
    "Math.pow(-8,1/3)", "Math.pow(0,2)", "Math.pow(2,0.5)", "Math.pow(1.5,2.5)", "Math.pow(NaN,0)",
    "Math.pow(1,Infinity)", "Math.pow(-1,Infinity)", "Math.pow(0,-1)", "Math.pow(1/-Infinity,-1)", "Math.pow(2,1024)",
    "Math.sqrt(9)", "Math.sqrt(2)", "Math.sqrt(1e-300)", "Math.sqrt(-1)", "Math.sqrt(Infinity)",
    "Math.abs(-5.5)", "Math.abs(-0)", "Math.floor(-1.5)", "Math.ceil(-1.5)", "Math.floor(1e300)",
    "Math.round(2.6)", "Math.round(-3.7)", "Math.round(-0.2)", "Math.round(1e300)", "Math.round(2147483648.7)",
    "Math.round(NaN)", "Math.round(-Infinity)", "Math.round(123456789.4)",
    "Math.max()", "Math.min()", "Math.min(3,1,2)", "Math.max(1,NaN)", "Math.max('5',2)",
    "Math.acos(-1)", "Math.acos(1)", "Math.asin(1)", "Math.atan2(1,1)", "Math.atan2(1/-Infinity,-1)",
    # the float remainder
    "5.5%2", "-5.5%2", "5.5%-2", "5.5%0", "5.5%Infinity", "Infinity%2", "1e300%3", "0.3%0.1",
    "-0.5%1", "1e-300%1e-310", "2.5%0.5",
    # isNaN / isFinite where the two agree
    "isNaN('x')", "isNaN(NaN)", "isNaN(undefined)", "isNaN({})", "isNaN('')", "isNaN('  ')", "isNaN(null)",
    "isFinite(5)", "isFinite(Infinity)", "isFinite('12')", "isFinite(null)", "isFinite(NaN)",
]

TRANSCENDENTAL = [
    "Math.sin(1)", "Math.sin(-2.5)", "Math.sin(100)", "Math.cos(1)", "Math.cos(0.5)", "Math.cos(Math.PI)",
    "Math.tan(1)", "Math.tan(-0.3)", "Math.atan(1)", "Math.atan(-20)", "Math.exp(1)", "Math.exp(-3.5)",
    "Math.exp(700)", "Math.log(10)", "Math.log(0.001)", "Math.asin(0.5)", "Math.acos(0.5)", "Math.acos(-0.3)",
    "Math.pow(7,0.3)", "Math.pow(1.0001,10000)",
]

TEXT = [
    "String(0.1)", "String(-0.5)", "String(123.456)", "String(1/4)", "String(100)", "String(-2147483649)",
    "String(123456789.125)", "String(0.000123)", "String(1e20)", "String(Math.pow(2,53))",
    "encodeURIComponent('a b&c/?=#')", "decodeURIComponent('a%20b%26c')", "btoa('Hello, World!')",
    "atob('SGVsbG8sIFdvcmxkIQ==')", "btoa('ab')", "atob('YWI=')",
    "(255).toString(16)", "(-255).toString(2)", "(255.5).toString(16)", "(0.5).toString(2)",
    "(0.375).toString(8)", "(1e21).toString(16)", "(123456789).toString(36)", "(Math.pow(2,60)).toString(2)",
    "(-0.25).toString(4)",
]


def toFixed_cases():
    """A table of values and digit counts; node's toFixed rounds the exact
    value half up like kavoro, for every value below 1e21."""
    rng = random.Random(20240601)
    values = [0.5, 1.5, 2.5, 1.005, 1.45, 8.345, 0.125, 99.99, 0.96, 2.7, 1e20, 123.456, 0.000001, 1.25,
              -1.5, -0.0001, 5e-7, 4.35, 1234.5678, 0.1 + 0.2]
    for _ in range(60):
        digits = rng.randint(0, 6)
        values.append(round(rng.uniform(-1000, 1000), digits) + rng.choice([0, 5 * 10 ** -(digits + 1)]))
    cases = []
    for i, v in enumerate(values):
        for d in (0, 1, 2, 3 + i % 18):
            cases.append("(%r).toFixed(%d)" % (v, d))
    return cases


def node_values(exprs):
    script = ("var out = [];\n" + "".join(
        "try { var v = (%s); out.push(typeof v == 'number' ? "
        "(Object.is(v, -0) ? '-0' : String(v)) : JSON.stringify(v)); } catch (e) { out.push('!'); }\n" % e
        for e in exprs) + "console.log(JSON.stringify(out));")
    r = subprocess.run([NODE, "-e", script], capture_output=True, text=True, timeout=60)
    return json.loads(r.stdout)


def condition(expected, tolerant):
    if expected == "NaN":
        return "x !== x"
    if expected == "-0":
        return "x === 0 && 1 / x < 0"
    if expected == "0":
        return "x === 0 && 1 / x > 0"
    if tolerant:
        return "Math.abs(x - %s) <= 2e-16 * Math.abs(%s)" % (expected, expected)
    return "x === %s" % expected


@unittest.skipUnless(NODE, "node is not installed")
@needs("executor", "print")
class DifferentialTest(KavoroTestCase):

    def compare(self, exprs, tolerant=False, keep=None):
        expected = node_values(exprs)
        checks = []
        for i, (e, want) in enumerate(zip(exprs, expected)):
            if want == "!" or (keep and not keep(want)):
                continue
            checks.append("try { x = (%s); if (!(%s)) f.push(%d + ' ' + x); } catch (e) { f.push(%d + ' threw ' + e); }"
                          % (e, condition(want, tolerant), i, i))
        self.assertGreater(len(checks), len(exprs) // 2)
        script = "var x, f = [];\n" + "\n".join(checks) + "\nprint('FAILS[' + f.join('|') + ']');\n"
        with scratch() as d:
            write_file(os.path.join(d, "diff.js"), script)
            r = self.kavoro("diff.js", cwd=d)
        out = r.stdout
        self.assertIn("FAILS[", out, r)
        fails = out[out.index("FAILS[") + 6:out.index("]", out.index("FAILS["))]
        report = []
        for item in filter(None, fails.split("|")):
            idx = int(item.split(" ")[0])
            report.append("%s: kavoro %s, node %s" % (exprs[idx], item.split(" ", 1)[1], expected[idx]))
        self.assertEqual(report, [])

    def test_exact_numbers(self):
        self.compare(EXACT)

    def test_transcendental_functions(self):
        self.compare(TRANSCENDENTAL, tolerant=True)

    def test_text(self):
        # kavoro writes no exponent and at most 11 fractional digits: only
        # values whose node text has that form are compared
        def plain(want):
            text = json.loads(want) if want.startswith('"') else want
            return "e" not in text and len(text.partition(".")[2]) <= 11
        self.compare(TEXT, keep=plain)

    def test_toFixed(self):
        self.compare(toFixed_cases())


if __name__ == "__main__":
    unittest.main(verbosity=2)
