// A call's scope goes back to the pool when the call ends unless something
// kept it, and `return` gives its value to the running call unless a search
// of the scopes meets a member named "return" first. Both have quick paths
// for the common case; these cases are the ones where the quick path must
// give way.
var failures = [];
function check(what, got, want) {
  if (got !== want) failures.push(what + ": got " + got + ", want " + want);
}

// Scopes kept by closures made in them, with parameters held in place
// (integers), as references (objects, strings) and missing.
function keep(a, o, s, b, missing) {
  return function () { return a + o.v + s + b + missing; };
}
var kept = [];
for (var i = 0; i < 20; i++) kept.push(keep(i, { v: i * 2 }, "s" + i, i * 3));
var joined = "";
for (var i = 0; i < kept.length; i += 7) joined += kept[i]() + ",";
check("closures keep their scopes", joined, "0s00undefined,21s721undefined,42s1442undefined,");

// A scope whose members mix integers held in place with references: the
// quick free stops at the first reference and the general free does the rest.
function mixed(a, o, b, c) {
  var local = { w: a };
  return a + o.v + b + c + local.w;
}
var total = 0;
for (var i = 0; i < 200; i++) total += mixed(i, { v: 1 }, 2, i);
check("mixed members", total, 200 + 200 * 2 + 3 * (199 * 200 / 2));

// A scope still locked when the call ends: `arguments` taken and kept.
var argsKept;
function keepArgs(x, y) {
  argsKept = arguments;
  return x + y;
}
check("arguments kept", keepArgs(3, 4) + argsKept[0] + argsKept[1], 14);

// A parameter named "return" is what a search for that name meets: `return`
// stores into it and the call gives undefined.
var shadowed = new Function("return", "return 5");
check("parameter named return", shadowed(1), undefined);
var longNames = new Function("alpha", "beta", "return alpha + beta");
check("long parameter names", longNames(2, 3), 5);

// `return` inside a catch block, whose scope is then the innermost.
function fromCatch(x) {
  try {
    throw x;
  } catch (e) {
    return e * 2;
  }
}
check("return from catch", fromCatch(21), 42);

// `return` in a function called while another call's `return` is pending.
function outer(n) {
  var r = inner(n) + 1;
  return r * 10;
}
function inner(n) {
  if (n > 0) return outer(n - 1);
  return n;
}
check("nested returns", outer(3), 11110);

// A return from within loops and switches leaves their state behind.
function fromLoops(n) {
  for (var i = 0; i < 10; i++) {
    switch (i) {
      case 3:
        while (true) {
          if (i == n) return "hit " + i;
          break;
        }
        break;
      default:
        if (i == n) return "default " + i;
    }
  }
  return "none";
}
check("return from loops", fromLoops(3) + "," + fromLoops(5) + "," + fromLoops(11), "hit 3,default 5,none");

// A function without a return statement, and one with a bare return.
function nothing(x) { x = x + 1; }
function bare(x) { if (x) return; return x; }
check("no return", nothing(1), undefined);
check("bare return", bare(1), undefined);
check("bare return skipped", bare(0), 0);

// What `return` gives, where a later statement or an inner call runs
// before the call ends.
function fromTry(x) { try { if (x) return "try"; } catch (e) { return "catch"; } return "end"; }
function twice(x) { var r = fromTry(x); return r + r; }
function afterCatch(x) { try { if (x) throw x; } catch (e) { inner(0); } return "after " + x; }
function returnsCall(n) { return n ? returnsCall(n - 1) + n : 0; }
function MadeObj(v) { this.v = v; return { other: v }; }
var returnCases = [
  ["return in try", fromTry(1) + fromTry(0), "tryend"],
  ["return of a return", twice(1), "trytry"],
  ["return after catch", afterCatch(2), "after 2"],
  ["returns of inner calls", returnsCall(20), 210],
  ["new takes an object", new MadeObj(4).other, 4],
  ["arrow block", ((a) => { return a * 3; })(5), 15],
  ["method", { m: function () { return this.k; }, k: "own" }.m(), "own"],
];
returnCases.forEach(function (c) { check(c[0], c[1], c[2]); });

// A program's top-level `return` stores into a global named "return" when
// there is one, as a search of the scopes would find it.
this["return"] = 1;
eval("return 9");
check("global return", this["return"], 9);
delete this["return"];

if (failures.length) print(failures.join("\n"));
result = failures.length == 0;
