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

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from kvgpio import GpioTestCase, main  # noqa: E402


def bits_of(byte, msb_first=True):
    order = range(7, -1, -1) if msb_first else range(8)
    return [(byte >> i) & 1 for i in order]


class BusesTest(GpioTestCase):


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
        self.assertEqual(out, 'new Uint8Array([255, 255]) '.join(["255 ", '"\\u00ff"\r\n']), out)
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
        # not sent faster than the baud rate; the margin is for a first edge that
        # reaches the stand-in late on a loaded machine, while the rest keep the grid
        self.assertGreater(times[-1] - times[0], 32 * bit * 0.75)
        lateness = [((t - times[0]) - i * bit) * 1e6 for i, t in enumerate(times)]
        print("\nsoftware serial at 1200 baud, %d edges: lateness against the bit grid (us, incl. the stand-in's"
              " FUSE path) median %.0f, max %.0f" % (len(lateness), statistics.median(lateness), max(lateness)),
              file=sys.stderr)

    def test_software_serial_parity_and_stop_bits(self):
        self.run_js("var s = new Serial(); s.setup(4800, {tx: D10, parity: 'even', stopbits: 2}); s.write(7);"
                    "var end = getTime() + 0.1; while (getTime() < end);")
        levels = [v for _, v in self.writes(10)]
        self.assertEqual(levels, [1, 0] + bits_of(7, False) + [1, 1, 1, 1])

    # ------------------------------------------------------------ OneWire
    def low_pulses(self, pin):
        """(start, length in us) of every low pulse written to pin."""
        got, pulses, low_at = self.writes(pin), [], None
        for t, v in got:
            if v == 0 and low_at is None:
                low_at = t
            elif v == 1 and low_at is not None:
                pulses.append((low_at, (t - low_at) * 1e6))
                low_at = None
        return pulses

    def test_onewire_reset_write_and_select_slots(self):
        self.fs.script_reads(11, [0])  # a device answers the first reset
        out = self.run_js("var ow = new OneWire(D11); print(ow.reset(), ow.reset());"
                          "ow.write([0xCC, 0x44], true); ow.select('28ff4b1234567890'); ow.skip(); ow.write(1)")
        self.assertEqual(out, "true false\r\n")
        pulses = self.low_pulses(11)
        # reset, reset, 16 bits, reset + 8 + 64 bits, 8 bits, 8 bits
        self.assertEqual(len(pulses), 2 + 16 + 1 + 72 + 8 + 8)
        resets = [pulses[0], pulses[1], pulses[18]]
        self.assertTrue(all(length >= 480 for _, length in resets), resets)
        with self.fs.mutex:
            directions = [text for _, op, n, text in self.fs.log if n == 11 and op == "direction"]
        self.assertEqual(directions[-1], "in")  # released without leavePowerOn
        self.assertIn("out", directions)

    def search_reads(self, roms):
        """What the bus line answers to a ROM search over roms: per pass a
        presence pulse, then for each bit the wired-AND of the bit and of its
        complement over the devices still taking part."""
        def bits(rom):
            return [(b >> i) & 1 for b in bytes.fromhex(rom) for i in range(8)]
        order = sorted(roms, key=lambda r: bits(r))
        reads = []
        for target in order:
            reads.append(0)
            active = list(order)
            for i, want in enumerate(bits(target)):
                reads.append(int(all(bits(d)[i] for d in active)))
                reads.append(int(all(1 - bits(d)[i] for d in active)))
                active = [d for d in active if bits(d)[i] == want]
        return order, reads

    def test_onewire_search_finds_every_device(self):
        cases = [[], ["28ff4b1234567890"], ["28ff4b1234567890", "2801000000000055", "10aa55aa55aa55cc"]]
        for roms in cases:
            with self.subTest(roms=roms):
                self.setUp()
                order, reads = self.search_reads(roms)
                self.fs.script_reads(12, reads + [1])  # then nobody: no presence
                out = self.run_js("print(JSON.stringify(new OneWire(D12).search()))")
                self.assertEqual(out, "%s\r\n" % str(order).replace("'", '"').replace(" ", ""))

    # ----------------------------------------------------------- Waveform
    def test_waveform_drives_a_digital_output_and_reports_buffers(self):
        out = self.run_js("var w = new Waveform(4, {doubleBuffer: true});"
                          "w.buffer.set([255, 0, 255, 0]); w.buffer2.set([0, 0, 255, 255]);"
                          "var seen = []; w.on('buffer', function (b) { seen.push(b === w.buffer ? 1 : 2) });"
                          "w.on('finish', function (b) { print(seen.length > 2, b === w.buffer, w.running) });"
                          "D13.write(0); w.startOutput(D13, 200, {repeat: true, time: getTime() + 0.05});"
                          "setTimeout(function () { w.stop() }, 150)")
        self.assertEqual(out, "true true false\r\n")
        got = self.writes(13)[1:]
        levels = [v for _, v in got]
        self.assertEqual(levels[:12], [1, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 0])
        gaps = [(b[0] - a[0]) * 1e3 for a, b in zip(got, got[1:])]
        print("\ndigital waveform at 200 Hz: %d samples, interval median %.3f ms (5 ms wanted)"
              % (len(got), statistics.median(gaps)), file=sys.stderr)

    def test_onewire_and_waveform_errors(self):
        out = self.run_js("var ow = new OneWire(D14);"
                          "try { ow.select('28ff4b123456789') } catch (e) { print(e.type, e.message) }"
                          "print(ow.read(), ow.read(2), JSON.stringify(ow.search()), new OneWire().reset());"
                          "var w = new Waveform(4); w.startInput(D15, 100);"
                          "try { w.startInput(D15, 100) } catch (e) { print(e.message) }"
                          "w.on('finish', function () { print('finish', w.running) }); w.stop()")
        self.assertEqual(out, 'TypeError Invalid OneWire device address "28ff4b123456789"\r\n'
                              "255 new Uint8Array([255, 255]) [] false\r\n"
                              "ERROR: Analog is not supported on this device.\r\n"
                              "ERROR: Analog is not supported on this device.\r\n"
                              "Waveform is already running\r\nfinish false\r\n")


if __name__ == "__main__":
    main()
