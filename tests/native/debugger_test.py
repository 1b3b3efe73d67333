"""The debugger of the real binary on a pseudo-terminal: entered at a
`debugger` statement, by stepping and by Ctrl-C in running code; the
debug> prompt and what each command prints, byte for byte where the
format matters; that only the console is served while it waits; and that
code without an interactive console never stops in it."""

import os
import re
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtest import PROMPT_READY, ConsoleTestCase, KavoroTestCase, main, needs  # noqa: E402

NOT_A_COMMAND = b"In debug mode: Expected a simple ID, type 'help' for more info.\r\n"
HELP = (b"Commands:\r\n"
        b"help / h           - this information\r\n"
        b"quit / q / Ctrl-C  - Quit debug mode, break execution\r\n"
        b"reset              - Soft-reset Kavoro\r\n"
        b"continue / c       - Continue execution\r\n"
        b"next / n           - execute to next line\r\n"
        b"step / s           - execute to next line, or step into function call\r\n"
        b"finish / f         - finish execution of the function call\r\n"
        b"print ... / p ...  - evaluate and print the next argument\r\n"
        b"info ... / i ...   - print information. Type 'info' for help \r\n")
INFO_HELP = (b"Unknown command:\r\n"
             b"info locals     (l) - output local variables\r\n"
             b"info scopechain (s) - output all variables in all scopes\r\n")
RULE = b"--------------------------------\r\n"
BLANK = b"        "  # the position prefix of code typed at the console


