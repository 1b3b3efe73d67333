// Graphics: constructors' checks and options, framebuffer layouts, colours,
// rotation, the modified area, polygons, fonts, images and BMP output.
var failures = [];
function check(name, actual, expected) {
  var a = JSON.stringify(actual), e = JSON.stringify(expected);
  if (a !== e) failures.push(name + ": got " + a + ", expected " + e);
}
function bytes(g) {
  var out = [];
  for (var i = 0; g.buffer[i] !== undefined; i++) out.push(g.buffer[i]);
  return out;
}
function error(f) {
  try { f(); } catch (e) { return e.message; }
  return "no error";
}
function lit(g) {
  var out = [];
  for (var y = 0; y < g.getHeight(); y++)
    for (var x = 0; x < g.getWidth(); x++)
      if (g.getPixel(x, y)) out.push(x + "," + y);
  return out.join(" ");
}

// [name, constructor call, message]
[
  ["zero width", function () { Graphics.createArrayBuffer(0, 10, 1); }, "Invalid Size"],
  ["too tall", function () { Graphics.createArrayBuffer(10, 32768, 1); }, "Invalid Size"],
  ["three bits", function () { Graphics.createArrayBuffer(10, 10, 3); }, "Invalid BPP"],
  ["vertical needs 1bpp", function () { Graphics.createArrayBuffer(8, 16, 2, {vertical_byte: true}); },
   "vertical_byte only works for 1bpp ArrayBuffers\n"],
  ["vertical needs 8 rows", function () { Graphics.createArrayBuffer(8, 12, 1, {vertical_byte: true}); },
   "height must be a multiple of 8 when using vertical_byte\n"],
  ["over 65535 bytes", function () { Graphics.createArrayBuffer(32767, 32767, 32); },
   "Invalid length for ArrayBuffer\n"],
  ["callback not a function", function () { Graphics.createCallback(4, 4, 1, 5); },
   "Expecting Callback Function or an Object but got Number"],
  ["fillRect not a function", function () { Graphics.createCallback(4, 4, 1, {setPixel: print, fillRect: 1}); },
   "Expecting Callback Function or an Object but got Object"],
  ["asBMP of 16bpp", function () { Graphics.createArrayBuffer(4, 4, 16).asBMP(); },
   "asBMP/asURL only works on 1bpp/24bpp Graphics"],
  ["createImage of a number", function () { Graphics.createImage(5); }, "Expecting a String"],
  ["drawImage of a number", function () { Graphics.createArrayBuffer(4, 4, 1).drawImage(5, 0, 0); },
   "Expecting first argument to be an object"],
  ["drawImage without buffer", function () { Graphics.createArrayBuffer(4, 4, 1).drawImage({width: 1, height: 1}, 0, 0); },
   "Expecting first argument to a valid Image"],
  ["font bitmap", function () { Graphics.createArrayBuffer(4, 4, 1).setFontCustom(1, 48, 4, 8); },
   "Font bitmap must be a String"],
  ["font first char", function () { Graphics.createArrayBuffer(4, 4, 1).setFontCustom("ab", 300, 4, 8); },
   "First character out of range"],
  ["font width", function () { Graphics.createArrayBuffer(4, 4, 1).setFontCustom("ab", 48, {}, 8); },
   "Font width must be a String or an integer"],
  ["font height", function () { Graphics.createArrayBuffer(4, 4, 1).setFontCustom("ab", 48, 4, 0); }, "Invalid height"],
].forEach(function (c) { check(c[0], error(c[1]), c[2]); });

// Framebuffer layouts: [name, width, height, bpp, options, pixels to set, expected bytes]
[
  ["1bpp lsb first", 8, 2, 1, {}, [[0, 0], [7, 0], [0, 1]], [129, 1]],
  ["1bpp msb first", 8, 2, 1, {msb: true}, [[0, 0], [6, 0], [0, 1]], [130, 128]],
  ["vertical bytes", 16, 8, 1, {vertical_byte: true}, [[0, 7], [1, 0]], [128, 1].concat(new Array(14).fill(0))],
  ["zigzag rows", 4, 2, 1, {zigzag: true}, [[0, 1]], [128]],
  ["2bpp", 4, 1, 2, {}, [[1, 0]], [12]],
  ["4bpp msb", 2, 1, 4, {msb: true}, [[0, 0]], [240]],
  ["16bpp little endian", 1, 1, 16, {}, [[0, 0, 0xF800]], [0, 248]],
  ["24bpp", 1, 1, 24, {}, [[0, 0, 0x123456]], [0x56, 0x34, 0x12]],
  ["32bpp", 1, 1, 32, {}, [[0, 0, 0x89ABCDEF]], [0xEF, 0xCD, 0xAB, 0x89]],
].forEach(function (c) {
  var g = Graphics.createArrayBuffer(c[1], c[2], c[3], c[4]);
  c[5].forEach(function (p) { g.setPixel(p[0], p[1], p[2]); });
  check(c[0], bytes(g), c[6]);
  check(c[0] + " read back", c[5].map(function (p) { return g.getPixel(p[0], p[1]); }),
        c[5].map(function (p) { return p[2] === undefined ? (c[3] == 32 ? 0xFFFFFFFF : (1 << c[3]) - 1) : p[2]; }));
});

