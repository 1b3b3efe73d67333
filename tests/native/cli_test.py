"""Command-line behaviour of the kavoro binary: options, their messages and
exit statuses, script and -e modes, the test runner's output and the
interactive start-up, each run as a real process in a scratch directory."""

import os
import signal
import socket
import sys
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvtest  # noqa: E402
from kvtest import KavoroTestCase, needs, scratch  # noqa: E402

HELP = "".join(line + "\n" for line in [
    "Usage:",
    "   ./kavoro                           : JavaScript immdeiate mode (REPL)",
    "   ./kavoro script.js                 : Load and run script.js",
    "   ./kavoro -e \"print('Hello World')\" : Print 'Hello World'",
    "",
    "Options:",
    "   -h, --help              Print this help screen",
    "   -e, --eval script       Evaluate the JavaScript supplied on the command-line",
    "   --telnet                Enable internal telnet server on port 2323",
    "   --test-all              Run all tests (in 'tests' directory)",
    "   --test test.js          Run the supplied test",
    "   --test-mem-all          Run all Exhaustive Memory crash tests",
    "   --test-mem test.js      Run the supplied Exhaustive Memory crash test",
    "   --test-mem-n test.js #  Run the supplied Exhaustive Memory crash test with # vars",
])

DASH34 = "-" * 34
DASH50 = "-" * 50
SUMMARY_NO_TESTS = ("No tests found in tests/test*.js!\r\n" + DASH50 + "\r\n"
                    " 0 of 0 tests passed\r\n" + DASH50 + "\r\n")


