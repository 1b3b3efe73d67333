// Statements: every loop form with break and continue (also nested), switch,
// try/catch/finally across function boundaries, throw, for-in and for-of.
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

// for
var s = "";
for (var i = 0; i < 3; i++) s += i;
check("for", s, "012");
check("for leaves counter", i, 3);
for (var j = 0; j < 5; j++) { if (j == 0) break; }
check("break before update", j, 0);
var n = 0;
for (;;) { if (++n > 3) break; }
check("for ever", n, 4);
var none = 0;
for (var k = 0; k < 0; k++) none++;
check("for never", none, 0);
s = "";
for (var a = 0; a < 3; a++) { if (a == 1) continue; s += a; }
check("for continue", s, "02");

// while / do
s = "";
var w = 0;
while (w < 6) { w++; if (w == 2) continue; if (w == 5) break; s += w; }
check("while", s, "134");
var d = 0;
do { d++; } while (d < 3);
check("do", d, 3);
var passes = 0, cond = 0;
do { passes++; } while (++cond < 3);
check("do condition once per pass", passes, 3);
var once = 0;
do { once++; } while (false);
check("do runs once", once, 1);
var dobreak = 0;
do { dobreak++; break; } while (true);
check("do break", dobreak, 1);
s = "";
var dc = 0;
do { dc++; if (dc == 2) continue; s += dc; } while (dc < 4);
check("do continue", s, "134");

// nested loops: break and continue apply to the innermost loop
s = "";
for (var x = 0; x < 3; x++) {
  for (var y = 0; y < 3; y++) {
    if (y == 1) continue;
    if (x == 2) break;
    s += x + "" + y + ",";
  }
}
check("nested for", s, "00,02,10,12,");
s = "";
var p = 0;
while (p < 3) {
  p++;
  var q = 0;
  do {
    q++;
    if (q == 2) continue;
    if (q == 3) break;
    s += p + "" + q + ",";
  } while (q < 5);
}
check("nested while/do", s, "11,21,31,");
s = "";
for (var u in {a: 1, b: 2, c: 3}) {
  for (var v of [1, 2, 3]) {
    if (v == 2) break;
    s += u + v;
  }
  if (u == "b") continue;
  s += ";";
}
check("nested for-in/of", s, "a1;b1c1;");

// Later passes of a braced body: whatever ends a pass (the closing brace, a
// break or continue deep in nested blocks, a throw, a return), the loop goes on
// or leaves exactly as on its first pass, and the code after it runs.
function passes(kind, stopAt) {
  var log = "", i = 0;
  var step = function () {
    i++;
    if (i == stopAt) {
      if (kind == "throw") throw "t" + i;
      if (kind == "return") return true;
    }
    return false;
  };
  var run = [
    function () { while (i < 5) { { if (step()) return "r" + i; } if (i == stopAt && kind == "break") { { break; } } if (i % 2) { continue; } log += i; ; } return "end"; },
    function () { for (; i < 5;) { if (step()) return "r" + i; if (i == stopAt && kind == "break") break; if (i % 2) continue; log += i } return "end"; },
    function () { do { if (step()) return "r" + i; if (i == stopAt && kind == "break") { break; } if (i % 2) continue; log += i; } while (i < 5); return "end"; },
    function () { for (var k in [0, 0, 0, 0, 0]) { if (step()) return "r" + i; if (i == stopAt && kind == "break") break; if (i % 2) continue; log += i; } return "end"; },
  ];
  var out = [];
  for (var f = 0; f < run.length; f++) {
    log = ""; i = 0;
    var how;
    try { how = run[f](); } catch (e) { how = e; }
    out.push(how + ":" + log + ":" + i);
  }
  return out.join(" ");
}
[
  ["none", 0, "end:24:5"],
  ["break", 3, "end:2:3"],
  ["break", 4, "end:2:4"],
  ["throw", 3, "t3:2:3"],
  ["return", 4, "r4:2:4"],
].forEach(function (c) {
  var expected = [c[2], c[2], c[2], c[2]].join(" ");
  check("later passes " + c[0] + " at " + c[1], passes(c[0], c[1]), expected);
});
var after = 0;
for (var lp = 0; lp < 3; lp++) { after += lp; }
after *= 10;
check("statement after a braced loop", after, 30);
checkThrows("a later pass reaches an undeclared name", function () {
  for (var lq = 0; lq < 3; lq++) { if (lq == 2) undeclaredInLaterPass++; }
}, "\"undeclaredInLaterPass\" is not defined");

// `if` bodies of a lone break or continue, taken or not, with or without
// their `;`, before an else or at the end of a block
[
  ["for (var i = 0; i < 4; i++) { if (i == 9) break; s += i; }", "0123"],
  ["for (var i = 0; i < 4; i++) { if (i == 2) break; s += i; }", "01"],
  ["for (var i = 0; i < 4; i++) { if (i != 2) continue; else s += 'e'; s += i; }", "e2"],
  ["for (var i = 0; i < 4; i++) { if (i == 9) continue; else s += i }", "0123"],
  ["for (var i = 0; i < 4; i++) { s += i; if (i == 9) break }", "0123"],
  ["for (var i = 0; i < 4; i++) { if (i == 9) continue\n s += i }", "0123"],
  ["var i = 0; while (i < 4) { i++; if (i < 3) continue; else if (i == 9) break; s += i; }", "34"],
].forEach(function (c) {
  s = "";
  eval(c[0]);
  check("lone break/continue: " + c[0], s, c[1]);
});

