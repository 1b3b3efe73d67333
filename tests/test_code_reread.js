// Code read again (a function at every call, a loop body at every pass) must
// behave as on its first reading: the tokens kept from that reading are
// dropped when the code they came from goes away or changes.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}
function thrice(fn) {
  var out = [];
  for (var i = 0; i < 3; i++) out.push(fn(i));
  return JSON.stringify(out);
}

// Values of every kind of token, on the first and later calls.
function literals(i) {
  var aVeryLongIdentifierThatGoesOnAndOnPastTheSixtyThreeCharactersThatFitX = 1;
  var aVeryLongIdentifierThatGoesOnAndOnPastTheSixtyThreeCharactersThatFitY = 2;
  return [
    "a\tb\x41\u0042\n\0z".length, 'q"\'', `t${i}t`, /a\/b[/]c/g.source, 0x1F + 0b11 + 0o7,
    1.5e3, .25, 1e-2, i / 2 / 1,
    aVeryLongIdentifierThatGoesOnAndOnPastTheSixtyThreeCharactersThatFitX +
      aVeryLongIdentifierThatGoesOnAndOnPastTheSixtyThreeCharactersThatFitY,
    { default: 1, of: 2, if: 3 }.if, typeof undefined
  ].join("|");
}
check("literals", thrice(literals), JSON.stringify([0, 1, 2].map(function(i) {
  return [8, 'q"\'', "t" + i + "t", "a\\/b[/]c", 41, 1500, 0.25, 0.01, i / 2, 3, 3, "undefined"].join("|");
})));

// Slashes in loops, which are read again after each pass: regular
// expressions where an operand starts, division after one.
var hits = 0, quotient = 0, k = 0;
for (var i = 0; i < 4; i++) { /b/.test("abc") && hits++; }
for (var i = 0; i < 4; i++) quotient += 12 / 3 / 2;
while (/b/.test("abc") && k < 3) k++;
for (var i = 0; i < 3; i += /x/.test("x") ? 1 : 0) hits++;
check("regex at loop start", hits, 7);
check("division in loop", quotient, 8);
check("regex in loop condition", k, 3);

// Skipped blocks end at the brace that closes them, however they nest.
function skipper(x) {
  var r = "";
  if (x) { r += "a"; { r += "b"; if (!x) { r += "never"; } } r += "c"; }
  else { r += "d"; { { } } r += "e"; }
  while (x > 1) { x--; if (x == 2) { continue; } r += x; }
  return r;
}
check("skipped blocks", thrice(skipper) + skipper(4), '["de","abc","abc1"]abc31');
function afterReturn(x) {
  { if (x) { return "early"; } { var unused = 1; } }
  return "late";
}
check("return inside a block", thrice(afterReturn), '["late","early","early"]');

// A body made from a string: the string may grow in place once the first
// function is gone, and the next function made from it reads the new text.
var text = "return 1";
var f = new Function(text);
check("Function first", f() + f() + f(), 3);
f = undefined;
text += "0";
var g = new Function(text);
check("Function after the text grew", g() + g(), 20);

// Bodies of functions that are freed make way for others of the same length:
// every one reads its own text.
var sum = 0;
for (var n = 100; n < 160; n++) {
  var h = new Function("return " + n);
  sum += h() + h() - 2 * n;
  h = undefined;
}
check("same-length bodies", sum, 0);

// Errors report the same position on every call, the first ones (read from
// the text, then making the tape) and the later ones (reading the kept tape).
function thrower(i) {
  if (i >= 0) throw new Error("at");
}
function callsThrower(i) {
  return thrower(i);
}
var stacks = [];
for (var i = 0; i < 4; i++) {
  try { callsThrower(i); } catch (e) { stacks.push(String(e.stack)); }
}
check("error position given", /line \d+ col \d+/.test(stacks[0]) && / called from line /.test(stacks[0]), true);
check("errors on later calls", stacks.filter(function(s) { return s === stacks[0]; }).length, 4);

result = failures.length == 0;
if (!result) print(failures.join("\n"));
