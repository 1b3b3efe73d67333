"""Networking for scripts against real peers on 127.0.0.1: Kavoro's HTTP
server answers curl and raw sockets, its HTTP client talks to Python's
http.server and to hand-written raw servers, net sockets echo, dgram
exchanges datagrams with Python UDP sockets. Covers the guards: CR/LF in
heads refused, the connection cap, the header cap (431), Content-Length
digits only, chunk-size rules, early-leaving clients, zero-length and
oversized datagrams, refused connects as "error" events.

Each case runs one kavoro script that stops by itself (its servers close
after the expected traffic, a guard timer closes them otherwise); every
wait is bounded and ports are picked free by the test."""

import http.server
import os
import shutil
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvtest  # noqa: E402
from kvtest import KAVORO, KavoroTestCase, sanitizer_report, scratch  # noqa: E402

HOST = "127.0.0.1"
WAIT = 15


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


class Script:
    """A kavoro script running in the background; finish() waits for it."""

    def __init__(self, code):
        self._dir = scratch()
        path = os.path.join(self._dir.__enter__(), "net.js")
        with open(path, "w") as f:
            f.write(code)
        self.proc = subprocess.Popen([KAVORO, path], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, cwd=os.path.dirname(path))

    def finish(self, timeout=WAIT):
        try:
            out, err = self.proc.communicate(timeout=timeout)
            timed_out = False
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
            timed_out = True
        self._dir.__exit__(None, None, None)
        return out.decode("latin-1"), err.decode("latin-1"), timed_out


