// JSON.stringify and JSON.parse: the printer's JSON forms and the reader.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}
function checkThrows(name, fn, type, message) {
  try {
    fn();
    failures.push(name + ": no exception");
  } catch (e) {
    if (e.type !== type || e.message !== message) failures.push(name + ": got " + e);
  }
}

// stringify: [value, expected text]
var cyclic = {a: 1};
cyclic.self = cyclic;
var cyclicArr = [1];
cyclicArr.push(cyclicArr);
var shared = {x: 1};
var withProps = [1, 2];
withProps.extra = "x";
var stringifyCases = [
  ["object", {a: 1, b: "x", c: [1, 2]}, '{"a":1,"b":"x","c":[1,2]}'],
  ["hole", [1, , 3], "[1,null,3]"],
  ["functions and undefined left out", {f: function() {}, u: undefined}, "{}"],
  ["function in array is null", [1, function() {}, 2], "[1,null,2]"],
  ["undefined in array is null", [undefined, 1], "[null,1]"],
  ["new Array holes", new Array(3), "[null,null,null]"],
  ["nested", {a: {b: {c: [[], {}]}}}, '{"a":{"b":{"c":[[],{}]}}}'],
  ["empty", [[], {}], "[[],{}]"],
  ["escapes", "q\"b\\t\tn\nr\rf\fb\b", '"q\\"b\\\\t\\tn\\nr\\rf\\fb\\b"'],
  ["control bytes as \\u escapes", "\x01\x07\x1f\x7f", '"\\u0001\\u0007\\u001f\\u007f"'],
  ["high byte as its code point", "\xC8\xFF", '"\\u00c8\\u00ff"'],
  ["key escaped alike", {"k\x01\n": 1}, '{"k\\u0001\\n":1}'],
  ["NaN and infinities as null", [NaN, Infinity, -Infinity, 0 / 0], "[null,null,null,null]"],
  ["NaN member as null", {a: NaN}, '{"a":null}'],
  ["pin as its name", [D5, {p: D6}], '["D5",{"p":"D6"}]'],
  ["shared but not cyclic", {a: shared, b: [shared]}, '{"a":{"x":1},"b":[{"x":1}]}'],
  ["integers", [0, -1, 2147483647, -2147483648], "[0,-1,2147483647,-2147483648]"],
  ["floats", [1.5, -0.25, 1e21, 0.1], "[1.5,-0.25,1000000000000000000000,0.1]"],
  ["big integer", 2147483648, "2147483648"],
  ["booleans and null", [true, false, null], "[true,false,null]"],
  ["string alone", "hi", '"hi"'],
  ["number alone", 42, "42"],
  ["integer keys quoted", {1: "a", b: 2}, '{"1":"a","b":2}'],
  ["array named members left out", withProps, "[1,2]"],
  ["long key", {abcdefghijklmnopqrstuvwxyz: 1}, '{"abcdefghijklmnopqrstuvwxyz":1}'],
  ["long string kept whole", "0123456789012345678901234567890123456789xyz",
   '"0123456789012345678901234567890123456789xyz"'],
];
// typed arrays print as plain arrays (checked once typed arrays are built in)
if (typeof Uint8Array === "function") {
  stringifyCases.push(["typed array", new Uint8Array([1, 2]), "[1,2]"]);
  stringifyCases.push(["typed array zeros", new Uint8Array(3), "[0,0,0]"]);
  stringifyCases.push(["float typed array", new Float32Array([0.5, -2]), "[0.5,-2]"]);
  stringifyCases.push(["typed array in object", {b: new Int8Array([-1])}, '{"b":[-1]}']);
}
stringifyCases.forEach(function(c) { check("stringify " + c[0], JSON.stringify(c[1]), c[2]); });

