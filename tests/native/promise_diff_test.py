"""Differential tests of Promise against node, for the cases where kavoro's
promises behave as standard JavaScript: what each handler receives, which
handlers run, and the order of handlers along one chain and across
promises settled in turn.

Kavoro walks a rejection straight down a chain to its first rejection
handler and runs timers before queued callbacks in a loop pass, so programs
here never race a chain against a timer or compare how many queue steps
two different chains take.

Each program runs as a script file in kavoro and with `node -e` (with a
`print` that joins its arguments with spaces); the outputs must agree.
With KAVORO_ASAN naming a sanitizer build, each program runs there too and
must print no sanitizer report and the same output. No run may end with the
pool's leak listing ("USED VAR").
"""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtest import KAVORO, KavoroTestCase, sanitizer_report, scratch, write_file  # noqa: E402

NODE = shutil.which("node")
KAVORO_ASAN = os.environ.get("KAVORO_ASAN")
NODE_PRELUDE = "var print = (...a) => console.log(a.map(String).join(' '));\n"
TIMEOUT = 30

CASES = {
    "runs_after_current_code": "new Promise(r => r(1)).then(v => print('then', v)); print('sync');",
    "values_along_a_chain": "Promise.resolve(1).then(x => x + 1).then(x => x * 10).then(x => print(x));",
    "two_handlers_one_value": "var p = Promise.resolve('v'); var c = p.then(v => v + '1'); p.then(v => print('second', v));"
                              " c.then(v => print('chained', v));",
    "rejection_skips_fulfilment": "Promise.reject(1).then(v => print('never', v)).catch(e => print('caught', e));",
    "catch_then_continues": "Promise.reject('e').catch(e => e + '!').then(v => print('after', v));",
    "handler_returns_a_promise": "Promise.resolve(2).then(v => new Promise(r => setTimeout(() => r(v * 3), 5)))"
                                 ".then(v => print('followed', v));",
    "settles_once": "new Promise((res, rej) => { res(1); res(2); rej(3); }).then(v => print('once', v), e => print('no', e));",
    "executor_throws": "new Promise(() => { throw new Error('boom'); }).catch(e => print(e.message));",
    "handler_throws": "Promise.resolve().then(() => { throw 'inner'; }).then(() => print('skipped')).catch(e => print('got', e));",
    "all_values_in_order": "var slow = new Promise(r => setTimeout(() => r('late'), 10));"
                           " Promise.all([slow, 5, Promise.resolve('now')]).then(a => print(JSON.stringify(a)));",
    "all_plain_values": "Promise.all([1, 2]).then(a => print(a.length, a[0], a[1]));",
    "all_empty": "Promise.all([]).then(a => print('empty', a.length));",
    "all_first_rejection": "var never = new Promise(() => {}); Promise.all([never, Promise.reject('r1')])"
                           ".then(() => print('no'), e => print('rejected', e));",
    "resolve_with_a_promise": "new Promise(r => r(Promise.resolve('inner'))).then(v => print('adopted', v));",
    "resolve_returns_promise_itself": "var p = Promise.resolve(1); print(Promise.resolve(p) === p);",
    "thenable": "Promise.resolve({ q: 4, then: function (r) { r(this.q * 2); } }).then(v => print('thenable', v));",
    "late_handlers_settle_their_chain": "var p = Promise.resolve(7); setTimeout(() => p.then(v => v + 1)"
                                        ".then(v => print('late', v)), 10);",
    "late_catch": "var p = Promise.reject('x'); p.catch(() => {}); setTimeout(() => p.catch(e => 'seen ' + e)"
                  ".then(v => print(v)), 10);",
    "independent_promises_in_turn": "var log = []; Promise.resolve('a').then(v => log.push(v));"
                                    " Promise.resolve('b').then(v => log.push(v)); setTimeout(() => print(log.join()), 10);",
    "instance": "print(new Promise(() => {}) instanceof Promise, typeof Promise.all);",
}


def kavoro_output(binary, program):
    with scratch() as d:
        write_file(os.path.join(d, "case.js"), program)
        proc = subprocess.run([binary, "case.js"], cwd=d, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=TIMEOUT)
    out, err = proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")
    return out.replace("\r", ""), sanitizer_report(err) or sanitizer_report(out), proc.returncode


class PromiseDifferentialTest(KavoroTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not NODE:
            raise unittest.SkipTest("node is not installed")

    def check(self, program):
        want = subprocess.run([NODE, "-e", NODE_PRELUDE + program], capture_output=True, text=True,
                              timeout=TIMEOUT)
        self.assertEqual(want.returncode, 0, want.stderr)
        for binary in [KAVORO] + ([KAVORO_ASAN] if KAVORO_ASAN else []):
            out, report, status = kavoro_output(binary, program)
            self.assertIsNone(report, "sanitizer: %s" % report)
            self.assertNotIn("USED VAR", out)
            self.assertEqual((out.strip(), status), (want.stdout.strip(), 0), binary)


def _install():
    for name, program in CASES.items():
        setattr(PromiseDifferentialTest, "test_" + name, lambda self, p=program: self.check(p))


_install()

if __name__ == "__main__":
    unittest.main(verbosity=2)
