// A bar chart from an array, drawn into a 24-bit framebuffer: axes, one
// coloured bar per value with its number above it, labels in the 4x6 font
// and a title in the vector font. Writes barchart.bmp.
var data = [
  {label: "Jan", value: 12}, {label: "Feb", value: 19}, {label: "Mar", value: 7}, {label: "Apr", value: 24},
  {label: "May", value: 16}, {label: "Jun", value: 29}, {label: "Jul", value: 21},
];
var W = 176, H = 120;
var g = Graphics.createArrayBuffer(W, H, 24);
g.setBgColor(1, 1, 1);
g.clear();

var left = 22, right = W - 6, top = 24, bottom = H - 14;
var max = data.reduce(function (m, d) { return Math.max(m, d.value); }, 0);
var scale = (bottom - top) / (Math.ceil(max / 10) * 10);

// grid lines every 10 units, numbered on the left
g.setFontBitmap();
g.setFontAlign(1, 0);
for (var v = 0; v * scale <= bottom - top; v += 10) {
  var y = Math.round(bottom - v * scale);
  g.setColor(0.85, 0.85, 0.85);
  g.drawLine(left, y, right, y);
  g.setColor(0.3, 0.3, 0.3);
  g.drawString(String(v), left - 3, y);
}

var palette = [[0.9, 0.3, 0.2], [0.95, 0.6, 0.1], [0.9, 0.8, 0.1], [0.3, 0.7, 0.3], [0.2, 0.6, 0.8],
               [0.3, 0.35, 0.8], [0.6, 0.3, 0.7]];
var slot = (right - left) / data.length;
data.forEach(function (d, i) {
  var x1 = Math.round(left + i * slot + 3), x2 = Math.round(left + (i + 1) * slot - 3);
  var y = Math.round(bottom - d.value * scale);
  g.setColor(palette[i][0], palette[i][1], palette[i][2]);
  g.fillRect(x1, y, x2, bottom - 1);
  g.setColor(0, 0, 0);
  g.drawRect(x1, y, x2, bottom - 1);
  g.setFontAlign(0, 1);
  g.drawString(String(d.value), (x1 + x2) / 2, y - 2);
  g.setFontAlign(0, -1);
  g.drawString(d.label, (x1 + x2) / 2, bottom + 3);
});

g.setColor(0, 0, 0);
g.drawLine(left, top - 4, left, bottom);
g.drawLine(left, bottom, right, bottom);
g.setFontVector(13);
g.setFontAlign(0, -1);
g.drawString("Rain days", W / 2, 3);

require("fs").writeFileSync("barchart.bmp", g.asBMP());
print("Wrote barchart.bmp");
