"""The executor seen from the command line: -e expressions, scripts run in
script mode, runaway recursion of every shape (an error, never a crash, in
plain and sanitizer builds alike), and the leak check of the test runner over
the same programs.

Scripts report their outcome by throwing a summary string, which the
process prints as "Uncaught <summary>", so no output built-in is needed."""

import os
import resource
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvtest  # noqa: E402
from kvtest import KavoroTestCase, scratch  # noqa: E402

RECURSION = "Uncaught Error: Too much recursion - the stack is about to overflow\r\n"


def uncaught(text):
    """The console's form of an uncaught value: every newline becomes CR LF."""
    return ("Uncaught " + text + "\n").replace("\n", "\r\n")


def without_position(out):
    """The output up to where an uncaught value's position begins: the
    programs here are judged by the value they throw."""
    at = out.find("\r\n at line ")
    return out if at < 0 else out[:at + 2]


# Programs for script mode: (name, source, the summary it throws).
SCRIPTS = [
    ("closures", """
        function counter() { var n = 0; return { inc: function() { return ++n; }, get: function() { return n; } }; }
        var a = counter(), b = counter();
        a.inc(); a.inc(); b.inc();
        var fns = [];
        for (var i = 0; i < 3; i++) fns.push((function(k) { return function() { return k * 10; }; })(i));
        throw [a.get(), b.get(), fns[2](), (function(x) { return function(y) { return x + y; }; })(1)(2)].join();
     """, "2,1,20,3"),
    ("this binding", """
        var log = [];
        function who() { return this === global ? "global" : this.name; }
        var o = {name: "o", who: who, later: function() { return [1].map(() => this.name)[0]; }};
        function Ctor() { this.name = "new"; log.push(who.call(this)); }
        new Ctor();
        log.push(who(), o.who(), o["who"](), who.call({name: "call"}), who.apply({name: "apply"}),
                 who.bind({name: "bind"})(), o.later(), (0, o.who)());
        throw log.join();
     """, "new,global,o,o,call,apply,bind,o,global"),
    ("classes", """
        class Shape { constructor(n) { this.n = n; } area() { return 0; } describe() { return this.n + ":" + this.area(); } }
        class Rect extends Shape { constructor(w, h) { super("rect"); this.w = w; this.h = h; } area() { return this.w * this.h; } }
        class Square extends Rect { constructor(s) { super(s, s); } describe() { return "sq " + super.describe(); } }
        class Plain extends Square {}
        var s = new Plain(3);
        throw [s.describe(), s instanceof Shape, s instanceof Rect, new Rect(2, 5).describe()].join();
     """, "sq rect:9,true,true,rect:10"),
    ("getters and setters", """
        var t = { _c: 0, get f() { return this._c * 9 / 5 + 32; }, set f(v) { this._c = (v - 32) * 5 / 9; } };
        t.f = 212;
        class Temp { constructor() { this.k = 0; } get c() { return this.k - 273; } set c(v) { this.k = v + 273; } }
        var x = new Temp(); x.c = 27;
        throw [t._c, t.f, x.k, x.c].join();
     """, "100,212,300,27"),
    ("loops with break and continue", """
        var out = "";
        for (var i = 0; i < 4; i++) {
          if (i == 1) continue;
          var j = 0;
          while (true) { j++; if (j > 2) break; if (j == 1) continue; out += i + "" + j; }
          do { out += "d"; if (i == 3) break; } while (false);
          for (var k in {p: 1, q: 2}) { if (k == "q") break; out += k; }
          for (var v of [1, 2, 3]) { if (v == 2) continue; out += v; }
          switch (i) { case 0: out += "z"; break; case 3: out += "t"; default: out += "!"; }
          out += ";";
        }
        throw out;
     """, "02dp13z;22dp13!;32dp13t!;"),
    ("exceptions through finally", """
        var log = [];
        function inner() { try { throw new Error("boom"); } finally { log.push("inner"); } }
        function middle() { try { inner(); } catch (e) { log.push("caught " + e.message); throw e; } finally { log.push("middle"); } }
        try { middle(); } catch (e) { log.push("top " + e.message + " " + (e instanceof Error)); }
        throw log.join();
     """, "inner,caught boom,middle,top boom true"),
    ("uncaught error object", "function f() { null.x.y; } f();",
     "Error: Cannot read property 'y' of undefined"),
    ("nine nested scopes", """
        (function() { return function() { return function() { return function() { return function() {
          return function() { return function() { return function() { return function() { return 1; }; }; }; }; };
        }; }; }; })()()()()()()()()();
     """, "Error: Maximum number of scopes exceeded"),
    ("break outside loop", "break;", "SyntaxError: BREAK statement outside of SWITCH, FOR or WHILE loop"),
    ("return outside function", "return 1", "SyntaxError: RETURN statement, but not in a function.\n"),
    ("reference error", "var a = 1; a + missing;", "ReferenceError: \"missing\" is not defined"),
]


