"""A real browser against Kavoro's HTTP server on 127.0.0.1: headless
chromium loads a page whose script fetches JSON from the server and writes
it into the DOM (--dump-dom shows the result). Skipped without chromium."""

import os
import shutil
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvtest  # noqa: E402
from kvtest import scratch  # noqa: E402
from net_test import HOST, NetCase  # noqa: E402

BROWSER = shutil.which("chromium") or shutil.which("chromium-browser")


@unittest.skipUnless(BROWSER, "chromium is needed")
class BrowserTest(NetCase):
    def test_page_fetches_json_into_the_dom(self):
        page = ("<html><body><p id='out'>waiting</p><script>fetch('/data').then(r => r.json())"
                ".then(d => { document.getElementById('out').textContent = 'value=' + d.value; });</script></body></html>")
        handler = ('if (req.url == "/data") { res.writeHead(200, {"Content-Type": "application/json"}); res.end(JSON.stringify({value: 42})); }'
                   ' else { res.writeHead(200, {"Content-Type": "text/html"}); res.end(%r); }' % page)
        def peer(port):
            with scratch() as profile:
                return subprocess.run([BROWSER, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile,
                                       "--virtual-time-budget=5000", "--dump-dom", "http://%s:%d/" % (HOST, port)],
                                      capture_output=True, timeout=60)
        out, got = self.serve(handler, peer, count=2)
        self.assertIn(b"value=42", got.stdout)


if __name__ == "__main__":
    kvtest.main()
