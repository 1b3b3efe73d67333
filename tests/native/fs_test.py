"""Process tests of files, pipes and module files: real files in a scratch
directory, FIFOs, devices, a read-only file, large copies and a program
split over several files, all through the kavoro binary.

Runs that must not grow the pool use the memory-test mode (--test-mem-n),
which runs a script as a test file with a fixed number of blocks: a copy
that held the data it moves, or a read that never stopped, would run out.
"""

import os
import shutil
import stat
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtest import KAVORO, Console, KavoroTestCase, main, scratch, write_file  # noqa: E402

MB = 1 << 20
SMALL_POOL = "4000"


class FifoWriter(threading.Thread):
    """Opens a FIFO for writing (which waits for the reader) and writes
    chunks until told to stop, or the given data once and closes."""

    def __init__(self, path, data=None, endless=False, hold=0):
        super().__init__(daemon=True)
        self.path, self.data, self.endless, self.hold = path, data, endless, hold
        self.stop = threading.Event()

    def run(self):
        try:
            with open(self.path, "wb", buffering=0) as f:
                if self.data:
                    f.write(self.data)
                while self.endless and not self.stop.is_set():
                    f.write(b"z" * 65536)
                self.stop.wait(self.hold)
        except (BrokenPipeError, OSError):
            pass