class EvalTest(KavoroTestCase):
    """-e expressions and their exit status."""

    CASES = [
        ("throw (-2147483647-1)%-1", uncaught("0")),
        ("throw 1<<31", uncaught("-2147483648")),
        ("throw -1>>>0", uncaught("4294967295")),
        ("throw 7/2", uncaught("3.5")),
        ("throw 2147483647+1", uncaught("2147483648")),
        ("undefined.x", uncaught("Error: Cannot read property 'x' of undefined")),
        ("var o={}; o.a.b", uncaught("Error: Cannot read property 'b' of undefined")),
        ("notThere()", uncaught("Error: Function \"notThere\" not found!")),
        ("try {} catch e) {}", uncaught("SyntaxError: Got ID:e expected '('")),
        ("try { x = 1 } catch (e {}", uncaught("SyntaxError: Got '{' expected ')'")),
        ("throw [1,,3].length + ':' + `${1+1}`", uncaught("3:2")),
        # built-in objects cost nothing until named, then stay as globals
        ("var before = Object.keys(global).indexOf('Math'); Math.PI;"
         " throw before + ',' + (Object.keys(global).indexOf('Math') >= 0)", uncaught("-1,true")),
    ]

    def test_values_and_errors(self):
        for code, expected in self.CASES:
            with self.subTest(code=code):
                r = kvtest.run(["-e", code])
                self.assertEqual(without_position(r.stdout), expected, r)
                self.assertEqual(r.returncode, 1, r)

    def test_success_exits_zero(self):
        for code in ["1+2", "var a = [1,2,3]; a.length", "function f(){} f()", ""]:
            with self.subTest(code=code):
                r = kvtest.run(["-e", code])
                self.assertEqual((r.returncode, r.stdout), (0, ""), r)


class ScriptModeTest(KavoroTestCase):
    """Each program runs as a script file; its thrown summary is the result."""

    def test_programs(self):
        for name, source, summary in SCRIPTS:
            with self.subTest(name=name), scratch({"prog.js": source}) as d:
                r = kvtest.run(["prog.js"], cwd=d)
                self.assertEqual(without_position(r.stdout), uncaught(summary), r)
                self.assertEqual(r.returncode, 1, r)

    def test_programs_leak_nothing(self):
        # The runner's own check: after the tear-down and a collection no
        # block may remain in use.
        files = {}
        for i, (name, source, _) in enumerate(SCRIPTS):
            if "outside" in name or "scopes" in name or "reference" in name:
                continue  # errors that end a program rather than a try block
            files["tests/test_%02d.js" % i] = "try {\n%s\n} catch (e) { }\nresult = true;\n" % source
        with scratch(files) as d:
            r = kvtest.run(["--test-all"], cwd=d, timeout=120)
            self.assertEqual(r.returncode, 0, r)
            self.assertNotIn("USED VAR", r.stdout, r)
            self.assertEqual(r.stdout.count("AFTER GC: 0 Memory Records Used"), len(files), r)