var run = Graphics.createArrayBuffer(24, 1, 1);
run.fillRect(3, 0, 22, 0);
check("run of 20 from x=3", bytes(run), [0xF8, 0xFF, 0x7F]);

// Colours: [bpp, options, setColor arguments, getColor]
[
  [16, {}, [1, 0, 0], 0xF800], [24, {}, [1, 0, 0], 0xFF0000], [32, {}, [1, 0, 0], 0xFFFF0000],
  [1, {}, [1, 0, 0], 0], [1, {}, [1, 1, 1], 1], [24, {color_order: "bgr"}, [1, 0, 0], 0x0000FF],
  [24, {}, [0.5, 0.5, 0.5], 0x808080], [24, {color_order: "grb"}, [1, 0.5, 0], 0x80FF00],
  [8, {}, [300], 44], [16, {}, [0x1234], 0x1234],
].forEach(function (c) {
  var g = Graphics.createArrayBuffer(1, 1, c[0], c[1]);
  g.setColor.apply(g, c[2]);
  check("setColor " + c[0] + " " + JSON.stringify(c[1]) + " " + c[2], g.getColor(), c[3]);
});
var fresh = Graphics.createArrayBuffer(2, 2, 8);
check("initial colours", [fresh.getColor(), fresh.getBgColor()], [255, 0]);

// Rotation: [rotation, reflect, device byte index and value after setPixel(0,0), reported size]
[
  [0, false, [0, 1], [8, 4]], [1, false, [7, 1], [4, 8]], [2, false, [31, 1], [8, 4]], [3, false, [24, 1], [4, 8]],
  [0, true, [7, 1], [8, 4]], [1, true, [31, 1], [4, 8]],
].forEach(function (c) {
  var g = Graphics.createArrayBuffer(8, 4, 8);
  g.setRotation(c[0], c[1]);
  g.setPixel(0, 0, 1);
  var b = bytes(g), idx = b.indexOf(1);
  check("rotation " + c[0] + (c[1] ? " reflected" : ""), [[idx, b[idx]], [g.getWidth(), g.getHeight()]], [c[2], c[3]]);
});
var turned = Graphics.createArrayBuffer(128, 64, 1);
turned.setRotation(1);
turned.setPixel(0, 0);
check("rotation 1 user (0,0)", [turned.getModified(), turned.getWidth()], [{x1: 127, y1: 0, x2: 127, y2: 0}, 64]);

// Modified area and clipping.
var m = Graphics.createArrayBuffer(16, 16, 1);
check("nothing modified", m.getModified(true), undefined);
m.setPixel(3, 4);
check("one pixel", m.getModified(true), {x1: 3, y1: 4, x2: 3, y2: 4});
check("reset", m.getModified(), undefined);
m.drawRect(20, 20, 30, 30);
check("rect off the device", m.getModified(), undefined);
m.clear();
m.getModified(true);
m.fillRect(-100000, 14, 100000, 100000);
check("far-off corners clip", [m.getModified(true), lit(m).split(" ").length], [{x1: 0, y1: 14, x2: 15, y2: 15}, 32]);
m.clear();
check("clear covers the device", m.getModified(true), {x1: 0, y1: 0, x2: 15, y2: 15});
m.drawLine(-70000, 5, 70000, 5);
check("line beyond 16 bits stays on its row", m.getModified(true), {x1: 0, y1: 5, x2: 15, y2: 5});
m.clear();
m.getModified(true);
m.fillCircle(8, 8, -1);
m.drawCircle(8, 8, -3);
check("negative radius", m.getModified(), undefined);
m.drawCircle(2, 3, 0);
check("radius 0", lit(m), "2,3");

// Lines: [name, ends, pixels]
[
  ["a point", [0, 0, 0, 0], "0,0"],
  ["reversed", [5, 0, 0, 0], "0,0 1,0 2,0 3,0 4,0 5,0"],
  ["shallow", [0, 0, 10, 3], "0,0 1,0 2,1 3,1 4,1 5,1 6,2 7,2 8,2 9,3 10,3"],
  ["steep", [1, 0, 0, 3], "1,0 1,1 0,2 0,3"],
].forEach(function (c) {
  var g = Graphics.createArrayBuffer(12, 5, 1);
  g.drawLine.apply(g, c[1]);
  check("line " + c[0], lit(g), c[2]);
});

