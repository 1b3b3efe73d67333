"""Typed arrays as a user meets them: the console's and print()'s forms of
views and buffers, views that survive save() and a restart, and a
differential table against node for the cases where this interpreter and
standard JavaScript agree (element conversion except clamping of fractions,
shared buffers, set, subarray, map, DataView byte order)."""

import os
import shutil
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtest import Console, KavoroTestCase, needs, scratch, write_file  # noqa: E402
from stdlib_diff_test import results  # noqa: E402

NODE = shutil.which("node")
PROMPT_READY = b" 2d00\r\n\r\n>"


def script_for(exprs, out, views_as_arrays):
    """One line per case: its index, typeof and JSON. Node writes a typed
    array as an object of indices, so for node views become arrays first;
    this interpreter's JSON.stringify writes them as arrays itself."""
    if views_as_arrays:
        prelude = ("function J(v) { return JSON.stringify(v, function(k, x) {"
                   " return ArrayBuffer.isView(x) ? Array.prototype.slice.call(x) : x; }); }\n")
    else:
        prelude = "function J(v) { return JSON.stringify(v); }\n"
    lines = []
    for i, e in enumerate(exprs):
        lines.append("try { var v = (%s); %s('R%d:' + JSON.stringify(typeof v + ':' + J(v))); }"
                     " catch (e) { %s('R%d:!'); }" % (e, out, i, out, i))
    return prelude + "\n".join(lines) + "\n"


def text(result):
    return result.stdout.replace("\r\n", "\n")