# Programs where this language agrees with standard JavaScript: node is the
# oracle. Each prints one line.
DIFFERENTIAL = [
    "print([1+2*3, 7%3, -7%3, 2+'3', '4'-1, '5'*'2', 1/4, 0.1+0.2 == 0.3, 1e3].join())",
    "print([5>>>1, -5>>1, 1<<30, 3&5, 3|5, 3^5, ~-1, !!'', !!'0'].join())",
    "print([null == undefined, null === undefined, NaN == NaN, '2' > '10', 2 > '10', 'a' < 'b'].join())",
    "var a = [3, 1, 2]; a.push(4); print([a.length, a.indexOf(2), a.join('-'), a.slice(1, 3)].join(' '))",
    "var o = {x: 1, y: {z: [1, 2, {w: 3}]}}; print(JSON.stringify(o) + ' ' + o.y.z[2].w)",
    "var s = ''; for (var i = 0; i < 10; i++) { if (i % 3 == 0) continue; if (i > 7) break; s += i; } print(s)",
    "var n = 0, i = 0; while (true) { i++; if (i > 100) break; if (i % 2) continue; n += i; } print(n)",
    "var i = 0; do { i += 3 } while (i < 10); print(i)",
    "function f(n) { return n < 2 ? n : f(n - 1) + f(n - 2); } print(f(20))",
    "function mk() { var c = 0; return function() { return c++; }; } var g = mk(); g(); g(); print(g())",
    "var fs = []; for (var i = 0; i < 3; i++) fs.push(function(j) { return function() { return j; }; }(i));"
    " print(fs.map(function(f) { return f(); }).join())",
    "class A { constructor(v) { this.v = v; } get twice() { return this.v * 2; } inc() { this.v++; return this; } }"
    " class B extends A { inc() { super.inc(); return super.inc(); } } print(new B(1).inc().twice)",
    "var r = []; switch (3) { case 1: r.push(1); case 3: r.push(3); case 4: r.push(4); break; case 5: r.push(5); }"
    " print(r.join())",
    "function t(x) { try { if (x) throw new Error('e' + x); return 'ok'; } catch (e) { return e.message; } }"
    " print(t(0) + t(1))",
    "var log = []; function a() { try { b(); } finally { log.push('a'); } } function b() { throw 'x'; }"
    " try { a(); } catch (e) { log.push(e); } print(log.join())",
    "var o = {a: 1, b: 2, c: 3}, k = []; for (var key in o) k.push(key + o[key]); print(k.join())",
    "var t = 0; for (var v of [1, 2, 3, 4]) t += v * v; print(t)",
    "var s = 'hello'; print([s.length, s[1], s.charAt(4), s.indexOf('l'), s.toUpperCase(), s.split('l').length].join())",
    "var o = {get a() { return 5; }, set a(v) { this.b = v * 2; }}; o.a = 4; print(o.a + o.b)",
    "print([typeof 1, typeof 'a', typeof {}, typeof [], typeof null, typeof undefined, typeof print].join())",
    "var x = 10; function sh() { var x = 1; return x; } print(sh() + x)",
    "print([1, 2, 3].map(x => x * x).filter(x => x > 1).reduce((a, b) => a + b, 0))",
    "var obj = {n: 2, m: function() { return [1, 2].map(v => v * this.n); }}; print(obj.m().join())",
    "function Sum() { var t = 0; for (var i = 0; i < arguments.length; i++) t += arguments[i]; return t; }"
    " print(Sum(1, 2, 3, 4, 5))",
    "var a = 5; a += 3; a -= 1; a *= 2; a /= 7; a %= 3; a <<= 3; a >>= 1; a |= 1; a &= 7; a ^= 2; print(a)",
    "var i = 5, j = i++ + ++i; print([i, j, i--, --i].join())",
    "print(`${1 + 1} and ${'x'.repeat(3)} and ${[1, 2].join('+')}`)",
    "var c = 0; var v = (c++, c++, c); print(v)",
    "function F() { this.a = 1; } F.prototype.b = 2; var f = new F(); print([f.a, f.b, f instanceof F,"
    " 'b' in f, f.hasOwnProperty('b')].join())",
    "var x = 1; { x = 2; } if (x == 2) x = 3; else x = 4; print(x)",
    "print([0 || 'a', 1 && 'b', null || 0, '' && 'c', 0 ? 1 : 2].join())",
    "var o = {n: 1, m: function() { setTimeout(() => { this.n++; print(this.n); }, 10); }}; o.m();",
]