// Polygons and the cursor.
var p = Graphics.createArrayBuffer(8, 8, 1);
p.fillPoly([1, 20, 6, 20, 3, 30]);
check("triangle below the device", p.getModified(), undefined);
p.fillPoly([1, 1, 4, 1, 4, 3, 1, 3]);
check("filled square", lit(p), "1,1 2,1 3,1 4,1 1,2 2,2 3,2 4,2 1,3 2,3 3,3 4,3");
p.clear();
p.drawPoly([0, 0, 3, 0, 3, 2], true);
check("closed outline", lit(p), "0,0 1,0 2,0 3,0 1,1 2,1 3,1 3,2");
p.clear();
p.moveTo(0, 7);
p.lineTo(2, 7);
p.lineTo(2, 5);
check("moveTo and lineTo", lit(p), "2,5 2,6 0,7 1,7 2,7");
var many = [];
for (var i = 0; i < 65; i++) many.push(i % 8, i < 32 ? 0 : 7);
p.clear();
p.fillPoly(many.slice(0, 128));
var full = lit(p);
p.clear();
p.fillPoly(many);
check("65 points fill as the first 64", lit(p), full);

// Scrolling moves rows and clears what is uncovered.
var s = Graphics.createArrayBuffer(4, 3, 1);
s.fillRect(0, 0, 3, 0);
s.scroll(0, 1);
check("scroll down", lit(s), "0,1 1,1 2,1 3,1");
s.scroll(-2, 5);
check("scroll past the edge", lit(s), "");

// Fonts.
var f = Graphics.createArrayBuffer(64, 32, 1);
check("4x6 widths", [f.stringWidth("Hello"), f.stringWidth("ab\ncde"), f.stringWidth("")], [20, 12, 0]);
f.setFontVector(0);
var tiny = f.stringWidth("M");
f.setFontVector(5000);
check("vector sizes clamp", [tiny, f.stringWidth("M") > 500], [0, true]);
f.setFontVector(96);
var half = f.stringWidth("H") * 2;
f.setFontVector(192);
check("vector width scales with the size", f.stringWidth("H"), half);
f.clear();
f.drawString(" ", 0, 0);
check("a vector space draws nothing", f.getModified(true), {x1: 0, y1: 0, x2: 63, y2: 31});
check("nothing after the space", f.getModified(), undefined);
f.setFontBitmap();
f.setFontAlign(0, 0);
f.drawString("AB", 10, 10);
var box = f.getModified(true);
check("centred 4x6 text", [box.x1 >= 6, box.y1 >= 7, box.x2 <= 13, box.y2 <= 12], [true, true, true, true]);
f.clear(); f.getModified(true);
f.setFontAlign(-1, 1);
f.drawString("EEE", 0, 20);
check("bottom-aligned rows", [f.getModified().y1, f.getModified().y2], [14, 18]);
f.clear(); f.getModified(true);
f.setFontAlign(-1, -1, 1);
f.drawString("II", 10, 20);
// The glyph's top row runs down from the start; its rows go leftwards.
check("rotated text runs down", lit(f),
      "6,20 10,20 6,21 7,21 8,21 9,21 10,21 6,22 10,22 6,24 10,24 6,25 7,25 8,25 9,25 10,25 6,26 10,26");
f.setFontAlign(-1, -1, 0);
f.setFontCustom("\x00\x00\x00\x00\xF0\xF0\xF0\xF0", 48, 4, 8);
check("custom width", [f.stringWidth("01"), f.stringWidth("/")], [8, 4]);
f.clear();
f.drawString("1", 0, 0);
check("custom glyph from bit 32", lit(f), "0,0 1,0 2,0 3,0 0,1 1,1 2,1 3,1 0,2 1,2 2,2 3,2 0,3 1,3 2,3 3,3");
f.clear();
f.drawString("2", 0, 0);
check("reads stop at the end of the bitmap", lit(f), "");
f.setFontCustom("\xFF", 65, "\x01\x02", 4);
check("custom width string", [f.stringWidth("AB"), f.stringWidth("ABC@")], [3, 3]);
f.setFontBitmap();
check("bitmap font replaces the custom one", f.stringWidth("AB"), 8);

// Images.
var img = Graphics.createImage("X \n X");
check("createImage", [img.width, img.height, img.buffer.charCodeAt(0)], [2, 2, 0x90]);
check("createImage skips a first newline", [Graphics.createImage("\nXX").height, Graphics.createImage(".").buffer],
      [1, "\x80"]);