// indent forms
var indentCases = [
  ["number", {a: 1}, 2, '{\n  "a": 1\n}'],
  ["string indent", {a: 1}, "\t", '{\n\t"a": 1\n}'],
  ["indent capped at 10", {a: 1}, 20, '{\n          "a": 1\n}'],
  ["string indent cut at 10", {a: 1}, "abcdefghijkl", '{\nabcdefghij"a": 1\n}'],
  ["array", [1, [2, 3]], 1, "[\n 1,\n [\n  2,\n  3\n ]\n]"],
  ["nested object", {a: {b: 1}, c: [1]}, 2, '{\n  "a": {\n    "b": 1\n  },\n  "c": [\n    1\n  ]\n}'],
  ["empty containers", {a: [], b: {}}, 2, '{\n  "a": [],\n  "b": {}\n}'],
  ["zero indent", {a: 1}, 0, '{"a":1}'],
  ["negative indent", {a: 1}, -3, '{"a":1}'],
  ["null indent", {a: 1}, null, '{"a":1}'],
  ["empty string indent", {a: 1}, "", '{"a":1}'],
];
indentCases.forEach(function(c) { check("indent " + c[0], JSON.stringify(c[1], null, c[2]), c[3]); });

// parse: [text, expected JSON of the result]
var parseCases = [
  ["[1,'a',{\"b\":-2}]", '[1,"a",{"b":-2}]'],
  ["0x10", "16"],
  ["0b101", "5"],
  ["-1.5e3", "-1500"],
  ["-0x10", "-16"],
  ["  true  ", "true"],
  ["false", "false"],
  ["null", "null"],
  ["'single'", '"single"'],
  ['"esc\\n\\t\\x41\\u0042"', '"esc\\n\\tAB"'],
  ['{"a":1,"a":2}', '{"a":2}'],
  ['{"0":"x","b":[]}', '{"0":"x","b":[]}'],
  ["[1,2,] ", "[1,2]"],
  ["[] trailing text", "[]"],
  ["/* comment */ [1 // line\n, 2]", "[1,2]"],
  ["4294967296", "4294967296"],
  ["12345678901234567890", "12345678901234567000"],
  ["[[[[[]]]]]", "[[[[[]]]]]"],
  ['{"nested":{"deep":{"x":[1,{"y":null}]}}}', '{"nested":{"deep":{"x":[1,{"y":null}]}}}'],
];
parseCases.forEach(function(c) { check("parse " + c[0], JSON.stringify(JSON.parse(c[0])), c[1]); });
check("parse integer type", typeof JSON.parse("7"), "number");
check("parse minus non-number", JSON.parse("-x"), undefined);
check("parse key array index", Object.keys(JSON.parse('{"5":1}'))[0], 5);

// parse errors
checkThrows("parse identifier key", function() { JSON.parse("{a:1}"); }, "SyntaxError", "Got ID:a expected '}'");
checkThrows("parse undefined", function() { JSON.parse("undefined"); }, "SyntaxError",
            "Expecting a valid value, got undefined");
checkThrows("parse empty", function() { JSON.parse(""); }, "SyntaxError", "Expecting a valid value, got EOF");
checkThrows("parse missing comma", function() { JSON.parse("[1 2]"); }, "SyntaxError", "Got INT expected ','");
checkThrows("parse unfinished array", function() { JSON.parse("[1,"); }, "SyntaxError",
            "Expecting a valid value, got EOF");

// round trips
var roundTrip = {n: -5, f: 2.5, s: "a\"b\\c\n", arr: [1, [2, [3]], {}], t: true, z: null};
check("round trip", JSON.stringify(JSON.parse(JSON.stringify(roundTrip))), JSON.stringify(roundTrip));

// deep nesting ends with an error instead of a crash
var deepText = "";
for (var i = 0; i < 20000; i++) deepText += "[";
checkThrows("parse deep", function() { JSON.parse(deepText); }, "Error",
            "Too much recursion - the stack is about to overflow");
checkThrows("stringify cyclic object", function() { JSON.stringify(cyclic); }, "TypeError",
            "Converting circular structure to JSON");
checkThrows("stringify cyclic array", function() { JSON.stringify(cyclicArr); }, "TypeError",
            "Converting circular structure to JSON");
checkThrows("stringify cycle further down", function() { JSON.stringify({a: [1, {b: cyclic}]}); }, "TypeError",
            "Converting circular structure to JSON");
var deep = [];
for (var j = 0; j < 20000; j++) deep = [deep];
checkThrows("stringify deep", function() { JSON.stringify(deep); }, "Error",
            "Too much recursion - the stack is about to overflow");

if (failures.length) print(failures.join("\n"));
result = failures.length == 0;
