// Binary operators on two integers held in variables, members and elements:
// results past the integer range, getters still run, an undefined variable
// still raises, and operators with no integer shortcut.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}

var big = 2147483647, one = 1, neg = -2147483648, f = 1.5;
var o = {get g() { return 7; }, n: 3};
var arr = [5, 6];
var cases = [
  ["sum past the range", big + one, 2147483648], ["difference past the range", neg - one, -2147483649],
  ["product past the range", big * big, 4611686014132420600], ["==", one == one, true], ["===", one === one, true],
  ["!==", one !== big, true], ["!=", big != big, false], ["<=", big <= one, false], [">=", big >= big, true],
  ["getter >", o.g > o.n, true], ["getter <", o.n < o.g, true], ["getter *", o.n * o.g, 21],
  ["elements <", arr[0] < arr[1], true], ["elements -", arr[1] - arr[0], 1], ["float >", f > one, true],
  ["/", one / 2, 0.5], ["%", 7 % one, 0], ["&", big & one, 1], ["int == string", one == "1", true],
  ["int === string", one === "1", false]
];
cases.forEach(function(c) { check(c[0], c[1], c[2]); });
var raised = "";
try { one < missingVariable; } catch (e) { raised = String(e); }
check("undefined variable", raised, 'ReferenceError: "missingVariable" is not defined');

result = failures.length == 0;
if (!result && typeof print == "function") print(failures.join("\n"));