// for-in and for-of
var keys = [];
for (var key in [7, 8]) keys.push(key);
check("for-in array gives numbers", JSON.stringify(keys), "[0,1]");
check("for-in key type", typeof keys[0], "number");
var vals = [];
for (var val of [7, , 9]) vals.push(val);
check("for-of array with hole", JSON.stringify(vals), "[7,null,9]");
var chars = [];
for (var c of "ab") chars.push(c);
check("for-of string", JSON.stringify(chars), '["a","b"]');
var idx = [];
for (var ci in "ab") idx.push(ci);
check("for-in string", JSON.stringify(idx), "[0,1]");
Object.prototype.extra = 1;
var own = [];
for (var ok in {a: 1}) own.push(ok);
delete Object.prototype.extra;
check("for-in sees prototype members", JSON.stringify(own), '["a","extra"]');
function Proto() { this.own = 1; }
Proto.prototype.inherited = 2;
var walked = [];
for (var pk in new Proto()) walked.push(pk);
check("for-in walks __proto__", JSON.stringify(walked), '["own","inherited"]');
var fnKeys = [];
function withProps(a) {}
withProps.tag = 1;
for (var fk in withProps) fnKeys.push(fk);
check("for-in function", JSON.stringify(fnKeys), '["tag"]');
checkThrows("for-in number", function() { for (var z in 5) {} },
            "FOR loop can only iterate over Arrays, Strings or Objects, not Number");
var undefCount = 0;
for (var uz in undefined) undefCount++;
check("for-in undefined", undefCount, 0);
checkThrows("for-in non-name", function() { for (1 in [1]) {} },
            "for(a in b) - 'a' must be a variable name, not Number");
var implicitTarget;
for (implicitTarget of [5]) {}
check("for-of existing variable", implicitTarget, 5);

// switch
function sw(v) {
  var r = "";
  switch (v) {
    case 1: r += "a";
    case 2: r += "b";
    case 3: r += "c"; break;
    default: r += "d";
  }
  return r;
}
check("switch fallthrough", sw(2), "bc");
check("switch first", sw(1), "abc");
check("switch default", sw(9), "d");
check("switch strict", sw("1"), "d");
var evaluated = [];
function tag(v) { evaluated.push(v); return v; }
switch (2) { case tag(1): break; case tag(2): break; case tag(3): break; }
check("switch stops evaluating cases", evaluated.join(), "1,2");
s = "";
switch (1) {
  case 1:
    for (var sl = 0; sl < 5; sl++) { if (sl == 2) break; s += sl; }
    s += "x";
    break;
  case 2: s += "no";
}
check("break in loop in case", s, "01x");
check("return from switch", (function() { switch (3) { case 3: return "r"; } return "no"; })(), "r");
s = "";
for (var sc = 0; sc < 3; sc++) {
  switch (sc) { case 1: s += "one"; break; default: s += sc; }
}
check("switch in loop", s, "0one2");
checkThrows("continue in switch", function() { for (var t = 0; t < 1; t++) switch (t) { case 0: continue; } },
            "CONTINUE statement outside of FOR or WHILE loop");

// try / catch / finally
var r;
try { throw 5; } catch (e) { r = e; }
check("catch value", r, 5);
var finals = 0;
function throwsThrough() { try { throw new Error("x"); } finally { finals++; } }
try { throwsThrough(); } catch (e) { r = e.message; }
check("finally runs", finals, 1);
check("exception propagates past finally", r, "x");
function twoLevels() { return throwsThrough(); }
try { twoLevels(); } catch (e) { r = e.message + "2"; }
check("across two functions", r, "x2");
check("finally after catch", (function() { var x = 0; try { throw 1; } catch (e) { x = 2; } finally { x += 10; } return x; })(), 12);
var order = "";
try {
  try { throw "a"; } catch (e) { throw e + "b"; } finally { order += "f"; }
} catch (e) { order += e; }
check("rethrow from catch runs finally", order, "fab");
var clean = "";
try { clean += "t"; } catch (e) { clean += "c"; } finally { clean += "f"; }
check("no exception", clean, "tf");
check("error object", (function() { try { null.x.y; } catch (e) { return e instanceof Error && e.type; } })(), "Error");
check("stack attached", (function() { try { throw new Error("s"); } catch (e) { return typeof e.stack; } })(), "string");
check("catch scope", (function() { var e = "outer"; try { throw "inner"; } catch (e) { } return e; })(), "outer");
check("nested try", (function() {
  var log = "";
  try {
    try { throw 1; } finally { log += "i"; }
  } catch (e) { log += "c" + e; } finally { log += "o"; }
  return log;
})(), "ic1o");
checkThrows("throw string", function() { throw "plain"; }, "plain");
checkThrows("break outside", function() { eval("break;"); }, "BREAK statement outside of SWITCH, FOR or WHILE loop");
checkThrows("return outside", function() { eval("return 1"); }, "RETURN statement, but not in a function.\n");

// if / else
function sign(v) { if (v > 0) return 1; else if (v < 0) return -1; else return 0; }
check("if chain", [sign(5), sign(-5), sign(0)].join(), "1,-1,0");
var dangling = "";
if (1) if (0) dangling = "a"; else dangling = "b";
check("dangling else", dangling, "b");

result = failures.length == 0;
if (!result) throw failures.join("\n");