DIFF_CASES = [
    # conversion of stored values, per element type
    "new Uint8Array([0, 255, 256, 300, -1, -256, 1.9, -1.9, NaN, 1e10])",
    "new Int8Array([127, 128, 255, -128, -129, 3.7, -3.7])",
    "new Uint16Array([65535, 65536, -1, 70000.5])",
    "new Int16Array([32767, 32768, -32769, 65535])",
    "new Uint32Array([4294967295, 4294967296, -1, 3e9, -2147483649])",
    "new Int32Array([2147483647, 2147483648, 4294967295, -2147483649, 1e10])",
    "new Float32Array([1.5, 16777217, -0.25, 1e-45, 3.4028234663852886e38, 1e39]).map(function(x){return x>0 && x<1e-40 ? 1 : x>3e38 ? 2 : x})",
    "(function(){var f=new Float32Array([1e-45, 3.4028234663852886e38, 1e39]);return [f[0]*1e45>1.4 && f[0]*1e45<1.41, f[1]===3.4028234663852886e38, f[2]===Infinity]})()",
    "new Float32Array([0.1])[0] === 0.10000000149011612",
    "(function(){var f=new Float64Array([0.1, -1e300, 5e-324]);return [f[0]===0.1, f[1]===-1e300, f[2]>0]})()",
    "new Uint8ClampedArray([-5, 0, 255, 256, 1000, -Infinity, Infinity, NaN])",
    "new Uint8Array(['7', true, null, '0x10'])",
    # construction and sizes
    "[new Uint16Array(new ArrayBuffer(6)).length, new Uint32Array(new ArrayBuffer(8), 4).length]",
    "(function(){var a=new Uint16Array(new ArrayBuffer(8),2,2);return [a.byteOffset,a.byteLength,a.length]})()",
    "[new Float64Array(3).byteLength, new Int16Array(5).byteLength, new ArrayBuffer(7).byteLength]",
    "new Int16Array(new Uint8Array([255, 1, 200]))",
    "new Uint8Array(new Int16Array([-1, 256, 511]))",
    "new Float32Array(new Float64Array([0.5, 2.25]))",
    "new Uint8Array([1,,3])",
    # shared buffers and byte order of views
    "(function(){var b=new ArrayBuffer(4);var u=new Uint8Array(b);new Uint16Array(b)[1]=0x1234;return u})()",
    "(function(){var b=new ArrayBuffer(4);new Uint8Array(b).set([1,2,3,4]);return [new Uint32Array(b)[0], new Int16Array(b)]})()",
    "(function(){var b=new ArrayBuffer(6);new Uint8Array(b,2)[0]=9;return new Uint8Array(b)})()",
    "(function(){var u=new Uint8Array([200]);return new Int8Array(u.buffer)[0]})()",
    # set, subarray, map and the generic methods
    "(function(){var c=new Uint8Array(4);c.set([1,2],2);return c})()",
    "(function(){var c=new Float32Array(3);c.set([1.5, -2.25]);return c})()",
    "(function(){var c=new Uint8Array(3);c.set(new Int16Array([-1, 256]), 1);return c})()",
    "(function(){var a=new Uint8Array([1,2,3,4,5]);a.set(a.subarray(0,3),1);return a})()",
    "(function(){var a=new Uint8Array([1,2,3,4,5]);a.set(a.subarray(2),0);return a})()",
    "(function(){var a=new Uint8Array([1,2,3,4,5]);var s=a.subarray(1,3);s[0]=9;return [a,s,s.byteOffset]})()",
    "[new Uint8Array([1,2,3,4]).subarray(-2), new Uint8Array([1,2,3]).subarray(2,1).length]",
    "(function(){var s=new Uint16Array([1,2,3]).subarray(1);return [s.byteOffset,s.byteLength,s]})()",
    "(function(){var b=new Int8Array(50);b[0]=-1;b[49]=-56;var r=[];[Uint8Array,Uint8ClampedArray,Int16Array,Float32Array]"
    ".forEach(function(T){var a=new T(50);a.set(b);r.push(a[0],a[49])});return r})()",
    "(function(){var a=new Uint8Array(60);for(var i=0;i<60;i++)a[i]=i;a.set(a.subarray(0,50),10);"
    "var c=new Uint8Array(60);for(var i=0;i<60;i++)c[i]=i;c.set(c.subarray(10),0);return [a,c]})()",
    "(function(){var a=new Float32Array(20),b=new Float64Array(20);b[0]=0.5;b[19]=1e300;a.set(b);return [a[0],a[19]===Infinity]})()",
    "new Int8Array([1,2,-3]).map(function(x){return x*100})",
    "new Uint16Array([7,8]).map(function(v,i,a){return v+i*1000+a.length})",
    "new Uint8Array([5,1,4,10]).sort(function(a,b){return a-b})",
    "new Int16Array([5,-1,4]).sort(function(a,b){return b-a})",
    "new Uint8Array([5,1,4]).reverse()",
    "new Uint8Array([5,1,4]).join('-')",
    "[new Uint8Array([5,1,4]).indexOf(4), new Uint8Array([5,1,4]).indexOf(9)]",
    "new Float64Array([0.5,1,2]).reduce(function(a,b){return a+b}, 0)",
    "new Uint8Array([5,1,4]).slice(1)",
    "new Uint8Array([5,1,4]).filter(function(x){return x>1})",
    "[new Uint8Array([5,1,4]).find(function(x){return x<5}), new Uint8Array([5,1,4]).findIndex(function(x){return x<5})]",
    "[new Uint8Array(3).fill(7), new Uint8Array(4).fill(7, 1, 3), new Int8Array(3).fill(-1, -1)]",
    # DataView
    "(function(){var d=new DataView(new Uint8Array([1,2,3,4]).buffer);"
    "return [d.getUint16(0),d.getUint16(0,true),d.getInt8(3),d.getUint32(0),d.getInt32(0,true)]})()",
    "(function(){var b=new ArrayBuffer(8);var d=new DataView(b);d.setUint32(0,0x01020304);d.setInt16(4,-2,true);"
    "return new Uint8Array(b)})()",
    "(function(){var b=new ArrayBuffer(8);var d=new DataView(b,2);d.setInt16(0,-2);return [new Uint8Array(b),d.byteOffset]})()",
    "(function(){var d=new DataView(new ArrayBuffer(8));d.setFloat32(0,1.5);d.setFloat64(0,0.1,true);"
    "return [d.getFloat64(0,true), d.getUint8(0)]})()",
    "(function(){var d=new DataView(new ArrayBuffer(4));d.setFloat32(0,-2.5);return [d.getFloat32(0),d.getUint8(0),d.getUint8(1)]})()",
    "(function(){var d=new DataView(new ArrayBuffer(4));d.setUint32(0,4294967295);return [d.getUint32(0),d.getInt32(0),d.getInt16(2),d.getUint8(1)]})()",
    "[typeof new Uint8Array(1), new Uint8Array(2).length, new Uint8Array(1) instanceof Uint8Array]",
]