var d = Graphics.createArrayBuffer(4, 4, 8);
d.setColor(7);
d.setBgColor(3);
d.drawImage(img, 1, 1);
check("drawImage 1bpp", bytes(d), [0, 0, 0, 0, 0, 7, 3, 0, 0, 3, 7, 0, 0, 0, 0, 0]);
d.clear();
d.drawImage({width: 2, height: 2, bpp: 8, transparent: 0, buffer: "\x05\x00\x00\x06"}, 2, 2);
check("drawImage transparent", bytes(d).slice(8), [3, 3, 5, 3, 3, 3, 3, 6]);
var a16 = Graphics.createArrayBuffer(2, 1, 16);
a16.setPixel(0, 0, 0x1234);
var asImg = a16.asImage();
check("asImage 16bpp", [asImg.width, asImg.height, asImg.bpp, asImg.buffer], [2, 1, 16, "\x12\x34\x00\x00"]);
var round = Graphics.createArrayBuffer(3, 3, 1);
round.drawImage(Graphics.createImage("X.X\n X \nX X"), 0, 0);
check("asImage of a drawn image", round.asImage(), {width: 3, height: 3, buffer: "\xEA\x80"});

// BMP output.
var b = Graphics.createArrayBuffer(8, 2, 1);
b.setPixel(0, 1);
var bmp = b.asBMP();
check("1bpp BMP size", [bmp.length, bmp.substr(0, 2), bmp.charCodeAt(10), bmp.charCodeAt(32), bmp.charCodeAt(36)],
      [40, "BM", 32, 0x80, 0]);
var c24 = Graphics.createArrayBuffer(1, 1, 24);
c24.setPixel(0, 0, 0x112233);
var bmp24 = c24.asBMP();
check("24bpp BMP", [bmp24.length, bmp24.charCodeAt(26), bmp24.charCodeAt(27), bmp24.charCodeAt(28)], [30, 0x33, 0x22, 0x11]);
check("asURL", c24.asURL(), "data:image/bmp;base64," + btoa(bmp24));

// Callback targets.
var calls = [];
var cb = Graphics.createCallback(4, 4, 1, function (x, y, col) { calls.push([x, y, col]); });
cb.fillRect(0, 0, 2, 1);
check("set-pixel calls", calls.length, 6);
calls = [];
var cbr = Graphics.createCallback(4, 4, 8, {setPixel: function () { calls.push("p"); },
                                          fillRect: function (a, b, c, d, e) { calls.push([a, b, c, d, e, this === cbr]); }});
cbr.fillRect(0, 0, 2, 1);
cbr.setPixel(1, 1, 0x1FF);
check("fill-rect call", calls, [[0, 0, 2, 1, -1, true], "p"]);
check("callback getPixel", cbr.getPixel(1, 1), 0);

// Scripts run while a method reads its arguments (toString, valueOf, getters)
// may take the framebuffer away: the method then draws nowhere.
var taken = Graphics.createArrayBuffer(64, 8, 1);
function take(value) { return function () { taken.buffer = undefined; var junk = []; for (var j = 0; j < 50; j++) junk.push([j]); return value; }; }
taken.drawString({toString: take("AB")}, 0, 0);
taken.buffer = new Graphics();
taken.drawPoly([0, 0, {valueOf: take(7)}, 7], true);
taken.fillPoly([0, 0, {valueOf: take(7)}, 7, 0, 7]);
taken.setPixel(1, 1, {valueOf: take(1)});
taken.drawImage({width: 1, height: 1, get buffer() { taken.buffer = undefined; return "\xFF"; }}, 0, 0);
check("framebuffer taken away while drawing", taken.buffer, undefined);
var still = Graphics.createArrayBuffer(8, 8, 1);
still.fillRect(0, 0, 7, 7);
check("pool intact afterwards", lit(still).split(" ").length, 64);

// The record is a string a script can reach: a depth no constructor accepts
// (here 7 bits, most significant first) draws nothing.
var forged = Graphics.createArrayBuffer(8, 8, 1, {msb: true});
var record = forged["\xFFgfx"];
forged["\xFFgfx"] = record.substr(0, 12) + "\x07" + record.substr(13);
forged.fillRect(0, 0, 7, 7);
forged.setPixel(3, 3);
check("forged depth", [forged.getPixel(3, 3), bytes(forged).join()], [0, "0,0,0,0,0,0,0,0"]);

// A Graphics without a drawing record does nothing.
var none = new Graphics();
none.fillRect(0, 0, 5, 5);
check("no record", [none.getWidth(), none.getPixel(0, 0), none.getModified(), none.asBMP()], [0, 0, undefined, undefined]);

result = failures.length == 0;
if (!result) print(failures.join("\n"));
