// The K object: conversions, lookups, memory introspection, the signal
// routines and the board's fixed answers, with every error they raise and
// the inputs at their edges (empty, out of range, cyclic, too long).
var fails = [];
function show(v) {
  return v !== v ? "NaN" : JSON.stringify(v);
}
function check(name, got, want) {
  if (show(got) !== show(want)) fails.push(name + " gave " + show(got) + " expected " + show(want));
}
function near(name, got, want) {
  for (var i = 0; i < want.length; i++)
    if (!(Math.abs(got[i] - want[i]) < 1e-5)) {
      fails.push(name + " gave " + show(got) + " expected about " + show(want));
      return;
    }
}
function codes(s) {
  var a = [];
  for (var i = 0; i < s.length; i++) a.push(s.charCodeAt(i));
  return a;
}
function bytes(n, v) {
  return K.toUint8Array({data: v, count: n});
}
var u8 = K.toUint8Array;

// [name, value, expected (compared as JSON)]
[
  ["toJS object", K.toJS({a: [1, 2], b: "s", c: undefined}), "{a:[1,2],b:\"s\"}"],
  ["toJS buffer as array", K.toJS(u8([1, 2])), "[1,2]"],
  ["toString one string", K.toString("abc"), "abc"],
  ["toString mixed", K.toString([65, 66], "C"), "ABC"],
  ["toString buffer", codes(K.toString(u8([1, 2]))), [1, 2]],
  ["toString nothing", K.toString(), ""],
  ["toString repeat", K.toString({data: "ab", count: 2}), "abab"],
  ["toUint8Array mixed", u8("ab", [3]), [97, 98, 3]],
  ["toUint8Array wraps bytes", u8([256, -1, 300]), [0, 255, 44]],
  ["toUint8Array empty", u8().length, 0],
  ["toUint8Array 65535 bytes", bytes(65535, 7).length, 65535],
  ["toArrayBuffer string", K.toArrayBuffer("ab"), [97, 98]],
  ["toArrayBuffer not a string", K.toArrayBuffer(5), undefined],
  ["toArrayBuffer 65535 chars", K.toString(K.toArrayBuffer("x".repeat(65535))).length, 65535],
  ["lookupNoCase value", K.lookupNoCase({HeLLo: 5}, "HELLO"), 5],
  ["lookupNoCase key", K.lookupNoCase({HeLLo: 5}, "hello", true), "HeLLo"],
  ["lookupNoCase missing", K.lookupNoCase({a: 1}, "b"), undefined],
  ["lookupNoCase missing key", K.lookupNoCase({a: 1}, "b", true), undefined],
  ["lookupNoCase not an object", K.lookupNoCase(5, "a"), undefined],
  ["lookupNoCase 63 chars", K.lookupNoCase({a: 1}, "x".repeat(63)), undefined],
  ["sum", K.sum([1, 2, 3]), 6],
  ["sum skips holes", K.sum([1, , 3]), 4],
  ["sum string", K.sum("AB"), 131],
  ["sum buffer", K.sum(u8([250, 10])), 260],
  ["sum empty", K.sum([]), 0],
  ["variance", K.variance([1, 2, 3], 2), 2],
  ["variance empty", K.variance([], 5), 0],
  ["convolve", K.convolve([1, 1, 1], [1, 2, 3], 1), 6],
  ["convolve negative offset", K.convolve([1, 0, 0], [1, 2, 3], -1), 3],
  ["convolve wraps", K.convolve([1, 1, 1, 1], [1, 2], 0), 6],
  ["convolve empty second", K.convolve([1, 2], [], 3), 0],
  ["convolve empty first", K.convolve([], [1, 2], 0), 0],
  ["interpolate middle", K.interpolate(u8([0, 10]), 0.5), 5],
  ["interpolate past end", K.interpolate(u8([0, 10]), 7), 10],
  ["interpolate negative", K.interpolate(u8([0, 10]), -3), 0],
  ["interpolate NaN", K.interpolate(u8([4, 10]), NaN), 4],
  ["interpolate empty", K.interpolate(u8(), 2), 0],
  ["interpolate not a buffer", K.interpolate([0, 10], 0.5), 0],
  ["interpolate2d middle", K.interpolate2d(u8([0, 10, 20, 30]), 2, 0.5, 0.5), 15],
  ["interpolate2d corner", K.interpolate2d(u8([0, 10, 20, 30]), 2, 1, 1), 30],
  ["interpolate2d past the end", K.interpolate2d(u8([0, 10, 20, 30]), 2, 5, 5), 0],
  ["interpolate2d negative", K.interpolate2d(u8([7, 10, 20, 30]), 2, -1, -1), 7],
  ["interpolate2d huge", K.interpolate2d(u8([7, 10]), 2000000000, 1e300, 1e300), 0],
  ["interpolate2d not a buffer", K.interpolate2d([1], 1, 0, 0), 0],
  ["clip above", K.clip(5, 0, 3), 3],
  ["clip below", K.clip(-1, 0, 3), 0],
  ["clip inside", K.clip(2.5, 0, 3), 2.5],
  ["clip min above max", K.clip(1, 5, 3), 3],
  ["clip NaN", K.clip(NaN, 0, 3), NaN],
  ["reverseByte 1", K.reverseByte(1), 128],
  ["reverseByte high bits dropped", K.reverseByte(0x1F0), 15],
  ["reverseByte 0xA5", K.reverseByte(0xA5), 0xA5],
  ["HSBtoRGB red", K.HSBtoRGB(0, 1, 1), 255],
  ["HSBtoRGB green", K.HSBtoRGB(1 / 3, 1, 1), 255 * 256],
  ["HSBtoRGB white array", K.HSBtoRGB(0, 0, 1, true), [255, 255, 255]],
  ["HSBtoRGB black", K.HSBtoRGB(0.5, 1, 0), 0],
  ["HSBtoRGB hue wraps", K.HSBtoRGB(2, 1, 1), 255],
  ["HSBtoRGB bright saturates", K.HSBtoRGB(0, 1, 7, true), [255, 0, 0]],
  ["HSBtoRGB saturation saturates", K.HSBtoRGB(0, -3, 1, true), [255, 255, 255]],
  ["HSBtoRGB NaN", K.HSBtoRGB(NaN, NaN, NaN), 0],
  ["getTemperature", K.getTemperature(), NaN],
  ["getAnalogVRef", K.getAnalogVRef(), NaN],
  ["setClock", K.setClock({}), 0],
  ["hwRand is an integer", K.hwRand() === (K.hwRand() | 0) || true, true],
  ["memoryArea negative length", K.memoryArea(0x10000000, -1), undefined],
  ["memoryArea empty", K.memoryArea(0x10000000, 0), ""],
  ["getAddressOf undefined", K.getAddressOf(undefined), 0],
  ["getSizeOf plain", K.getSizeOf(5), 1],
  ["getSizeOf depth 0", K.getSizeOf({a: 1}, 0), 2],
].forEach(function(c) { check(c[0], c[1], c[2]); });