@needs("executor", "print")
class TypedArrayPrintTest(KavoroTestCase):
    def test_print_forms(self):
        # [code, text print() shows]
        cases = [
            ("new Uint8Array([1, 2])", "new Uint8Array([1, 2])"),
            ("new Uint8Array(4)", "new Uint8Array(4)"),
            ("new Int8Array([-1, 0])", "new Int8Array([-1, 0])"),
            ("new Float32Array([1.5])", "new Float32Array([1.5])"),
            ("new Uint24Array([16777215])", "new Uint24Array([16777215])"),
            ("new Uint8Array([3]).buffer", "new Uint8Array([3]).buffer"),
            ("new ArrayBuffer(2)", "new ArrayBuffer(2)"),
            ("JSON.stringify(new Uint8Array([1, 2]))", "[1,2]"),
            ("JSON.stringify(new ArrayBuffer(2))", "[0,0]"),
        ]
        code = ";".join("print(%s)" % c for c, _ in cases)
        out = text(self.kavoro("-e", code)).splitlines()
        self.assertEqual(out, [t for _, t in cases])

    @needs("console")
    def test_console_results(self):
        c = Console()
        self.addCleanup(c.close)
        c.expect(PROMPT_READY, timeout=20)
        # [line typed, result shown]
        cases = [
            ("new Uint8Array([1, 2])", b"=new Uint8Array([1, 2])"),
            ("new Uint8Array(4)", b"=new Uint8Array(4)"),
            ("new Uint16Array(20).fill(3)", b"=new Uint16Array([3, 3, 3, 3, 3, ... 3, 3, 3, 3, 3])"),
            ("new ArrayBuffer(3)", b"=new ArrayBuffer(3)"),
        ]
        for line, shown in cases:
            c.type(line + "\r")
            c.expect(shown + b"\r\n>", timeout=10)
        c.type("quit()\r")
        c.wait(10)
        self.assertClean(c)

    def test_too_large_is_refused_once(self):
        out = text(self.kavoro("-e", "try { new Uint16Array(40000); } catch (e) { print(e.message); }"
                                     "print('next')"))
        self.assertEqual(out, "Invalid length for ArrayBuffer\n\nnext\n")


@needs("executor", "print")
class TypedArraySaveTest(KavoroTestCase):
    def js(self, code, cwd):
        result = self.kavoro("-e", code, cwd=cwd, timeout=30)
        self.assertEqual(result.returncode, 0, result)
        return text(result)

    def test_views_survive_save_and_restart(self):
        with scratch() as cwd:
            self.js("var buf = new ArrayBuffer(8); var u8 = new Uint8Array(buf); var u16 = new Uint16Array(buf, 2, 2);"
                    "var f32 = new Float32Array([1.5, -0.25]); var big = new Int16Array(300).fill(-7);"
                    "var dv = new DataView(buf, 4); u8.set([1, 2, 3, 4]); dv.setUint16(0, 0xABCD); save()", cwd)
            out = self.js("print(JSON.stringify([u8, u16, f32, big.length, big[299], dv.getUint16(0)]));"
                          "u16[0] = 0x0605; print(JSON.stringify(u8), u8.buffer === buf, u16.buffer === buf);"
                          "load()", cwd)
            self.assertTrue(out.startswith("Loading "), out)
            self.assertIn("[[1,2,3,4,171,205,0,0],[1027,52651],[1.5,-0.25],300,-7,43981]\n"
                          "[1,2,5,6,171,205,0,0] true true\n", out)
            # load() brings back the saved state, not the change made after it
            self.assertEqual(out.count("[[1,2,3,4,171,205,0,0]"), 1)
            out = self.js("print(JSON.stringify(u8))", cwd)
            self.assertTrue(out.endswith("[1,2,3,4,171,205,0,0]\n"), out)


@unittest.skipUnless(NODE, "node is not installed")
@needs("executor", "print")
class TypedArrayDifferentialTest(KavoroTestCase):
    def test_against_node(self):
        exprs = DIFF_CASES
        with scratch() as d:
            write_file(os.path.join(d, "node.js"), script_for(exprs, "console.log", True))
            node = subprocess.run([NODE, "node.js"], cwd=d, capture_output=True, text=True, timeout=60)
            expected = results(node.stdout, len(exprs))
            self.assertNotIn(None, expected, node.stderr)
            write_file(os.path.join(d, "diff.js"), script_for(exprs, "print", False))
            r = self.kavoro("diff.js", cwd=d)
        got = results(r.stdout.replace("\r", ""), len(exprs))
        report = ["%s: kavoro %s, node %s" % (e, g, w) for e, g, w in zip(exprs, got, expected) if g != w]
        self.maxDiff = None
        self.assertEqual(report, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
