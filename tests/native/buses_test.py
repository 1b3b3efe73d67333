"""Software buses on GPIO pins, against the GPIO stand-in of gpiofs/ mounted
over /sys/class/gpio in a private mount namespace. Every level the program
writes is recorded pin by pin; the tests rebuild the bus's waveform from
that record and decode it (SPI bits on clock edges, I2C start, stop, bytes
and acknowledges, a serial frame from its timed edges) and compare it with
what the script sent. Devices answering on a line are scripted reads of its
value file."""

import os
import statistics
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "gpiofs"))
import gpiofs  # noqa: E402
from kvtest import KavoroTestCase, main  # noqa: E402


def bits_of(byte, msb_first=True):
    order = range(7, -1, -1) if msb_first else range(8)
    return [(byte >> i) & 1 for i in order]


@unittest.skipUnless(gpiofs.in_private_mounts(), "needs the private mount namespace")
class BusesTest(KavoroTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.fs = gpiofs.mount_over_sys()

    def setUp(self):
        with self.fs.mutex:
            self.fs.pins.clear()
            self.fs.log.clear()
            self.fs.read_script.clear()

    def run_js(self, code):
        r = self.kavoro("-e", code)
        self.assertEqual(r.returncode, 0, r)
        return r.stdout

    def levels(self, pins):
        """The levels of pins after every value write to one of them, in order."""
        state = {p: None for p in pins}
        out = []
        with self.fs.mutex:
            for _, op, n, text in self.fs.log:
                if op == "value" and n in state:
                    state[n] = int(text)
                    out.append(dict(state, changed=n))
        return out

    def writes(self, pin):
        offset = time.time() - time.monotonic()
        with self.fs.mutex:
            return [(t + offset, int(text)) for t, op, n, text in self.fs.log if n == pin and op == "value"]

    # ---------------------------------------------------------------- SPI
    def spi_bits(self, sck, mosi, sample_level=1):
        """MOSI at every clock write to the sampling level (the mode's data edge)."""
        return [s[mosi] for s in self.levels([sck, mosi]) if s["changed"] == sck and s[sck] == sample_level]

    def test_fast_software_spi_sends_msb_first(self):
        out = self.run_js("var s = new SPI(); s.setup({mosi: D2, sck: D3});"
                          "print(s.send(0xA5), s.send([1, 0x80]), JSON.stringify(s.send('Z')))")
        self.assertEqual(out, 'new Uint8Array([255, 255]) '.join(["255 ", '"\\xFF"\r\n']), out)
        self.assertEqual(self.spi_bits(3, 2), bits_of(0xA5) + bits_of(1) + bits_of(0x80) + bits_of(ord("Z")))

    def test_general_software_spi_modes_order_and_miso(self):
        cases = [  # (options, the clock level at which MOSI is sampled)
            ("mode: 0", 1), ("mode: 1", 0), ("mode: 2", 0), ("mode: 3", 1),
        ]
        for options, level in cases:
            with self.subTest(options=options):
                self.setUp()
                self.fs.set_level(4, 0)
                self.fs.script_reads(4, bits_of(0x3C))
                out = self.run_js("var s = new SPI(); s.setup({mosi: D2, sck: D3, miso: D4, %s});"
                                  "print(s.send(0x96))" % options)
                self.assertEqual(out, "%d\r\n" % 0x3C)
                self.assertEqual(self.spi_bits(3, 2, level), bits_of(0x96))
        self.setUp()
        self.run_js("var s = new SPI(); s.setup({mosi: D2, sck: D3, order: 'lsb', mode: 2}); s.write(0x96, 1, D5)")
        self.assertEqual(self.spi_bits(3, 2, 0), bits_of(0x96, False) + bits_of(1, False))
        nss = [v for _, v in self.writes(5)]
        self.assertEqual(nss, [0, 1])

    def test_spi_send_drives_nss_around_the_transfer(self):
        self.run_js("var s = new SPI(); s.setup({mosi: D2, sck: D3}); s.send([7, 8], D6)")
        states = self.levels([6, 3])
        first_clock = next(i for i, s in enumerate(states) if s["changed"] == 3)
        last_clock = max(i for i, s in enumerate(states) if s["changed"] == 3)
        self.assertEqual(states[first_clock][6], 0)
        self.assertEqual(states[last_clock + 1:][0][6], 1)

    # ---------------------------------------------------------------- I2C
    def i2c_frames(self, scl, sda):
        """[(event, value)]: ('start',), ('stop',), ('byte', b, ack_level)."""
        events, bits, prev = [], [], {scl: 1, sda: 1}
        for s in self.levels([scl, sda]):
            cur = {scl: prev[scl] if s[scl] is None else s[scl], sda: prev[sda] if s[sda] is None else s[sda]}
            if s["changed"] == sda and cur[scl] == 1 and prev[scl] == 1 and cur[sda] != prev[sda]:
                events.append(("start",) if cur[sda] == 0 else ("stop",))
                bits = []
            elif s["changed"] == scl and prev[scl] == 0 and cur[scl] == 1:
                bits.append(cur[sda])
                if len(bits) == 9:
                    events.append(("byte", int("".join(map(str, bits[:8])), 2)))
                    bits = []
            prev = cur
        return events

    def test_software_i2c_write_with_and_without_stop(self):
        out = self.run_js("var i = new I2C(); i.setup({scl: D7, sda: D8});"
                          "i.writeTo({address: 0x50, stop: false}, 0x10); print(i.started);"
                          "i.writeTo(0x50, [1, 2], 'A'); print(i.started)")
        self.assertEqual(out, "true\r\nfalse\r\n")
        self.assertEqual(self.i2c_frames(7, 8), [
            ("start",), ("byte", 0xA0), ("byte", 0x10),
            ("start",), ("byte", 0xA0), ("byte", 1), ("byte", 2), ("byte", 65), ("stop",)])

    def test_software_i2c_read_gets_the_device_bytes(self):
        # SDA answers: free at start, the address acknowledge, two bytes, free at stop
        self.fs.script_reads(8, [1, 0] + bits_of(0xA5) + bits_of(0x3C) + [1])
        out = self.run_js("var i = new I2C(); i.setup({scl: D7, sda: D8, bitrate: 50000});"
                          "print(i.readFrom(0x29, 2))")
        self.assertEqual(out, "new Uint8Array([165, 60])\r\n")
        frames = self.i2c_frames(7, 8)
        self.assertEqual(frames[:2], [("start",), ("byte", 0x29 * 2 + 1)])
        self.assertEqual(frames[-1], ("stop",))

    def test_i2c_bus_errors(self):
        self.fs.script_reads(8, [0])  # SDA held low before the start
        out = self.run_js("var i = new I2C(); i.setup({scl: D7, sda: D8});"
                          "try { i.writeTo(0x50, 1) } catch (e) { print(e.message) }"
                          "try { i.setup({scl: D7, sda: D8, bitrate: -5}) } catch (e) { print(e.message) }"
                          "print(I2C1.readFrom(0x50, 0), I2C1.readFrom(0x50, 2), i.readFrom(1, -1))")
        self.assertEqual(out, "I2C Error: Arbitration (start)\r\nInvalid bitrate -5\r\n"
                              "undefined new Uint8Array(2) undefined\r\n")

    # ------------------------------------------------------------- serial
    def test_software_serial_frames_at_their_instants(self):
        # slow enough that every write through the stand-in's FUSE path lands
        # within a fraction of a bit
        out = self.run_js("var s = new Serial(); s.setup(1200, {tx: D9});"
                          "s.write(0x4B, 0xE1); s.print('\\x00');"
                          "var end = getTime() + 0.2; while (getTime() < end);")
        self.assertEqual(out, "")
        got = self.writes(9)
        self.assertEqual(got[0][1], 1)  # setup leaves the line idle high
        frames = [got[1 + i * 11:12 + i * 11] for i in range(3)]
        for frame, byte in zip(frames, [0x4B, 0xE1, 0]):
            levels = [v for _, v in frame]
            self.assertEqual(levels, [0] + bits_of(byte, False) + [1, 1])
        bit = 1 / 1200
        times = [t for t, _ in got[1:]]
        self.assertEqual(times, sorted(times))
        self.assertGreater(times[-1] - times[0], 32 * bit * 0.95)  # not sent faster than the baud rate
        lateness = [((t - times[0]) - i * bit) * 1e6 for i, t in enumerate(times)]
        print("\nsoftware serial at 1200 baud, %d edges: lateness against the bit grid (us, incl. the stand-in's"
              " FUSE path) median %.0f, max %.0f" % (len(lateness), statistics.median(lateness), max(lateness)),
              file=sys.stderr)

    def test_software_serial_parity_and_stop_bits(self):
        self.run_js("var s = new Serial(); s.setup(4800, {tx: D10, parity: 'even', stopbits: 2}); s.write(7);"
                    "var end = getTime() + 0.1; while (getTime() < end);")
        levels = [v for _, v in self.writes(10)]
        self.assertEqual(levels, [1, 0] + bits_of(7, False) + [1, 1, 1, 1])


if __name__ == "__main__":
    if gpiofs.in_private_mounts():
        main()
    else:
        sys.exit(gpiofs.rerun_in_private_mounts(__file__))
