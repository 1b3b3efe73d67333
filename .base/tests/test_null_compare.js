// Strict comparisons with a literal null: every kind of value, values held in
// variables, members and getters, null as part of a longer right operand,
// and the reference error of an undefined variable.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}

var u, z = null, o = {n: null, get g() { return null; }, get h() { return 0; }};
var cases = [
  ["undefined", undefined, false], ["null", null, true], ["zero", 0, false], ["empty string", "", false],
  ["string null", "null", false], ["object", {}, false], ["array", [], false], ["NaN", NaN, false],
  ["false", false, false], ["unset variable", u, false], ["null variable", z, true], ["null member", o.n, true],
  ["getter giving null", o.g, true], ["getter giving 0", o.h, false], ["missing member", o.missing, false]
];
cases.forEach(function(c) {
  check(c[0] + " === null", c[1] === null, c[2]);
  check(c[0] + " !== null", c[1] !== null, !c[2]);
});
check("member === null", o.n === null, true);
check("getter === null", o.g === null, true);
check("getter !== null", o.h !== null, true);
check("in a condition", z === null ? 1 : 2, 1);
check("before &&", z === null && 3, 3);
check("in parentheses", 1 + (z === null), 2);
check("chained", z === null === true, true);
check("null with a member after it", z === null.x, false);
check("before ||", u === null || o.n !== null, false);
var raised = "";
try { missingVariable === null; } catch (e) { raised = String(e); }
check("undefined variable", raised, 'ReferenceError: "missingVariable" is not defined');

result = failures.length == 0;
if (!result && typeof print == "function") print(failures.join("\n"));
