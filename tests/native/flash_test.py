"""The flash file store as bytes in "kavoro.flash", checked both ways with a
parser written here from the documented layout (not with the interpreter's
own code): files the interpreter writes are parsed by the test, and files
the test lays out are read by the interpreter. Each run uses a fresh
temporary directory, where the flash file lives."""

import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtest import KavoroTestCase, scratch  # noqa: E402

FLASH_SIZE = 0x40000
PAGE = 1024
STORE = 0x3E000          # file offset of the store area (address 0x1003E000)
STORE_END = 0x40000
ERASED_WORD = 0xFFFFFFFF
COMPRESSED = 0x80
BLOCK = 28


def align4(n):
    return (n + 3) & ~3


def word(data, offset):
    return int.from_bytes(data[offset:offset + 4], "little")


def header_valid(data, offset):
    if offset + 16 > STORE_END or word(data, offset) == ERASED_WORD:
        return False
    return (word(data, offset) & 0xFFFFFF) <= STORE_END - offset - 16


def parse_store(data):
    """Every file (live or deleted) of the store, in chain order, as dicts."""
    files = []
    offset = STORE
    if not header_valid(data, offset):
        return files
    while True:
        size_word = word(data, offset)
        size = size_word & 0xFFFFFF
        name = bytes(data[offset + 8:offset + 16]).rstrip(b"\0").decode("latin-1")
        files.append({"offset": offset, "name": name, "size": size, "flags": size_word >> 24,
                      "live": word(data, offset + 4) == ERASED_WORD,
                      "data": bytes(data[offset + 16:offset + 16 + size]),
                      "padding": bytes(data[offset + 16 + size:offset + 16 + align4(size)])})
        nxt = offset + 16 + align4(size)
        if nxt + 16 > STORE_END:
            break
        if header_valid(data, nxt):
            offset = nxt
            continue
        page = (nxt // PAGE + 1) * PAGE
        while page < STORE_END and not header_valid(data, page):
            page += PAGE
        if page >= STORE_END:
            break
        offset = page
    return files


def live_files(data):
    return [f for f in parse_store(data) if f["live"]]


def lay_out(files):
    """A flash image holding files [(name, bytes, live, offset or None)]."""
    data = bytearray(b"\xff" * FLASH_SIZE)
    offset = STORE
    for name, content, live, at in files:
        if at is not None:
            offset = at
        data[offset:offset + 4] = len(content).to_bytes(4, "little")
        data[offset + 4:offset + 8] = (b"\xff" * 4) if live else bytes(4)
        data[offset + 8:offset + 16] = name.encode("latin-1").ljust(8, b"\0")[:8]
        data[offset + 16:offset + 16 + len(content)] = content
        offset += 16 + align4(len(content))
    return bytes(data)


def heatshrink_decode(stream):
    """LZSS with a 256-byte zero-filled window: tag 1 + 8-bit literal, or tag
    0 + 8-bit distance-1 + 6-bit length-1; bits most significant first."""
    bits = "".join(format(b, "08b") for b in stream)
    out = bytearray(256)
    pos = 0
    while True:
        if pos >= len(bits):
            break
        if bits[pos] == "1":
            if pos + 9 > len(bits):
                break
            out.append(int(bits[pos + 1:pos + 9], 2))
            pos += 9
        else:
            if pos + 15 > len(bits):
                break
            distance = int(bits[pos + 1:pos + 9], 2) + 1
            count = int(bits[pos + 9:pos + 15], 2) + 1
            for _ in range(count):
                out.append(out[-distance])
            pos += 15
    return bytes(out[256:])


class StoreLayoutTest(KavoroTestCase):
    def run_js(self, code, cwd):
        result = self.kavoro("-e", code, cwd=cwd)
        self.assertEqual(result.returncode, 0, result)
        return result

    def flash(self, cwd):
        with open(os.path.join(cwd, "kavoro.flash"), "rb") as f:
            return f.read()

    def test_written_files_form_an_aligned_chain(self):
        with scratch() as cwd:
            self.run_js('var S=require("Storage"); S.write("a",{x:1}); S.write("bb","hello");'
                        'S.write("eightchr","12345678"); S.write("abcdefgh","cut");', cwd)
            data = self.flash(cwd)
            self.assertEqual(len(data), FLASH_SIZE)
            self.assertEqual(data[:STORE], b"\xff" * STORE, "bytes outside the store stay erased")
            files = parse_store(data)
            self.assertEqual([(f["name"], f["data"], f["flags"], f["live"]) for f in files],
                             [("a", b'{"x":1}', 0, True), ("bb", b"hello", 0, True),
                              ("eightchr", b"12345678", 0, True), ("abcdefgh", b"cut", 0, True)])
            expected = STORE
            for f in files:
                self.assertEqual(f["offset"], expected)
                self.assertEqual(f["offset"] % 4, 0)
                self.assertEqual(f["padding"], b"\xff" * (align4(f["size"]) - f["size"]))
                expected += 16 + align4(f["size"])
            self.assertEqual(data[STORE + 8:STORE + 16], b"a" + b"\0" * 7, "names are zero-padded")

    def test_small_file_does_not_straddle_a_page(self):
        with scratch() as cwd:
            self.run_js('var S=require("Storage"); S.write("first","x".repeat(990)); S.write("small","y".repeat(100));'
                        'S.write("large","z".repeat(600));', cwd)
            files = {f["name"]: f for f in parse_store(self.flash(cwd))}
            self.assertEqual(files["first"]["offset"], STORE)
            self.assertEqual(files["small"]["offset"], STORE + PAGE, "100-byte file starts the next page")
            self.assertEqual(files["large"]["offset"], STORE + PAGE + 16 + 100,
                             "files of half a page or more may straddle")

    def test_replacement_marks_old_file_and_compaction_drops_it(self):
        with scratch() as cwd:
            self.run_js('var S=require("Storage"); S.write("a","one"); S.write("b","keep"); S.write("a","three");', cwd)
            files = parse_store(self.flash(cwd))
            self.assertEqual([(f["name"], f["live"]) for f in files], [("a", False), ("b", True), ("a", True)])
            self.assertEqual(word(self.flash(cwd), STORE + 4), 0, "replacement word zeroed")
            self.run_js('require("Storage").compact()', cwd)
            files = parse_store(self.flash(cwd))
            self.assertEqual([(f["name"], f["data"], f["offset"]) for f in files],
                             [("b", b"keep", STORE), ("a", b"three", STORE + 16 + 4)])
            self.assertEqual(self.flash(cwd)[STORE + 44:], b"\xff" * (STORE_END - STORE - 44), "the rest is erased")

    def test_files_laid_out_here_are_read(self):
        image = lay_out([("one", b'{"v":[1,2]}', True, None), ("gone", b"deleted", False, None),
                         ("two", b"second file", True, None), ("three", b"on page three", True, STORE + 3 * PAGE),
                         ("eightchr", b"full name", True, None)])
        with scratch({"kavoro.flash": image}) as cwd:
            result = self.run_js('var S=require("Storage"); print(JSON.stringify(S.list()));'
                                 'print(S.readJSON("one").v[1], S.read("two"), S.read("three"), S.read("eightchr"));'
                                 'print(S.read("gone"), S.getFree())', cwd)
            used = 3 * PAGE + 16 + align4(len(b"on page three")) + 16 + align4(len(b"full name"))
            self.assertEqual(result.stdout.replace("\r\n", "\n"),
                             '["one","two","three","eightchr"]\n2 second file on page three full name\n'
                             'undefined %d\n' % (STORE_END - STORE - used))
            self.assertEqual(self.flash(cwd), image, "reading changes nothing")

    def test_write_continues_after_files_laid_out_here(self):
        image = lay_out([("one", b"abc", True, None)])
        with scratch({"kavoro.flash": image}) as cwd:
            self.run_js('require("Storage").write("new","data!")', cwd)
            files = parse_store(self.flash(cwd))
            self.assertEqual([(f["name"], f["offset"]) for f in files], [("one", STORE), ("new", STORE + 20)])

    def test_saved_state_is_hash_and_compressed_pool_image(self):
        with scratch() as cwd:
            result = self.run_js('var greeting="hello from the saved pool"; save()', cwd)
            files = live_files(self.flash(cwd))
            self.assertEqual([f["name"] for f in files], [".varimg"])
            state = files[0]
            self.assertEqual(state["flags"], COMPRESSED)
            image = heatshrink_decode(state["data"][4:])
            self.assertGreater(len(image), 0)
            self.assertEqual(len(image) % BLOCK, 0, "whole 28-byte blocks")
            self.assertIn("\nCompressed %d bytes to %d\n" % (len(image), state["size"]),
                          result.stdout.replace("\r\n", "\n"))
            types = [int.from_bytes(image[i + 24:i + 26], "little") & 127 for i in range(0, len(image), BLOCK)]
            self.assertEqual(types[0], 1, "block 1 is the root")
            self.assertIn(b"hello from the s", image)
            self.assertEqual(image[26:28], b"\0\0", "padding of a block is zero")
            again = self.kavoro("-e", "print(greeting)", cwd=cwd)
            self.assertIn("hello from the saved pool", again.stdout)

    def test_boot_code_files(self):
        with scratch() as cwd:
            self.run_js('K.setBootCode("print(1)")', cwd)
            self.assertEqual([(f["name"], f["data"]) for f in live_files(self.flash(cwd))], [(".bootcde", b"print(1)")])
            self.run_js('K.setBootCode("print(2)", true)', cwd)
            self.assertEqual([(f["name"], f["data"]) for f in live_files(self.flash(cwd))], [(".bootrst", b"print(2)")])
            self.run_js('K.setBootCode()', cwd)
            self.assertEqual(live_files(self.flash(cwd)), [])

    def test_boot_files_run_at_start_in_order(self):
        writes_two = b'print("zero"); require("Storage").write(".boot2", "print(\'two\')")'
        cases = [
            ("none", [], "eval\r\n", "script\r\n"),
            ("only the boot code", [(".bootcde", b'print("code")')], "code\r\neval\r\n", "script\r\n"),
            ("only the last stage", [(".boot3", b'print("three")')], "three\r\neval\r\n", "three\r\nscript\r\n"),
            ("a stage writes a later one", [(".boot0", writes_two), (".boot3", b'print("three")'),
                                            (".bootcde", b'print("code")')],
             "zero\r\ntwo\r\nthree\r\ncode\r\neval\r\n", "zero\r\ntwo\r\nthree\r\nscript\r\n"),
        ]
        for label, files, eval_out, script_out in cases:
            with self.subTest(label):
                image = lay_out([(name, code, True, None) for name, code in files])
                with scratch({"kavoro.flash": image}) as cwd:
                    self.assertEqual(self.run_js('print("eval")', cwd).stdout, eval_out)
                with scratch({"kavoro.flash": image, "s.js": 'print("script")'}) as cwd:
                    result = self.kavoro("s.js", cwd=cwd)
                    self.assertEqual(result.returncode, 0, result)
                    self.assertEqual(result.stdout, script_out)

    def test_remove_code_keeps_other_files(self):
        with scratch() as cwd:
            self.run_js('require("Storage").write("mine","data"); K.setBootCode("1"); save()', cwd)
            result = self.run_js('reset(true)', cwd)
            self.assertIn("Erasing saved code.\r\nDone!\r\n", result.stdout)
            self.assertEqual([f["name"] for f in live_files(self.flash(cwd))], ["mine"])

    def test_file_module_is_loaded_from_the_store(self):
        image = lay_out([("greet", b'exports.hi = function(n) { return "hi " + n; };', True, None)])
        with scratch({"kavoro.flash": image}) as cwd:
            result = self.run_js('print(require("greet").hi("there"), require("greet") === require("greet"))', cwd)
            self.assertEqual(result.stdout, "hi there true\r\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
