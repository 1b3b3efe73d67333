// Closures and method calls.
function makeCounter(step) {
  var n = 0;
  return { inc: function () { n += step; return n; }, get: function () { return n; } };
}
function Point(x, y) { this.x = x; this.y = y; }
Point.prototype.add = function (o) { return new Point(this.x + o.x, this.y + o.y); };
Point.prototype.len2 = function () { return this.x * this.x + this.y * this.y; };
var counters = [];
for (var i = 0; i < 20; i++) counters.push(makeCounter(i));
var acc = 0;
for (var r = 0; r < 400; r++)
  for (var c = 0; c < counters.length; c++) acc += counters[c].inc() % 7;
var p = new Point(0, 0), d = new Point(1, 2);
for (var k = 0; k < 2000; k++) p = p.add(d);
print("closures " + acc + " " + p.len2());
