"""Shared helpers for process tests of the kavoro binary.

- run(): start the binary with arguments, optional stdin bytes (or stdin
  closed) and a working directory, wait with a timeout, return its output.
- scratch(): a temporary working directory, optionally filled with files, so
  no test leaves anything (such as kavoro.flash) in the repository.
- Console: a pseudo-terminal driver that types keys and waits for output.
- probe(): a cached check of what the binary can already do, for
  unittest.skipUnless on tests that need a feature still being built.
- KavoroTestCase: fails a test when a sanitizer reported anything.
- ConsoleTestCase: starts the console, checks byte-exact exchanges with it
  and quits it, checking that it left no block and no sanitizer report.

The binary is taken from $KAVORO (set by ctest), else build/kavoro.
"""

import contextlib
import fcntl
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import time
import unittest

ROOT = os.environ.get("KAVORO_ROOT") or os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
KAVORO = os.environ.get("KAVORO") or os.path.join(ROOT, "build", "kavoro")

DEFAULT_TIMEOUT = 60
PROMPT_READY = b" 2d00\r\n\r\n>"  # the end of the banner: the console takes keys from here
SANITIZER_MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                     "AddressSanitizer:DEADLYSIGNAL")


class Result:
    """Outcome of one run: text is decoded as Latin-1 so it maps byte for byte."""

    def __init__(self, args, returncode, stdout, stderr, timed_out):
        self.args = args
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.timed_out = timed_out

    def __repr__(self):
        return "Result(args=%r, returncode=%r, timed_out=%r,\nstdout=%r,\nstderr=%r)" % (
            self.args, self.returncode, self.timed_out, self.stdout[-3000:], self.stderr[-3000:])


def _close_stdin():
    os.close(0)


def run(args, stdin=None, cwd=None, timeout=DEFAULT_TIMEOUT, close_stdin=False, env=None):
    """Run kavoro with args. stdin: bytes to feed, or None for /dev/null;
    close_stdin starts the process with descriptor 0 closed. cwd defaults to
    a fresh temporary directory that is removed afterwards."""
    with contextlib.ExitStack() as stack:
        if cwd is None:
            cwd = stack.enter_context(scratch())
        if close_stdin:
            stdin_arg, preexec, data = None, _close_stdin, None
        elif stdin is None:
            stdin_arg, preexec, data = subprocess.DEVNULL, None, None
        else:
            stdin_arg, preexec, data = subprocess.PIPE, None, stdin
        proc = subprocess.Popen([KAVORO] + list(args), cwd=cwd, stdin=stdin_arg,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                preexec_fn=preexec, env=env)
        timed_out = False
        try:
            out, err = proc.communicate(data, timeout=timeout)
        except subprocess.TimeoutExpired:
            timed_out = True
            proc.kill()
            out, err = proc.communicate()
        return Result(args, proc.returncode, out.decode("latin-1"), err.decode("latin-1"), timed_out)


@contextlib.contextmanager
def scratch(files=None):
    """A temporary directory holding files ({relative path: text or bytes})."""
    path = tempfile.mkdtemp(prefix="kavoro-test-")
    try:
        for name, content in (files or {}).items():
            write_file(os.path.join(path, name), content)
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)


