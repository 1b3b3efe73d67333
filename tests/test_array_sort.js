// Array.prototype.sort: default text order, compare functions, the pinned
// (unstable) quicksort arrangement, and long arrays in every order.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}
var J = JSON.stringify;
function num(a, b) { return a - b; }

var cases = [
  ["default", [3, 1, 2], undefined, "[1,2,3]"],
  ["default is text order", [10, 9, 1], undefined, "[1,10,9]"],
  ["numeric compare", [10, 9, 1], num, "[1,9,10]"],
  ["descending compare", [1, 3, 2], function(a, b) { return b - a; }, "[3,2,1]"],
  ["strings", ["b", "a", "c", "ab"], undefined, '["a","ab","b","c"]'],
  ["bytes above 127 after ASCII", ["\xE9", "z", "a"], undefined, '["a","z","\\u00e9"]'],
  ["fractions by sign", [0.5, 0.2, 0.9, 0.25], num, "[0.2,0.25,0.5,0.9]"],
  ["large differences", [3e9, -3e9, 0, 2147483647, -2147483648], num, "[-3000000000,-2147483648,0,2147483647,3000000000]"],
  ["undefined sorts as text", [3, undefined, 1], undefined, "[1,3,null]"],
  ["holes take part", [3, , 1], undefined, "[1,3,null]"],
  ["mixed kinds", [2, "10", true, null], undefined, '["10",2,null,true]'],
  ["floats default", [1.5, 0.25, 10.5], undefined, "[0.25,1.5,10.5]"],
  ["negative numbers default", [-1, -20, 3], undefined, "[-1,-20,3]"],
  ["all equal", [7, 7, 7, 7], num, "[7,7,7,7]"],
  ["two", [2, 1], num, "[1,2]"],
  ["one", [1], num, "[1]"],
  ["empty", [], num, "[]"],
  ["objects by key", [{k: 3}, {k: 1}, {k: 2}], function(a, b) { return a.k - b.k; }, '[{"k":1},{"k":2},{"k":3}]'],
  ["nested arrays default", [[2, 1], [1, 5]], undefined, "[[1,5],[2,1]]"],
];
cases.forEach(function(c) {
  var arr = c[1];
  var r = c[2] ? arr.sort(c[2]) : arr.sort();
  check(c[0], J(arr), c[3]);
  check(c[0] + " returns receiver", r === arr, true);
});

// the quicksort's arrangement of equal elements (not stable), pinned
var recs = [{k: 1, id: "a"}, {k: 0, id: "b"}, {k: 1, id: "c"}, {k: 0, id: "d"}];
recs.sort(function(x, y) { return x.k - y.k; });
check("unstable arrangement", recs.map(function(r) { return r.id; }).join(""), "dbca");

// a named property stays, the length stays
var withProp = [3, 2, 1];
withProp.tag = "t";
withProp.sort();
check("property kept", withProp.tag + withProp.length + J(withProp), "t3[1,2,3]");

// an exception in the compare function stops the sort; the elements survive
var thrower = [5, 4, 3, 2, 1];
try {
  thrower.sort(function(a, b) { if (a == 3 || b == 3) throw "x"; return a - b; });
} catch (e) {}
check("exception keeps elements", thrower.slice().sort().join(), "1,2,3,4,5");

// long arrays: ascending, descending, all equal, and a permutation
function make(n, f) {
  return new Array(n).fill(0).map(function(v, i) { return f(i, n); });
}
// walks with forEach: indexing a long linked array element by element is slow
function isSorted(a, cmp) {
  var ok = true, prev, first = true;
  a.forEach(function(v) {
    if (!first && cmp(prev, v) > 0) ok = false;
    prev = v;
    first = false;
  });
  return ok;
}
var N = 100000;
var longCases = [
  ["ascending", function(i) { return i; }],
  ["descending", function(i, n) { return n - i; }],
  ["equal", function() { return 4; }],
  ["permutation", function(i, n) { return (i * 7919) % 100003; }],
];
longCases.forEach(function(c) {
  var a = make(N, c[1]);
  a.sort(num);
  check("long " + c[0] + " numeric", a.length == N && isSorted(a, num), true);
  var b = make(N, c[1]);
  b.sort();
  check("long " + c[0] + " text", b.length == N && isSorted(b, function(x, y) { return ("" + x) < ("" + y) ? -1 : ("" + x) > ("" + y) ? 1 : 0; }), true);
});
var texts = make(20000, function(i) { return "k" + ((i * 31) % 20011); });
texts.sort();
check("long strings", isSorted(texts, function(x, y) { return x < y ? -1 : x > y ? 1 : 0; }), true);

if (typeof Uint8Array === "function") {
  var u = new Uint8Array([3, 200, 1, 20]);
  u.sort();
  check("typed default", Array.prototype.join.call(u), "1,20,200,3");
  u.sort(num);
  check("typed numeric", Array.prototype.join.call(u), "1,3,20,200");
}

if (failures.length) print(failures.join("\n"));
result = failures.length == 0;
