"""save(), load(), reset(), boot code, onInit and dump() across real process
restarts: every test saves in one kavoro process and starts another in the
same fresh directory, where "kavoro.flash" keeps the state."""

import os
import re
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtest import Console, KavoroTestCase, scratch  # noqa: E402

STORE = 0x3E000
DIFFERENT_FIRMWARE = "Not loading saved code from different Kavoro firmware.\n"
DAMAGED = "Saved state in flash is damaged, starting without it.\n"


def text(result):
    return result.stdout.replace("\r\n", "\n")


class SaveRestartTest(KavoroTestCase):
    def js(self, code, cwd, status=0):
        result = self.kavoro("-e", code, cwd=cwd, timeout=30)
        self.assertEqual(result.returncode, status, result)
        return text(result)

    def patch_flash(self, cwd, change):
        path = os.path.join(cwd, "kavoro.flash")
        with open(path, "rb") as f:
            data = bytearray(f.read())
        change(data)
        with open(path, "wb") as f:
            f.write(data)

    def test_program_survives_restart(self):
        with scratch() as cwd:
            out = self.js('var n = 5; function add(a) { return a + n; } var sin = Math.sin;'
                          'var counter = (function() { var c = 10; return function() { return ++c; }; })();'
                          'var data = {list: [1, "two", {three: 3}], text: "x".repeat(50)};'
                          'setTimeout(function() { print("timer fired", counter()); }, 300);'
                          'setWatch(function() {}, D5, {repeat: true, edge: "rising"});'
                          'save()', cwd)
            self.assertIn("Compacting Flash...\nCalculating Size...\nWriting..", out)
            out = self.js('print(add(1), sin(0), counter(), JSON.stringify(data.list), data.text.length);'
                          'print(K.dumpStr().indexOf("setWatch(function () {}, D5, { repeat:true, edge:\'rising\' });") >= 0);'
                          'clearWatch()', cwd)
            self.assertTrue(out.startswith("Loading "), out)
            self.assertIn('6 0 11 [1,"two",{"three":3}] 50\ntrue\n', out)
            self.assertIn("timer fired 12\n", out, "the pending timeout fires after the restart")

    def test_native_made_at_run_time_is_not_trusted_after_restart(self):
        # `quit` is registered by the program at start-up, not by the built-in tables
        with scratch() as cwd:
            self.js('var q = quit; save()', cwd)
            out = self.js('try { q(); } catch (e) { print(e.message); } print(typeof quit)', cwd)
            self.assertTrue(out.endswith("Native function is not available after a restart\nfunction\n"), out)

    def test_onInit_runs_after_boot_code_at_start_up(self):
        with scratch() as cwd:
            self.js('K.setBootCode("print(\'boot code\')"); function onInit() { print("onInit", typeof onInit); } save()',
                    cwd)
            out = self.js('print("script")', cwd)
            self.assertRegex(out, r"^Loading \d+ bytes from flash...\nboot code\nRunning onInit\(\)...\n"
                                  r"onInit function\nscript\n$")

    def test_boot_code_alone_runs_without_saved_state(self):
        with scratch() as cwd:
            self.js('K.setBootCode("var fromBoot = 42")', cwd)
            self.assertEqual(self.js("print(fromBoot)", cwd), "42\n")

    def test_reset_clears_state_and_runs_boot_code_for_reset(self):
        with scratch() as cwd:
            self.js('K.setBootCode("print(\'boot\', typeof keep)", true)', cwd)
            out = self.js('var keep = 1; print("typed"); reset()', cwd)
            self.assertEqual(out, "boot undefined\ntyped\nboot undefined\n",
                             "runs at start-up and again after reset(), which dropped keep")
            self.js('K.setBootCode("print(\'power-on only\')"); var keep = 1;', cwd)
            out = self.js('print("typed"); reset()', cwd)
            self.assertEqual(out, "power-on only\ntyped\n", "boot code without alwaysExec skips reset()")

    def test_reset_true_erases_saved_code(self):
        with scratch() as cwd:
            self.js('var x = 1; save()', cwd)
            out = self.js('reset(true)', cwd)
            self.assertIn("Erasing saved code.\nDone!\n", out)
            self.assertEqual(self.js('print(typeof x)', cwd), "undefined\n")

    def test_load_replaces_the_running_state(self):
        with scratch() as cwd:
            self.js('var x = "saved"; function onInit() { print("x is", x); } save()', cwd)
            out = self.js('x = "changed"; var extra = 1; load(); setTimeout(function(){}, 1)', cwd)
            self.assertRegex(out, r"x is saved\n(.|\n)*Loading \d+ bytes from flash...\nRunning onInit\(\)...\nx is saved\n$")

    def test_load_runs_the_loaded_code_not_code_read_before(self):
        # functions called often enough for their tokens to be kept are saved,
        # then dropped for others of the same length that are called as often;
        # after load() the saved ones run their own code
        with scratch() as cwd:
            self.js('var fs = []; for (var i = 0; i < 20; i++) fs.push(new Function("return " + (100 + i)));'
                    'function onInit() { print(fs.map(function(f) { return f() + f(); }).join(",")); }'
                    'fs.forEach(function(f) { f(); f(); }); save();', cwd)
            out = self.js('fs = [];'
                          'var gs = []; for (var i = 0; i < 20; i++) gs.push(new Function("return " + (500 + i)));'
                          'gs.forEach(function(g) { g(); g(); });'
                          'load();', cwd)
            sums = ",".join(str(2 * (100 + i)) for i in range(20))
            self.assertRegex(out, r"Loading \d+ bytes from flash...\nRunning onInit\(\)...\n" + sums + "\n$")

    def test_other_firmware_is_refused(self):
        with scratch() as cwd:
            self.js('var x = 1; save()', cwd)
            self.patch_flash(cwd, lambda d: d.__setitem__(STORE + 16, d[STORE + 16] ^ 1))
            self.assertEqual(self.js('print(typeof x)', cwd), DIFFERENT_FIRMWARE + "undefined\n")

    def test_damaged_image_starts_empty(self):
        def truncate(d):
            size = int.from_bytes(d[STORE:STORE + 3], "little")
            d[STORE + 16 + size // 2:STORE + 16 + size] = b"\xff" * (size - size // 2)

        def flip(d):
            for i in range(STORE + 24, STORE + 40):
                d[i] ^= 0x5A

        def zeros(d):
            size = int.from_bytes(d[STORE:STORE + 3], "little")
            d[STORE + 20:STORE + 16 + size] = bytes(size - 4)

        for name, change in [("truncated", truncate), ("flipped", flip), ("zero stream", zeros)]:
            with self.subTest(name), scratch() as cwd:
                self.js('var x = {a: [1, 2, 3], s: "some text that is long enough"}; save()', cwd)
                self.patch_flash(cwd, change)
                out = self.js('print(typeof x)', cwd)
                self.assertRegex(out, r"^Loading \d+ bytes from flash...\n" + re.escape(DAMAGED) + "undefined\n$")

    def test_bit_flips_never_crash(self):
        # every flip either is caught as damage or leaves a state that still runs
        with scratch() as cwd:
            self.js('var o = {list: [1, "two", {three: 3}], f: function(q) { return q * 2; }};'
                    'var s = "a string long enough for several blocks"; function g() { return o.f(2); } save()', cwd)
            with open(os.path.join(cwd, "kavoro.flash"), "rb") as f:
                good = f.read()
            size = int.from_bytes(good[STORE:STORE + 3], "little")
            probe = ('try { if (typeof g == "function") g(); JSON.stringify(global); K.dumpStr(); save(); load(); }'
                     'catch (e) {} print("ran")')
            for i in range(24):
                bit = (i * 7919) % ((size - 4) * 8)
                with self.subTest(bit=bit):
                    data = bytearray(good)
                    data[STORE + 20 + bit // 8] ^= 1 << (bit % 8)
                    with open(os.path.join(cwd, "kavoro.flash"), "wb") as f:
                        f.write(data)
                    result = self.kavoro("-e", probe, cwd=cwd, timeout=30)
                    self.assertIn(result.returncode, (0, 1), result)
                    self.assertIn("ran", result.stdout, result)

    def test_corrupted_store_header(self):
        with scratch() as cwd:
            self.js('var x = 1; save()', cwd)
            self.patch_flash(cwd, lambda d: d.__setitem__(slice(STORE, STORE + 4), b"\xf0\xff\xff\x00"))
            self.assertEqual(self.js('print(typeof x, JSON.stringify(require("Storage").list()))', cwd),
                             "undefined []\n")


class DumpTest(KavoroTestCase):
    def dump_of(self, code):
        with scratch() as cwd:
            result = self.kavoro("-e", code + "; dump(); clearInterval(); clearTimeout();", cwd=cwd, timeout=30)
            self.assertEqual(result.returncode, 0, result)
            return text(result)

    def test_forms(self):
        out = self.dump_of('var x = 5; function f(a, b) { return a + b; } setInterval(f, 1000);'
                           'setTimeout("print(1)", 20000); function Foo() {} Foo.prototype.hi = function() {};'
                           'var obj = Object.create(Foo.prototype); obj.v = 3; var arr = [1, 2];'
                           'var s = Math.sin; obj.on("ping", f); obj.on("ping", function() { return 2; }); K.setBootCode("var boot=1")')
        lines = out.split("\n")
        self.assertIn("var x = 5;", lines)
        self.assertIn("function f(a,b) {return a + b;}", lines)
        self.assertIn("Foo.prototype.hi = function () {};", lines)
        self.assertRegex(out, r'\nvar obj = Object\.create\(Foo(\.prototype|\["prototype"\])\);\n')
        self.assertIn("obj.v = 3;", lines)
        self.assertIn("var arr = [ 1, 2 ];", lines)
        self.assertIn("setInterval(f, 1000); // 1", lines)
        self.assertRegex(out, r'\nsetTimeout\("print\(1\)", (19|20)\d\d\d(\.\d+)?\); // 2\n')
        self.assertNotIn("Math.sin", out, "native values are left out")
        self.assertIn('obj.on("ping", f);', lines)
        self.assertIn('obj.on("ping", function () {return 2;});', lines)
        self.assertTrue(out.endswith("// Code saved with K.setBootCode\nvar boot=1\n"), out)
        self.assertLess(out.index("var x = 5;"), out.index("setInterval("))

    def test_dump_rebuilds_the_program(self):
        out = self.dump_of('var n = 2; function Foo() {} Foo.prototype.twice = function(v) { return v * n; };'
                           'var obj = Object.create(Foo.prototype); obj.v = 21; var list = [1, {deep: "yes"}]')
        with scratch({"rebuilt.js": out + 'print(obj instanceof Foo, obj.twice(obj.v), list[1].deep)'}) as cwd:
            result = self.kavoro("rebuilt.js", cwd=cwd, timeout=30)
            self.assertEqual(text(result), "true 42 yes\n", out)

    def test_dumpStr_equals_dump(self):
        out = self.dump_of('var q = {a: "b"}; function h() {} print(K.dumpStr()); print("--")')
        first, second = out.split("\n--\n")
        self.assertEqual(first, second)

    def test_echo_off_is_dumped_without_newline(self):
        out = self.dump_of('echo(0); var y = 1')
        self.assertIn("var y = 1;\necho(0);", out)


class ConsoleStartTest(KavoroTestCase):
    def test_banner_unless_a_state_was_loaded(self):
        with scratch() as cwd:
            with Console(cwd=cwd) as console:
                console.expect("2d00")
                console.expect(">")
                console.type("var kept = 7; save()\r")
                console.expect("Compressed")
                console.expect(">")
                console.type("quit()\r")
                self.assertEqual(console.wait(10), 0)
            with Console(cwd=cwd) as console:
                console.expect("Loading ")
                console.expect(">")
                console.type("kept\r")
                console.expect("=7")
                self.assertNotIn(b"2d00", console.output)
                console.type("quit()\r")
                self.assertEqual(console.wait(10), 0)
                self.assertNotIn(b"USED VAR", console.output, "a loaded state leaves no block behind at exit")
                self.assertClean(console)
            with open(os.path.join(cwd, "kavoro.flash"), "r+b") as f:
                f.seek(STORE + 16)
                f.write(b"\0\0\0\0")
            with Console(cwd=cwd) as console:
                console.expect("Not loading saved code from different Kavoro firmware.")
                console.expect("2d00")
                console.expect(">")
                console.type("quit()\r")
                self.assertEqual(console.wait(10), 0)


class ClockAndSerialTest(KavoroTestCase):
    def test_get_time_is_wall_clock_seconds(self):
        import time
        before = time.time()
        result = self.kavoro("-e", "print(getTime())", timeout=30)
        self.assertLessEqual(abs(float(result.stdout) - before), 5)

    def test_set_time_moves_pending_timers(self):
        # turning the clock back 200 s counts as 200 s passed: a 100 s timeout is due at once
        result = self.kavoro("-e", 'setTimeout(function() { print("fired"); }, 100000); setTime(getTime() - 200)',
                             timeout=30)
        self.assertEqual(text(result), "fired\n")

    def test_serial_number_form(self):
        result = self.kavoro("-e", "print(getSerial())", timeout=30)
        self.assertRegex(text(result), r"^[0-9a-f]{8}-[0-9a-f]{8}-[0-9a-f]{8}\n$")


class EditTest(KavoroTestCase):
    def test_edit_puts_the_function_into_the_input_line(self):
        with Console() as console:
            console.expect(">")
            console.type("function f(a) { return a+1; }\r")
            console.expect(">")
            console.type('edit("f")\r')
            console.expect(">function f(a) {return a+1;}")
            console.type("\r")
            console.expect("=function (a) { ... }")
            console.type("var o = {m: function() { return 2; }}; edit(o.m)\r")
            console.expect(">o.m.replaceWith(function () {return 2;});")
            console.send("\x15")
            console.type("edit(42)\r")
            console.expect("Edit should be called with edit(funcName) or edit('funcName')")
            console.type('var notFn = 1; edit("notFn")\r')
            console.expect("Edit should be called with the name of a function")
            console.type("quit()\r")
            self.assertEqual(console.wait(10), 0)
            self.assertClean(console)


if __name__ == "__main__":
    unittest.main(verbosity=2)
