// A small object-oriented simulation: bodies moving in a box, bouncing off walls.
function Body(x, y, vx, vy) { this.x = x; this.y = y; this.vx = vx; this.vy = vy; this.bounces = 0; }
Body.prototype.step = function (w, h) {
  this.x += this.vx; this.y += this.vy;
  if (this.x < 0 || this.x > w) { this.vx = -this.vx; this.bounces++; }
  if (this.y < 0 || this.y > h) { this.vy = -this.vy; this.bounces++; }
};
function World(n) {
  this.bodies = [];
  for (var i = 0; i < n; i++) this.bodies.push(new Body(i % 50, (i * 3) % 40, (i % 5) - 2, (i % 7) - 3));
}
World.prototype.tick = function () {
  for (var i = 0; i < this.bodies.length; i++) this.bodies[i].step(50, 40);
};
World.prototype.totalBounces = function () {
  var t = 0;
  for (var i = 0; i < this.bodies.length; i++) t += this.bodies[i].bounces;
  return t;
};
var w = new World(60);
for (var s = 0; s < 300; s++) w.tick();
print("sim " + w.totalBounces());
