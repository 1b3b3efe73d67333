// Floating-point loops: a small Mandelbrot set and a numeric integration.
var inside = 0;
for (var py = 0; py < 40; py++) {
  for (var px = 0; px < 60; px++) {
    var cr = px / 30 - 2, ci = py / 20 - 1, zr = 0, zi = 0, it = 0;
    while (it < 50 && zr * zr + zi * zi < 4) {
      var t = zr * zr - zi * zi + cr;
      zi = 2 * zr * zi + ci; zr = t; it++;
    }
    if (it === 50) inside++;
  }
}
var integral = 0, steps = 20000, h = Math.PI / steps;
for (var k = 0; k < steps; k++) integral += Math.sin((k + 0.5) * h) * h;
print("float " + inside + " " + Math.round(integral * 1e6));