def wait_listening(port, timeout=WAIT):
    """Waits until something accepts on port (probe connections close at once)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            socket.create_connection((HOST, port), timeout=0.5).close()
            return
        except OSError:
            time.sleep(0.05)
    raise AssertionError("nothing listens on %d" % port)


def raw_exchange(port, data, timeout=5):
    """Sends data on a fresh connection and reads until the peer closes."""
    with socket.create_connection((HOST, port), timeout=timeout) as s:
        s.sendall(data)
        got = b""
        while True:
            try:
                chunk = s.recv(65536)
            except socket.timeout:
                break
            if not chunk:
                break
            got += chunk
        return got


def curl(*args):
    return subprocess.run(["curl", "-s", "-m", "5"] + list(args), capture_output=True, timeout=10)


# A server script: `handler` is the body of function(req,res); the server
# closes after `count` requests, or when the guard timer fires.
SERVER = """
var served = 0, port = %(port)d;
var guard = setTimeout(function() { print("guard fired"); srv.close(); }, 10000);
var srv = require("http").createServer(function(req, res) {
  served++;
  %(handler)s
  if (served >= %(count)d) { srv.close(); clearTimeout(guard); }
});
srv.listen(port);
%(extra)s
"""


class NetCase(KavoroTestCase):
    def run_script(self, code, peer=None):
        """Runs code; peer() (if given) runs meanwhile. Returns the output."""
        script = Script(code)
        try:
            peer_result = peer() if peer else None
        finally:
            out, err, timed_out = script.finish()
        self.assertFalse(timed_out, "script did not end: %s %s" % (out, err))
        self.assertIsNone(sanitizer_report(err), err)
        self.assertNotIn("guard fired", out)
        return out, peer_result

    def serve(self, handler, peer, count=1, extra=""):
        port = free_port()

        def run_peer():
            wait_listening(port)
            return peer(port)

        return self.run_script(SERVER % {"port": port, "handler": handler, "count": count, "extra": extra},
                               run_peer)


@unittest.skipUnless(shutil.which("curl"), "curl is needed")
class HttpServerTest(NetCase):
    def test_answers_curl(self):
        cases = [
            # handler, curl arguments, expected output of curl -i (parts)
            ('res.writeHead(200); res.end("hello");', [], [b"HTTP/1.1 200 OK\r\n", b"Server: Kavoro 2d00\r\n", b"hello"]),
            ('res.writeHead(404, {"Content-Type": "text/plain"}); res.end("gone " + req.method + " " + req.url);',
             ["-X", "DELETE"], [b"HTTP/1.1 404 OK\r\n", b"Content-Type: text/plain\r\n", b"gone DELETE /p?q=1"]),
            ('res.writeHead(200, {"Transfer-Encoding": "chunked"}); res.write("ab"); res.write("cd"); res.end("ef");',
             [], [b"Transfer-Encoding: chunked\r\n", b"abcdef"]),
            ('res.end("default head");', [], [b"HTTP/1.1 200 OK\r\nServer: Kavoro 2d00\r\n\r\ndefault head"]),
        ]
        for handler, args, expected in cases:
            with self.subTest(handler=handler):
                out, got = self.serve(handler, lambda port: curl("-i", *args, "http://%s:%d/p?q=1" % (HOST, port)))
                for part in expected:
                    self.assertIn(part, got.stdout)

    def test_post_body_in_one_segment_gets_data_and_end(self):
        handler = ('var body = ""; req.on("data", function(d) { body += d; });'
                   'req.on("end", function() { res.writeHead(200, {"Content-Length": body.length + 5});'
                   ' res.end("got: " + body); });')
        request = b"POST /f HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\nhello world"
        out, got = self.serve(handler, lambda port: raw_exchange(port, request))
        self.assertTrue(got.endswith(b"\r\n\r\ngot: hello world"), got)

    def test_chunked_request_body(self):
        handler = ('var body = ""; req.on("data", function(d) { body += d; });'
                   'req.on("end", function() { res.end("[" + body + "]"); });')
        request = b"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"
        out, got = self.serve(handler, lambda port: raw_exchange(port, request))
        self.assertTrue(got.endswith(b"[hello world]"), got)

    def test_malformed_requests_are_refused(self):
        # (request, status, requests the script sees): bad heads never reach
        # it; a bad chunk size arrives after the head did.
        cases = [
            (b"GET / HTTP/1.1\r\nX-Big: " + b"a" * 9000 + b"\r\n\r\n", b"HTTP/1.1 431 ", 1),
            (b"POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\nhello", b"HTTP/1.1 400 ", 1),
            (b"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", b"HTTP/1.1 400 ", 1),
            (b"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n123456789\r\n", b"HTTP/1.1 400 ", 2),
            (b"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", b"HTTP/1.1 400 ", 2),
        ]
        for request, status, count in cases:
            with self.subTest(request=request[:60]):
                def peer(port):
                    got = raw_exchange(port, request)
                    # the server is still there for well-formed requests
                    return got, raw_exchange(port, b"GET /ok HTTP/1.1\r\n\r\n")
                out, (got, after) = self.serve('req.on("end", function() { res.end("served " + req.url); });',
                                               peer, count=count)
                self.assertTrue(got.startswith(status), got)
                self.assertIn(b"served /ok", after)

    def test_line_breaks_in_response_heads_are_refused(self):
        handler = ('try { res.writeHead(200, {"X-A": "1\\r\\nSet-Cookie: evil=1"}); } catch (e) { print("refused " + e.message); }'
                   'try { res.writeHead(200, {"X-B\\n": "v"}); } catch (e) { print("refused name"); }'
                   'res.end("body");')
        out, got = self.serve(handler, lambda port: raw_exchange(port, b"GET / HTTP/1.1\r\n\r\n"))
        self.assertIn("refused HTTP header names and values may not contain CR or LF", out)
        self.assertIn("refused name", out)
        self.assertNotIn(b"evil", got)
        self.assertTrue(got.startswith(b"HTTP/1.1 200 OK\r\n"), got)

    def test_clients_leaving_early_free_their_connections(self):
        # With room for two connections, twenty clients that leave before
        # (or in the middle of) their request do not use up the server.
        extra = "srv.maxConnections = 2;"
        def peer(port):
            for i in range(20):
                with socket.create_connection((HOST, port), timeout=5) as s:
                    s.sendall(b"GET / HT" if i % 2 else b"POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc")
                time.sleep(0.02)
            return raw_exchange(port, b"GET /last HTTP/1.1\r\n\r\n")
        out, got = self.serve('res.end("served " + req.url);', peer, count=11, extra=extra)
        self.assertIn(b"served /last", got)

    def test_a_burst_of_clients_is_taken_in_together(self):
        # Forty clients connect while the event loop is held up; once it
        # runs again, they are all accepted and served within a few passes
        # (one accept a pass would need forty), none waiting for a retry of
        # its connect because the listen queue overflowed.
        port = free_port()
        code = """