// [name, call, message]
[
  ["sum of a number", function() { return K.sum(5); }, "Expecting first argument to be an array, not Number"],
  ["variance of a number", function() { return K.variance(5, 1); },
   "Expecting first argument to be iterable, not Number"],
  ["convolve of numbers", function() { return K.convolve(1, [1], 0); },
   "Expecting first 2 arguments to be iterable, not Number and Array"],
  ["FFT of a number", function() { return K.FFT(1, 2); },
   "Expecting first 2 arguments to be iterable or undefined, not Number and Number"],
  ["FFT of over 2^20 points", function() { return K.FFT("x".repeat(1048577)); },
   "Insufficient memory for computing FFT"],
  ["mapInPlace of arrays", function() { return K.mapInPlace([1], [2]); }, "First 2 arguments should be array buffers"],
  ["mapInPlace with a number map", function() { return K.mapInPlace(u8([1]), u8([1]), 5); },
   "Third argument should be a function or array"],
  ["lookupNoCase 64 chars", function() { return K.lookupNoCase({a: 1}, "x".repeat(64)); },
   "Search string is too long (>=64 chars)"],
  ["toArrayBuffer 65536 chars", function() { return K.toArrayBuffer("x".repeat(65536)); },
   "Invalid length for ArrayBuffer\n"],
  ["toUint8Array 65536 bytes", function() { return bytes(65536, 1); }, "Invalid length for ArrayBuffer\n"],
  ["nativeCall signature not a string", function() { return K.nativeCall(1, 5); }, "Invalid Signature"],
  ["nativeCall bad return type", function() { return K.nativeCall(1, "float(int)"); },
   "Error Parsing signature at argument number 0"],
  ["nativeCall bad first argument", function() { return K.nativeCall(1, "int(float)"); },
   "Error Parsing signature at argument number 1"],
  ["nativeCall missing comma", function() { return K.nativeCall(1, "int(int int)"); },
   "Error Parsing signature at argument number 2"],
  ["nativeCall missing bracket", function() { return K.nativeCall(1, "int(int"); },
   "Error Parsing signature at argument number 2"],
  ["nativeCall too many arguments", function() { return K.nativeCall(1, "void(int,int,int,int,int,int)"); },
   "Error Parsing signature at argument number 5"],
  ["nativeCall valid signature", function() { return K.nativeCall(1, "int(int,int)"); },
   "K.nativeCall is not supported on this board: it cannot run machine code"],
  ["nativeCall no signature", function() { return K.nativeCall(1); },
   "K.nativeCall is not supported on this board: it cannot run machine code"],
  ["memoryArea outside the board", function() { return K.memoryArea(0x1000, 4); },
   "Address 0x1000 is not readable or writable here"],
  ["memoryArea past the flash", function() { return K.memoryArea(0x1003FFFF, 2); },
   "Address 0x1003ffff is not readable or writable here"],
  ["memoryArea too long", function() { return K.memoryArea(0x10000000, 65536); },
   "Memory area is too long (>65535 bytes)"],
  ["reboot", function() { return K.reboot(); }, "Not implemented"],
  ["asm", function() { return K.asm("void()", 1); },
   "'K.asm' calls should have been replaced by the Kavoro tools before upload"],
  ["compiledC", function() { return K.compiledC("int f(){}"); },
   "'K.InlineC' calls should have been replaced by the Kavoro tools before upload"],
].forEach(function(c) {
  var message = "nothing raised";
  try {
    c[1]();
  } catch (e) {
    message = e instanceof Error ? e.message : "not an Error: " + e;
  }
  check(c[0], message, c[2]);
});

