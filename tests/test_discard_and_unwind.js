// Values thrown away and exceptions on their way out: getters that run when
// their value is discarded, members of temporaries, arguments, unary plus,
// classes over plain and built-in constructors, objects whose toString is a
// built-in of another kind, and exceptions kept through finally blocks.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}

// a getter runs however its value is discarded, and its exception escapes
var reads = 0;
var counted = { get x() { reads++; return 1; } };
var throwing = { get x() { throw "from getter"; } };
[
  ["statement", function() { counted.x; }],
  ["void", function() { void counted.x; }],
  ["first of a comma", function() { counted.x, 1; }],
  ["last of a comma in brackets", function() { (1, counted.x); }],
  ["block statement", function() { { counted.x; } }],
].forEach(function(c) {
  var before = reads;
  c[1]();
  check("getter runs when discarded: " + c[0], reads - before, 1);
});
[
  ["statement", function() { throwing.x; }],
  ["void", function() { void throwing.x; }],
  ["comma", function() { throwing.x, 1; }],
].forEach(function(c) {
  var caught;
  try { c[1](); } catch (e) { caught = e; }
  check("getter exception escapes: " + c[0], caught, "from getter");
});
var log = [];
var accessor = { get a() { log.push("get"); return 1; }, set a(v) { log.push("set" + v); } };
var assigned = (accessor.a = 5);
check("assigning through a setter reads nothing", log.join(), "set5");
check("the assignment's value is the one assigned", assigned, 5);
var plain = { n: 1 };
plain.n;
check("a plain member read as a statement", plain.n, 1);
var text = "abc";
text.length;
var long = "";
for (var i = 0; i < 300; i++) long += "y";
long.length;
check("a built-in member read as a statement", long.length, 300);

// a member of a temporary keeps its undefined value when the temporary goes
function second(a, b) { return arguments[1]; }
function first(a) { return arguments[0]; }
function makeObject() { return { a: undefined, b: 2 }; }
function makeArray() { return [undefined, 2]; }
[
  ["arguments element not passed", function() { return second(1); }, undefined],
  ["arguments element passed as undefined", function() { return first(undefined); }, undefined],
  ["arguments element passed", function() { return second(1, 7); }, 7],
  ["member of a returned object", function() { return makeObject().a; }, undefined],
  ["member of an object literal", function() { return ({ a: undefined }).a; }, undefined],
  ["element of a returned array", function() { return makeArray()[0]; }, undefined],
  ["defined member of a returned object", function() { return makeObject().b; }, 2],
].forEach(function(c) {
  var got = "no value";
  try { got = c[1](); } catch (e) { got = "threw " + e; }
  check(c[0], got, c[2]);
});
var missingName;
try { (function() { return notDeclaredAnywhere; })(); } catch (e) { missingName = e.message; }
check("an undeclared name still raises", missingName, "\"notDeclaredAnywhere\" is not defined");

// unary plus converts as unary minus does
[
  ["valueOf", +{ valueOf: function() { return 7; } }, 7],
  ["minus alike", -{ valueOf: function() { return 7; } }, -7],
  ["string", +"3.5", 3.5],
  ["empty array", +[], 0],
  ["date-like", +{ valueOf: function() { return 1e12; } }, 1e12],
].forEach(function(c) { check("unary plus: " + c[0], c[1], c[2]); });

// classes extend plain and built-in constructors
function Plain(v) { this.v = v; }
class FromPlain extends Plain {}
var fromPlain = new FromPlain(4);
check("extends a plain function: parent ran", fromPlain.v, 4);
check("extends a plain function: instanceof both", fromPlain instanceof Plain && fromPlain instanceof FromPlain, true);
function NoPrototype() { this.w = 2; }
NoPrototype.prototype = null;
class FromNoPrototype extends NoPrototype {}
check("extends a function whose prototype is null", new FromNoPrototype().w, 2);
class FromError extends Error {}
var fromError = new FromError("m");
check("extends a built-in class", fromError instanceof Error && fromError instanceof FromError, true);
class Level1 { constructor(x) { this.x = x; } m() { return 1; } }
class Level2 extends Level1 {}
class Level3 extends Level2 { m() { return super.m() + 1; } }
check("default constructors over three levels", new Level3(9).x, 9);
check("super method over a default constructor", new Level3(0).m(), 2);

// a built-in toString meeting an object of another kind
[
  ["Array.prototype", function() { return String(Array.prototype); }, "[object Object]"],
  ["Object.prototype", function() { return "" + Object.prototype; }, "[object Object]"],
  ["nested arrays", function() { return String([1, [2, 3]]); }, "1,2,3"],
  ["own toString", function() { return String({ toString: function() { return "t"; } }); }, "t"],
].forEach(function(c) {
  var got;
  try { got = c[1](); } catch (e) { got = "threw " + e; }
  check("text of " + c[0], got, c[2]);
});

// an exception pending through finally survives what the block throws and catches
function nestedInFinally() {
  try {
    try { throw "ex1"; } finally { try { throw "ex2"; } catch (e) {} }
  } catch (e) { return e; }
}
function replacedInFinally() {
  try {
    try { throw "ex1"; } finally { throw "ex3"; }
  } catch (e) { return e; }
}
function errorThroughFinally() {
  try {
    try { throw new Error("kept"); } finally { var inner = 1; }
  } catch (e) { return e.message; }
}
function undefinedThroughFinally() {
  try {
    try { throw undefined; } finally { try { throw 1; } catch (e) {} }
  } catch (e) { return "caught " + e; }
}
check("caught inside finally", nestedInFinally(), "ex1");
check("thrown out of finally", replacedInFinally(), "ex3");
check("an error object through finally", errorThroughFinally(), "kept");
check("undefined through finally", undefinedThroughFinally(), "caught undefined");

if (failures.length) print(failures.join("\n"));
result = failures.length == 0;
