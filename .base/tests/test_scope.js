// Scopes and closures, plus the places where this language deliberately
// differs from standard JavaScript (no hoisting, function-scoped let and
// const, a finally that a return skips), pinned so nobody "fixes" them.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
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

// closures keep their scope and see later changes
function makeCounter() {
  var n = 0;
  return function() { return ++n; };
}
var c1 = makeCounter(), c2 = makeCounter();
c1();
c1();
check("closure counts", c1(), 3);
check("closures independent", c2(), 1);
function pair() {
  var v = 1;
  return {get: function() { return v; }, set: function(x) { v = x; }};
}
var pr = pair();
pr.set(9);
check("shared scope", pr.get(), 9);
var late = 1;
function seesLate() { return late; }
late = 2;
check("sees later change", seesLate(), 2);
function outer() {
  var a = "o";
  function mid() {
    var b = "m";
    return function() { return a + b; };
  }
  return mid();
}
check("two levels", outer()(), "om");

// closures made in turn each start from their own short chain
function nest(depth) {
  return depth ? function() { return nest(depth - 1); } : function() { return "deep"; };
}
check("closures in turn", nest(3)()()()(), "deep");

// globals, locals, parameters
var shadow = "global";
function shadows(shadow) { return shadow; }
check("parameter shadows", shadows("param"), "param");
function local() { var shadow = "local"; return shadow; }
check("local shadows", local(), "local");
check("global untouched", shadow, "global");
function makesGlobal() { createdByAssignment = 7; }
makesGlobal();
check("assignment creates global", createdByAssignment, 7);
checkThrows("undeclared read", function() { return neverDeclared; }, "\"neverDeclared\" is not defined");
check("typeof undeclared", typeof neverDeclared, "undefined");

// catch makes a scope of its own
var caught = (function() {
  var e = 1;
  try { throw 2; } catch (e) { e = 3; }
  return e;
})();
check("catch scope", caught, 1);
check("closure over catch", (function() {
  try { throw "v"; } catch (err) { return function() { return err; }; }
})()(), "v");

// Deliberate differences from standard JavaScript:
// 1. declarations take effect when they run (no hoisting)
checkThrows("no hoisting", function() { eval("early(); function early() {}"); }, "Function \"early\" not found!");
check("var before declaration", (function() { try { return typeof v; } finally {} var v = 1; })(), "undefined");
// 2. let and const are function-scoped like var, and const can be reassigned
check("let leaks from block", (function() { { let inner = 5; } return inner; })(), 5);
check("let in loop shares one binding", (function() {
  var fns = [];
  for (let i = 0; i < 3; i++) fns.push(function() { return i; });
  return fns[0]();
})(), 3);
check("const reassignable", (function() { const k = 1; k = 2; return k; })(), 2);
// 3. a finally block does not run after a return inside the try block
var finallyRan = false;
function returnsEarly() { try { return 1; } finally { finallyRan = true; } }
check("return value", returnsEarly(), 1);
check("finally skipped after return", finallyRan, false);
// 4. for-in over an array gives number keys
var keyType;
for (var kk in ["x"]) keyType = typeof kk;
check("for-in number keys", keyType, "number");
// 5. a block at the start of a statement is never an object literal
check("block not object", eval("{ 1 }"), undefined);

result = failures.length == 0;
if (!result) throw failures.join("\n");
