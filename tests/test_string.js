// String constructor, String.fromCharCode and String.prototype (byte strings).
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}
var J = JSON.stringify;

// [expression, expected JSON text of its value]
var cases = [
  ['String()', '""'],
  ['String(12)', '"12"'],
  ['String(null) + String(undefined)', '"nullundefined"'],
  ['String([1,2])', '"1,2"'],
  ['String.fromCharCode(72, 105)', '"Hi"'],
  ['String.fromCharCode(321)', '"A"'],
  ['String.fromCharCode()', '""'],
  ['String.fromCharCode(0).length', '1'],
  ['"abc".charAt(1)', '"b"'],
  ['"abc".charAt(5)', '""'],
  ['"abc".charAt(-1)', '""'],
  ['"abc".charCodeAt(0)', '97'],
  ['"abc".charCodeAt(5)', '0'],
  ['"\\xFF".charCodeAt(0)', '255'],
  ['"abcabc".indexOf("c")', '2'],
  ['"abcabc".lastIndexOf("c")', '5'],
  ['"abcabc".indexOf("c", 3)', '5'],
  ['"abcabc".indexOf("c", -5)', '2'],
  ['"abcabc".indexOf("c", 99)', '-1'],
  ['"ab".indexOf("abc")', '-1'],
  ['"abc".indexOf("")', '0'],
  ['"abc".indexOf("", 2)', '2'],
  ['"abcabc".lastIndexOf("c", 4)', '2'],
  ['"abcabc".lastIndexOf("a", 0)', '0'],
  ['"abcabc".lastIndexOf("x")', '-1'],
  ['"a1b".indexOf(1)', '1'],
  ['"abc".includes("bc")', 'true'],
  ['"abc".includes("cb")', 'false'],
  ['String.prototype.indexOf.call("hello", "l")', '2'],
  ['"hello".startsWith("he")', 'true'],
  ['"hello".startsWith("lo", 3)', 'true'],
  ['"hello".startsWith("he", 1)', 'false'],
  ['"hello".startsWith("he", -1)', 'false'],
  ['"hello".endsWith("lo")', 'true'],
  ['"hello".endsWith("ll", 4)', 'true'],
  ['"hello".endsWith("hello!")', 'false'],
  ['"hello".substring(3, 1)', '"el"'],
  ['"hello".substring(1)', '"ello"'],
  ['"hello".substring(-2, 2)', '"he"'],
  ['"hello".substring(2, 99)', '"llo"'],
  ['"hello".substr(-3, 2)', '"ll"'],
  ['"hello".substr(1)', '"ello"'],
  ['"hello".substr(1, -1)', '""'],
  ['"hello".substr(-99, 2)', '"he"'],
  ['"hello".slice(-3)', '"llo"'],
  ['"hello".slice(1, -1)', '"ell"'],
  ['"hello".slice(3, 1)', '""'],
  ['"hello".slice(-99, 2)', '"he"'],
  ['"MiXeD 1!".toUpperCase()', '"MIXED 1!"'],
  ['"MiXeD 1!".toLowerCase()', '"mixed 1!"'],
  ['"\\xE9".toUpperCase()', '"\\u00e9"'],
  ['"  hi \\n".trim()', '"hi"'],
  ['"\\t\\r\\v\\f x y \\n".trim()', '"x y"'],
  ['"   ".trim()', '""'],
  ['"x".repeat(3)', '"xxx"'],
  ['"ab".repeat(0)', '""'],
  ['"".repeat(5)', '""'],
  ['"a,b,,c".split(",")', '["a","b","","c"]'],
  ['"abc".split("")', '["a","b","c"]'],
  ['"".split("")', '[]'],
  ['"".split(",")', '[""]'],
  ['"a".split("abc")', '["a"]'],
  ['"aaa".split("aa")', '["","a"]'],
  ['"abc".split()', '["abc"]'],
  ['"a--b--".split("--")', '["a","b",""]'],
  ['"a1b".split(1)', '["a","b"]'],
  ['"aXbX".replace("X", "-")', '"a-bX"'],
  ['"aXbX".replace("Y", "-")', '"aXbX"'],
  ['"abc".replace("b", "$&$1")', '"a$&$1c"'],
  ['"abc".replace("", "-")', '"-abc"'],
  ['"a.b".replace(".", "!")', '"a!b"'],
  ['"abc".replace("b", function(m, i, s) { return m + i + s; })', '"ab1abcc"'],
  ['"hello".match("ll")[0]', '"ll"'],
  ['"hello".match("ll").index', '2'],
  ['"hello".match("ll").input', '"hello"'],
  ['"hello".match("zz")', 'undefined'],
  ['"hello".match()', 'undefined'],
  ['"abc".length', '3'],
  ['"x\\u0000y".length', '3'],
  ['"aé".length', '3'],
];
cases.forEach(function(c) {
  var got;
  try {
    got = J(eval(c[0]));
  } catch (e) {
    got = "threw " + e;
  }
  check(c[0], got, c[1]);
});

try {
  "x".repeat(-1);
  failures.push("repeat(-1): no exception");
} catch (e) {
  check("repeat(-1)", e.message, "Invalid count value");
}

// methods never raise on other receivers
var quiet = [
  ['String.prototype.charAt.call(5, 0)', '""'],
  ['String.prototype.charCodeAt.call(5, 0)', '0'],
  ['String.prototype.indexOf.call(5, "5")', '0'],
  ['String.prototype.startsWith.call(5, "5")', 'false'],
  ['String.prototype.split.call(5, ",")', 'undefined'],
  ['String.prototype.match.call(5, "5")', 'undefined'],
  ['String.prototype.slice.call(12345, 1, 3)', '"23"'],
  ['String.prototype.toUpperCase.call(true)', '"TRUE"'],
];
quiet.forEach(function(c) {
  var got;
  try {
    got = J(eval(c[0]));
  } catch (e) {
    got = "threw " + e;
  }
  check(c[0], got, c[1]);
});

// long texts: split, join and replace over 100 kB stay linear and exact
var words = [];
for (var i = 0; i < 20000; i++) words.push("w" + (i % 100));
var text = words.join(" ");
var parts = text.split(" ");
check("long split", parts.length, 20000);
check("long split part", parts[19999], "w99");
check("long join", parts.join(" ") === text, true);
check("long indexOf", text.indexOf("w42 w43"), text.indexOf("w42"));
var lastW0 = text.lastIndexOf("w0 ");
check("long lastIndexOf", text.substr(lastW0, 3) == "w0 " && text.indexOf("w0 ", lastW0 + 1) == -1, true);
check("long replace all", text.replace(/w/g, "").split(" ").length, 20000);
check("long replace count", text.replace(/ /g, "").length, text.length - 19999);

if (failures.length) print(failures.join("\n"));
result = failures.length == 0;