@needs("console")
class DebuggerTest(ConsoleTestCase):
    def define(self, c, source):
        """Types a definition line by line and waits for its result."""
        c.type(source.replace("\n", "\r") + "\r")
        c.expect("=function")
        c.expect(">")

    def test_statement_stops_and_commands_answer(self):
        c = self.start()
        self.exchange(c, "var a=5;debugger;print('after',a)\r",
                      b"var a=5;debugger;print('after',a)\r\n"
                      + BLANK + b"var a=5;debugger;print('after',a)\r\n"
                      + b" " * 16 + b"^\r\ndebug>")
        cases = [
            ("help", "help\r", b"help\r\n" + HELP),
            ("h", "h\r", b"h\r\n" + HELP),
            ("print an expression", "p a+1\r", b"p a+1\r\n=6\r\n"),
            ("print, long form", "print [a,a+1]\r", b"print [a,a+1]\r\n=[ 5, 6 ]\r\n"),
            ("print assigns in the program", "p a=7\r", b"p a=7\r\n=7\r\n"),
            ("print of an error", "p nope\r", b"p nope\r\nUncaught ReferenceError: \"nope\" is not defined\r\n"),
            ("no locals at top level", "i l\r", b"i l\r\nNo locals found\r\n"),
            ("no scopes at top level", "info scopechain\r", b"info scopechain\r\nNo scopes found\r\n"),
            ("info of anything else", "i x\r", b"i x\r\n" + INFO_HELP),
            ("bare info", "info\r", b"info\r\n" + INFO_HELP),
            ("unknown word", "frobnicate\r", b"frobnicate\r\n" + NOT_A_COMMAND),
            ("not an identifier", "3\r", b"3\r\n" + NOT_A_COMMAND),
            ("empty line", "\r", b"\r\n" + NOT_A_COMMAND),
        ]
        for name, keys, expected in cases:
            with self.subTest(name):
                self.exchange(c, keys, expected + b"debug>")
        # the program goes on where it stood, with what print changed
        self.exchange(c, "c\r", b"c\r\nafter 7\r\n=undefined\r\n>")
        self.exchange(c, "1+1\r", b"1+1\r\n=2\r\n>")
        self.finish(c)

    def test_continue_is_also_the_keyword(self):
        c = self.start()
        c.type("debugger;'done'\r")
        c.expect("debug>")
        self.exchange(c, "continue\r", b"continue\r\n=\"done\"\r\n>")
        self.finish(c)

    def test_locals_and_scope_chain_inside_a_function(self):
        # names padded to 20 columns, "param " counted in
        listing = (b" param x" + b" " * 13 + b" : 2\r\n"
                    + b" param y" + b" " * 13 + b" : \"b\"\r\n"
                    + b" sum" + b" " * 17 + b" : \"2b\"\r\n")
        c = self.start()
        self.define(c, "function f(x, y) {\nvar sum = x + y;\ndebugger;\nreturn sum; }")
        c.type("f(2, 'b')\r")
        c.expect("^\r\ndebug>")
        self.exchange(c, "i l\r",
                      b"i l\r\nLocals:\r\n" + RULE
                      + listing + b"\r\n\r\ndebug>")
        self.exchange(c, "i s\r",
                      b"i s\r\nScope 0:\r\n" + RULE
                      + listing + b"\r\n\r\ndebug>")
        self.exchange(c, "p sum+x\r", b"p sum+x\r\n=\"2b2\"\r\ndebug>")
        self.exchange(c, "c\r", b"c\r\n=\"2b\"\r\n>")
        # a function without variables says so
        self.define(c, "function g() { debugger; }")
        c.type("g()\r")
        c.expect("debug>")
        self.exchange(c, "i l\r", b"i l\r\nLocals:\r\n" + RULE + b" [No variables]\r\n\r\n\r\ndebug>")
        self.exchange(c, "c\r", b"c\r\n=undefined\r\n>")
        self.finish(c)

    def test_next_stops_at_each_statement_of_a_loop_body(self):
        c = self.start()
        c.type("debugger;for(var i=0;i<3;i++){print('i'+i);}\r")
        c.expect("debug>")
        for _ in range(2):  # the loop statement, then its first clause
            c.type("n\r")
            c.expect("n\r\n")
            c.expect("debug>")
        stops = []
        for _ in range(3):
            c.type("n\r")
            stops.append(c.expect(re.compile(b"\r\n( +)\\^\r\ndebug>")).group(1))
        self.assertEqual(len(set(stops)), 1, "each pass stops at the body statement: %r" % stops)
        self.assertIn(b"i0", c.output)
        self.assertIn(b"i1", c.output)
        self.assertNotIn(b"i2", c.output)
        self.exchange(c, "c\r", b"c\r\ni2\r\n=undefined\r\n>")
        self.finish(c)

    def test_step_into_a_call_and_finish_it(self):
        c = self.start()
        self.define(c, "function twice(v) {\nvar r = v * 2;\nreturn r; }")
        self.define(c, "function outer() {\nvar a = twice(1);\nvar b = twice(a);\nreturn a + b; }")
        c.type("debugger;outer()\r")
        c.expect("debug>")
        self.exchange(c, "s\r", b"s\r\n" + BLANK + b"debugger;outer()\r\n" + b" " * 17 + b"^\r\ndebug>")
        c.type("s\r")
        c.expect("Stepping into outer\r\n")
        c.expect("var a = twice(1);\r\n")
        c.expect("debug>")
        c.type("s\r")
        c.expect("Stepping into twice\r\n")
        c.expect("var r = v * 2;\r\n")
        c.expect("debug>")
        # finishing twice stops back in outer, with the value it returned
        c.type("f\r")
        c.expect("Value returned is =2\r\n")
        c.expect("debug>")
        self.exchange(c, "p typeof a\r", b"p typeof a\r\n=\"undefined\"\r\ndebug>")
        # next steps over the second call instead of into it
        c.type("n\r")
        c.expect("var b = twice(a);\r\n")
        c.expect("debug>")
        c.type("n\r")
        c.expect("debug>")
        self.assertNotIn(b"Stepping into twice\r\n" * 2, c.output)
        self.exchange(c, "p [a,b]\r", b"p [a,b]\r\n=[ 2, 4 ]\r\ndebug>")
        # finishing outer does not stop at the returns of what it calls
        c.type("f\r")
        c.expect("Value returned is =6\r\n")
        c.expect("debug>")
        self.exchange(c, "c\r", b"c\r\n=6\r\n>")
        self.finish(c)

    def test_quit_abandons_the_program(self):
        c = self.start()
        self.exchange(c, "debugger;print('not run')\r",
                      b"debugger;print('not run')\r\n" + BLANK + b"debugger;print('not run')\r\n"
                      + BLANK + b"^\r\ndebug>")
        self.exchange(c, "q\r", b"q\r\nExecution Interrupted\r\n>")
        self.assertNotIn(b"not run\r\n=", c.output)
        self.exchange(c, "2+2\r", b"2+2\r\n=4\r\n>")
        self.finish(c)

    def test_sigint_abandons_the_program_too(self):
        c = self.start()
        self.exchange(c, "debugger;print('not run')\r",
                      b"debugger;print('not run')\r\n" + BLANK + b"debugger;print('not run')\r\n"
                      + BLANK + b"^\r\ndebug>")
        c.signal(signal.SIGINT)
        c.expect("Execution Interrupted\r\n>", timeout=5)
        self.exchange(c, "2+2\r", b"2+2\r\n=4\r\n>")
        self.assertNotIn(b"not run\r\n", c.output)
        self.finish(c)

    def test_reset_resets_the_interpreter(self):
        c = self.start()
        c.type("var kept=1;debugger;kept=2\r")
        c.expect("debug>")
        c.type("reset\r")
        c.expect(PROMPT_READY)
        self.exchange(c, "typeof kept\r", b"typeof kept\r\n=\"undefined\"\r\n>")
        self.finish(c)

    def test_ctrl_c_in_running_code_enters_and_a_second_one_breaks(self):
        c = self.start()
        c.type("var n=0;while(true){n++;}\r")
        time.sleep(0.5)
        c.send("\x03")
        c.expect(re.compile(re.escape(b"var n=0;while(true){n++;}\r\n") + b" +\\^\r\ndebug>"))
        self.exchange(c, "p n>0\r", b"p n>0\r\n=true\r\ndebug>")
        # continue runs on; Ctrl-C stops it again, and a second Ctrl-C breaks
        c.type("c\r")
        time.sleep(0.3)
        c.send("\x03")
        c.expect("c\r\n")
        c.expect("debug>")
        c.send("\x03")
        c.expect("Execution Interrupted\r\n>")
        self.exchange(c, "6*7\r", b"6*7\r\n=42\r\n>")
        self.finish(c)

    def test_only_the_console_is_served_while_waiting(self):
        c = self.start()
        c.type("var ticks=0;var t=setInterval(function(){ticks++;},20);\r")
        c.expect("=")
        c.expect(">")
        c.type("debugger;\r")
        c.expect("debug>")
        c.type("p ticks\r")
        before = int(c.expect(re.compile(b"=(\\d+)\r\ndebug>")).group(1))
        time.sleep(0.5)
        c.type("p ticks\r")
        after = int(c.expect(re.compile(b"=(\\d+)\r\ndebug>")).group(1))
        self.assertEqual(before, after, "a timer ran while the debugger waited")
        c.type("c\r")
        c.expect("=undefined\r\n>")
        time.sleep(0.3)
        c.type("ticks>%d\r" % after)
        c.expect("=true\r\n>")
        self.finish(c)

    def test_debugger_in_a_timer_callback(self):
        c = self.start()
        c.type("setTimeout(function(){var inTimer=1;debugger;print('resumed');},50);\r")
        c.expect("\r\x1b[J        var inTimer=1;debugger;print('resumed');\r\n" + " " * 22 + "^\r\ndebug>")
        self.exchange(c, "i l\r", b"i l\r\nLocals:\r\n" + RULE + b" inTimer" + b" " * 13 + b" : 1\r\n\r\n\r\ndebug>")
        c.type("c\r")
        c.expect("resumed\r\n")
        self.exchange(c, "3\r", b"3\r\n=3\r\n>")
        self.finish(c)

    def test_debugger_history_is_its_own(self):
        c = self.start()
        self.exchange(c, "11\r", b"11\r\n=11\r\n>")
        c.type("debugger;\r")
        c.expect("debug>")
        self.exchange(c, "p 22\r", b"p 22\r\n=22\r\ndebug>")
        self.exchange(c, "\x1b[A", b"\x1b[Jp 22")
        self.exchange(c, "\r", b"\r\n=22\r\ndebug>")
        self.exchange(c, "c\r", b"c\r\n=undefined\r\n>")
        # the console's own history holds the JavaScript lines only
        self.exchange(c, "\x1b[A", b"\x1b[Jdebugger;")
        self.exchange(c, "\x1b[A", b"\x1b[D" * 9 + b"\x1b[J11")
        self.exchange(c, "\x15", b"\x1b[D\x1b[D\r\x1b[J>")
        self.finish(c)

    def test_line_run_with_echo_off_never_stops(self):
        c = self.start()
        c.type("\x10" + "debugger;print('went on')\r")
        self.assertEqual(c.read_for(0.8), b"went on\r\n>")
        self.assertNotIn(b"debug>", c.output)
        self.exchange(c, "1\r", b"1\r\n=1\r\n>")
        self.finish(c)

    def test_echo_off_is_lifted_for_the_debugger_and_comes_back(self):
        c = self.start()
        self.exchange(c, "echo(0)\r", b"echo(0)\r\n")
        c.type("debugger;\r")
        c.expect("debug>")
        self.exchange(c, "p 5\r", b"p 5\r\n=5\r\ndebug>")
        c.type("c\r")
        c.expect("c\r\n")
        c.type("1+2\r")
        self.assertEqual(c.read_for(0.5), b"")
        self.exchange(c, "echo(1)\r", b"=undefined\r\n>")
        self.finish(c)


@needs("executor", "print")
class DebuggerWithoutConsoleTest(KavoroTestCase):
    def test_script_and_eval_modes_run_through(self):
        r = self.kavoro("-e", "debugger;print('ran')")
        self.assertEqual((r.returncode, r.stdout), (0, "ran\r\n"))
        r = self.kavoro("-e", "var i=0;while(i<1000){i++;debugger;}print(i)")
        self.assertEqual((r.returncode, r.stdout), (0, "1000\r\n"))


if __name__ == "__main__":
    main()
