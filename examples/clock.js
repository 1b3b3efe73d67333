// A clock face drawn into a 1-bit framebuffer: the numerals in the vector
// font, the date line in the 4x6 bitmap font. Writes clock.bmp; g.dump()
// would print the picture as a data URL to paste into a browser instead.
var W = 160, H = 176;
var g = Graphics.createArrayBuffer(W, H, 1);
var cx = 80, cy = 84, r = 70;

// white face with a black rim
g.setColor(1);
g.fillCircle(cx, cy, r + 4);
g.setColor(0);
g.fillCircle(cx, cy, r);
g.setColor(1);

for (var i = 0; i < 60; i++) {
  var a = i * Math.PI / 30;
  var inner = i % 5 ? r - 4 : r - 10;
  var s = Math.sin(a), c = Math.cos(a);
  g.drawLine(cx + s * inner, cy - c * inner, cx + s * (r - 1), cy - c * (r - 1));
  if (i % 15 == 0) g.fillRect(cx + s * (r - 10) - 1, cy - c * (r - 10) - 1, cx + s * (r - 10) + 1, cy - c * (r - 10) + 1);
}

g.setFontVector(14);
g.setFontAlign(0, 0);
for (var h = 1; h <= 12; h++) {
  var ha = h * Math.PI / 6;
  g.drawString(String(h), cx + Math.sin(ha) * (r - 21), cy - Math.cos(ha) * (r - 21) + 1);
}

// a thick hand is a four-point polygon around the centre line
function hand(angle, length, width) {
  var s = Math.sin(angle), c = Math.cos(angle);
  g.fillPoly([cx - c * width - s * 8, cy - s * width + c * 8,
              cx + s * length, cy - c * length,
              cx + c * width - s * 8, cy + s * width + c * 8]);
}
// a fixed moment, so the picture is the same at every run; new Date() shows now
var now = new Date(2026, 11, 21, 10, 8, 37);
var hours = now.getHours() % 12, minutes = now.getMinutes(), seconds = now.getSeconds();
hand((hours + minutes / 60) * Math.PI / 6, r - 34, 4);
hand((minutes + seconds / 60) * Math.PI / 30, r - 14, 3);
var sa = seconds * Math.PI / 30;
g.drawLine(cx - Math.sin(sa) * 12, cy + Math.cos(sa) * 12, cx + Math.sin(sa) * (r - 6), cy - Math.cos(sa) * (r - 6));
g.fillCircle(cx, cy, 4);
g.setColor(0);
g.fillCircle(cx, cy, 1);
g.setColor(1);

g.setFontVector(9);
g.drawString("KAVORO", cx, cy + 26);
g.setFontBitmap();
g.setFontAlign(0, 1);
g.drawString(now.toString().slice(0, 24), cx, H - 1);

require("fs").writeFileSync("clock.bmp", g.asBMP());
print("Wrote clock.bmp");
