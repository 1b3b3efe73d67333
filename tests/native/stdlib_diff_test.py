"""Differential tests of JSON, Array, String and RegExp against node: each
one-liner is a case where kavoro and standard JavaScript agree by design
(ASCII text, the RegExp subset without ?, | and {}, consistent compare
functions with distinct keys), so node's result is the expected one. All
cases run in one kavoro process; each result is compared as the text of
typeof and JSON.stringify of the value."""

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

JSON_CASES = [
    "JSON.stringify({a:1,b:'x',c:[1,2]})", "JSON.stringify([1,,3])", "JSON.stringify({f:function(){},u:undefined})",
    "JSON.stringify([undefined, function(){}])", "JSON.stringify({a:{b:{c:[[],{}]}}})",
    "JSON.stringify('q\"b\\\\s\\n\\t')", "JSON.stringify([0,-1,2147483647,-2147483648,2147483648,1.5,-0.25])",
    "JSON.stringify({a:1},null,2)", "JSON.stringify([1,[2,3],{}],null,1)", "JSON.stringify({a:[],b:{}},null,'\\t')",
    "JSON.stringify({a:{b:1},c:[1]},null,4)", "JSON.stringify({a:1},null,20)", "JSON.stringify({a:1},null,'abcdefghijkl')",
    "JSON.stringify({a:1},null,0)", "JSON.stringify(new Array(3))", "JSON.stringify([true,false,null])",
    "JSON.stringify({1:'a',b:2})", "JSON.stringify('')", "JSON.stringify([[[]]])",
    "JSON.parse('[1,\"a\",{\"b\":-2}]')", "JSON.parse('{\"a\":{\"b\":[true,false,null]}}')", "JSON.parse('-1.5e3')",
    "JSON.parse(' \"x\\\\ny\" ')", "JSON.parse('{\"a\":1,\"a\":2}')", "JSON.parse('[]')", "JSON.parse('{}')",
    "JSON.parse('123456')", "JSON.parse('0.25')", "JSON.parse('\"\\\\u0041\"')",
    "JSON.parse(JSON.stringify({s:'a\"b\\\\c',n:[1,2.5,-3]}))",
    "JSON.stringify([NaN,Infinity,-Infinity,0/0])", "JSON.stringify({a:NaN,b:[-Infinity]})",
    "JSON.stringify('\\x01\\x07\\x1f\\b\\f')", "JSON.stringify({'k\\x02':1})",
    "JSON.stringify((function(){var a=[1];a.push({b:a});return a})())",
    "JSON.stringify((function(){var s={x:1};return [s,{t:s}]})())",
]

# Numbers of every size as text. node writes large ones with an exponent,
# kavoro never does: node's digits, with the exponent written out as zeros,
# are the expected text, and it must read back as the same number.
NUMBER_TEXT_VALUES = [
    "1e21", "1e39", "-1e39", "1e100", "1.5e300", "-1.7976931348623157e308", "123456789012345680000",
    "Math.pow(2, 70)", "Math.pow(2, 64)", "Math.pow(2, 53) + 2", "9007199254740993", "1e20", "4.35e25", "98765432109876543e40", "1e308",
]

NODE_PLAIN_TEXT = r"""
function plain(x) {
  var s = String(x), sign = s[0] == "-" ? "-" : "";
  if (sign) s = s.slice(1);
  var m = /^(\d)(?:\.(\d+))?e\+(\d+)$/.exec(s);
  if (!m) return sign + s;
  var digits = m[1] + (m[2] || "");
  return sign + digits + "0".repeat(Number(m[3]) + 1 - digits.length);
}
"""

ARRAY_CASES = [
    "[1,2,3].concat(4,[5,6])", "[1].concat([[2]],3)", "[1,2,3].join('-')", "[1,,3].join()",
    "[null,undefined,1].join()", "[1,[2,[3]]].join(';')", "[1,2,3].indexOf(2)", "[1,2,3].indexOf('2')",
    "[1,2,1].indexOf(1,1)", "['a','b'].indexOf('c')", "[1,2,3].slice(1)", "[1,2,3].slice(-2)", "[1,2,3].slice(0,-1)",
    "[1,2,3].slice(2,1)", "[1,2,3,4,5].slice(1,3)", "(function(){var a=[1,2,3];var r=a.splice(1,1,'a','b');return [r,a]})()",
    "(function(){var a=[1,2,3];return [a.splice(-1),a]})()", "(function(){var a=[1,2,3];return [a.splice(1),a]})()",
    "(function(){var a=[1,2,3];return [a.splice(0,10),a]})()", "(function(){var a=[1,2,3];return [a.splice(1,0,9),a]})()",
    "(function(){var a=[1,2,3];return [a.push(4,5),a]})()", "(function(){var a=[1,2,3];return [a.pop(),a]})()",
    "(function(){var a=[1,2,3];return [a.shift(),a]})()", "(function(){var a=[1,2,3];return [a.unshift(0),a]})()",
    "[1,2,3,4,5].reverse()", "[1,2,3,4].reverse()", "[].reverse()", "[1,2,3].fill(0)", "[1,2,3,4].fill(9,-2)",
    "[1,2,3,4].fill(7,1,3)", "[1,2,3].map(function(x){return x*x})", "[1,2,3,4].filter(function(x){return x%2})",
    "[1,2,3].reduce(function(a,b){return a+b})", "[1,2,3].reduce(function(a,b){return a+b},10)",
    "['a','b','c'].reduce(function(a,v,i){return a+v+i},'')", "[1,2].some(function(x){return x>1})",
    "[1,2].every(function(x){return x>1})", "[].every(function(){return false})", "[].some(function(){return true})",
    "[5,12,8].find(function(x){return x>10})", "[5,12,8].findIndex(function(x){return x>6})",
    "[5].findIndex(function(){return false})", "(function(){var r=[];[1,,3].forEach(function(v,i){r.push(i)});return r})()",
    "[3,1,2].sort()", "[10,9,1].sort()", "[10,9,1].sort(function(a,b){return a-b})", "['b','a','c'].sort()",
    "[0.5,0.25,0.75].sort(function(a,b){return a-b})", "[3,1,2].sort(function(a,b){return b-a})",
    "Array.isArray([])", "Array.isArray({})", "new Array(3).length", "Array(1,2)", "Array('a')",
    "Array.prototype.slice.call('abc')", "Array.prototype.map.call('ab',function(c){return c+c})",
    "[1,2,3].length", "[1,2].toString()", "String([1,[2,3]])",
]

