// The global functions: eval, parseInt, parseFloat, isNaN, isFinite, btoa,
// atob and the URI component coders.
var fails = [];
function check(name, got, want) {
  var same = (got === want) || (got !== got && want !== want);
  if (same && want === 0 && 1 / got !== 1 / want) same = false;
  if (!same) fails.push(name + " gave " + got + " expected " + want);
}
function throws(name, fn, message) {
  try {
    fn();
    fails.push(name + " did not throw");
  } catch (e) {
    if (message !== null && e.message !== message) fails.push(name + " threw " + e);
  }
}
function repeat(s, n) { var r = ""; while (n--) r += s; return r; }

var ints = [
  ["42px", undefined, 42],
  ["0x1F", undefined, 31],
  ["010", undefined, 10],
  [" 010", undefined, 10],
  ["-010", undefined, -10],
  ["0", undefined, 0],
  ["ff", 16, 255],
  ["0x1F", 16, 31],
  ["11", 2, 3],
  ["z", 36, 35],
  ["0x1A", 36, 42814],
  ["017", 8, 15],
  ["abc", undefined, NaN],
  ["", undefined, NaN],
  ["  +7", undefined, 7],
  ["-", undefined, NaN],
  ["99999999999999999999", undefined, 1e20],
  ["18446744073709551617", undefined, 18446744073709552000],
  [12.7, undefined, 12],
  [-12.7, undefined, -12],
  [Infinity, undefined, NaN],
  [null, undefined, NaN],
];
ints.forEach(function (c) { check("parseInt(" + c[0] + "," + c[1] + ")", parseInt(c[0], c[1]), c[2]); });
throws("parseInt of 80 digits", function () { parseInt(repeat("1", 80)); }, "String too big to convert to integer\n");

var floats = [
  ["3.5e2x", 350],
  ["-Infinity", -Infinity],
  ["Infinity", Infinity],
  ["  Infinityx", Infinity],
  ["010", 10],
  [".5", 0.5],
  ["-.5e1", -5],
  ["0.1", 0.1],
  ["1e-7", 1e-7],
  ["abc", NaN],
  [".", NaN],
  ["", NaN],
  ["12abc", 12],
];
floats.forEach(function (c) { check("parseFloat(" + c[0] + ")", parseFloat(c[0]), c[1]); });
throws("parseFloat of 80 digits", function () { parseFloat(repeat("1", 80)); }, "String too big to convert to float\n");

var nans = [
  ["  ", "  ", false], ["x", "x", true], ["{}", {}, true], ["null", null, false], ["undefined", undefined, true],
  ["NaN", NaN, true], ["5", 5, false], ["[]", [], false], ["[1,2]", [1, 2], true], ["''", "", false],
  ["'12'", "12", false], ["true", true, false], ["function", function () {}, false],
];
nans.forEach(function (c) { check("isNaN(" + c[0] + ")", isNaN(c[1]), c[2]); });
var finites = [
  ["5", 5, true], ["Infinity", Infinity, false], ["-Infinity", -Infinity, false], ["NaN", NaN, false],
  ["'12'", "12", true], ["null", null, true], ["undefined", undefined, false], ["1e308", 1e308, true],
];
finites.forEach(function (c) { check("isFinite(" + c[0] + ")", isFinite(c[1]), c[2]); });

var b64 = [["abc", "YWJj"], ["ab", "YWI="], ["a", "YQ=="], ["", ""], ["Hello, World!", "SGVsbG8sIFdvcmxkIQ=="]];
b64.forEach(function (c) {
  check("btoa(" + c[0] + ")", btoa(c[0]), c[1]);
  check("atob(" + c[1] + ")", atob(c[1]), c[0]);
});
check("btoa([1,2,3,4])", btoa([1, 2, 3, 4]), "AQIDBA==");
check("btoa([256+65])", btoa([321]), "QQ==");
if (typeof Uint8Array == "function") check("btoa(Uint8Array)", btoa(new Uint8Array([255, 254])), "//4=");
var odd = [["YQ", "a"], ["YWI", "ab"], ["=", ""], ["==", ""], ["Y", ""], ["  YWJj", "abc"], ["YW!j", "a`#"]];
odd.forEach(function (c) { check("atob(" + c[0] + ")", atob(c[0]), c[1]); });
var all = "";
for (var i = 0; i < 256; i++) all += String.fromCharCode(i);
check("atob(btoa(all bytes))", atob(btoa(all)), all);
throws("btoa(123)", function () { btoa(123); }, "Expecting a string or array, got Number");
throws("atob(5)", function () { atob(5); }, "Expecting a string, got Number");

check("encodeURIComponent(a b&c)", encodeURIComponent("a b&c"), "a%20b%26c");
check("encodeURIComponent(safe)", encodeURIComponent("-_.!~*'()AZaz09"), "-_.!~*'()AZaz09");
check("encodeURIComponent(/?=#)", encodeURIComponent("/?=#"), "%2F%3F%3D%23");
check("encodeURIComponent(byte 233)", encodeURIComponent(String.fromCharCode(233)), "%E9");
check("encodeURIComponent(12)", encodeURIComponent(12), "12");
check("decodeURIComponent(%41)", decodeURIComponent("%41"), "A");
check("decodeURIComponent(a%20b%26c)", decodeURIComponent("a%20b%26c"), "a b&c");
check("decodeURIComponent(plain)", decodeURIComponent("plain+text"), "plain+text");
throws("decodeURIComponent(%zz)", function () { decodeURIComponent("%zz"); }, "Invalid URI\n");
throws("decodeURIComponent(%E9)", function () { decodeURIComponent("%E9"); }, "Invalid URI\n");
throws("decodeURIComponent(ab%4)", function () { decodeURIComponent("ab%4"); }, "Invalid URI\n");
throws("decodeURIComponent(byte 233)", function () { decodeURIComponent(String.fromCharCode(233)); }, "ASCII only\n");

check("eval('1+2')", eval("1+2"), 3);
check("eval(undefined)", eval(undefined), undefined);
check("eval('')", eval(""), undefined);
var topLevel = 3;
check("eval sees globals", eval("topLevel * 2"), 6);
eval("var declaredByEval = 7");
check("eval declares", declaredByEval, 7);
var obj = { k: 5, f: function () { return eval("k"); } };
check("eval in a method sees members", obj.f(), 5);
throws("eval of bad code", function () { eval("1 +* 2"); }, null);

result = fails.length == 0;
if (!result) print(fails.join("\n"));