var passes = 0, served = 0, atLast = -1, ticker;
var srv = require("http").createServer(function(req, res) { res.end("ok"); if (++served == 40) atLast = passes; });
srv.listen(%d);
setTimeout(function() {
  var t = getTime(); while (getTime() - t < 1.5);
  ticker = setInterval(function() { passes++; }, 0);
}, 10);
setTimeout(function() { print("served " + served + " within " + atLast + " passes"); clearInterval(ticker); srv.close(); }, 4000);
""" % port

        def peer():
            wait_listening(port)
            time.sleep(0.3)
            answers = []

            def client():
                try:
                    answers.append(raw_exchange(port, b"GET / HTTP/1.1\r\n\r\n"))
                except OSError as e:
                    answers.append(repr(e).encode())
            threads = [threading.Thread(target=client) for _ in range(40)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(WAIT)
            return answers
        out, answers = self.run_script(code, peer)
        self.assertEqual(len(answers), 40)
        self.assertTrue(all(a.endswith(b"ok") for a in answers), answers)
        words = out.split()
        self.assertEqual(words[:2], ["served", "40"], out)
        self.assertLess(int(words[3]), 20, out)

    def test_connections_past_the_cap_are_refused(self):
        extra = 'srv.maxConnections = 2; srv.on("error", function(e) { print("server error " + e.code + " " + e.message); });'
        def peer(port):
            # the listening probe's connection must be gone before the two
            # that fill the cap arrive, or it takes one of their places
            time.sleep(0.3)
            held = [socket.create_connection((HOST, port), timeout=5) for _ in range(2)]
            time.sleep(0.3)
            extra_conn = socket.create_connection((HOST, port), timeout=5)
            refused = extra_conn.recv(100)
            extra_conn.close()
            for s in held:
                s.close()
            time.sleep(0.3)
            return refused, raw_exchange(port, b"GET /after HTTP/1.1\r\n\r\n")
        out, (refused, after) = self.serve('res.end("served " + req.url);', peer, extra=extra)
        self.assertEqual(refused, b"")
        self.assertIn("server error -7 max sockets", out)
        self.assertIn(b"served /after", after)


class HttpClientTest(NetCase):
    def raw_server(self, answer, keep_open=False):
        """A one-shot raw TCP server: takes one request, sends answer (bytes
        or a list of pieces sent apart), closes. Returns (port, thread, seen)."""
        lsock = socket.socket()
        lsock.bind((HOST, 0))
        lsock.listen(4)
        lsock.settimeout(WAIT)
        seen = []

        def serve():
            try:
                conn, _ = lsock.accept()
            except OSError:
                return
            with conn:
                conn.settimeout(2)
                data = b""
                try:
                    while b"\r\n\r\n" not in data:
                        chunk = conn.recv(4096)
                        if not chunk:
                            break
                        data += chunk
                except OSError:
                    pass
                seen.append(data)
                for piece in (answer if isinstance(answer, list) else [answer]):
                    conn.sendall(piece)
                    time.sleep(0.1)
            lsock.close()

        thread = threading.Thread(target=serve, daemon=True)
        thread.start()
        return lsock.getsockname()[1], thread, seen

    CLIENT = """
