// The array whose index answered a read last is answered again without a
// lookup of its index; every change that ends that index (renumbering, a
// name the index cannot hold, the array growing sparse, the array freed and
// its block reused) must make the next read find the truth. Each case reads
// a large array (so that it has an index and is the one read last), makes
// the change, and compares every read with what a for-of walk yields.
var failures = [];
function filled(n) {
  var a = [];
  for (var i = 0; i < n; i++) a.push(i * 3);
  return a;
}
/* in a strided order, so that reads are far apart and the index is made */
function readAll(a, upTo) {
  var got = [];
  for (var i = 0; i < upTo; i++) got[i * 37 % upTo] = a[i * 37 % upTo];
  return got.join(",");
}
function walked(a, upTo) {
  var got = [], i = 0;
  for (var v of a) if (i++ < upTo) got.push(v);
  while (i++ < upTo) got.push(undefined);
  return got.join(",");
}
var cases = [
  ["shift", function(a) { a.shift(); return a; }],
  ["unshift", function(a) { a.unshift(-5); return a; }],
  ["splice", function(a) { a.splice(10, 3); return a; }],
  ["reverse", function(a) { a.reverse(); return a; }],
  ["negative index", function(a) { a[-1] = "neg"; delete a[-1]; a.shift(); return a; }],
  ["grown sparse", function(a) { a[5000000] = 1; a.shift(); return a; }],
  ["freed and its block reused", function(a) {
    a = undefined;
    var b = [];
    for (var i = 0; i < 150; i++) b.push(-i);
    return b;
  }],
];
for (var c = 0; c < cases.length; c++) {
  var a = filled(300);
  readAll(a, 300);
  a[7];
  a = cases[c][1](a);
  var got = readAll(a, 320), want = walked(a, 320);
  if (got != want) failures.push(cases[c][0] + ": read " + got.slice(0, 60) + " but the walk gives " + want.slice(0, 60));
}
if (failures.length) print(failures.join("\n"));
result = failures.length == 0;
