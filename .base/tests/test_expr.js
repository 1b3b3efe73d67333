// Expressions: precedence, short-circuits, literals, member access, template
// literals, the keyword operators and assignments.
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

// precedence and associativity
[
  ["1+2*3-4", 1 + 2 * 3 - 4, 3],
  ["2*3%4", 2 * 3 % 4, 2],
  ["10-4-3", 10 - 4 - 3, 3],
  ["2+3<<1", 2 + 3 << 1, 10],
  ["1|2^3&4", 1 | 2 ^ 3 & 4, 3],
  ["5>3==true", 5 > 3 == true, true],
  ["-2*-3", -2 * -3, 6],
  ["!0+1", !0 + 1, 2],
  ["1-~1", 1 - ~1, 3],
  ["7/2", 7 / 2, 3.5],
  ["(-2147483647-1)%-1", (-2147483647 - 1) % -1, 0],
  ["1<<31", 1 << 31, -2147483648],
  ["-1>>>0", -1 >>> 0, 4294967295],
  ["-16>>2", -16 >> 2, -4],
  ["2147483647+1", 2147483647 + 1, 2147483648],
].forEach(function(c) { check(c[0], c[1], c[2]); });

// logical operators give an operand, not a boolean
var calls = 0;
function side() { calls++; return "s"; }
check("or value", 0 || "x", "x");
check("and value", "" && side(), "");
check("and skips", calls, 0);
check("or skips", 1 || side(), 1);
check("and-or grouping", (false && true) || "c", false && true || "c");
check("and then call", 1 && side(), "s");
check("calls", calls, 1);

// conditional
check("cond true", 1 ? "a" : "b", "a");
check("cond false", 0 ? "a" : "b", "b");
check("cond nested", 0 ? 1 : 2 ? 3 : 4, 3);
var touched = 0;
var pick = true ? 1 : (touched = 1);
check("cond untaken branch", touched, 0);

// literals
check("hex", 0x1F, 31);
check("octal", 010, 8);
check("not octal", 09, 9);
check("binary", 0b101, 5);
check("octal prefix", 0o17, 15);
check("float", .5 + 1.5e1, 15.5);
check("big literal", 12345678901234567890, 12345678901234567000);
check("big hex literal", 0x10000000000000000, 18446744073709551616);
check("array elision", [1, , 3].length, 3);
check("elision hole", 1 in [1, , 3], false);
check("trailing comma", [1, 2, ].length, 2);
check("object keys", JSON.stringify({a: 1, "b c": 2, 3: 4, if: 5}), '{"a":1,"b c":2,"3":4,"if":5}');
check("object overwrite", JSON.stringify({a: 1, a: 2}), '{"a":2}');
check("object trailing comma", JSON.stringify({a: 1, }), '{"a":1}');
check("regex source", /ab+c/i.source, "ab+c");

// member access
var o = {a: {b: {c: 5}}};
check("chain", o.a.b.c, 5);
check("index", o["a"]["b"].c, 5);
check("missing", o.x, undefined);
check("reserved member", ({if: 1, undefined: 2}).undefined, 2);
checkThrows("of undefined", function() { return o.x.y; }, "Cannot read property 'y' of undefined");
checkThrows("undefined literal", function() { return undefined.x; }, "Cannot read property 'x' of undefined");
check("string index", "abc"[1], "b");
check("string index out", "abc"[5], undefined);
check("numeric string key", ({"2": "two"})[2], "two");
var s = "str";
s.prop = 1;
check("string property vanishes", s.prop, undefined);
checkThrows("index on number", function() { var n = 5; n[0] = 1; },
            "Field or method \"0\" does not already exist, and can't create it on Number");

// template literals
var a1 = 1, b1 = 2;
check("template", `x${a1}y${b1 + 1}z`, "x1y3z");
check("template nested braces", `${ {k: 7}.k }!`, "7!");
check("template dollar", `$5 and $`, "$5 and $");
check("template escaped dollar", `\${a1}`, "1");
check("template multiline", `a
b`, "a\nb");

// keyword operators
check("typeof undeclared", typeof notDeclaredAnywhere, "undefined");
check("typeof null", typeof null, "object");
check("typeof builtin", typeof Math, "function");
check("typeof fn", typeof function() {}, "function");
check("void", void side(), undefined);
check("in object", "b" in {b: 1}, true);
check("in builtin", "push" in [], true);
check("in missing", "q" in {}, false);
checkThrows("in string", function() { return 1 in "abc"; }, "Cannot use 'in' operator to search a String");
check("instanceof Object", [] instanceof Object, true);
check("instanceof Array", [] instanceof Array, true);
check("instanceof Number", 5 instanceof Number, true);
check("instanceof String", "s" instanceof String, true);
check("instanceof other", {} instanceof Array, false);
check("function instanceof Function", side instanceof Function, true);
checkThrows("instanceof rhs", function() { return 1 instanceof 5; },
            "Expecting a function on RHS in instanceof check, got Number");
var d = {a: 1, b: 2};
check("delete", delete d.a, true);
check("deleted", "a" in d, false);
check("delete missing", delete d.zz, false);
var arr = [1, 2, 3];
delete arr[2];
check("delete keeps length", arr.length, 3);
check("delete element", arr[2], undefined);

// assignment operators
var n = 5;
[
  ["+=", (n += 2), 7], ["-=", (n -= 1), 6], ["*=", (n *= 2), 12], ["/=", (n /= 4), 3],
  ["%=", (n %= 2), 1], ["<<=", (n <<= 4), 16], [">>=", (n >>= 2), 4], ["|=", (n |= 3), 7],
  ["&=", (n &= 5), 5], ["^=", (n ^= 1), 4], [">>>=", (n >>>= 1), 2],
].forEach(function(c) { check(c[0], c[1], c[2]); });
var x1, y1;
x1 = y1 = 4;
check("chained assignment", x1 + y1, 8);
var i = 0;
check("postfix", i++, 0);
check("after postfix", i, 1);
check("prefix", ++i, 2);
check("prefix dec", --i, 1);
check("postfix of string", (function() { var v = "5"; v++; return v; })(), 6);
implicitGlobalFromExpr = 3;
check("implicit global", this.implicitGlobalFromExpr, 3);
checkThrows("reference error", function() { return notDefinedVar + 1; }, "\"notDefinedVar\" is not defined");
checkThrows("compound on undeclared", function() { alsoNotDefined += 1; }, "\"alsoNotDefined\" is not defined");

// `+=` on a string appends in place, but never under someone still reading it
var built = "";
for (var k = 0; k < 5; k++) built += k;
check("append", built, "01234");
var seen = "", t = "ab";
for (var ch of t) { t += "x"; seen += ch; }
check("append while iterating", seen, "ab");
check("appended", t, "abxx");
var shared = "q", other = shared;
shared += "r";
check("append leaves copies alone", other, "q");
check("append self", (function() { var w = "ab"; w += w; return w; })(), "abab");

// comma
check("comma", (1, 2, 3), 3);
check("comma in for", (function() { for (var p = 0, q = 10; p < q; p++, q--); return p; })(), 5);

result = failures.length == 0;
if (!result) throw failures.join("\n");