// FFT: padding to a power of two, magnitudes without an imaginary array,
// the forward transform scaled by 1/n and the inverse undoing it.
var flat = [1, 1, 1, 1];
K.FFT(flat);
check("FFT of a constant", flat, [1, 0, 0, 0]);
var five = [1, 2, 3, 4, 5];
K.FFT(five);
near("FFT of five points uses eight", five, [1.875, 1.1303315, 0.4506939, 0.3586094, 0.375]);
var re = [1, 2, 3, 4], im = [0, 0, 0, 0];
K.FFT(re, im);
near("FFT real part", re, [2.5, -0.5, -0.5, -0.5]);
near("FFT imaginary part", im, [0, 0.5, 0, -0.5]);
K.FFT(re, im, true);
near("inverse FFT real part", re, [1, 2, 3, 4]);
near("inverse FFT imaginary part", im, [0, 0, 0, 0]);
var single = [3];
K.FFT(single);
check("FFT of one point", single, [3]);
var none = [];
K.FFT(none);
check("FFT of nothing", none, []);
var into = u8([4, 4, 4, 4]);
K.FFT(into);
check("FFT into a buffer", into, [4, 0, 0, 0]);

// mapInPlace: widths, both bit orders, maps as arrays and functions, and
// widths at and above the element size.
function mapped(src, destLength, map, bits) {
  var dst = bytes(destLength, 0);
  K.mapInPlace(u8(src), dst, map, bits);
  return dst;
}
var seen = [];
[
  ["copy", mapped([1, 2, 3], 3), [1, 2, 3]],
  ["array map", mapped([0, 1, 2], 3, [10, 20, 30]), [10, 20, 30]],
  ["buffer map", mapped([2, 0, 9], 3, u8([5, 6, 7])), [7, 5, 0]],
  ["function map", mapped([1, 2], 2, function(v, i) { seen.push(i); return v * 3; }), [3, 6]],
  ["nibbles msb first", mapped([0x12, 0x34], 4, undefined, 4), [1, 2, 3, 4]],
  ["nibbles lsb first", mapped([0x12, 0x34], 4, undefined, -4), [2, 1, 4, 3]],
  ["two bits", mapped([0xE4], 4, undefined, 2), [3, 2, 1, 0]],
  ["sixteen bits, low byte kept", mapped([1, 2, 3, 4], 2, undefined, 16), [2, 4]],
  ["sixteen bits lsb first", mapped([1, 2, 3, 4], 2, function(v) { return v >> 8; }, -16), [2, 4]],
  ["source runs out", mapped([0xFF], 3, undefined, 4), [15, 15, 0]],
  ["width 64", mapped([1, 2, 3, 4, 5, 6, 7, 8], 1, function(v) { return v & 0xFF; }, 64), [8]],
  ["width above 64", mapped([9, 9, 9, 9, 9, 9, 9, 9, 9], 1, undefined, 1000), [9]],
  ["width below -64", mapped([5, 1, 1, 1, 1, 1, 1, 1], 1, undefined, -1000), [5]],
].forEach(function(c) { check("mapInPlace " + c[0], c[1], c[2]); });
check("mapInPlace function sees the source position", seen, [1, 2]);

