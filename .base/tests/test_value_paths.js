// Values read in place: characters of strings held in one block or many,
// keys compared by their characters, and operators on plain numbers that
// make their result directly. Each table row gives the value the ordinary
// path computes, so a short cut that strays from it shows here.
var fails = [];
function check(name, got, want) {
  var same = (got === want) || (got !== got && want !== want);
  if (same && want === 0 && 1 / got !== 1 / want) same = false;
  if (!same) fails.push(name + " gave " + got + " expected " + want);
}

// Strings built by appending cross block boundaries at 16 characters and
// every 20 after; reading at and around each boundary must find the byte there.
var built = "";
for (var i = 0; i < 70; i++) built += String.fromCharCode(48 + (i % 43));
[0, 1, 15, 16, 17, 35, 36, 37, 55, 56, 57, 68, 69].forEach(function (k) {
  check("charCodeAt " + k, built.charCodeAt(k), 48 + (k % 43));
  check("charAt " + k, built.charAt(k), String.fromCharCode(48 + (k % 43)));
});
[70, 71, 1000, -1].forEach(function (k) {
  check("charCodeAt past " + k, built.charCodeAt(k), 0);
  check("charAt past " + k, built.charAt(k), "");
});
check("charAt of empty", "".charAt(0), "");
check("charCodeAt of empty", "".charCodeAt(0), 0);
var sixteen = "abcdefghijklmnop";
check("charCodeAt last of one block", sixteen.charCodeAt(15), 112);
check("charCodeAt past one block", sixteen.charCodeAt(16), 0);
check("charAt past one block", sixteen.charAt(16), "");
check("charAt of a flat string", new Array(60).join("xy").charAt(57), "y");
check("charCodeAt of a flat string past end", new Array(60).join("xy").charCodeAt(118), 0);

// Copies of short texts: names up to 4 characters live in one block, longer
// ones chain; a copy must keep every character and no more.
var texts = ["", "a", "ab", "abc", "abcd", "abcde", "abcdefghijklmnop", "abcdefghijklmnopq",
             "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG"];
texts.forEach(function (t) {
  var o = {};
  o[t] = t.length;
  var keys = Object.keys(o);
  check("key kept '" + t + "'", keys[0], t);
  check("key length '" + t + "'", keys[0].length, t.length);
  check("key found '" + t + "'", o[t], t.length);
  check("substring '" + t + "'", t.substring(1), t.slice(1));
  check("substr tail '" + t + "'", t.substr(2, 3), t.slice(2, 5));
  var f = new Function(t.length && t.charCodeAt(0) > 96 ? t.replace(/[^a-z]/g, "") || "z" : "z",
                       "return arguments.length;");
  check("parameter name '" + t + "'", f(1), 1);
});

// Keys that share a prefix or differ only in length must not match each other.
var near = ["k", "k1", "k10", "k100", "k1000", "k10000", "kk", "k2", "K1", "k1 ", "abcd", "abce", "abcdX",
            "abcdefghijklmnop", "abcdefghijklmnoq", "abcdefghijklmnopq"];
var byKey = {};
near.forEach(function (k, idx) { byKey[k] = idx; });
near.forEach(function (k, idx) {
  var probe = "";
  for (var c = 0; c < k.length; c++) probe += k.charAt(c);
  check("near key '" + k + "'", byKey[probe], idx);
});
check("near key count", Object.keys(byKey).length, near.length);
check("missing near key", byKey["k10000 "], undefined);
check("missing shorter key", byKey["abc"], undefined);

// Operators on two plain numbers, including the edges of 32-bit integers,
// where results leave the integer range or wrap as the language says.
var big = 2147483647, small = -2147483648;
var ops = [
  ["big + 1", big + 1, 2147483648],
  ["small - 1", small - 1, -2147483649],
  ["big * big", big * big, 4611686014132420609],
  ["small * -1", small * -1, 2147483648],
  ["-1 >>> 0", -1 >>> 0, 4294967295],
  ["small >>> 1", small >>> 1, 1073741824],
  ["1 << 31", 1 << 31, -2147483648],
  ["1 << 32", 1 << 32, 1],
  ["1 << 33", 1 << 33, 2],
  ["-8 >> 1", -8 >> 1, -4],
  ["-8 >> 33", -8 >> 33, -4],
  ["5 & 3", 5 & 3, 1],
  ["5 | 3", 5 | 3, 7],
  ["5 ^ 3", 5 ^ 3, 6],
  ["7 / 2", 7 / 2, 3.5],
  ["7 % -1", 7 % -1, 0],
  ["7 % 0", 7 % 0, NaN],
  ["3 === 3", 3 === 3, true],
  ["3 !== 3", 3 !== 3, false],
  ["3 === 3.0", 3 === 3.0, true],
  ["3 === 3.5", 3 === 3.5, false],
  ["2 < 3", 2 < 3, true],
  ["2 >= 3", 2 >= 3, false],
  ["0.5 + 1", 0.5 + 1, 1.5],
  ["1 - 0.25", 1 - 0.25, 0.75],
  ["-0 * 1", -0 * 1, -0],
  ["1.5 % 1", 1.5 % 1, 0.5],
  ["5 == '5'", 5 == "5", true],
  ["5 === '5'", 5 === "5", false],
  ["1 + '2'", 1 + "2", "12"],
  ["null + 1", null + 1, 1],
  ["true + 1", true + 1, 2],
  ["undefined + 1", undefined + 1, NaN],
];
ops.forEach(function (o) { check(o[0], o[1], o[2]); });

// The same operators with operands held in variables and members (names).
var x = big, y = 1, obj = { a: small, b: -1, f: 0.5 };
check("name big + 1", x + y, 2147483648);
check("member small * -1", obj.a * obj.b, 2147483648);
check("member small >>> 0", obj.a >>> 0, 2147483648);
check("member float + int", obj.f + y, 1.5);
check("member === int", obj.b === -1, true);
check("name xor", (x ^ y), 2147483646);

// Long strings are read on from where the last read or measurement of the
// same string got to; strings freed and built again in the same blocks, and
// strings that grow, must read as themselves.
var pieces = [];
var grown = "";
for (var g = 0; g < 200; g++) {
  var piece = String.fromCharCode(65 + g % 26) + g;
  grown += piece;
  pieces.push(piece);
  var expectText = pieces.join("");
  if (grown.length !== expectText.length) { check("grown length " + g, grown.length, expectText.length); break; }
  if (g % 17 === 0) check("grown last char " + g, grown.charAt(grown.length - 1), expectText.charAt(expectText.length - 1));
}
check("grown text", grown === expectText, true);
for (var r = 0; r < 40; r++) {
  var longer = "";
  for (var c = 0; c < 20 + r * 3; c++) longer += String.fromCharCode(97 + (c + r) % 26);
  check("rebuilt length " + r, longer.length, 20 + r * 3);
  check("rebuilt last " + r, longer.charCodeAt(longer.length - 1), 97 + (19 + r * 3 + r) % 26);
  check("rebuilt past end " + r, longer.charAt(longer.length), "");
  longer = null;
}
var keyText = "";
for (var c2 = 0; c2 < 50; c2++) keyText += String.fromCharCode(97 + c2 % 26);
var asKey = {};
asKey[keyText + "!"] = 1;
var keyBack = Object.keys(asKey)[0];
check("long key length", keyBack.length, 51);
check("long key last", keyBack.charAt(50), "!");
check("long key middle", keyBack.charAt(30), keyText.charAt(30));

if (fails.length) print(fails.join("\n"));
result = fails.length == 0;
