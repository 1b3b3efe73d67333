// Element reads start from the element read last; every change to the
// element list must leave them right. After each operation the elements
// around the last read are read again, touching no other array meanwhile,
// and compared with the values a for-of walk yields.
var a = [];
for (var i = 0; i < 120; i++) a.push(i * 10);
var failures = [];
function readAround() {
  var got = "";
  for (var j = 61; j > 40; j--) got += a[j] + ",";
  for (j = 45; j < 80; j += 3) got += a[j] + ",";
  got += a[2] + "," + a[a.length - 2];
  return got;
}
function check(label, got) {
  var walked = [];
  for (var v of a) walked.push(v);
  var expected = "";
  for (var j = 61; j > 40; j--) expected += walked[j] + ",";
  for (j = 45; j < 80; j += 3) expected += walked[j] + ",";
  expected += walked[2] + "," + walked[walked.length - 2];
  if (got != expected) failures.push(label + ": read " + got + " but the walk gives " + expected);
}
var steps = [
  ["shift", function() { a.shift(); }],
  ["unshift", function() { a.unshift(-1, -2); }],
  ["splice out", function() { a.splice(40, 5); }],
  ["splice in", function() { a.splice(50, 0, 7, 8, 9); }],
  ["pop", function() { a.pop(); }],
  ["delete", function() { delete a[55]; }],
  ["delete the element read last", function() { delete a[61]; }],
  ["splice out the element read last", function() { a.splice(61, 1); }],
  ["reverse", function() { a.reverse(); }],
  ["sort", function() { a.sort(function(x, y) { return (x === undefined) - (y === undefined) || x - y; }); }],
  ["length", function() { a.length = 90; }],
  ["assign", function() { a[57] = "x"; a[200] = "far"; }],
  ["fill", function() { a.fill(3, 50, 60); }],
];
for (var s = 0; s < steps.length; s++) {
  var op = steps[s][1];
  a[61];
  op();
  check(steps[s][0], readAround());
}
result = failures.length == 0;
if (!result) print(failures.slice(0, 3));
// The same at the top level, where nothing else reads an array between the
// read, the change and the next read.
var d = [];
for (var i = 0; i < 120; i++) d.push(i);
d[61]; delete d[61]; var r1 = d[61], r1b = d[62];
d[70]; d.splice(70, 1); var r2 = d[70];
d[80]; d.shift(); var r3 = d[80];
d[90]; d.length = 91; var r4 = d[90];
d[40]; d.reverse(); var r5 = d[40];
d[30]; d.unshift(-1); var r6 = d[30];
var direct = [r1, r1b, r2, r3, r4, r5, r6].join();
result = result && direct == ",62,71,82,92,51,62";
if (direct != ",62,71,82,92,51,62") print(direct);
