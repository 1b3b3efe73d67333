// Inputs a hostile program can give the array, string and flash methods and
// the hidden timer list: lengths at the 31-bit limit, callbacks that grow
// the array they walk, positions at the ends of the integer range. Each row
// is an expression and the text its value must print as.
var failures = [];
function caught(f) {
  try { return "ok " + f(); } catch (e) { return "threw " + e.message; }
}
function nearFull() { var a = []; a.length = 2147483647; return a; }
var rows = [
  ["unshift past the largest length", function() {
    var a = []; a[2147483646] = 1;
    return caught(function() { return a.unshift(0); }) + " " + a.length + " " + a[2147483646];
  }, "threw Invalid array length 2147483647 1"],
  ["splice growing past the largest length", function() {
    var a = nearFull();
    return caught(function() { return a.splice(0, 0, 1, 2).length; }) + " " + a.length;
  }, "threw Invalid array length 2147483647"],
  ["push past the largest length", function() {
    var a = []; a[2147483646] = 5;
    return caught(function() { return a.push(1, 2); }) + " " + a.length + " " + a.pop() + " " + a.push(7);
  }, "threw Invalid array length 2147483647 5 2147483647"],
  ["splice that keeps the length", function() {
    var a = nearFull();
    return caught(function() { return a.splice(0, 2, 1, 2).length; }) + " " + a.length + " " + a[1];
  }, "ok 2 2147483647 2"],
  ["concat before a full array", function() {
    return caught(function() { return [1].concat(nearFull()).length; });
  }, "threw Invalid array length"],
  ["concat after a full array", function() {
    return caught(function() { return nearFull().concat([1, 2]).length; });
  }, "threw Invalid array length"],
  ["concat of a value onto a full array", function() {
    return caught(function() { return nearFull().concat(1).length; });
  }, "threw Invalid array length"],
  ["concat of a full array alone", function() {
    return caught(function() { return nearFull().concat().length; });
  }, "ok 2147483647"],
  ["forEach pushing onto its array", function() {
    var q = [1, 2, 3]; var seen = [];
    q.forEach(function(x) { seen.push(x); q.push(x); });
    return seen.join() + " " + q.length;
  }, "1,2,3 6"],
  ["map pushing onto its array", function() {
    var q = [1, 2, 3];
    var m = q.map(function(x) { q.push(0); return x * 2; });
    return m.join() + " " + m.length + " " + q.length;
  }, "2,4,6 3 6"],
  ["filter, some, every, find and findIndex pushing", function() {
    var q = [1, 2]; var calls = 0;
    function grow(x) { calls++; q.push(x + 10); return false; }
    q.filter(grow); q.some(grow); q.every(function(x) { calls++; q.push(x); return true; });
    q.find(grow); q.findIndex(grow);
    return calls + " " + q.length;
  }, "62 64"],
  ["reduce pushing onto its array", function() {
    var q = [1, 2, 3];
    return q.reduce(function(a, b) { q.push(100); return a + b; }) + " " + q.length;
  }, "6 5"],
  ["forEach skips elements removed meanwhile", function() {
    var q = [1, 2, 3, 4]; var seen = [];
    q.forEach(function(x) { seen.push(x); q.length = 2; });
    return seen.join();
  }, "1,2"],
  ["Array of several values and shift, as the memory-test runs squeeze them", function() {
    var a = Array(1, 2, 3);
    return a.shift() + " " + a.join() + " " + [].shift();
  }, "1 2,3 undefined"],
  ["endsWith at the smallest position", function() {
    return "abc".endsWith("c", -2147483648) + " " + "abc".endsWith("", -2147483648) + " " + "abc".endsWith("b", 2);
  }, "false false true"],
  ["startsWith at the largest position", function() {
    return "abc".startsWith("", 2147483647) + " " + "abc".startsWith("b", 1);
  }, "false true"],
  ["Flash.read at the largest address", function() {
    var r = require("Flash").read(2, 2147483647);
    return r.length + " " + r[0] + " " + r[1];
  }, "2 0 0"],
];
rows.forEach(function(row) {
  var got = caught(row[1]);
  if (got != "ok " + row[2]) failures.push(row[0] + ": " + got + ", expected " + row[2]);
});

// Records in the hidden timer list that are not timers are dropped, and a
// damaged interval fires once: the program ends instead of spinning.
var timers = this["\xFF"].timers;
var fired = 0;
timers.push(5, "text", { time: 0, interval: 0, callback: function() { fired++; } });
setTimeout(function() {
  if (fired != 1) failures.push("the damaged interval fired " + fired + " times");
  result = failures.length == 0;
  if (!result) print(failures.join("\n"));
}, 20);