STRING_CASES = [
    "'abc'.charAt(1)", "'abc'.charAt(5)", "'abc'.charCodeAt(1)", "String.fromCharCode(72,105)", "'abcabc'.indexOf('c')",
    "'abcabc'.lastIndexOf('c')", "'abcabc'.indexOf('c',3)", "'ab'.indexOf('abc')", "'abcabc'.lastIndexOf('c',4)",
    "'abc'.includes('bc')", "'hello'.startsWith('he')", "'hello'.startsWith('lo',3)", "'hello'.endsWith('lo')",
    "'hello'.endsWith('ll',4)", "'hello'.substring(3,1)", "'hello'.substring(1)", "'hello'.substr(-3,2)",
    "'hello'.substr(1)", "'hello'.slice(-3)", "'hello'.slice(1,-1)", "'MiXeD 1!'.toUpperCase()",
    "'MiXeD 1!'.toLowerCase()", "'  hi \\n'.trim()", "'x'.repeat(3)", "'ab'.repeat(0)", "'a,b,,c'.split(',')",
    "'abc'.split('')", "'a'.split('abc')", "'aaa'.split('aa')", "'abc'.split()", "'a--b--'.split('--')",
    "'aXbX'.replace('X','-')", "'abc'.replace('b',function(m,i,s){return m+i+s})", "'hello'.match('ll')[0]",
    "'abc'.length", "String(12)", "String(null)", "'a' + 1 + 2",
]

REGEXP_CASES = [
    "/a+a/.test('a')", "/a+a/.test('aa')", "/ab*c/.exec('ac')[0]", "/(\\d+)-(\\d+)/.exec('x12-345')",
    "/(\\d+)-(\\d+)/.exec('x12-345').index", "/^b/.test('ab')", "/b$/.test('ab')", "/[a-c]/i.test('B')",
    "/[^0-9]/.test('5')", "/[a-a]/.test('a')", "/[\\d.]+/.exec('v1.25x')[0]", "/\\w+@\\w+\\.com/.exec('mail bob@example.com')[0]",
    "/\\x41/.test('A')", "'aXbX'.replace(/X/g,'-')", "'ab'.replace(/(a)(b)/,'$2$1')",
    "'abc'.replace(/x*/g,'-')", "'a1b22'.replace(/\\d+/g,function(m,i){return '<'+m+i+'>'})", "'aaa'.replace(/A/gi,'b')",
    "'a1b2'.split(/[0-9]/)", "'a, b ,c'.split(/ *, */)", "'abc'.split(/x*/)", "'a1b22c'.match(/\\d+/g)",
    "'abc'.match(/z/g)", "'abc'.match(/(b)(c)/)[2]", "'abc'.match(/b/).index", "'abc'.match(/z/)",
    "(function(){var g=/o/g,r,s=[];while((r=g.exec('foo boo'))!==null)s.push(r.index+':'+g.lastIndex);return s})()",
    "/a\\d+/.source", "new RegExp('b+','g').exec('abbb')[0]", "/Hello/i.exec('say hELLo').index",
]


def random_cases():
    """Sorts, splits and joins of pseudo-random data (fixed seed)."""
    rng = random.Random(20240521)
    cases = []
    for _ in range(12):
        values = rng.sample(range(-1000, 1000), rng.randint(0, 40))
        cases.append("%s.sort(function(a,b){return a-b})" % json.dumps(values))
        words = ["w%d" % rng.randint(0, 10 ** 6) for _ in range(rng.randint(1, 30))]
        cases.append("%s.sort()" % json.dumps(sorted(set(words), key=lambda w: rng.random())))
        text = "".join(rng.choice("ab,; ") for _ in range(rng.randint(0, 60)))
        cases.append("%s.split(',')" % json.dumps(text))
        cases.append("%s.split(/[,;] */)" % json.dumps(text))
        cases.append("%s.replace(/(a+)/g, '<$1>')" % json.dumps(text))
        cases.append("%s.split('').reverse().join('')" % json.dumps(text))
    return cases


