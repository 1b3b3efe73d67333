// Identifiers read again and again inside a call (a loop's body, every call of
// one function) must still find what a fresh search of the scopes would find
// when the call's scope gains, loses or changes its names meanwhile.
var failures = [];
function check(what, got, want) {
  if (got !== want) failures.push(what + ": got " + got + ", want " + want);
}

var g = "global";

// A name the scope lacked is declared in it half way through a loop (a
// declaration takes effect when it runs, and the first pass may read the
// source rather than its tokens: the name turns up on the second).
function gainsName() {
  var r = "";
  var k = 0;
  while (k < 4) {
    r += g + ",";
    if (k == 1) {
      var g;
    }
    k = k + 1;
  }
  return r;
}
check("a name declared later shadows the global", gainsName(), "global,global,undefined,undefined,");
check("the global stays", g, "global");

// A function whose calls mostly declare nothing: one that does declare the
// name finds its own.
function declaresSometimes(x) {
  if (x) {
    var g = "mine";
  }
  return g;
}
var seen = "";
for (var i = 0; i < 6; i++) seen += declaresSometimes(i == 3 || i == 5) + " ";
check("declared in some calls", seen, "global global global mine global mine ");

// Every call has its own scope: a loop in the callee reads its own names,
// however the calls before it left the pool.
function own(a, b) {
  var sum = 0;
  for (var k = 0; k < 4; k++) sum += a * 10 + b;
  var local = a - b;
  for (var k2 = 0; k2 < 2; k2++) sum += local;
  return sum;
}
var junk = [];
for (var i = 0; i < 40; i++) {
  if (i % 3 == 0) junk.push({ i: i, s: "x" + i });
  if (i % 5 == 0) junk.shift();
  check("call " + i, own(i, i % 7), 4 * (i * 10 + i % 7) + 2 * (i - i % 7));
}

// Parameters keep their places from call to call, also with fewer or more
// arguments than declared; a name missing from the parameters stays missing
// only until it is declared.
function place(x, y, z) {
  var r = "" + x + y + z;
  if (x == "declare") {
    var g = "mine";
  }
  return r + g;
}
check("all arguments", place(1, 2, 3), "123global");
check("fewer arguments", place(4), "4undefinedundefinedglobal");
check("more arguments", place(5, 6, 7, 8), "567global");
check("declared in this call", place("declare", 0, 0), "declare00mine");
check("next call again", place(9, 9, 9), "999global");

// Recursion: each level reads its own parameters after the deeper calls.
function depth(n, tag) {
  if (n == 0) return tag;
  var inner = depth(n - 1, tag + n);
  return n + ":" + tag + "/" + inner;
}
check("recursion", depth(3, "t"), "3:t/2:t3/1:t32/t321");

// Closures read the scope they were made in while it is not the innermost.
function counter() {
  var n = 0;
  return function (d) {
    for (var k = 0; k < 2; k++) n += d;
    return n;
  };
}
var c1 = counter(), c2 = counter();
c1(1);
c2(5);
check("closure one", c1(1), 4);
check("closure two", c2(5), 20);

// A function redefined in place takes new parameters with the same body text.
function redefine(a, b) { return a + "-" + b; }
check("before redefinition", redefine(1, 2), "1-2");
eval("function redefine(b, a) { return a + '-' + b; }");
check("after redefinition", redefine(1, 2), "2-1");

// `var` in a loop finds the name it declared on the first pass.
function declaresInLoop() {
  var total = 0;
  for (var k = 0; k < 5; k++) {
    var step = k * 2;
    total += step;
  }
  return total + step;
}
check("var in a loop", declaresInLoop(), 28);

// Names read in a callback called back from a built-in.
function viaForEach(list) {
  var acc = 0;
  list.forEach(function (v, i) { acc += v * i; });
  return acc;
}
check("forEach", viaForEach([1, 2, 3, 4]), 20);

// A global deleted and made again while one token reads it on every pass,
// with an array popped on every pass too: the pops leave what the tokens know
// of the scopes standing, the delete must not.
var queue = [];
for (var i = 0; i < 20; i++) queue.push(i);
function readsDeleted() {
  var seen = "";
  for (var k = 0; k < 6; k++) {
    queue.pop();
    seen += (typeof doomed) + ",";
    if (k == 1) delete doomed;
    if (k == 3) doomed = "back";
  }
  return seen;
}
doomed = 1;
check("a global deleted in a call", readsDeleted(), "number,number,undefined,undefined,string,string,");
var seenTop = "";
doomed = 2;
for (var k = 0; k < 6; k++) {
  queue.pop();
  seenTop += (typeof doomed == "undefined" ? "gone" : doomed) + ",";
  if (k == 1) delete doomed;
  if (k == 3) doomed = k;
}
check("a global deleted at the top level", seenTop, "2,2,gone,gone,3,3,");
check("the pops", queue.length, 8);

// A `var` that finds its name missing at every call adds it without a
// search; a call that declared the name before it, by another `var`, must
// find that one instead of adding a second.
function twoVars(first) {
  if (first) {
    var v = "early";
  }
  var v = v === undefined ? "late" : v + "+late";
  return v;
}
var twoSeen = [];
for (var i = 0; i < 5; i++) twoSeen.push(twoVars(i == 2 || i == 4));
check("a var after another of the same name", twoSeen.join(), "late,late,early+late,late,early+late");
function varOfParam(p, q) {
  var p = p + 1, r = q;
  return p + ":" + r;
}
check("a var naming a parameter", varOfParam(1, 2) + " " + varOfParam(5) + " " + varOfParam(7, 8, 9), "2:2 6:undefined 8:8");

if (failures.length) print(failures.join("\n"));
result = failures.length == 0;