class ArgumentTest(KavoroTestCase):
    """Options that end the process before any JavaScript runs."""

    def test_help(self):
        for args in (["-h"], ["--help"], ["-h", "-e", "throw 1"], ["script.js", "--help"]):
            with self.subTest(args=args):
                r = self.kavoro(*args)
                self.assertEqual(r.stdout, HELP)
                self.assertEqual(r.returncode, 1)

    def test_unknown_option(self):
        # "-hx" only starts like -h; "-" alone is an option too.
        for arg in ("-x", "-hx", "--helpme", "-", "--test-al", "-E"):
            with self.subTest(arg=arg):
                r = self.kavoro(arg)
                self.assertEqual(r.stdout, "Unknown Argument %s\n%s" % (arg, HELP))
                self.assertEqual(r.returncode, 1)

    def test_missing_option_argument(self):
        cases = [
            (["-e"], "Expecting an extra argument\n"),
            (["--eval"], "Expecting an extra argument\n"),
            (["--test"], "Expecting an extra argument\n"),
            (["--test-mem"], "Expecting an extra argument\n"),
            (["--test-mem-n"], "Expecting an extra 2 arguments\n"),
            (["--test-mem-n", "tests/a.js"], "Expecting an extra 2 arguments\n"),
            (["--telnet", "-e"], "Expecting an extra argument\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.kavoro(*args)
                self.assertEqual(r.stdout, message)
                self.assertEqual(r.returncode, 1)

    def test_two_script_names(self):
        r = self.kavoro("a.js", "b.js")
        self.assertEqual(r.stdout, "Unknown arguments!\n" + HELP)
        self.assertEqual(r.returncode, 1)

    def test_options_act_when_reached(self):
        # The unknown option comes after the mode and is never examined.
        r = self.kavoro("-h", "-x")
        self.assertEqual(r.stdout, HELP)
        # An unknown option before two script names wins over the count.
        r = self.kavoro("a.js", "-x", "b.js")
        self.assertTrue(r.stdout.startswith("Unknown Argument -x\n"), r)

    def test_unreadable_script(self):
        with scratch({"dir/x.js": "1"}) as tmp:
            r = self.kavoro("missing.js", cwd=tmp)
            self.assertEqual(r.stdout, "Cannot stat file! 'missing.js' (No such file or directory)\r\n")
            self.assertEqual(r.returncode, 1)
            # A socket has a status but cannot be opened, even by root.
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                sock.bind(os.path.join(tmp, "sock.js"))
                r = self.kavoro("sock.js", cwd=tmp)
            finally:
                sock.close()
            self.assertEqual(r.stdout, "Unable to open file! 'sock.js' (No such device or address)\r\n")
            self.assertEqual(r.returncode, 1)
            r = self.kavoro("dir", cwd=tmp)
            self.assertEqual(r.stdout, "Unable to open file! 'dir' (Is a directory)\r\n")
            self.assertEqual(r.returncode, 1)


class TestRunnerWithoutTestsTest(KavoroTestCase):
    """Runner modes whose output does not depend on the language."""

    def test_test_all_without_tests_dir(self):
        r = self.kavoro("--test-all")
        self.assertEqual(r.stdout, "tests/ directory not found" + SUMMARY_NO_TESTS)
        self.assertEqual(r.returncode, 0)

    def test_test_all_with_no_js_files(self):
        with scratch({"tests/readme.txt": "x", "tests/.js": "x", "tests/a.jsx": "x"}) as tmp:
            r = self.kavoro("--test-all", cwd=tmp)
        self.assertEqual(r.stdout, SUMMARY_NO_TESTS)
        self.assertEqual(r.returncode, 0)

    def test_test_all_with_stdin_closed(self):
        r = self.kavoro("--test-all", close_stdin=True)
        self.assertEqual(r.stdout, "tests/ directory not found" + SUMMARY_NO_TESTS)
        self.assertEqual(r.returncode, 0)

    def test_memory_modes_without_tests(self):
        r = self.kavoro("--test-mem-all")
        self.assertEqual(r.stdout, "tests/ directory not found")
        self.assertEqual(r.returncode, 0)

    def test_missing_test_file(self):
        for args in (["--test", "tests/none.js"], ["--test-mem", "tests/none.js"],
                     ["--test-mem-n", "tests/none.js", "30"]):
            with self.subTest(args=args):
                r = self.kavoro(*args)
                self.assertTrue(r.stdout.endswith(
                    "----------------------------- TEST tests/none.js \r\n"
                    "Cannot stat file! 'tests/none.js' (No such file or directory)\r\n"), r)
                self.assertEqual(r.returncode, 1)


def runner_output(path, passed, trace=""):
    """What the runner prints for one test, up to the memory figures."""
    text = DASH34 + "\r\n----------------------------- TEST %s \r\n" % path
    if passed:
        return text + "----------------------------- PASS %s\r\n" % path
    return (text + DASH34 + "\r\n----------------------------- FAIL %s <-------\r\n" % path + trace +
            "----------------------------- FAIL %s <-------\r\n" % path + DASH34 + "\r\n")


MEMORY_TAIL = "AFTER GC: 0 Memory Records Used (should be 0!)\r\n"


@needs("executor")
class ScriptAndEvalTest(KavoroTestCase):

    def test_eval_exit_status(self):
        cases = [
            ("1", 0),
            ("var a = 1; a + 1", 0),
            ("throw 1", 1),
            ("function f() { throw 'x' } f()", 1),
        ]
        for code, status in cases:
            for opt in ("-e", "--eval"):
                with self.subTest(code=code, opt=opt):
                    r = self.kavoro(opt, code)
                    self.assertEqual(r.returncode, status, r)
                    self.assertEqual("Uncaught" in r.stdout, status == 1, r)

    def test_eval_uncaught_value(self):
        r = self.kavoro("-e", "throw 1")
        self.assertIn("Uncaught 1\r\n", r.stdout)

    def test_script_status(self):
        cases = [
            ("var x = 5;\n", 0),
            ("#!/usr/bin/env kavoro\nvar x = 5;\n", 0),
            ("#!/usr/bin/env kavoro\nthrow 42;\n", 1),
            ("# just a comment line without newline", 0),
            ("#\n", 0),
            ("throw 7", 1),
        ]
        for text, status in cases:
            with self.subTest(text=text):
                with scratch({"s.js": text}) as tmp:
                    r = self.kavoro("s.js", cwd=tmp)
                self.assertEqual(r.returncode, status, r)
                self.assertEqual("Uncaught" in r.stdout, status == 1, r)

    def test_script_hash_line_is_skipped_exactly(self):
        with scratch({"s.js": "#!/bin/kavoro throw 1\nthrow 42"}) as tmp:
            r = self.kavoro("s.js", cwd=tmp)
        self.assertIn("Uncaught 42", r.stdout)
        self.assertNotIn("Uncaught 1", r.stdout)

    def test_later_options_are_not_examined(self):
        r = self.kavoro("-e", "1", "-x")
        self.assertEqual(r.returncode, 0, r)
        self.assertNotIn("Unknown Argument", r.stdout)
        r = self.kavoro("--telnet", "-e", "1")
        self.assertEqual(r.returncode, 0, r)

    def test_quit_in_every_mode(self):
        r = self.kavoro("-e", "if (typeof quit != 'function') throw 1; setTimeout(function(){print('ran')},50); quit()")
        self.assertEqual((r.returncode, r.stdout), (0, ""), r)

    def test_interrupt_in_every_mode(self):
        r = self.kavoro("-e", "interrupt(); print('not reached')")
        self.assertEqual((r.returncode, r.stdout), (1, "Execution Interrupted.\r\n"), r)


@needs("executor")
class TestRunnerTest(KavoroTestCase):

    def test_single_passing_test(self):
        with scratch({"tests/test_ok.js": "var a = [1,2,3]; result = a.length == 3;"}) as tmp:
            r = self.kavoro("--test", "tests/test_ok.js", cwd=tmp)
        self.assertEqual(r.returncode, 0, r)
        self.assertTrue(r.stdout.startswith(runner_output("tests/test_ok.js", True)), r)
        self.assertIn("\r\nBEFORE: ", r.stdout)
        self.assertIn(" Memory Records Used\r\nAFTER: ", r.stdout)
        self.assertTrue(r.stdout.endswith(MEMORY_TAIL + "\r\n"), r)

    def test_single_failing_test(self):
        for text in ("result = 0;", "var x = 1;", "result = ''; throw 'oops';"):
            with self.subTest(text=text):
                with scratch({"tests/test_bad.js": text}) as tmp:
                    r = self.kavoro("--test", "tests/test_bad.js", cwd=tmp)
                self.assertEqual(r.returncode, 1, r)
                head = DASH34 + "\r\n----------------------------- TEST tests/test_bad.js \r\n"
                self.assertTrue(r.stdout.startswith(head), r)
                fail = "----------------------------- FAIL tests/test_bad.js <-------\r\n"
                self.assertEqual(r.stdout.count(fail), 2, r)
                self.assertIn(fail + DASH34 + "\r\nBEFORE: ", r.stdout)
                self.assertTrue(r.stdout.endswith(MEMORY_TAIL + "\r\n"), r)

    def test_interrupt_exists_in_runner(self):
        with scratch({"tests/t.js": "result = typeof interrupt == 'function';"}) as tmp:
            r = self.kavoro("--test", "tests/t.js", cwd=tmp)
        self.assertEqual(r.returncode, 0, r)

    def test_test_all_summary(self):
        files = {
            "tests/test_a.js": "result = 1;",
            "tests/test_b.js": "result = 0;",
            "tests/test_c.js": "result = 'yes';",
            "tests/notes.txt": "not a test",
        }
        with scratch(files) as tmp:
            r = self.kavoro("--test-all", cwd=tmp, close_stdin=True)
        self.assertEqual(r.returncode, 1, r)
        for name, passed in (("test_a.js", True), ("test_b.js", False), ("test_c.js", True)):
            self.assertIn(runner_output("tests/" + name, passed) if passed else
                          "----------------------------- FAIL tests/%s <-------\r\n" % name, r.stdout)
        self.assertNotIn("notes.txt", r.stdout)
        self.assertTrue(r.stdout.endswith(
            DASH50 + "\r\n 2 of 3 tests passed\r\nFAILS:\r\ntests/test_b.js\r\n" + DASH50 + "\r\n"), r)

    def test_test_all_passing(self):
        with scratch({"tests/test_1.js": "result = true;", "tests/test_2.js": "result = 2 > 1;"}) as tmp:
            r = self.kavoro("--test-all", cwd=tmp)
        self.assertEqual(r.returncode, 0, r)
        self.assertTrue(r.stdout.endswith(DASH50 + "\r\n 2 of 2 tests passed\r\n" + DASH50 + "\r\n"), r)

    def test_memory_test_fixed_size(self):
        with scratch({"tests/test_m.js": "var a = []; for (var i = 0; i < 40; i++) a.push(i); result = 1;"}) as tmp:
            r = self.kavoro("--test-mem-n", "tests/test_m.js", "30", cwd=tmp)
        self.assertEqual(r.returncode, 0, r)
        header = "-" * 53 + " MEMORY TEST WITH %d VARS\n"
        self.assertTrue(r.stdout.startswith(header % 30), r)
        self.assertEqual(r.stdout.count("MEMORY TEST WITH"), 1)

    def test_memory_test_sweep(self):
        with scratch({"tests/test_m.js": "var s = 'abc' + 'def'; result = s.length == 6;"}) as tmp:
            r = self.kavoro("--test-mem", "tests/test_m.js", cwd=tmp, timeout=300)
            self.assertEqual(r.returncode, 0, r)
            sizes = [int(line.split()[-2]) for line in r.stdout.split("\n") if "MEMORY TEST WITH" in line]
            self.assertEqual(sizes, list(range(20, 100)))
            r = self.kavoro("--test-mem-all", cwd=tmp, timeout=300)
            self.assertEqual(r.returncode, 0, r)
            self.assertEqual(r.stdout.count("MEMORY TEST WITH"), 80)


@needs("executor", "print", "timers")
class EventLoopTest(KavoroTestCase):

    def test_timeout_runs_before_exit(self):
        start = time.monotonic()
        r = self.kavoro("-e", "setTimeout(function(){ print('x') }, 100)")
        elapsed = time.monotonic() - start
        self.assertEqual(r.returncode, 0, r)
        self.assertIn("x\r\n", r.stdout)
        self.assertGreaterEqual(elapsed, 0.1)

    def test_error_skips_event_loop(self):
        r = self.kavoro("-e", "setTimeout(function(){ print('late') }, 10); throw 1")
        self.assertEqual(r.returncode, 1, r)
        self.assertIn("Uncaught 1", r.stdout)
        self.assertNotIn("\r\nlate\r\n", "\r\n" + r.stdout)  # the marker line shows the source, not a print

    def test_timer_exception_fails_the_run(self):
        r = self.kavoro("-e", "setTimeout(function(){ throw 2 }, 10)")
        self.assertEqual(r.returncode, 1, r)
        self.assertIn("Uncaught 2", r.stdout)

    def test_quit_stops_loop_with_timers(self):
        r = self.kavoro("-e", "setInterval(function(){}, 10); setTimeout(function(){ quit() }, 50)", timeout=20)
        self.assertEqual(r.returncode, 0, r)

    def test_runner_waits_for_timers(self):
        with scratch({"tests/test_t.js": "setTimeout(function(){ result = 1 }, 30);"}) as tmp:
            r = self.kavoro("--test", "tests/test_t.js", cwd=tmp)
        self.assertEqual(r.returncode, 0, r)


class InteractiveStartTest(KavoroTestCase):

    def test_start_up_lines_and_signals(self):
        with kvtest.Console() as con:
            for line in ("Interactive mode.", "Size of JsVar is now 28 bytes",
                         "Size of JsVarRef is now 4 bytes", "Added SIGINT hook",
                         "Added SIGHUP hook", "Added SIGTERM hook"):
                con.expect(line, timeout=20)
            con.read_for(0.3)
            for sig in (signal.SIGTERM, signal.SIGHUP):
                con.signal(sig)
                con.read_for(0.3)
                self.assertTrue(con.alive(), "%s ended the console" % sig)
            self.assertClean(con)


@needs("console")
class InteractiveConsoleTest(KavoroTestCase):

    def start(self):
        con = kvtest.Console()
        self.addCleanup(con.close)
        con.expect("Added SIGTERM hook", timeout=20)
        con.expect(">", timeout=20)
        return con

    def test_quit_tears_down_cleanly(self):
        con = self.start()
        con.type("var a = [1,2,3]; a.push({b: 'c'});\r")
        con.type("quit()\r")
        self.assertEqual(con.wait(20), 0)
        self.assertNotIn(b"USED VAR", con.output)
        self.assertClean(con)

    def test_double_ctrl_c_exits(self):
        con = self.start()
        con.read_for(0.3)
        con.send(b"\x03")
        con.expect("Press Ctrl-C again to exit")
        con.send(b"\x03")
        self.assertEqual(con.wait(10), 0)

    def test_ctrl_c_clears_typed_line(self):
        con = self.start()
        con.read_for(0.3)
        con.type("abc")
        con.send(b"\x03")
        out = con.read_for(0.5)
        self.assertNotIn(b"Press Ctrl-C again", out)
        self.assertTrue(con.alive())
        con.type("quit()\r")
        self.assertEqual(con.wait(20), 0)

    def test_sigint_interrupts_running_code(self):
        con = self.start()
        con.read_for(0.3)
        con.type("while (true);\r")
        con.read_for(0.5)
        con.signal(signal.SIGINT)
        con.expect("Execution Interrupted", timeout=10)
        con.signal(signal.SIGTERM)
        con.read_for(0.2)
        self.assertTrue(con.alive())
        con.type("quit()\r")
        self.assertEqual(con.wait(20), 0)
        self.assertClean(con)


@needs("executor", "telnet")
class TelnetOptionTest(KavoroTestCase):

    @staticmethod
    def port_open():
        try:
            with socket.create_connection(("127.0.0.1", 2323), timeout=0.2):
                return True
        except OSError:
            return False

    def connects(self, args):
        """Whether 127.0.0.1:2323 accepts a connection while kavoro runs."""
        with kvtest.Console(args) as con:
            deadline = time.monotonic() + 1.5
            while time.monotonic() < deadline:
                if self.port_open():
                    return True
                con.read_for(0.1)
            return False

    def test_telnet_only_before_mode(self):
        self.assertFalse(self.port_open(), "port 2323 is served before kavoro starts")
        code = "setTimeout(function(){}, 2000)"
        self.assertTrue(self.connects(["--telnet", "-e", code]))
        self.assertFalse(self.connects(["-e", code, "--telnet"]))


if __name__ == "__main__":
    kvtest.main_in_private_network()