def random_regexp_cases():
    """Patterns of the common subset (literals, ., sets, \\d, * and +, flat
    groups, ^ and $) on subjects long enough for the matcher to start
    remembering failed states; exec, global replace and split results."""
    rng = random.Random(20240607)
    atoms = ["a", "b", ".", "[ab]", "[^a]", "\\d", "[a-b1]", "1"]

    def piece():
        return rng.choice(atoms) + rng.choice(["", "", "*", "+"])

    cases = []
    for _ in range(80):
        parts = []
        for _ in range(rng.randint(1, 5)):
            if rng.random() < 0.3:
                parts.append("(" + "".join(piece() for _ in range(rng.randint(1, 3))) + ")")
            else:
                parts.append(piece())
        pattern = ("^" if rng.random() < 0.15 else "") + "".join(parts) + ("$" if rng.random() < 0.2 else "")
        length = rng.choice([5, 20, 400, 3000])
        subject = "".join(rng.choice("aab1") for _ in range(length))
        if rng.random() < 0.5:
            subject += "b"
        literal = "/%s/" % pattern
        cases.append("(function(){var r=%s.exec(%s);return r&&[r.index].concat(Array.prototype.slice.call(r))})()"
                     % (literal, json.dumps(subject)))
        cases.append("%s.replace(%sg, '<$1>').length" % (json.dumps(subject), literal))
        if "(" not in pattern:  # split leaves the groups out by design
            cases.append("%s.split(%s)" % (json.dumps(subject[:300]), literal))
    return cases


def script_for(exprs, out):
    """A script that prints one line per case: its index, typeof and JSON."""
    lines = []
    for i, e in enumerate(exprs):
        lines.append("try { var v = (%s); %s('R%d:' + JSON.stringify(typeof v + ':' + JSON.stringify(v))); }"
                     " catch (e) { %s('R%d:!'); }" % (e, out, i, out, i))
    return "\n".join(lines) + "\n"


def results(text, count):
    found = {}
    for line in text.splitlines():
        if line.startswith("R") and ":" in line:
            idx, _, value = line[1:].partition(":")
            if idx.isdigit():
                found[int(idx)] = value
    return [found.get(i) for i in range(count)]


@unittest.skipUnless(NODE, "node is not installed")
@needs("executor", "print")
class StdlibDifferentialTest(KavoroTestCase):

    def compare(self, exprs):
        with scratch() as d:
            write_file(os.path.join(d, "node.js"), script_for(exprs, "console.log"))
            node = subprocess.run([NODE, "node.js"], cwd=d, capture_output=True, text=True, timeout=60)
            expected = results(node.stdout, len(exprs))
            self.assertNotIn(None, expected, node.stderr)
            write_file(os.path.join(d, "diff.js"), script_for(exprs, "print"))
            r = self.kavoro("diff.js", cwd=d)
        got = results(r.stdout.replace("\r", ""), len(exprs))
        report = ["%s: kavoro %s, node %s" % (e, g, w) for e, g, w in zip(exprs, got, expected) if g != w]
        self.maxDiff = None
        self.assertEqual(report, [])

    def test_json(self):
        self.compare(JSON_CASES)

    def test_array(self):
        self.compare(ARRAY_CASES)

    def test_string(self):
        self.compare(STRING_CASES)

    def test_regexp(self):
        self.compare(REGEXP_CASES)

    def test_random_data(self):
        self.compare(random_cases())

    def test_random_regexp(self):
        self.compare(random_regexp_cases())


@unittest.skipUnless(NODE, "node is not installed")
@needs("executor", "print")
class NumberTextDifferentialTest(KavoroTestCase):

    def test_numbers_print_all_their_digits(self):
        with scratch() as d:
            write_file(os.path.join(d, "k.js"), "".join("print('N' + String(%s));\n" % v for v in NUMBER_TEXT_VALUES))
            r = self.kavoro("k.js", cwd=d)
            texts = [line[1:] for line in r.stdout.replace("\r", "").splitlines() if line.startswith("N")]
            self.assertEqual(len(texts), len(NUMBER_TEXT_VALUES), r)
            checks = "".join("check(%s, %s);\n" % (v, json.dumps(t)) for v, t in zip(NUMBER_TEXT_VALUES, texts))
            write_file(os.path.join(d, "node.js"), NODE_PLAIN_TEXT +
                       "function check(x, text) { console.log(text === plain(x) && Number(text) === x ? 'ok' :"
                       " 'kavoro ' + text + ', node ' + plain(x)); }\n" + checks)
            node = subprocess.run([NODE, "node.js"], cwd=d, capture_output=True, text=True, timeout=60)
        self.maxDiff = None
        self.assertEqual(node.stdout.splitlines(), ["ok"] * len(NUMBER_TEXT_VALUES), node.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
