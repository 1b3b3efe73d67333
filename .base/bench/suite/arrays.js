// Array methods and sorting.
var seed = 42;
function rnd() { seed = (seed * 1103515245 + 12345) % 2147483648; return seed; }
var a = [];
for (var i = 0; i < 3000; i++) a.push(rnd() % 10000);
var sorted = a.slice().sort(function (x, y) { return x - y; });
var evens = a.filter(function (v) { return v % 2 === 0; });
var doubled = evens.map(function (v) { return v * 2; });
var sum = doubled.reduce(function (p, c) { return p + c; }, 0);
var idx = a.indexOf(sorted[1500]);
var rev = sorted.slice(0, 100).reverse();
var spliced = a.slice(0, 200);
spliced.splice(10, 50);
print("arrays " + sorted[0] + " " + sorted[2999] + " " + sum + " " + (idx >= 0) + " " + rev[0] + " " + spliced.length);