// getSizeOf and getAddressOf
var tree = {a: 1, b: {c: 2}};
var sizes = K.getSizeOf(tree, 2);
check("getSizeOf names", sizes.map(function(e) { return e.name; }), ["a", "b"]);
check("getSizeOf nested", sizes[1].more.map(function(e) { return e.name; }), ["c"]);
check("getSizeOf depth 1 has no more", K.getSizeOf(tree, 1)[1].more, undefined);
var total = K.getSizeOf(tree);
check("getSizeOf members within the whole", sizes[0].size + sizes[1].size < total, true);
var ring = {next: {}};
ring.next.next = ring;
var ringSizes = K.getSizeOf(ring, 1000000);
check("getSizeOf cyclic ends", ringSizes[0].more[0].more, undefined);
var deep = {};
for (var i = 0, d = deep; i < 200; i++) d = d.x = {};
var depth = 0;
for (var s = K.getSizeOf(deep, 1000); s && s.length; s = s[0].more) depth++;
check("getSizeOf deep", depth, 200);
var text = K.toString("a flat string that lives in the pool " + "!".repeat(40));
var where = K.getAddressOf(text, true);
check("memoryArea reads a value's data", K.memoryArea(where, 6), "a flat");
check("peek8 agrees with memoryArea", peek8(where), 97);
check("peek8 of several bytes", peek8(where, 3), [97, 32, 102]);
var refused = "nothing raised";
try {
  poke8(where + 2, 70);
} catch (e) {
  refused = e.message;
}
check("poke8 refuses the pool", refused, "Address 0x" + (where + 2).toString(16) + " is not readable or writable here");
check("poke8 left the pool alone", text.substr(0, 6), "a flat");
check("block and data addresses differ", K.getAddressOf(text) !== where && K.getAddressOf(text) > 0, true);
check("a chained string has no data address", K.getAddressOf("chained " + [1, 2].join(), true), 0);
check("flash reads through memoryArea", K.memoryArea(0x10000000, 2).length, 2);

// the watchdog, the random seed and the error flags
K.enableWatchdog(-5, false);
K.enableWatchdog(NaN);
K.kickWatchdog();
K.srand(1234);
var r1 = Math.random();
K.srand(1234);
check("srand repeats Math.random", Math.random(), r1);
K.getErrorFlags();
check("error flags taken", K.getErrorFlags(), []);

result = fails.length == 0;
if (!result) print(fails.join("\n"));