def nested(open_, middle, close):
    return open_ * 100000 + middle + close * 100000


class ErrorReportTest(KavoroTestCase):
    """Where an uncaught value came from, counted from the start of the file,
    and the exit status of every way a run can fail."""

    SCRIPTS = [
        ("top level", "var a = 1;\nundefined.x;\n",
         "Uncaught Error: Cannot read property 'x' of undefined\n"
         " at line 2 col 10 in prog.js\nundefined.x;\n         ^\n"),
        ("inside a function, lines of the file", "var a = 1;\nfunction f() {\n  var x = 1;\n  throw new Error('boo');\n}\nf();\n",
         "Uncaught Error: boo\n at line 4 col 24 in prog.js\n  throw new Error('boo');\n                       ^\n"
         "in function \"f\" called from line 6 col 3 in prog.js\nf();\n  ^\n"),
        ("first line of a body, columns of the file", "\nfunction g() { throw 7 }\ng()\n",
         "Uncaught 7\n at line 2 col 22 in prog.js\nthrow 7\n      ^\n"
         "in function \"g\" called from line 3 col 3 in prog.js\ng()\n  ^\n"),
        ("after an interpreter line", "#!/usr/bin/kavoro\nthrow 'x'\n",
         "Uncaught x\n at line 2 col 7 in prog.js\nthrow 'x'\n      ^\n"),
        ("an anonymous function is not named by its text", "(function(){ throw 1 })()\n",
         "Uncaught 1\n at line 1 col 20 in prog.js\nthrow 1\n      ^\n"
         "in function called from line 1 col 25 in prog.js\n(function(){ throw 1 })()\n                        ^\n"),
        ("undefined thrown", "throw undefined;\nrunAfter = 1;\n",
         "Uncaught undefined\n at line 1 col 7 in prog.js\nthrow undefined;\n      ^\n"),
    ]

    def test_script_positions(self):
        for name, source, expected in self.SCRIPTS:
            with self.subTest(name), scratch({"prog.js": source}) as d:
                r = kvtest.run(["prog.js"], cwd=d)
                self.assertEqual((r.returncode, r.stdout), (1, expected.replace("\n", "\r\n")), r)

    def test_eval_positions_and_status(self):
        cases = [
            ("1;\nundefined.y", "Uncaught Error: Cannot read property 'y' of undefined\n at line 2 col 10\n"
                              "undefined.y\n         ^\n"),
            ("throw undefined; print('after')", "Uncaught undefined\n at line 1 col 7\nthrow undefined; print('after')\n"
                                                "      ^\n"),
        ]
        for code, expected in cases:
            with self.subTest(code):
                r = kvtest.run(["-e", code])
                self.assertEqual((r.returncode, r.stdout), (1, expected.replace("\n", "\r\n")), r)

    def test_event_loop_exception_fails_the_run(self):
        cases = [
            ("-e", "setTimeout(function(){ throw 1 }, 1); setTimeout(function(){ print('still') }, 20)"),
            ("-e", "setTimeout(function(){ throw undefined }, 1); setTimeout(function(){ print('still') }, 20)"),
            ("prog.js", "setTimeout(function(){ throw 1 }, 1); setTimeout(function(){ print('still') }, 20)"),
        ]
        for mode, code in cases:
            with self.subTest(mode=mode, code=code), scratch({"prog.js": code}) as d:
                r = kvtest.run(["-e", code] if mode == "-e" else [mode], cwd=d)
                self.assertEqual(r.returncode, 1, r)
                self.assertTrue(r.stdout.startswith("Uncaught "), r)
                self.assertTrue(r.stdout.endswith("still\r\n"), r)  # the loop goes on

    def test_unreadable_script_names_path_and_reason(self):
        with scratch({"sub/x.js": "1"}) as d:
            for path, reason in (("sub", "Is a directory"), ("none.js", "No such file or directory")):
                with self.subTest(path):
                    r = kvtest.run([path], cwd=d)
                    self.assertEqual(r.returncode, 1, r)
                    self.assertIn("'%s' (%s)\r\n" % (path, reason), r.stdout, r)