var r = require("http").request(%(options)s, function(res) {
  print("status " + res.statusCode + " " + res.statusMessage + " v" + res.httpVersion);
  res.on("data", function(d) { print("data [" + d + "]"); });
  res.on("end", function() { print("end"); });
  res.on("close", function(e) { print("close " + e); });
});
r.on("error", function(e) { print("error " + e.code + " " + e.message); });
r.end(%(body)s);
"""

    def request(self, answer, options='{host: "127.0.0.1", port: %(port)d, path: "/x"}', body="undefined"):
        port, thread, seen = self.raw_server(answer)
        out, _ = self.run_script(self.CLIENT % {"options": options % {"port": port}, "body": body})
        thread.join(WAIT)
        return out, seen

    def test_responses(self):
        cases = [
            ([b"HTTP/1.0 404 Not Found\r\nContent-Length:5\r\n\r\nhello"],
             "status 404 Not Found v1.0\r\ndata [hello]\r\nend\r\nclose false\r\n"),
            ([b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", b"lo\r\n0\r\n\r\n"],
             "status 200 OK v1.1\r\ndata [hel]\r\ndata [lo]\r\nend\r\nclose false\r\n"),
            ([b"HTTP/1.1 200 OK\r\n\r\nuntil ", b"close"],
             "status 200 OK v1.1\r\ndata [until ]\r\ndata [close]\r\nend\r\nclose false\r\n"),
            ([b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\nhel"],
             "status 200 OK v1.1\r\ndata [hel]\r\nerror -1 connection closed\r\nend\r\nclose true\r\n"),
            ([b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort"],
             "status 200 OK v1.1\r\ndata [short]\r\nerror -1 connection closed\r\nend\r\nclose true\r\n"),
            # no response object reaches the script: only the request's "error"
            ([b"HTTP/1.1 200 OK\r\nX-Big: " + b"a" * 9000], "error -12 bad argument\r\n"),
            ([b""], "error -15 no response\r\n"),
        ]
        for answer, expected in cases:
            with self.subTest(answer=answer[0][:40]):
                out, seen = self.request(answer)
                self.assertEqual(out, expected)

    def test_request_head(self):
        cases = [
            ('{host: "127.0.0.1", port: %(port)d, path: "/x"}', "undefined",
             [b"GET /x HTTP/1.1\r\n", b"User-Agent: Kavoro 2d00\r\n", b"Connection: close\r\n",
              b"Host: 127.0.0.1:%(port)d\r\n"]),
            ('{host: "127.0.0.1", port: %(port)d, path: "/p", method: "POST", headers: {"Content-Length": 4, "X-A": "b"}}',
             '"body"', [b"POST /p HTTP/1.1\r\n", b"Content-Length: 4\r\n", b"X-A: b\r\n", b"\r\n\r\nbody"]),
            ('"http://127.0.0.1:%(port)d/from/url?a=1"', "undefined", [b"GET /from/url?a=1 HTTP/1.1\r\n"]),
            ('{port: %(port)d}', "undefined", [b"GET / HTTP/1.1\r\n", b"Host: 127.0.0.1:%(port)d\r\n"]),
        ]
        for options, body, expected in cases:
            with self.subTest(options=options):
                port, thread, seen = self.raw_server(b"HTTP/1.1 204 OK\r\nContent-Length: 0\r\n\r\n")
                out, _ = self.run_script(self.CLIENT % {"options": options % {"port": port}, "body": body})
                thread.join(WAIT)
                self.assertIn("status 204", out)
                for part in expected:
                    self.assertIn(part.replace(b"%(port)d", str(port).encode()), seen[0])

    def test_line_breaks_in_request_heads_are_refused(self):
        cases = ['{port: %(port)d, path: "/a HTTP/1.1\\r\\nX-Evil: 1\\r\\n"}',
                 '{port: %(port)d, path: "/", method: "GET\\n"}',
                 '{port: %(port)d, path: "/", headers: {"X-A": "v\\r\\nX-Evil: 1"}}',
                 '{port: %(port)d, path: "/", headers: {"X-\\nEvil": "v"}}']
        for options in cases:
            with self.subTest(options=options):
                lsock = socket.socket()
                lsock.bind((HOST, 0))
                lsock.listen(1)
                port = lsock.getsockname()[1]
                code = ("try { var r = require('http').request(%s); r.end(); print('sent'); }"
                        " catch (e) { print('refused: ' + e.message); }") % (options % {"port": port})
                out, _ = self.run_script(code)
                lsock.settimeout(0.3)
                with self.assertRaises(socket.timeout):
                    lsock.accept()
                lsock.close()
                self.assertIn("refused: HTTP", out)

    def test_against_python_http_server(self):
        with scratch({"page.txt": "served by python\n"}) as root:
            handler = lambda *a, **k: http.server.SimpleHTTPRequestHandler(*a, directory=root, **k)
            httpd = http.server.ThreadingHTTPServer((HOST, 0), handler)
            thread = threading.Thread(target=httpd.serve_forever, daemon=True)
            thread.start()
            try:
                code = ('require("http").get("http://127.0.0.1:%d/page.txt", function(res) {'
                        ' var body = ""; res.on("data", function(d) { body += d; });'
                        ' res.on("close", function() { print(res.statusCode + " " + JSON.stringify(body)); }); });'
                        % httpd.server_address[1])
                out, _ = self.run_script(code)
            finally:
                httpd.shutdown()
                httpd.server_close()
        self.assertEqual(out, '200 "served by python\\n"\r\n')


class NetSocketTest(NetCase):
    def test_echo_both_ways(self):
        port = free_port()
        code = """
