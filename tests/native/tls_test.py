"""TLS client sessions against `openssl s_server` on 127.0.0.1, with a CA
and a server certificate for "localhost" made by the test: the server is
verified against the "ca" option (PEM text, a PEM file name, DER bytes) or
the system store, the host name is checked, `rejectUnauthorized: false`
opts out; a failed verification is an "error" and a closed socket, never
data; the peer's close notify ends the connection normally; https:
requests and the https module go through the same sessions. A session's
memory is taken from the variable pool and given back at its close; a pool
too small for one fails the connection with an "error", cleanly. Every
wait is bounded."""

import glob
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvtest  # noqa: E402
from kvtest import KavoroTestCase  # noqa: E402
from net_test import HOST, NetCase, free_port, wait_listening  # noqa: E402

HAVE_OPENSSL = shutil.which("openssl") is not None


def openssl(*args, cwd):
    subprocess.run(["openssl"] + list(args), cwd=cwd, check=True, capture_output=True, timeout=60)


@unittest.skipUnless(HAVE_OPENSSL, "openssl is needed")
class TlsTest(NetCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.dir = tempfile.mkdtemp()
        d = cls.dir
        with open(os.path.join(d, "ext.cnf"), "w") as f:
            f.write("subjectAltName=DNS:localhost\n")
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                "-days", "2", "-subj", "/CN=Kavoro Test CA", cwd=d)
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "srv.key", "-out", "srv.csr",
                "-subj", "/CN=localhost", cwd=d)
        openssl("x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", "srv.pem", "-days", "2", "-extfile", "ext.cnf", cwd=d)
        openssl("x509", "-in", "ca.pem", "-outform", "DER", "-out", "ca.der", cwd=d)
        cls.port = free_port()
        cls.server = subprocess.Popen(["openssl", "s_server", "-quiet", "-accept", str(cls.port), "-cert", "srv.pem",
                                       "-key", "srv.key", "-www"], cwd=d, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_listening(cls.port)

    @classmethod
    def tearDownClass(cls):
        cls.server.kill()
        cls.server.wait(10)
        shutil.rmtree(cls.dir, ignore_errors=True)
        super().tearDownClass()

    def ca_pem(self):
        with open(os.path.join(self.dir, "ca.pem")) as f:
            return f.read()

    def ca_der(self):
        with open(os.path.join(self.dir, "ca.der"), "rb") as f:
            return list(f.read())

    CONNECT = """
var c = require("tls").connect(%(options)s, function() { print("connected"); c.write("GET / HTTP/1.0\\r\\n\\r\\n"); });
var body = "";
c.on("data", function(d) { body += d; });
c.on("error", function(e) { print("error " + e.code + " " + e.message); });
c.on("close", function(e) { print("close " + e + (body.indexOf("HTTP/1.0 200 ok") == 0 ? " with page" : " without page")); });
"""

    def connect(self, options):
        code = "var CA_PEM = %r; var CA_DER = new Uint8Array(%r); var CA_FILE = %r;\n" % (
            self.ca_pem(), self.ca_der(), os.path.join(self.dir, "ca.pem"))
        code += self.CONNECT % {"options": options.replace("PORT", str(self.port))}
        out, _ = self.run_script(code)
        return out

    def test_verification(self):
        ok = "connected\r\nclose false with page\r\n"
        refused = "close true without page\r\n"
        cases = [
            ('{host: "localhost", port: PORT, ca: CA_PEM}', ok),
            ('{host: "localhost", port: PORT, ca: CA_FILE}', ok),
            ('{host: "localhost", port: PORT, ca: CA_DER}', ok),
            ('{host: "localhost", port: PORT, ca: function() { return CA_PEM; }}', ok),
            # the system store does not know the test's CA
            ('{host: "localhost", port: PORT}', refused),
            # the certificate is for localhost, not for this name
            ('{host: "127.0.0.1", port: PORT, ca: CA_PEM}', refused),
            ('{host: "127.0.0.1", port: PORT, rejectUnauthorized: false}', ok),
        ]
        for options, expected in cases:
            with self.subTest(options=options):
                out = self.connect(options)
                self.assertTrue(out.endswith(expected), out)
                if expected == refused:
                    self.assertIn("error -13 SSL handshake failed\r\n", out)
                    self.assertNotIn("connected", out)

    def test_failed_setup_closes_the_plain_socket(self):
        lsock = socket.socket()
        lsock.bind((HOST, 0))
        lsock.listen(1)
        lsock.settimeout(10)
        seen = []

        def peer():
            conn, _ = lsock.accept()
            conn.settimeout(5)
            seen.append(conn.recv(100))
            conn.close()

        thread = threading.Thread(target=peer, daemon=True)
        thread.start()
        code = self.CONNECT % {"options": '{host: "localhost", port: %d, ca: "%s"}' % (lsock.getsockname()[1], "x" * 150)}
        out, _ = self.run_script("try {" + code + "} catch (e) { print('refused: ' + e.message); }")
        lsock.settimeout(1)
        try:
            lsock.accept()
        except socket.timeout:
            pass
        thread.join(3)
        lsock.close()
        self.assertIn("HTTPS init failed! mbedtls_x509_crt_parse of 'ca'", out)
        self.assertIn(seen, ([], [b""]))

    def test_https_module(self):
        code = """
var https = require("https"), CA = %r, done = 0;
function report(name, res) {
  var n = 0;
  res.on("data", function(d) { n += d.length; });
  res.on("close", function(e) { print(name + " " + res.statusCode + " " + (n > 100) + " " + e); });
}
https.get({host: "localhost", port: %d, path: "/", ca: CA}, function(res) { report("get", res); });
https.request({host: "localhost", port: %d, path: "/", ca: CA}, function(res) { report("request", res); }).end();
var refused = https.get("https://localhost:%d/", function(res) { print("data from an unverified server"); });
refused.on("error", function(e) { print("unverified " + e.code); });
""" % (self.ca_pem(), self.port, self.port, self.port)
        out, _ = self.run_script(code)
        lines = sorted(line for line in out.splitlines() if line and not line.startswith("WARNING: "))
        self.assertEqual(lines, ["get 200 true false", "request 200 true false", "unverified -13"], out)

    def test_session_memory_comes_from_the_pool(self):
        code = """
var tls = require("tls"), CA = %r, before = process.memory().usage, open = 0;
var c = tls.connect({host: "localhost", port: %d, ca: CA}, function() {
  open = process.memory().usage;
  c.write("GET / HTTP/1.0\\r\\n\\r\\n");
});
c.on("data", function() {});
c.on("close", function(e) {
  c = undefined;
  setTimeout(function() { print("open " + (open - before) + " after " + (process.memory().usage - before) + " " + e); }, 1);
});
""" % (self.ca_pem(), self.port)
        out, _ = self.run_script(code)
        self.assertNotIn("USED VAR", out)
        words = out.split()
        self.assertEqual(len(words), 5, out)
        # about 33 KB of record buffers alone, in 28-byte blocks
        self.assertGreater(int(words[1]), 33 * 1024 // 28, out)
        self.assertLess(int(words[3]), 64, out)
        self.assertEqual(words[4], "false", out)

    def test_pool_too_small_for_a_session(self):
        code = """
var c = require("tls").connect({host: "localhost", port: %d, ca: %r}, function() {
  print("connected");
  c.write("GET / HTTP/1.0\\r\\n\\r\\n");
});
c.on("data", function() {});
c.on("error", function(e) { print("error " + e.code + " " + e.message); });
c.on("close", function(e) { print("close " + e); setTimeout(function() { result = 1; }, 1); });
""" % (self.port, self.ca_pem())
        # too small for the record buffers, and too small for the handshake
        for blocks in (600, 1800):
            with self.subTest(blocks=blocks), kvtest.scratch({"cap.js": code}) as d:
                r = self.kavoro("--test-mem-n", "cap.js", str(blocks), cwd=d, timeout=60)
                self.assertFalse(r.timed_out, r)
                self.assertIsNone(kvtest.sanitizer_report(r.stdout + r.stderr), r)
                self.assertIn("error -2 out of memory\r\nclose true\r\n", r.stdout, r)
                self.assertIn("PASS cap.js", r.stdout, r)
                self.assertIn("AFTER GC: 0 Memory Records Used", r.stdout, r)
                self.assertNotIn("USED VAR", r.stdout, r)
                self.assertEqual(r.returncode, 0, r)

    def test_library_allocates_only_through_the_pool(self):
        archives = glob.glob(os.path.join(os.path.dirname(kvtest.KAVORO), "mbedtls", "*.a"))
        if not archives or not shutil.which("nm"):
            self.skipTest("the build's mbed TLS archives and nm are needed")
        heap = {"calloc", "malloc", "realloc", "free", "snprintf", "__snprintf_chk", "__vsnprintf_chk"}
        for archive in archives:
            with self.subTest(archive=os.path.basename(archive)):
                out = subprocess.run(["nm", "-u", archive], capture_output=True, text=True, timeout=60).stdout
                undefined = {line.split()[-1] for line in out.splitlines() if line.strip().startswith("U ")}
                self.assertEqual(undefined & heap, set())
                self.assertIn("kavoro_mbedtls_calloc", undefined)

    def test_https_request(self):
        code = """
require("http").get({protocol: "https:", host: "localhost", port: %d, path: "/", ca: %r}, function(res) {
  var n = 0;
  res.on("data", function(d) { n += d.length; });
  res.on("close", function(e) { print(res.statusCode + " " + (n > 100) + " " + e); });
});
""" % (self.port, self.ca_pem())
        out, _ = self.run_script(code)
        self.assertEqual(out, "200 true false\r\n")


if __name__ == "__main__":
    kvtest.main()
