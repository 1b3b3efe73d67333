// Array constructor, Array.isArray and Array.prototype (sort: test_array_sort.js).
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
    if (e.message !== message) failures.push(name + ": got " + e);
  }
}
var J = JSON.stringify;

// [description, function giving a value, expected JSON text of that value]
var cases = [
  ["new Array(3) length", function() { return new Array(3).length; }, "3"],
  ["new Array(3) has no elements", function() { return Object.keys(new Array(3)).length; }, "0"],
  ["new Array(0)", function() { return new Array(0); }, "[]"],
  ["Array(1,2)", function() { return Array(1, 2); }, "[1,2]"],
  ["Array('a')", function() { return Array("a"); }, '["a"]'],
  ["Array()", function() { return Array(); }, "[]"],
  ["isArray array", function() { return Array.isArray([]); }, "true"],
  ["isArray object", function() { return Array.isArray({length: 0}); }, "false"],
  ["isArray string", function() { return Array.isArray("ab"); }, "false"],

  ["push returns length", function() { var a = [1]; return [a.push(2, 3), a]; }, "[3,[1,2,3]]"],
  ["push nothing", function() { return [1, 2].push(); }, "2"],
  ["pop", function() { var a = [1, 2]; return [a.pop(), a]; }, "[2,[1]]"],
  ["pop empty", function() { return [].pop(); }, "undefined"],
  ["pop hole shortens", function() { var a = [1, , ]; a.length; var r = a.pop(); return [r === undefined, a.length]; },
   "[true,1]"],
  ["shift", function() { var a = [1, 2, 3]; return [a.shift(), a]; }, "[1,[2,3]]"],
  ["shift empty", function() { var a = []; return [a.shift(), a.length]; }, "[null,0]"],
  ["unshift", function() { var a = [3]; return [a.unshift(1, 2), a]; }, "[3,[1,2,3]]"],

  ["splice insert", function() { var a = [1, 2, 3]; return [a.splice(1, 1, "a", "b"), a]; },
   '[[2],[1,"a","b",3]]'],
  ["splice negative start", function() { var a = [1, 2, 3]; return [a.splice(-1), a]; }, "[[3],[1,2]]"],
  ["splice negative count", function() { var a = [1, 2, 3]; return [a.splice(1, -2), a]; }, "[[],[1,2,3]]"],
  ["splice all from 1", function() { var a = [1, 2, 3]; return [a.splice(1), a]; }, "[[2,3],[1]]"],
  ["splice start past end", function() { var a = [1, 2]; return [a.splice(5, 1, 9), a]; }, "[[],[1,2,9]]"],
  ["splice count past end", function() { var a = [1, 2, 3]; return [a.splice(1, 10), a]; }, "[[2,3],[1]]"],
  ["splice remove more than insert", function() { var a = [1, 2, 3, 4, 5]; a.splice(1, 3, "x"); return [a, a.length]; },
   '[[1,"x",5],3]'],
  ["splice keeps indices dense", function() { var a = [1, 2, 3, 4]; a.splice(1, 2); return [a[0], a[1], a[2], a.length]; },
   "[1,4,null,2]"],
  ["splice very negative", function() { var a = [1, 2]; return [a.splice(-10, 1), a]; }, "[[1],[2]]"],

  ["slice negative", function() { return [1, 2, 3].slice(-2); }, "[2,3]"],
  ["slice range", function() { return [1, 2, 3, 4].slice(1, 3); }, "[2,3]"],
  ["slice end negative", function() { return [1, 2, 3, 4].slice(0, -1); }, "[1,2,3]"],
  ["slice beyond", function() { return [1, 2].slice(1, 50); }, "[2]"],
  ["slice empty range", function() { return [1, 2, 3].slice(2, 1); }, "[]"],
  ["slice holes become undefined", function() { var s = [1, , 3].slice(0); return [s.length, 1 in s]; }, "[3,true]"],
  ["slice of string", function() { return Array.prototype.slice.call("abc"); }, '["a","b","c"]'],
  ["slice copies", function() { var a = [1]; var b = a.slice(); b.push(2); return a; }, "[1]"],

  ["concat", function() { return [1].concat(2, [3, 4]); }, "[1,2,3,4]"],
  ["concat nested stays", function() { return [1].concat([[2]]); }, "[1,[2]]"],
  ["concat empty", function() { return [].concat([], []); }, "[]"],
  ["concat keeps holes", function() { return [1, , 3].concat([4]).length; }, "4"],

  ["join default", function() { return [1, , 3].join(); }, '"1,,3"'],
  ["join null undefined", function() { return [null, undefined, 1].join("-"); }, '"--1"'],
  ["join separator number", function() { return [1, 2].join(0); }, '"102"'],
  ["join nested", function() { return [1, [2, 3]].join(";"); }, '"1;2,3"'],
  ["join empty", function() { return [].join(); }, '""'],
  ["join self", function() { var a = [1]; a.push(a); return a.join(); }, '"1,"'],
  ["toString", function() { return [1, 2].toString(); }, '"1,2"'],

  ["indexOf strict", function() { return [1, 2, 3].indexOf("2"); }, "-1"],
  ["indexOf found", function() { return [1, 2, 3].indexOf(2); }, "1"],
  ["indexOf from", function() { return [1, 2, 1].indexOf(1, 1); }, "2"],
  ["indexOf float", function() { return [1, 2.5].indexOf(2.5); }, "1"],
  ["indexOf string", function() { return ["a", "b"].indexOf("b"); }, "1"],
  ["indexOf object identity", function() { var o = {}; return [{}, o].indexOf(o); }, "1"],
  ["indexOf via call on string", function() { return Array.prototype.indexOf.call("abc", "c"); }, "2"],

  ["fill", function() { return [1, 2, 3].fill(0); }, "[0,0,0]"],
  ["fill start", function() { return [1, 2, 3].fill(0, 1); }, "[1,0,0]"],
  ["fill negative start", function() { return [1, 2, 3, 4].fill(9, -2); }, "[1,2,9,9]"],
  ["fill range", function() { return [1, 2, 3, 4].fill(7, 1, 3); }, "[1,7,7,4]"],
  ["fill negative end", function() { return [1, 2, 3, 4].fill(7, 0, -1); }, "[7,7,7,4]"],
  ["fill holes", function() { return new Array(3).fill("x"); }, '["x","x","x"]'],
  ["fill too negative", function() { return [1, 2].fill(0, -5); }, "undefined"],
  ["fill returns receiver", function() { var a = [1]; return a.fill(2) === a; }, "true"],

  ["reverse odd", function() { return [1, 2, 3, 4, 5].reverse(); }, "[5,4,3,2,1]"],
  ["reverse even", function() { return [1, 2, 3, 4].reverse(); }, "[4,3,2,1]"],
  ["reverse holes move", function() { var a = [1, , 3, , ]; a.reverse(); return [a.length, 0 in a, 1 in a, a[1], a[3]]; },
   "[4,false,true,3,1]"],
  ["reverse keeps properties", function() { var a = [1, 2]; a.x = 5; a.reverse(); return [a, a.x]; }, "[[2,1],5]"],
  ["reverse returns receiver", function() { var a = [1]; return a.reverse() === a; }, "true"],
  ["reverse then push", function() { var a = [1, 2, 3]; a.reverse(); a.push(0); return a; }, "[3,2,1,0]"],
  ["reverse object", function() { return typeof ({}).reverse; }, '"undefined"'],

  ["forEach visits defined elements", function() { var r = []; [1, , 3].forEach(function(v, i, arr) { r.push([v, i, arr.length]); }); return r; },
   "[[1,0,3],[3,2,3]]"],
  ["forEach this", function() { var o = {n: 0}; [1, 2].forEach(function(v) { this.n += v; }, o); return o.n; }, "3"],
  ["forEach on string", function() { var r = ""; Array.prototype.forEach.call("ab", function(c, i) { r += c + i; }); return r; },
   '"a0b1"'],
  ["map", function() { return [1, 2, 3].map(function(x) { return x * 2; }); }, "[2,4,6]"],
  ["map undefined leaves holes", function() { var m = [1, 2].map(function(x) { if (x == 2) return x; }); return [m.length, 0 in m, m[1]]; },
   "[2,false,2]"],
  ["map index", function() { return ["a", "b"].map(function(x, i) { return i; }); }, "[0,1]"],
  ["filter", function() { return [1, 2, 3, 4].filter(function(x) { return x % 2; }); }, "[1,3]"],
  ["some", function() { return [[1, 2].some(function(x) { return x > 1; }), [].some(function() { return true; })]; },
   "[true,false]"],
  ["some stops", function() { var n = 0; [1, 2, 3].some(function(x) { n++; return x == 2; }); return n; }, "2"],
  ["every undefined is false", function() { return [1, 2].every(function(x) {}); }, "false"],
  ["every empty", function() { return [].every(function(x) { return false; }); }, "true"],
  ["every stops", function() { var n = 0; [1, 2, 3].every(function(x) { n++; return x < 2; }); return n; }, "2"],
  ["find", function() { return [5, 12, 8].find(function(x) { return x > 10; }); }, "12"],
  ["find none", function() { return [1].find(function(x) { return false; }); }, "undefined"],
  ["findIndex", function() { return [5, 12, 8].findIndex(function(x) { return x > 6; }); }, "1"],
  ["findIndex none", function() { return [5].findIndex(function(x) { return false; }); }, "-1"],
  ["reduce", function() { return [1, 2, 3].reduce(function(a, b) { return a + b; }); }, "6"],
  ["reduce initial", function() { return [1, 2].reduce(function(a, b) { return a + b; }, 10); }, "13"],
  ["reduce args", function() { return [5, 6].reduce(function(a, v, i, arr) { return a + "|" + v + i + arr.length; }, ""); },
   '"|502|612"'],
  ["reduce skips holes", function() { return [, 1, , 2].reduce(function(a, b) { return a + b; }); }, "3"],
  ["length getter", function() { return [1, 2, 3].length; }, "3"],
  ["method on prototype via call", function() { return Array.prototype.slice.call([1, 2, 3], 1); }, "[2,3]"],
  ["map via call on string", function() { return Array.prototype.map.call("ab", function(c) { return c + c; }); },
   '["aa","bb"]'],
];
cases.forEach(function(c) {
  var got;
  try {
    got = J(c[1]());
  } catch (e) {
    got = "threw " + e;
  }
  check(c[0], got, c[2]);
});

