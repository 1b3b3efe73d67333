"""The crypto library against independent answers: digests and PBKDF2 from
Python's hashlib, AES in every mode from the openssl command, plus the
library's own messages for bad keys, lengths, modes and options, and the
65535-byte limit of its inputs and results."""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtest import KavoroTestCase, main  # noqa: E402

BUFFER = re.compile(r"new Uint8Array\(\[([0-9, ]*)\]\)\.buffer")

PRELUDE = "var crypto = require('crypto');"


def js_bytes(data):
    """A JavaScript array expression of the bytes."""
    return "[" + ",".join(str(b) for b in data) + "]"


def openssl_aes(mode, key, iv, data, decrypt=False):
    cipher = "aes-%d-%s" % (len(key) * 8, mode)
    args = ["openssl", "enc", "-" + cipher, "-K", key.hex(), "-nopad"]
    if mode != "ecb":
        args += ["-iv", iv.hex()]
    if decrypt:
        args.append("-d")
    return subprocess.run(args, input=data, capture_output=True, check=True).stdout


class CryptoTest(KavoroTestCase):
    def results(self, code):
        """The ArrayBuffers printed by code, one per line, as bytes (None for a line that is not one)."""
        r = self.kavoro("-e", PRELUDE + code)
        self.assertEqual(r.returncode, 0, r)
        lines = r.stdout.split("\r\n")[:-1]
        out = []
        for line in lines:
            m = BUFFER.fullmatch(line)
            out.append(bytes(int(x) for x in m.group(1).split(",") if x.strip()) if m else line)
        return out

    def test_digests(self):
        messages = [b"", b"abc", b"The quick brown fox jumps over the lazy dog", bytes(range(256)) * 3]
        names = ["SHA1", "SHA224", "SHA256", "SHA384", "SHA512"]
        code = ""
        for m in messages:
            for n in names:
                code += "print(crypto.%s(%s));" % (n, js_bytes(m))
        got = self.results(code)
        want = [hashlib.new(n.lower(), m).digest() for m in messages for n in names]
        self.assertEqual(got, want)
        # strings, arrays and ArrayBuffers give the same digest
        same = self.results("print(crypto.SHA1('abc')); print(crypto.SHA1([97,98,99]));"
                            "print(crypto.SHA1(crypto.SHA1('abc')))")
        self.assertEqual(same[:2], [hashlib.sha1(b"abc").digest()] * 2)
        self.assertEqual(same[2], hashlib.sha1(hashlib.sha1(b"abc").digest()).digest())

    def test_pbkdf2(self):
        cases = [
            ("'password', 'salt'", "sha1", b"password", b"salt", 1, 16),
            ("'password', 'salt', {keySize: 8, iterations: 1000, hasher: 'SHA256'}", "sha256", b"password",
             b"salt", 1000, 32),
            ("'pw', [1,2,3], {keySize: 5, iterations: 7, hasher: 'SHA512'}", "sha512", b"pw", bytes([1, 2, 3]), 7,
             20),
            ("'pw', 'salt', {keySize: 0, iterations: -3}", "sha1", b"pw", b"salt", 1, 16),
            ("'pw', 'salt', {hasher: 'SHA384'}", "sha384", b"pw", b"salt", 1, 16),
        ]
        got = self.results("".join("print(crypto.PBKDF2(%s));" % c[0] for c in cases))
        want = [hashlib.pbkdf2_hmac(h, p, s, i, n) for _, h, p, s, i, n in cases]
        self.assertEqual(got, want)

    @unittest.skipUnless(shutil.which("openssl"), "openssl is the reference for AES")
    def test_aes_modes_against_openssl(self):
        data = bytes((i * 37 + 11) & 255 for i in range(64))
        iv = bytes(range(100, 116))
        code, want = "", []
        for key_len in (16, 24, 32):
            key = bytes(range(1, key_len + 1))
            for mode, ossl in (("CBC", "cbc"), ("CFB", "cfb8"), ("CTR", "ctr"), ("ECB", "ecb")):
                opts = "{mode: '%s', iv: %s}" % (mode, js_bytes(iv))
                enc = openssl_aes(ossl, key, iv, data)
                code += "print(crypto.AES.encrypt(%s, %s, %s));" % (js_bytes(data), js_bytes(key), opts)
                code += "print(crypto.AES.decrypt(%s, %s, %s));" % (js_bytes(enc), js_bytes(key), opts)
                want += [enc, data]
        self.assertEqual(self.results(code), want)
        # no options: CBC with a zero vector
        key = b"0123456789abcdef"
        self.assertEqual(self.results("print(crypto.AES.encrypt('%s', '%s'))" % (data[:32].hex(), key.decode())),
                         [openssl_aes("cbc", key, bytes(16), data[:32].hex().encode())])

    def test_aes_partial_blocks(self):
        got = self.results("var k = '0123456789abcdef';"
                           "print(crypto.AES.encrypt('0123456789abcdef0123', k, {mode: 'ECB'}));"
                           "var m = 'twenty-one bytes ...'; var o = {mode: 'CTR', iv: [5]};"
                           "print(crypto.AES.decrypt(crypto.AES.encrypt(m, k, o), k, o));"
                           "o = {mode: 'CFB'}; print(crypto.AES.decrypt(crypto.AES.encrypt(m, k, o), k, o))")
        self.assertEqual(len(got[0]), 20)
        self.assertEqual(got[0][16:], bytes(4))
        self.assertEqual(got[1:], [b"twenty-one bytes ...", b"twenty-one bytes ..."])

    def test_messages(self):
        cases = [
            ("crypto.AES.encrypt('0123456789abcdef0123', '0123456789abcdef')", "ERROR: Invalid input length"),
            ("crypto.AES.encrypt('0123456789abcdef', 'k', {mode: 'CBC'})", "ERROR: Unknown error: -0x20"),
            ("crypto.AES.encrypt('0123456789abcdef', '0123456789abcdef', {mode: 'OFB'})",
             "ERROR: Feature unavailable"),
            ("crypto.AES.encrypt('0123456789abcdef', 'short')", "ERROR: Unknown error: -0x20"),
            ("crypto.AES.encrypt('0123456789abcdef', '0123456789abcdef', 5)",
             "ERROR: 'options' must be undefined, or an Object"),
            ("crypto.PBKDF2('a', 'b', 5).byteLength || 16", "ERROR: Options should be an object or undefined, got Number"),
            ("crypto.AES.encrypt('x', 'k', {mode: 'XTS'})", "Error: Unknown Crypto mode \"XTS\""),
            ("crypto.PBKDF2('a', 'b', {hasher: 'MD5'})", "Error: Unknown Hasher \"MD5\""),
            ("crypto.SHA256(new Array(65536).fill(1))", "Error: Message is too long (65536 bytes, at most 65535)"),
            ("crypto.PBKDF2('a', 'b', {keySize: 16384})", "Error: keySize is too large (16384 words, at most 16383)"),
        ]
        for code, message in cases:
            with self.subTest(code):
                r = self.kavoro("-e", PRELUDE + "try { var r = %s; print(r === undefined ? 'undefined' : 'value') }"
                                " catch (e) { print(e.type + ': ' + e.message) }" % code)
                self.assertEqual(r.returncode, 0, r)
                self.assertIn(message, r.stdout, r)
                if message.startswith("ERROR"):
                    self.assertTrue(r.stdout.endswith("undefined\r\n") or "PBKDF2" in code, r)

    def test_largest_input(self):
        got = self.results("var a = new Array(65535).fill(7); print(crypto.SHA256(a).length);"
                           "print(crypto.AES.encrypt(a.slice(0, 65520), '0123456789abcdef', {mode: 'ECB'}).length)")
        self.assertEqual(got, ["32", "65520"])


if __name__ == "__main__":
    main()