class InterruptTest(KavoroTestCase):
    """Ctrl-C at the console stops running loops wherever they are; the
    console then carries on with the state the loop left."""

    def test_ctrl_c_stops_loops(self):
        if not kvtest.probe("console"):
            self.skipTest("the console is not built in yet")
        loops = [
            ("var i = 0; while (1) { i++; }", "i > 0"),
            ("function f() { for (;;) { j++; } } var j = 0; f();", "j > 0"),
            ("var k = 0; do { k++; } while (true);", "k > 0"),
            ("var m = 0; for (var q in [1,2]) { while (true) m++; }", "m > 0"),
        ]
        with kvtest.Console() as c:
            c.expect("Added SIGTERM hook", timeout=20)
            c.read_for(0.5)
            for loop, check in loops:
                with self.subTest(loop=loop):
                    c.type(loop + "\r")
                    c.read_for(0.3)
                    c.send("\x03")  # stops in the debugger; a second one breaks
                    c.expect("debug>", timeout=10)
                    c.send("\x03")
                    c.expect("Execution Interrupted", timeout=10)
                    c.expect(">", timeout=10)
                    c.type(check + "\r")
                    c.expect("=true", timeout=10)
            c.type("quit()\r")
            self.assertEqual(c.wait(20), 0)


@unittest.skipUnless(shutil.which("node"), "node is the oracle")
class DifferentialTest(KavoroTestCase):
    """The same programs through kavoro and node give the same line."""

    def test_against_node(self):
        if not kvtest.probe("print"):
            self.skipTest("print is not built in yet")
        for program in DIFFERENTIAL:
            with self.subTest(program=program):
                node = subprocess.run(["node", "-e", "var print = function(s) { console.log(String(s)); };\n" + program],
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual(node.returncode, 0, node.stderr)
                r = kvtest.run(["-e", program])
                self.assertEqual(r.returncode, 0, r)
                self.assertEqual(r.stdout.replace("\r\n", "\n"), node.stdout, r)


class RecursionTest(KavoroTestCase):
    """Runaway recursion raises an error and interrupts; the process never
    crashes, whatever builds the native stack up."""

    PROGRAMS = [
        ("function", "function r(n) { return r(n + 1); } r(0);"),
        ("method", "var o = { m: function() { return this.m(); } }; o.m();"),
        ("getter", "var o = { get g() { return this.g; } }; o.g;"),
        ("constructor", "function C() { new C(); } new C();"),
        ("through native callback", "function f() { [1].forEach(f); } f();"),
        ("through conversion", "var o = {}; o.toString = function() { return '' + o; }; '' + o;"),
        ("arrow", "var f = () => f(); f();"),
        ("class method", "class A { m() { return this.m(); } } new A().m();"),
        ("mutual", "function a() { b(); } function b() { a(); } a();"),
        ("eval", "function e() { eval('e()'); } e();"),
    ]

    SOURCES = [
        ("parentheses", nested("(", "1", ")")),
        ("blocks", nested("{", "", "}")),
        ("arrays", nested("[", "", "]")),
        ("objects", "x=" + nested("{a:", "1", "}")),
        ("ifs", "if(1)" * 100000 + "x=1"),
        ("unary", "!" * 200000 + "1"),
        ("calls", "function f() {}\n" + nested("f(", "", ")")),
    ]

    def check_guarded(self, r):
        self.assertGreaterEqual(r.returncode, 0, r)  # no signal
        self.assertFalse(r.timed_out, r)
        self.assertIn(RECURSION, r.stdout, r)
        self.assertIn("Execution Interrupted", r.stdout, r)
        self.assertEqual(r.returncode, 1, r)

    def test_runaway_recursion(self):
        for name, source in self.PROGRAMS:
            with self.subTest(name=name), scratch({"prog.js": source}) as d:
                self.check_guarded(kvtest.run(["prog.js"], cwd=d, timeout=120))

    def test_deeply_nested_source(self):
        for name, source in self.SOURCES:
            with self.subTest(name=name), scratch({"prog.js": source}) as d:
                self.check_guarded(kvtest.run(["prog.js"], cwd=d, timeout=120))

    def test_error_cannot_be_caught_and_next_run_is_clean(self):
        source = ("var caught = false; function r() { r(); }"
                  "try { r(); } catch (e) { caught = true; } throw 'after';")
        with scratch({"prog.js": source}) as d:
            r = kvtest.run(["prog.js"], cwd=d, timeout=120)
            self.assertNotIn("after", r.stdout, r)
            self.check_guarded(r)

    def test_any_stack_limit(self):
        # The guard measures the real stack: a small limit stops sooner, an
        # unlimited one is still bounded, and neither crashes.
        hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
        for soft in (256 * 1024, 1024 * 1024, 64 * 1024 * 1024, resource.RLIM_INFINITY):
            if hard != resource.RLIM_INFINITY and (soft == resource.RLIM_INFINITY or soft > hard):
                continue
            with self.subTest(stack=soft), scratch({"prog.js": self.PROGRAMS[0][1]}) as d:
                proc = subprocess.run([kvtest.KAVORO, "prog.js"], cwd=d, capture_output=True, timeout=120,
                                      preexec_fn=lambda s=soft: resource.setrlimit(resource.RLIMIT_STACK, (s, hard)))
                out = proc.stdout.decode("latin-1")
                self.assertEqual(proc.returncode, 1, out)
                self.assertIn(RECURSION, out)
                self.assertIsNone(kvtest.sanitizer_report(proc.stderr.decode("latin-1")))

    def test_moderate_depth_works(self):
        r = kvtest.run(["-e", "function d(n) { return n ? d(n - 1) + 1 : 0; } throw d(600);"], timeout=120)
        self.assertEqual(without_position(r.stdout), uncaught("600"), r)

    def test_deep_chain_fits_the_usual_stack(self):
        # A call sets aside its lexer and the caller's scopes off the native
        # stack: a chain of 9000 calls fits in the usual 8 MB. The sanitizer
        # build's frames are several times larger: it gets 64 MB.
        with open(kvtest.KAVORO, "rb") as f:
            sanitized = b"__asan_init" in f.read()
        hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
        soft = (64 if sanitized else 8) * 1024 * 1024
        if hard != resource.RLIM_INFINITY and hard < soft:
            self.skipTest("the stack's hard limit is below %d bytes" % soft)
        source = "function d(n) { return n ? d(n - 1) + 1 : 0; } throw d(9000);"
        proc = subprocess.run([kvtest.KAVORO, "-e", source], capture_output=True, timeout=120,
                              preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_STACK, (soft, hard)))
        out = proc.stdout.decode("latin-1")
        self.assertEqual(without_position(out), uncaught("9000"), out)


if __name__ == "__main__":
    unittest.main()
