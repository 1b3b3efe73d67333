// Operands read on the short paths: an integer literal as the right operand of
// a binary operator, parameter names around the four characters a name's first
// block holds, and members named from text that do not exist yet.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected && !(actual !== actual && expected !== expected))
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}
function checkThrows(name, fn, message) {
  try {
    fn();
    failures.push(name + ": no exception");
  } catch (e) {
    var got = (typeof e == "object" && e) ? e.message : e;
    if (got !== message) failures.push(name + ": got " + JSON.stringify(got) + ", expected " + JSON.stringify(message));
  }
}

var n = 5, big = 2147483647, low = -2147483647 - 1, half = 1.5, five = "5", letter = "a", nothing = null;
var obj = {x: 3, f: 2.5, s: "7", get g() { return this.x + 4; }};
var arr = [4, 5, true];

// [source, value, expected]: each literal on the right ends its operand
[
  ["n - 1", n - 1, 4],
  ["n + 1", n + 1, 6],
  ["n * 3", n * 3, 15],
  ["n / 2", n / 2, 2.5],
  ["n % 3", n % 3, 2],
  ["n & 4", n & 4, 4],
  ["n | 2", n | 2, 7],
  ["n ^ 1", n ^ 1, 4],
  ["n << 2", n << 2, 20],
  ["n >> 1", n >> 1, 2],
  ["n >>> 1", n >>> 1, 2],
  ["n < 2", n < 2, false],
  ["n > 4", n > 4, true],
  ["n <= 5", n <= 5, true],
  ["n >= 6", n >= 6, false],
  ["n == 5", n == 5, true],
  ["n != 5", n != 5, false],
  ["n === 5", n === 5, true],
  ["n !== 5", n !== 5, false],
  ["n - 0", n - 0, 5],
  ["n * 0", n * 0, 0],
  ["n + 0x10", n + 0x10, 21],
  ["n + 9999999999", n + 9999999999, 10000000004],
  ["big + 1", big + 1, 2147483648],
  ["big * 2", big * 2, 4294967294],
  ["low - 1", low - 1, -2147483649],
  ["65536 * 65536", 65536 * 65536, 4294967296],
  ["half + 1", half + 1, 2.5],
  ["half < 2", half < 2, true],
  ["five - 1", five - 1, 4],
  ["five + 1", five + 1, "51"],
  ["five == 5", five == 5, true],
  ["five === 5", five === 5, false],
  ["letter + 1", letter + 1, "a1"],
  ["letter < 1", letter < 1, false],
  ["nothing + 1", nothing + 1, 1],
  ["nothing == 0", nothing == 0, false],
  ["undefined + 1", undefined + 1, NaN],
  ["true + 1", true + 1, 2],
  ["true == 1", true == 1, true],
  ["true === 1", true === 1, false],
  ["obj.x - 1", obj.x - 1, 2],
  ["obj.x === 3", obj.x === 3, true],
  ["obj.f * 2", obj.f * 2, 5],
  ["obj.s - 1", obj.s - 1, 6],
  ["obj.g - 1", obj.g - 1, 6],
  ["obj.missing + 1", obj.missing + 1, NaN],
  ["arr[1] - 1", arr[1] - 1, 4],
  ["arr[2] + 1", arr[2] + 1, 2],
  ["10 - 2 - 3", 10 - 2 - 3, 5],
  ["1 + 2 * 3", 1 + 2 * 3, 7],
  ["n - 1 < 4", n - 1 < 4, false],
  ["n - 1 ? 'y' : 'n'", n - 1 ? "y" : "n", "y"],
  ["n + 1 in {6: 1}", n + 1 in {6: 1}, true],
  ["0 in arr", 0 in arr, true],
  ["n - 1 .toString()", n - 1 .toString(), 4],
  ["n - 2 + 1", n - 2 + 1, 4],
  ["n - 1, n - 2", (n - 1, n - 2), 3],
].forEach(function(c) { check(c[0], c[1], c[2]); });

checkThrows("literal right of in", function() { return "a" in 5; }, "Cannot use 'in' operator to search a Number");
checkThrows("literal called", function() { return n - 1(2); }, "Expecting a function to call, got Number");

// a skipped operand leaves everything alone
var counter = 0;
function bump() { counter++; return 1; }
check("skipped and", false && bump() - 1, false);
check("skipped conditional", true ? 1 : bump() - 1, 1);
check("nothing ran", counter, 0);

// a running total in a loop, the literal on the right of each step
var total = 0;
for (var i = 0; i < 100; i = i + 1) total = total + i * 2 - 1;
check("loop total", total, 9800);

// parameters named around the first block's four characters
function named(a, ab, abc, abcd, abcde, abcdefghijklmnopqrstuvwxyz) {
  return [a, ab, abc, abcd, abcde, abcdefghijklmnopqrstuvwxyz].join();
}
check("parameter names", named(1, 2, 3, 4, 5, 6), "1,2,3,4,5,6");
check("missing parameters", named(1, 2), "1,2,,,,");
check("extra arguments", named(1, 2, 3, 4, 5, 6, 7, 8), "1,2,3,4,5,6");
function counted(abcd, abcde) { return arguments.length + ":" + arguments[4] + abcd + abcde; }
check("arguments beyond the parameters", counted(1, 2, 3, 4, 5), "5:512");
function shadow(abcd) { var inner = function() { return abcd + 1; }; abcd = abcd * 2; return inner(); }
check("parameter seen by a closure", shadow(3), 7);
function kinds(abcd) { return typeof abcd; }
check("parameter holding a string", kinds("s"), "string");
check("parameter holding an object", kinds({}), "object");
check("parameter holding nothing", kinds(), "undefined");

// members named from text that are not there yet
var o = {};
check("missing long member", o.someLongMemberName12345678901234567890, undefined);
check("reading made no member", Object.keys(o).length, 0);
o.someLongMemberName12345678901234567890 = 5;
check("assigned long member", o.someLongMemberName12345678901234567890, 5);
check("long member key", Object.keys(o).join(), "someLongMemberName12345678901234567890");
function Proto() {}
Proto.prototype.inheritedMethodName = function() { return 1; };
var p = new Proto();
check("inherited method", p.inheritedMethodName(), 1);
check("inheriting made no member", Object.keys(p).length, 0);
p.inheritedMethodName = 2;
check("own member over inherited", Object.keys(p).join() + p.inheritedMethodName, "inheritedMethodName2");
undeclaredGlobalWithALongName0123456789 = 3;
check("undeclared global", undeclaredGlobalWithALongName0123456789, 3);
checkThrows("unknown name", function() { return notDefinedAnywhereAtAll + 1; }, "\"notDefinedAnywhereAtAll\" is not defined");

result = failures.length == 0;
if (!result) throw failures.join("\n");
