/*
 * Graphics images, BMP output and custom fonts from bytes. Thirteen header
 * bytes choose the framebuffer (size, depth, layout, colour order,
 * rotation), the image (size, depth, transparent colour, buffer as string,
 * array or typed array) and the font (first character, height, widths as a
 * string or a number); the rest is data, split in two at a point the header
 * gives: the first part is the image buffer, `createImage` text art and the
 * font bitmap, the second the font widths and the text drawn. The data
 * reaches the program as globals, so any byte is passed through unescaped.
 *
 * Each step runs in its own try, so a refused input (an error raised) still
 * lets the later steps run; errors are outcomes, not findings.
 */
#include <stdio.h>

#include "fuzz_support.h"
#include "jsparse.h"
#include "jsvar.h"

#define HEADER_BYTES 13

static const int DEPTHS[8] = {1, 2, 4, 8, 16, 24, 32, 1};
static const char *const COLOUR_ORDERS[4] = {"rgb", "bgr", "grb", "brg"};

/* Steps of the program; %-arguments are filled from the header. */
static const char PROGRAM[] =
    "function t(f){try{f()}catch(e){}}"
    "var g,o={zigzag:%d,vertical_byte:%d,msb:%d,color_order:'%s'};"
    "t(function(){g=Graphics.createArrayBuffer(%d,%d,%d,o)});"
    "if(!g)g=Graphics.createArrayBuffer(%d,8,%d,{msb:%d});"
    "g.setRotation(%d,%d);g.setColor(%d);g.setBgColor(%d);"
    "var b=a;if(%d)b=a.split('').map(function(c){return c.charCodeAt(0)});"
    "if(%d==2)b=new Uint8Array(b);"
    "var im={width:%d,height:%d,bpp:%d,buffer:b,palette:[0,%d]};if(%d)im.transparent=%d;"
    "t(function(){g.drawImage(im,%d,%d)});"
    "t(function(){g.drawImage(Graphics.createImage(a),%d,%d)});"
    "t(function(){var s=g.asImage();g.drawImage(s,%d,%d);"
    "var h=Graphics.createArrayBuffer(%d,%d,%d);h.drawImage(s,0,0);h.asBMP();"
    "s.buffer=s.buffer.substr(0,s.buffer.length>>1);g.drawImage(s,0,0)});"
    "t(function(){g.asBMP()});t(function(){g.asURL()});"
    "t(function(){g.setFontCustom(a,%d,%d?w:%d,%d);g.setFontAlign(%d,%d,%d);"
    "g.stringWidth(w);g.drawString(w,%d,%d);g.drawString(a,0,0);g.stringWidth(a)});"
    "t(function(){g.setFontVector(%d);g.drawString(w.substr(0,8),%d,%d);g.setFontBitmap();g.drawString(w,0,0)});"
    "t(function(){g.asImage();g.getModified(true)});";

static int coord(uint8_t byte) { return (int8_t)byte; }

static void setGlobal(const char *name, const uint8_t *data, size_t size) {
  JsVar *value = fuzzNewString(data, size);
  if (value) jsvObjectSetChildAndUnLock(execInfo.root, name, value);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < HEADER_BYTES) return 0;
  const uint8_t *h = data;
  const uint8_t *rest = data + HEADER_BYTES;
  size_t restSize = size - HEADER_BYTES;
  size_t split = restSize <= 255 ? h[11] % (restSize + 1) : h[11] * restSize / 255;

  int width = 1 + h[0] % 64, height = 1 + h[1] % 64;
  int depth = DEPTHS[h[2] & 7];
  int zigzag = (h[2] >> 3) & 1, vertical = (h[2] >> 4) & 1, msb = (h[2] >> 5) & 1;
  const char *order = COLOUR_ORDERS[h[2] >> 6];
  int rotation = h[3] & 3, reflect = (h[3] >> 2) & 1, bufferForm = ((h[3] >> 3) & 3) % 3;
  int widthIsString = (h[3] >> 5) & 1, hasTransparent = (h[3] >> 6) & 1;
  int imageWidth = h[4] % 80 - 2, imageHeight = h[5] % 80 - 2;
  /* Mostly the depths an image can have, sometimes any byte. */
  int imageDepth = h[6] < 224 ? DEPTHS[h[6] & 7] : h[6] - 224;
  int transparent = h[7] & 0x0F, fg = h[7] >> 4;
  int ix = coord(h[8]) / 4, iy = coord(h[9]) / 4;
  int firstChar = h[10], fontHeight = (h[9] >> 2) % 24 - 1, fontWidth = h[12] % 16;
  int alignX = (h[8] % 3) - 1, alignY = (h[9] % 3) - 1, textRotation = h[10] & 3;

  char program[sizeof(PROGRAM) + 600];
  snprintf(program, sizeof(program), PROGRAM,
           zigzag, vertical, msb, order,
           width, height, depth,
           width, depth, msb,
           rotation, reflect, fg, 15 - fg,
           bufferForm, bufferForm,
           imageWidth, imageHeight, imageDepth, transparent, hasTransparent, transparent,
           ix, iy,
           iy, ix,
           -ix, -iy,
           height, width, DEPTHS[(h[6] >> 3) & 7],
           firstChar, widthIsString, fontWidth, fontHeight, alignX, alignY, textRotation,
           ix, iy,
           h[5] % 40, ix, iy);

  fuzzBringUp(false);
  setGlobal("a", rest, split);
  setGlobal("w", rest + split, restSize - split);
  JsVar *source = jsvNewFromString(program);
  if (source) {
    jsvUnLock(jspEvaluateVar(source, 0, 0));
    jsvUnLock(source);
  }
  jsvUnLock(jspGetException());
  fuzzTearDown();
  return 0;
}
