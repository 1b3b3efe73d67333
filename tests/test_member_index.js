// Large objects and arrays are looked up through an index; every change to
// them must leave lookups giving what a walk gives. An object is checked
// against a model kept as two arrays searched with indexOf, and its for-in
// order against the order the model keeps; an array's reads are checked
// against the values a for-of walk yields.
var seed = 7;
function rand(n) {
  seed = (seed * 1103515245 + 12345) & 0x7fffffff;
  return seed % n;
}
var failures = [];
function fail(label) { if (failures.length < 5) failures.push(label); }

var d = {}, keys = [], vals = [];
function key(i) { return i % 4 ? "k" + i : "a longer member name number " + i; }
function put(k, v) {
  d[k] = v;
  var at = keys.indexOf(k);
  if (at < 0) { keys.push(k); vals.push(v); } else vals[at] = v;
}
for (var i = 0; i < 200; i++) put(key(i), i);
function checkObject(label) {
  for (var j = 0; j < 20; j++) {
    var k = key(rand(400)), at = keys.indexOf(k);
    var want = at < 0 ? undefined : vals[at];
    if (d[k] !== want || (k in d) != (at >= 0) || d.hasOwnProperty(k) != (at >= 0))
      fail(label + ": " + k + " reads " + d[k] + ", the model has " + want);
  }
}
var objectSteps = [
  ["add", function() { put(key(200 + rand(200)), rand(1000)); }],
  ["overwrite", function() { put(key(rand(200)), "s" + rand(10)); }],
  ["delete", function() {
    var k = key(rand(400)), at = keys.indexOf(k);
    delete d[k];
    if (at >= 0) { keys.splice(at, 1); vals.splice(at, 1); }
  }],
  ["JSON round trip", function() { d = JSON.parse(JSON.stringify(d)); }],
];
for (var s = 0; s < 600; s++) {
  var step = objectSteps[rand(objectSteps.length)];
  step[1]();
  checkObject(step[0]);
}
var order = [];
for (var k in d) order.push(k);
if (order.join() != keys.join()) fail("for-in order differs from insertion order");
if (Object.keys(d).length != keys.length) fail("key count " + Object.keys(d).length + " != " + keys.length);

var a = [];
for (var i = 0; i < 300; i++) a.push(i);
function checkArray(label) {
  var walked = [];
  for (var v of a) walked.push(v);
  if (walked.length != a.length) fail(label + ": length " + a.length + " but the walk yields " + walked.length);
  for (var j = 0; j < 20; j++) {
    var at = rand(a.length + 2) - 1;
    if (a[at] !== walked[at])
      fail(label + ": a[" + at + "] reads " + a[at] + " but the walk gives " + walked[at]);
  }
}
var arraySteps = [
  ["push", function() { a.push(rand(1000)); }],
  ["pop", function() { a.pop(); }],
  ["shift", function() { a.shift(); }],
  ["unshift", function() { a.unshift(rand(1000), rand(1000)); }],
  ["splice out", function() { a.splice(rand(a.length), 1 + rand(3)); }],
  ["splice in", function() { a.splice(rand(a.length), 0, -1, -2); }],
  ["assign", function() { a[rand(a.length)] = rand(1000); }],
  ["delete", function() { delete a[rand(a.length)]; }],
  ["length", function() { a.length = a.length - rand(3); }],
  ["fill the hole", function() { for (var j = 0; j < a.length; j++) if (a[j] === undefined) a[j] = j; }],
  ["reverse", function() { a.reverse(); }],
  ["sort", function() { if (rand(10) == 0) a.sort(function(x, y) { return (x === undefined) - (y === undefined) || x - y; }); }],
  ["slice copy", function() { if (rand(10) == 0) a = a.slice(); }],
];
for (var s = 0; s < 600 && a.length > 0; s++) {
  var step = arraySteps[rand(arraySteps.length)];
  step[1]();
  checkArray(step[0]);
}
var holes = [1, 2];
holes[5] = undefined;
if (holes.pop() !== undefined || holes.length != 5) fail("popping an element assigned undefined");
// a CRC-32 reads a table and a data array in turn
var table = [];
for (var n = 0; n < 256; n++) {
  var c = n;
  for (var b = 0; b < 8; b++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  table.push(c >>> 0);
}
var data = [];
for (var n = 0; n < 500; n++) data.push(n & 255);
var crc = 0xFFFFFFFF;
for (var n = 0; n < data.length; n++) crc = table[(crc ^ data[n]) & 255] ^ (crc >>> 8);
if (((crc ^ 0xFFFFFFFF) >>> 0) != 3689797832) fail("crc " + ((crc ^ 0xFFFFFFFF) >>> 0));

result = failures.length == 0;
if (!result) print(failures);