var srv = require("net").createServer(function(c) {
  c.on("data", function(d) { c.write("echo:" + d); c.end(); });
});
srv.listen(%d);
var cl = require("net").connect({host: "127.0.0.1", port: %d}, function() { print("connected"); cl.write("hi"); });
cl.on("data", function(d) { print("got " + d); });
cl.on("close", function(e) { print("closed " + e); srv.close(); });
""" % (port, port)
        out, _ = self.run_script(code)
        self.assertEqual(out, "connected\r\ngot echo:hi\r\nclosed false\r\n")

    def test_python_peer_and_write_after_end(self):
        lsock = socket.socket()
        lsock.bind((HOST, 0))
        lsock.listen(1)
        lsock.settimeout(WAIT)
        got = []

        def serve():
            conn, _ = lsock.accept()
            with conn:
                conn.settimeout(5)
                conn.sendall(b"greetings")
                data = b""
                while True:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    data += chunk
                got.append(data)

        thread = threading.Thread(target=serve, daemon=True)
        thread.start()
        code = """
var c = require("net").connect({host: "127.0.0.1", port: %d});
c.on("connect", function() { c.write("one "); });
c.on("data", function(d) { print("data " + d); c.end("two");
  try { c.write("three"); } catch (e) { print("after end: " + e.message); } });
c.on("close", function(e) { print("close " + e); });
""" % lsock.getsockname()[1]
        out, _ = self.run_script(code)
        thread.join(WAIT)
        lsock.close()
        self.assertEqual(out, "data greetings\r\nafter end: This socket is closed.\r\nclose false\r\n")
        self.assertEqual(got, [b"one two"])

    def test_refused_connect_is_an_error_event(self):
        port = free_port()
        code = """
try {
  var c = require("net").connect({host: "127.0.0.1", port: %d}, function() { print("connected?"); });
  c.on("error", function(e) { print("error " + e.code); });
  c.on("close", function(e) { print("close " + e); });
  print("no exception");
} catch (e) { print("thrown " + e); }
""" % port
        out, _ = self.run_script(code)
        self.assertIn("no exception", out)
        self.assertRegex(out, r"error -\d+\r\nclose true\r\n$")


    def test_impossible_host_names_are_not_looked_up(self):
        for host in ["a..b", ".a", "a b", "x" * 254, "a\\u0000b"]:
            with self.subTest(host=host[:20]):
                code = ('var c = require("net").connect({host: "%s", port: 80});'
                        'c.on("error", function(e) { print("error " + e.code + " " + e.message); });' % host)
                out, _ = self.run_script(code)
                self.assertEqual(out, "error -6 not found\r\n")


class DgramTest(NetCase):
    def test_datagrams_both_ways(self):
        peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        peer.bind((HOST, 0))
        peer.settimeout(WAIT)
        port = free_port(socket.SOCK_DGRAM)
        code = """
var s = require("dgram").createSocket("udp4");
var count = 0;
s.on("message", function(msg, info) {
  print("msg [" + msg + "] " + info.size + " " + info.address);
  s.send("re:" + msg, info.port, info.address);
  if (++count == 3) setTimeout(function() { s.close(); }, 200);
});
s.bind(%d, function() {
  s.send("hello from kavoro", 0, 5, %d, "127.0.0.1");
  try { s.send(new Uint8Array(65508), %d, "127.0.0.1"); } catch (e) { print("big: " + e.message); }
});
""" % (port, peer.getsockname()[1], peer.getsockname()[1])
        script = Script(code)
        try:
            first, _ = peer.recvfrom(65536)
            for message in (b"one", b"", b"x" * 3000):
                peer.sendto(message, (HOST, port))
            replies = [peer.recvfrom(65536)[0] for _ in range(3)]
        finally:
            out, err, timed_out = script.finish()
            peer.close()
        self.assertFalse(timed_out, out)
        self.assertIsNone(sanitizer_report(err), err)
        self.assertEqual(first, b"hello")
        self.assertEqual(replies, [b"re:one", b"re:", b"re:" + b"x" * 3000])
        self.assertIn("big: Datagram of 65508 bytes is larger than 65507", out)
        self.assertIn("msg [] 0 127.0.0.1", out)


if __name__ == "__main__":
    kvtest.main()
