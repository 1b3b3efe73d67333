"""Every program under examples/ runs as it stands and does what its head
comment says, so none rots. Pins are the GPIO stand-in of gpiofs/ mounted
over /sys/class/gpio in a private mount namespace; a program whose name has
no case here fails the test, so a new example needs one. (The pictures the
graphics examples write are compared with their committed PNG files by the
graphics test.)"""

import os
import socket
import sys
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from kvgpio import GpioTestCase, main  # noqa: E402
from kvtest import ROOT, scratch  # noqa: E402

EXAMPLES = os.path.join(ROOT, "examples")
LED1 = 16
BUTTON = 17


def press_button(fs):
    fs.wait_for(("direction", BUTTON, "in"))
    time.sleep(0.2)
    for level in (1, 0) * 3:
        fs.set_level(BUTTON, level)
        time.sleep(0.1)


def browse_web_server(fs):
    """Fetches the page and its JSON as a browser would, once port 8080 answers."""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", 8080), timeout=1).close()
            break
        except OSError:
            time.sleep(0.1)
    for path in ("/", "/data.json"):
        with urllib.request.urlopen("http://127.0.0.1:8080" + path, timeout=5) as page:
            page.read()


# name -> (runs in one directory, expected output of each run, pins to drive while it runs)
CASES = {
    "barchart.js": (1, ["Wrote barchart.bmp\r\n"], None),
    "blink.js": (1, ["blinked 5 times\r\n"], None),
    "button.js": (1, ["pressed 1\r\npressed 2\r\npressed 3\r\n3 presses\r\n"], press_button),
    "clock.js": (1, ["Wrote clock.bmp\r\n"], None),
    "config.js": (2, ["board has started 1 time\r\n", "board has started 2 times\r\n"], None),
    "traffic.js": (1, ["light is red\r\nlight is red-amber\r\nlight is green\r\nlight is amber\r\n"
                       "light is red\r\n4 changes, back to red\r\n"], None),
    "webserver.js": (1, ["GET /\r\nGET /data.json\r\nserved 2 requests\r\n"], browse_web_server),
}


class ExamplesTest(GpioTestCase):

    def test_every_example_has_a_case(self):
        programs = sorted(f for f in os.listdir(EXAMPLES) if f.endswith(".js"))
        self.assertEqual([p for p in programs if p not in CASES], [])

    def test_examples_run(self):
        for name, (runs, outputs, drive) in sorted(CASES.items()):
            with open(os.path.join(EXAMPLES, name)) as f:
                program = f.read()
            with self.subTest(name), scratch({name: program}) as cwd:
                for run in range(runs):
                    driver = threading.Thread(target=drive, args=(self.fs,)) if drive else None
                    if driver:
                        driver.start()
                    r = self.kavoro(name, cwd=cwd, timeout=30)
                    if driver:
                        driver.join(20)
                    self.assertEqual((r.returncode, r.stdout), (0, outputs[run]), r)

    def test_blink_drives_the_led(self):
        with scratch() as cwd:
            r = self.kavoro(os.path.join(EXAMPLES, "blink.js"), cwd=cwd, timeout=30)
        self.assertEqual(r.returncode, 0, r)
        writes = [text for op, n, text in self.fs.operations() if n == LED1 and op == "value"]
        self.assertEqual(writes[-10:], ["1", "0"] * 5)


if __name__ == "__main__":
    main(network=True)  # the web server example listens on port 8080
