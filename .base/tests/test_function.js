// Function constructor and Function.prototype apply, call, bind, replaceWith.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}
function checkThrows(name, fn, type, message) {
  try {
    fn();
    failures.push(name + ": no exception");
  } catch (e) {
    if (e.type !== type || e.message !== message) failures.push(name + ": got " + e);
  }
}

// Function()
check("Function add", new Function("a", "b", "return a+b")(1, 2), 3);
check("Function no params", Function("return 7")(), 7);
check("Function empty", new Function()(), undefined);
check("Function params length", new Function("x", "y", "z", "").length, 3);

function who(a, b) { return this.name + ":" + a + ":" + b; }
var o = {name: "o"}, p = {name: "p"};

// apply / call
check("apply", who.apply(o, [1, 2]), "o:1:2");
check("apply no array", who.apply(o), "o:undefined:undefined");
check("apply hole", who.apply(o, [, 2]), "o:undefined:2");
check("apply string", who.apply(o, "xy"), "o:x:y");
check("apply 64", (function() { return arguments.length; }).apply(null, new Array(64)), 64);
checkThrows("apply 65", function() { who.apply(o, new Array(65)); }, "Error",
            "Array passed to Function.apply is too big! Maximum 64 arguments, got 65");
checkThrows("apply number", function() { who.apply(o, 5); }, "Error",
            "Second argument to Function.apply must be iterable, got Number");
check("call", who.call(p, 3, 4), "p:3:4");
check("call native", Math.max.call(null, 3, 9, 4), 9);

// bind
var b1 = who.bind(o, 1);
check("bind this and arg", b1(2), "o:1:2");
check("bind keeps first this", b1.bind(p, 5)(), "o:1:5");
function count() { return arguments.length; }
check("bind extra args", count.bind(null, 1, 2)(3), 3);
var shared = {v: 1};
function getV(x) { return x.v; }
var boundShared = getV.bind(null, shared);
shared.v = 2;
check("bind shares bound values", boundShared(), 2);
check("bind native", Math.max.bind(null, 5)(3), 5);
function mk() { var k = 1; return function(d) { return k + d; }; }
check("bind keeps closure", mk().bind(null, 10)(), 11);
checkThrows("bind on number", function() { Function.prototype.bind.call(5, null); }, "TypeError",
            "Function.bind expects to be called on function, got Number");

// replaceWith
function a() { return 1; }
a.prototype.x = 5;
var ref = a;
a.replaceWith(function() { return 2; });
check("replaceWith runs new code", ref(), 2);
check("replaceWith keeps prototype", a.prototype.x, 5);
function outer() { var k = 1; return function() { return k; }; }
var inner = outer();
var k = 100;
inner.replaceWith(function() { return k + 1; });
check("replaceWith keeps own scope", inner(), 2);
var nat = function() { return 0; };
nat.replaceWith(Math.abs);
check("replaceWith native", nat(-3), 3);
checkThrows("replaceWith number", function() { a.replaceWith(5); }, "TypeError",
            "First argument of replaceWith should be a function - ignoring");

result = failures.length == 0;
if (!result && typeof print == "function") print(failures.join("\n"));
