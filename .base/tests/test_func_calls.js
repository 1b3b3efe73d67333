// Functions and calls: bodies, parameters, `arguments`, named function
// expressions, redefinition in place, `new`, `this` in every call form and
// arrow functions.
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

// bodies and parameters
function add(a, b) { return a + b; }
check("add", add(1, 2), 3);
check("missing param", isNaN(add(1)), true);
check("missing param is undefined", (function(a, b) { return b; })(1), undefined);
check("empty return", (function() { return; })(), undefined);
check("empty body", (function() {})(), undefined);
check("return in loop", (function() { for (var i = 0; ; i++) if (i == 4) return i; })(), 4);
check("statements after return", (function() { return 1; failures.push("ran"); })(), 1);
check("extra args", (function() { return arguments.length; })(1, 2, 3), 3);
check("arguments values", (function(a) { return arguments[0] + arguments[2]; })(1, 2, 3), 4);
var outside;
try { arguments; } catch (e) { outside = e.message; }
check("arguments outside", outside, "Can only use 'arguments' variable inside a function");
var many = (function() { return arguments.length; })(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19);
check("twenty args", many, 20);
var big = Math.max(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                   29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54,
                   55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80);
check("eighty native args", big, 80);

// named function expressions see themselves, nobody else does
var fact = function f(n) { return n < 2 ? 1 : n * f(n - 1); };
check("named expr", fact(5), 120);
check("name not outside", typeof f, "undefined");

// recursion
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
check("fib", fib(15), 610);
function depth(n) { return n ? depth(n - 1) + 1 : 0; }
check("recursion 500", depth(500), 500);

// redefining a declared function changes it for every holder
function versioned() { return 1; }
var holder = {fn: versioned};
function versioned() { return 2; }
check("redefined in place", holder.fn(), 2);

// errors from calls
checkThrows("not found", function() { notAFunction(); }, "Function \"notAFunction\" not found!");
checkThrows("not a function", function() { var five = 5; five(); }, "Expecting a function to call, got Number");
checkThrows("member not found", function() { ({}).nope(); }, "Function \"nope\" not found!");
checkThrows("constructor", function() { var c = 3; new c(); }, "Constructor should be a function, but is Number");

// new
function Point(x) { this.x = x; }
var p = new Point(3);
check("new sets this", p.x, 3);
check("new proto", p.__proto__ === Point.prototype, true);
check("new constructor", p.__proto__.constructor === Point, true);
check("new no parens", new Point instanceof Point, true);
function Five() { this.x = 1; return 5; }
check("new returns value", new Five(), 5);
function Empty() { this.e = 1; }
check("new returns object", new Empty().e, 1);
Point.prototype.len = function() { return this.x * 2; };
check("prototype method", p.len(), 6);
check("new member chain", new Point(4).len(), 8);

// this in every call form
var who = function() { return this; };
var obj = {who: who, name: "obj"};
check("method call", obj.who(), obj);
check("index call", obj["who"](), obj);
check("plain call", who(), this);
check("global this", this === global, true);
check("call", who.call(p), p);
check("apply", who.apply(p, []), p);
check("bind", who.bind(p)(), p);
check("bind beats method", ({who: who.bind(p)}).who(), p);
check("new this", (function() { var t; function C() { t = this; } var c = new C(); return t === c; })(), true);
check("nested plain call", (function() { return (function() { return this; })(); }).call(p), this);
check("callback this", [1].map(function() { return this; })[0], this);
var counter = {n: 1, inc: function() { return [1, 2].map(x => this.n + x).join(); }};
check("arrow this", counter.inc(), "2,3");
var getterThis = {v: 7, get g() { return this.v; }, set s(x) { this.v = x; }};
check("getter this", getterThis.g, 7);
getterThis.s = 9;
check("setter this", getterThis.v, 9);
var inherits = Object.create(getterThis);
check("inherited getter this", inherits.g, 9);

// arrow functions
check("arrow one", (x => x * 2)(3), 6);
check("arrow two", ((a, b) => a + b)(1, 2), 3);
check("arrow none", (() => 42)(), 42);
check("arrow block", ((a) => { var b = a + 1; return b; })(1), 2);
check("arrow prints", String(() => 42).indexOf("()") >= 0, true);
check("not an arrow", (add, 1), 1);
check("parenthesised", (add)(2, 2), 4);
check("arrow in skipped call", 0 && [1].map(x => x + 1), 0);
check("arrow closure", (function(k) { return (x => x + k)(1); })(10), 11);

// bind with arguments
function three(a, b, c) { return [this.t, a, b, c].join(); }
check("bind args", three.bind({t: "T"}, 1)(2, 3), "T,1,2,3");

result = failures.length == 0;
if (!result) throw failures.join("\n");