checkThrows("new Array(-1)", function() { new Array(-1); }, "Invalid array length");
checkThrows("new Array(1.5)", function() { new Array(1.5); }, "Invalid array length");
checkThrows("new Array(NaN)", function() { new Array(NaN); }, "Invalid array length");
checkThrows("reduce empty", function() { [].reduce(function(a, b) { return a + b; }); },
            "Array.reduce without initial value required non-empty array");
checkThrows("reduce only holes", function() { [, , ].reduce(function(a, b) { return a + b; }); },
            "Array.reduce without initial value required non-empty array");
checkThrows("forEach not a function", function() { [1].forEach(5); }, "Array.forEach's first argument should be a function");
checkThrows("map bad this", function() { [1].map(function() {}, 5); },
            "Array.map's second argument should be undefined, or an object");
checkThrows("filter on number", function() { Array.prototype.filter.call(5, function() {}); },
            "Array.filter can only be called on something iterable");
checkThrows("sort bad compare", function() { [1].sort(5); }, "Expecting compare function, got Number");

// an exception in a callback stops further callbacks
var calls = 0;
try {
  [1, 2, 3].forEach(function(x) { calls++; if (x == 1) throw "stop"; });
} catch (e) {}
check("callback exception stops", calls, 1);

// large arrays: long pushes, splices, reversal and slicing stay consistent
var big = [];
for (var i = 0; i < 5000; i++) big.push(i);
big.reverse();
check("big reverse ends", big[0] + "," + big[4999], "4999,0");
big.splice(10, 4980);
check("big splice", J(big.slice(8, 12)), "[4991,4990,9,8]");
check("big splice length", big.length, 20);
check("big indexOf", big.indexOf(5), 14);

if (failures.length) print(failures.join("\n"));
result = failures.length == 0;
