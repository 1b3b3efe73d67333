// heatshrink.compress / decompress: exact stream bytes for known inputs and
// round trips over strings, arrays and ArrayBuffers.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}
var hs = require("heatshrink");
function bytes(ab) { return JSON.stringify(ab); }
function codes(s) {
  var a = [];
  for (var i = 0; i < s.length; i++) a.push(s.charCodeAt(i));
  return JSON.stringify(a);
}

// [name, input, compressed bytes]
[
  ["two literals", "ab", "[176,216,128]"],
  ["zeros reach into the initial window", [0, 0, 0, 0, 0, 0, 0, 0, 0, 0], "[0,18]"],
  ["empty string", "", "[]"],
  ["empty array", [], "[]"],
].forEach(function(c) { check(c[0], bytes(hs.compress(c[1])), c[2]); });

check("decompress of nothing", bytes(hs.decompress("")), "[]");
check("decompress of known stream", bytes(hs.decompress([176, 216, 128])), codes("ab"));

var long = "";
for (var i = 0; i < 40; i++) long += "The quick brown fox " + i + ". ";
var noisy = [];
var seed = 1;
for (var j = 0; j < 700; j++) { seed = (seed * 1103515245 + 12345) & 0x7fffffff; noisy.push(seed & 255); }
// [name, input, expected bytes as text]
[
  ["repetitive text", long, codes(long)],
  ["overlapping back-reference", "abababababababababababababab", codes("abababababababababababababab")],
  ["every byte value", (function() { var a = []; for (var k = 0; k < 256; k++) a.push(k); return a; })(),
   JSON.stringify((function() { var a = []; for (var k = 0; k < 256; k++) a.push(k); return a; })())],
  ["incompressible bytes past the window", noisy, JSON.stringify(noisy)],
].forEach(function(c) {
  var packed = hs.compress(c[1]);
  check(c[0] + " round trip", bytes(hs.decompress(packed)), c[2]);
  // compressing what was compressed must also round trip (input given as an ArrayBuffer)
  check(c[0] + " ArrayBuffer input", bytes(hs.decompress(hs.decompress(hs.compress(packed)))), c[2]);
});
// A result longer than an ArrayBuffer can describe is refused, not wrapped.
var zeros = hs.compress("\0".repeat(70000));
try {
  hs.decompress(zeros);
  failures.push("oversized result: no exception");
} catch (e) {
  check("oversized result", e.message, "Result too large for an ArrayBuffer (70000 bytes, max 65535)");
}
check("repetitive text shrinks", JSON.parse(bytes(hs.compress(long))).length < long.length / 2, true);

result = failures.length === 0;
if (!result) print(failures.join("\n"));