class FileSystemProcessTest(KavoroTestCase):
    def run_test_script(self, cwd, script, pool=SMALL_POOL, timeout=120):
        """Runs script as a test file with a pool of `pool` blocks; returns stdout."""
        write_file(os.path.join(cwd, "case.js"), script)
        r = self.kavoro("--test-mem-n", "case.js", pool, cwd=cwd, timeout=timeout)
        return r.stdout

    def assertPassedClean(self, out):
        self.assertIn("PASS case.js", out, out[-3000:])
        self.assertIn("AFTER GC: 0 Memory Records Used", out, out[-3000:])
        self.assertNotIn("USED VAR", out)

    def test_fifo_is_read_to_its_end(self):
        with scratch() as d:
            fifo = os.path.join(d, "pipe")
            os.mkfifo(fifo)
            writer = FifoWriter(fifo, b"through a fifo")
            writer.start()
            r = self.kavoro("-e", "print(JSON.stringify(require('fs').readFile('pipe')))", cwd=d, timeout=30)
            writer.join(5)
            self.assertEqual(r.stdout.strip(), '"through a fifo"', r)

    def test_endless_sources_stop_with_out_of_memory(self):
        # A source that never ends fills the pool: the program is stopped with
        # the memory error the event loop reports, and nothing is left over.
        script = ("var msg = 'none';\n"
                  "try { require('fs').readFile(SOURCE); } catch (e) { msg = e.message; }\n"
                  "print('went on'); result = 1;\n")
        with scratch() as d:
            out = self.run_test_script(d, script.replace("SOURCE", "'/dev/zero'"))
            self.assertStoppedForMemory(out)
            fifo = os.path.join(d, "endless")
            os.mkfifo(fifo)
            writer = FifoWriter(fifo, endless=True)
            writer.start()
            out = self.run_test_script(d, script.replace("SOURCE", "'endless'"))
            writer.stop.set()
            writer.join(5)
            self.assertStoppedForMemory(out)

    def assertStoppedForMemory(self, out):
        self.assertIn("New interpreter error: LOW_MEMORY,MEMORY", out, out[-3000:])
        self.assertNotIn("went on", out)
        self.assertIn("AFTER GC: 0 Memory Records Used", out, out[-3000:])
        self.assertNotIn("USED VAR", out)

    def test_ctrl_c_stops_a_read_that_waits_for_ever(self):
        with scratch() as d:
            fifo = os.path.join(d, "silent")
            os.mkfifo(fifo)
            writer = FifoWriter(fifo, hold=60)
            writer.start()
            write_file(os.path.join(d, "wait.js"), "print('reading'); require('fs').readFile('silent');\n")
            with Console(["wait.js"], cwd=d) as c:
                c.expect("reading", timeout=20)
                time.sleep(0.5)
                self.assertTrue(c.alive(), "the read should still be waiting")
                c.send("\x03")
                code = c.wait(20)
                writer.stop.set()
                self.assertIsNotNone(code, "Ctrl-C did not stop the read: %r" % c.output)
                self.assertClean(c)

    def test_full_disk_is_an_error(self):
        r = self.kavoro("-e", "try { require('fs').writeFile('/dev/full', 'x'); print('no error'); }"
                              " catch (e) { print(e.message); }")
        self.assertIn("Unable to write file /dev/full : No space left on device", r.stdout)
        r = self.kavoro("-e", "var f = K.openFile('/dev/full', 'w');"
                              " try { print(f.write('x')); } catch (e) { print(e.message); } f.close();")
        self.assertIn("Unable to write file : No space left on device", r.stdout)

    @unittest.skipUnless(os.geteuid() != 0 or shutil.which("setpriv"), "needs an unprivileged user")
    def test_read_only_file_cannot_be_written(self):
        with scratch() as d:
            path = os.path.join(d, "locked.txt")
            write_file(path, "keep")
            os.chmod(path, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
            os.chmod(d, 0o777)
            script = ("var fs = require('fs'), out = [];"
                      "try { fs.writeFile('locked.txt', 'x'); out.push('written'); } catch (e) { out.push(e.message); }"
                      "try { K.openFile('locked.txt', 'a'); out.push('opened'); } catch (e) { out.push(e.message); }"
                      "out.push(fs.readFile('locked.txt')); print(out.join('|'));")
            args = [KAVORO, "-e", script]
            if os.geteuid() == 0:
                args = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + args
            import subprocess
            r = subprocess.run(args, cwd=d, capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
            self.assertEqual(r.stdout.decode().strip(),
                             "Could not open file : UNKNOWN|Could not open file : UNKNOWN|keep", r)
            with open(path) as f:
                self.assertEqual(f.read(), "keep")

    def test_pipe_copies_a_large_file_in_a_small_pool(self):
        data = os.urandom(MB)
        script = ("var src = K.openFile('big.bin', 'r'), dst = K.openFile('copy.bin', 'w');\n"
                  "src.pipe(dst, {chunkSize: 512, complete: function (p) { moved = p.position; }});\n"
                  "setTimeout(function () {}, 1);\n"
                  "var moved = 0;\n"
                  "function check() { if (moved) result = moved == %d; else setTimeout(check, 20); }\n"
                  "check();\n" % MB)
        with scratch({"big.bin": data}) as d:
            out = self.run_test_script(d, script, timeout=300)
            self.assertPassedClean(out)
            with open(os.path.join(d, "copy.bin"), "rb") as f:
                self.assertEqual(f.read(), data)

    def test_pipe_into_a_slow_consumer(self):
        data = bytes(range(256)) * (MB // 256)
        script = ("var got = 0, writes = 0, sum = 0;\n"
                  "var slow = { write: function (d) {\n"
                  "    writes++; got += d.length; for (var i = 0; i < d.length; i += 4093) sum += d.charCodeAt(i);\n"
                  "    var self = this; setTimeout(function () { self.emit('drain'); }, 0);\n"
                  "    return false; },\n"
                  "  end: function () { result = got == %d && writes == %d; } };\n"
                  "K.pipe(K.openFile('big.bin', 'r'), slow, {chunkSize: 8192});\n" % (MB, MB // 8192))
        with scratch({"big.bin": data}) as d:
            out = self.run_test_script(d, script, timeout=300)
            self.assertPassedClean(out)

    def test_pipe_end_losing_its_method_reports_once(self):
        r = self.kavoro("-e", "var s = {read: function () { return 'x'; }}, d = {write: function () {}};"
                              " K.pipe(s, d, {complete: function () { print('complete'); }});"
                              " delete s.read; delete d.write;"
                              " setTimeout(function () { print('still running'); }, 50);")
        out = r.stdout.replace("\r", "")
        self.assertEqual(out.count("Source Stream does not implement the required read(length) method."), 1, r)
        self.assertIn("complete", out)
        self.assertIn("still running", out)

    def test_program_split_over_three_files_runs_from_elsewhere(self):
        files = {
            "app/main.js": ("var shapes = require('./lib/shapes');\n"
                            "var report = require('./lib/report.js');\n"
                            "print(report.line(shapes.area({w: 3, h: 4})));\n"
                            "print(require('./lib/shapes') === shapes, require('./lib/units').calls);\n"),
            "app/lib/shapes.js": ("var units = require('./units');\n"
                                  "exports.area = function (r) { return units.metres(r.w * r.h); };\n"),
            "app/lib/units.js": ("exports.calls = 0;\n"
                                 "exports.metres = function (n) { exports.calls++; return n + ' m2'; };\n"),
            "app/lib/report.js": ("module.exports = { line: function (t) {"
                                  " return 'area: ' + t + ' from ' + __filename.split('/').pop(); } };\n"),
            "elsewhere/lib/shapes.js": "throw new Error('wrong directory');\n",
        }
        with scratch(files) as d:
            r = self.kavoro("../app/main.js", cwd=os.path.join(d, "elsewhere"))
            self.assertEqual(r.returncode, 0, r)
            self.assertEqual(r.stdout.replace("\r", "").strip().split("\n"),
                             ["area: 12 m2 from report.js", "true 1"], r)
            self.assertNotIn("USED VAR", r.stdout)

    def test_relative_require_at_the_console_uses_the_working_directory(self):
        with scratch({"mod.js": "exports.v = 42;\n"}) as d:
            r = self.kavoro("-e", "print(require('./mod').v)", cwd=d)
            self.assertEqual(r.stdout.strip(), "42", r)

    def test_saved_file_handle_reads_as_closed_after_a_restart(self):
        with scratch({"a.txt": "abcdef"}) as d:
            r = self.kavoro("-e", "var f = K.openFile('a.txt', 'r'); print(f.read(2)); save();", cwd=d)
            self.assertIn("ab", r.stdout, r)
            r = self.kavoro("-e", "print(JSON.stringify([f.read(2), f.write('x')])); f.close();"
                                  " var g = K.openFile('a.txt', 'r'); print(g.read(3));", cwd=d)
            self.assertEqual(r.returncode, 0, r)
            self.assertIn("[null,0]", r.stdout, r)
            self.assertIn("abc", r.stdout, r)

    def test_node_modules_file(self):
        with scratch({"node_modules/thing.js": "exports.name = 'thing';\n"}) as d:
            r = self.kavoro("-e", "print(require('thing').name)", cwd=d)
            self.assertEqual(r.stdout.strip(), "thing", r)


if __name__ == "__main__":
    main()