def write_file(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(content, bytes) else "w"
    with open(path, mode) as f:
        f.write(content)


def sanitizer_report(text):
    """The first sanitizer line in text, or None."""
    for line in text.splitlines():
        if any(marker in line for marker in SANITIZER_MARKERS):
            return line
    return None


class Console:
    """kavoro on a pseudo-terminal that is its controlling terminal, as when a
    user starts it from a shell. Output is collected as bytes; expect() waits
    for a pattern and fails with everything read so far."""

    def __init__(self, args=(), cwd=None, env=None):
        self._stack = contextlib.ExitStack()
        self.cwd = cwd if cwd is not None else self._stack.enter_context(scratch())
        self.master, slave = os.openpty()
        self._stderr = tempfile.TemporaryFile()
        self.output = b""
        self._pos = 0
        try:
            self.proc = subprocess.Popen([KAVORO] + list(args), cwd=self.cwd, env=env,
                                         stdin=slave, stdout=slave, stderr=self._stderr,
                                         start_new_session=True, preexec_fn=_take_terminal)
        finally:
            os.close(slave)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _pump(self, timeout):
        """Read what is available within timeout; False at end of output."""
        ready, _, _ = select.select([self.master], [], [], max(timeout, 0))
        if not ready:
            return True
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return False
        if not data:
            return False
        self.output += data
        return True

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        os.write(self.master, data)

    def type(self, text, delay=0.01):
        """Send one key at a time, as a person types."""
        for ch in text:
            self.send(ch)
            time.sleep(delay)

    def expect(self, pattern, timeout=10):
        """Wait for pattern (bytes, str or compiled regex) after the previous
        match; returns the match object."""
        if isinstance(pattern, str):
            pattern = pattern.encode("latin-1")
        regex = pattern if hasattr(pattern, "search") else re.compile(re.escape(pattern))
        deadline = time.monotonic() + timeout
        while True:
            match = regex.search(self.output, self._pos)
            if match:
                self._pos = match.end()
                return match
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not self._pump(min(remaining, 0.1)):
                match = regex.search(self.output, self._pos)
                if match:
                    self._pos = match.end()
                    return match
                raise AssertionError("expected %r; output so far:\n%r\nstderr:\n%s"
                                     % (regex.pattern, self.output, self.stderr()))

    def read_for(self, seconds):
        """Collect output for a while; returns what arrived in that time."""
        start = len(self.output)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self._pump(deadline - time.monotonic()):
            pass
        return self.output[start:]

    def signal(self, sig):
        self.proc.send_signal(sig)

    def alive(self):
        return self.proc.poll() is None

    def wait(self, timeout=10):
        """Exit status, or None if still running after timeout. Output keeps
        being drained so the process never blocks on a full terminal."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            code = self.proc.poll()
            if code is not None:
                self.read_for(0.05)
                return code
            self._pump(0.05)
        return self.proc.poll()

    def stderr(self):
        self._stderr.seek(0)
        return self._stderr.read().decode("latin-1")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.master is not None:
            os.close(self.master)
            self.master = None
        self._stderr.close()
        self._stack.close()


def _take_terminal():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


_probes = {}


def probe(name):
    """True when the binary supports the named feature. Cached per process."""
    if name not in _probes:
        try:
            _probes[name] = bool(_PROBES[name]())
        except Exception:
            _probes[name] = False
    return _probes[name]


def _probe_executor():
    ok = run(["-e", "1"], timeout=20)
    bad = run(["-e", "throw 1"], timeout=20)
    return ok.returncode == 0 and bad.returncode == 1 and "Uncaught 1" in bad.stdout


def _probe_print():
    return "probe-7913" in run(["-e", "print('probe-' + (7900 + 13))"], timeout=20).stdout


def _probe_timers():
    r = run(["-e", "setTimeout(function(){ print('ti' + 'ck') }, 1)"], timeout=20)
    return r.returncode == 0 and "tick" in r.stdout


def _probe_console():
    with Console() as c:
        c.expect("Added SIGTERM hook", timeout=20)
        c.read_for(0.5)
        c.type("quit()\r")
        return c.wait(8) == 0


def _probe_telnet():
    r = run(["-e", "if (typeof require('TelnetServer').setOptions != 'function') throw 1"], timeout=20)
    return r.returncode == 0


_PROBES = {
    "executor": _probe_executor,
    "print": _probe_print,
    "timers": _probe_timers,
    "console": _probe_console,
    "telnet": _probe_telnet,
}


def needs(*features):
    """Skip a test (or class) until the binary has every named feature."""
    missing = [f for f in features if not probe(f)]
    return unittest.skipUnless(not missing, "kavoro lacks: " + ", ".join(missing))


class KavoroTestCase(unittest.TestCase):
    """Runs go through self.kavoro(), which fails on any sanitizer report. A
    missing binary fails every test rather than letting probes skip them."""

    @classmethod
    def setUpClass(cls):
        if not os.access(KAVORO, os.X_OK):
            raise AssertionError("kavoro binary not found at %s" % KAVORO)

    def kavoro(self, *args, **kwargs):
        result = run(list(args), **kwargs)
        self.assertFalse(result.timed_out, "timed out: %r" % result)
        self.assertIsNone(sanitizer_report(result.stderr), "sanitizer: %r" % result)
        return result

    def assertClean(self, console):
        report = sanitizer_report(console.stderr()) or sanitizer_report(console.output.decode("latin-1"))
        self.assertIsNone(report, "sanitizer: %s" % report)


class ConsoleTestCase(KavoroTestCase):
    """Tests of what a user sees at the console, one console per test."""

    def start(self):
        c = Console()
        self.addCleanup(c.close)
        c.expect(PROMPT_READY, timeout=20)
        return c

    def exchange(self, c, keys, expected, settle=0.3):
        """Type keys and check the exact bytes that come back."""
        c.type(keys)
        got = c.read_for(settle)
        deadline = time.monotonic() + 5
        while len(got) < len(expected) and time.monotonic() < deadline:
            got += c.read_for(0.2)
        self.assertEqual(got, expected)

    def finish(self, c):
        c.type("quit()\r")
        self.assertEqual(c.wait(10), 0)
        self.assertClean(c)
        self.assertNotIn(b"USED VAR", c.output, "blocks left allocated at exit")


def main():
    unittest.main(verbosity=2)


# ctest reports a test file that exits with this status as skipped.
SKIP_STATUS = 77
NETNS_ENV = "KAVORO_IN_NETNS"


def main_in_private_network(mounts=False):
    """main() inside a network namespace of the test's own with loopback up,
    so fixed ports (the telnet console's 2323, DNS's 53) are always free and
    no two tests collide; with mounts, also in a mount namespace of its own,
    where files such as /etc/resolv.conf may be mounted over. Without the
    rights to make them, the file's tests are reported skipped (ctest reads
    the SKIP_STATUS exit)."""
    if os.environ.get(NETNS_ENV) == "1":
        main()
    if not shutil.which("unshare") or not shutil.which("ip"):
        print("skipped: unshare and ip are needed for a private network namespace")
        raise SystemExit(SKIP_STATUS)
    script = os.path.abspath(sys.modules["__main__"].__file__)
    inner = "ip link set lo up && exec \"$0\" \"$@\""
    env = dict(os.environ, **{NETNS_ENV: "1"})
    unshare = ["unshare", "-n"] + (["-m", "--propagation", "private"] if mounts else [])
    probe = subprocess.run(unshare + ["true"], capture_output=True)
    if probe.returncode != 0:
        print("skipped: no private namespace: %s" % probe.stderr.decode(errors="replace").strip())
        raise SystemExit(SKIP_STATUS)
    raise SystemExit(subprocess.call(unshare + ["sh", "-c", inner, sys.executable, script] + sys.argv[1:],
                                     env=env))

