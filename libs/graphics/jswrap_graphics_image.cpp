/*
 * Images on a Graphics object: the image object scripts exchange with it
 * (drawImage, asImage, Graphics.createImage) and the bitmap-file forms of
 * the whole image (asBMP, asURL, dump).
 *
 * An image object's pixels are bpp bits each, row by row from the top,
 * packed most significant bit first with no padding. Pixel data is read and
 * written with bit cursors that never go past the end of their bytes.
 */
#include <vector>

#include "jsinteractive.h"
#include "jsparse.h"
#include "jswrap_graphics.h"
#include "jswrapper.h"

/* Most bytes an image string made here may have. */
#define GRAPHICS_MAX_IMAGE_BYTES 0x7FFFFFFFull

typedef struct {
  std::vector<uint8_t> bytes;
  size_t bit;
} BitWriter;

static void bitWriterPut(BitWriter *w, uint32_t value, unsigned int bits) {
  for (unsigned int i = bits; i-- > 0; w->bit++)
    if ((value >> i) & 1) w->bytes[w->bit >> 3] |= (uint8_t)(0x80 >> (w->bit & 7));
}

typedef struct {
  JsvStringIterator it;
  unsigned int bitInByte;
} BitReader;

/* The next `bits` bits as a number; false once the data has run out. */
static bool bitReaderGet(BitReader *r, unsigned int bits, uint32_t *value) {
  uint32_t v = 0;
  for (unsigned int i = 0; i < bits; i++) {
    if (!jsvStringIteratorHasChar(&r->it)) return false;
    v = (v << 1) | ((((unsigned char)jsvStringIteratorGetChar(&r->it)) >> (7 - r->bitInByte)) & 1);
    if (++r->bitInByte == 8) {
      r->bitInByte = 0;
      jsvStringIteratorNext(&r->it);
    }
  }
  *value = v;
  return true;
}

static JsVar *graphicsNewImageString(const BitWriter *w) {
  return jsvNewStringOfLength((unsigned int)w->bytes.size(), (const char *)w->bytes.data());
}

static bool graphicsImageSizeOk(uint64_t bytes) {
  if (bytes <= GRAPHICS_MAX_IMAGE_BYTES) return true;
  jsExceptionHere(JSET_ERROR, "Image too large");
  return false;
}

//@jsw static Graphics createImage jsvar -> jsvar
JsVar *jswrap_graphics_createImage(JsVar *text) {
  if (!jsvIsString(text)) {
    jsExceptionHere(JSET_TYPEERROR, "Expecting a String");
    return 0;
  }
  /* First pass: the longest line and the last line that draws anything. */
  size_t start = jsvGetCharInString(text, 0) == '\n' ? 1 : 0;
  size_t width = 0, height = 0, line = 0, column = 0;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, text, start);
  for (; jsvStringIteratorHasChar(&it); jsvStringIteratorNext(&it)) {
    if (jsvStringIteratorGetChar(&it) == '\n') {
      line++;
      column = 0;
      continue;
    }
    column++;
    if (column > width) width = column;
    height = line + 1;
  }
  jsvStringIteratorFree(&it);
  uint64_t bytes = ((uint64_t)width * height + 7) / 8;
  if (!graphicsImageSizeOk(bytes)) return 0;
  BitWriter w = {std::vector<uint8_t>((size_t)bytes, 0), 0};
  line = column = 0;
  jsvStringIteratorNew(&it, text, start);
  for (; jsvStringIteratorHasChar(&it); jsvStringIteratorNext(&it)) {
    char ch = jsvStringIteratorGetChar(&it);
    if (ch == '\n') {
      line++;
      column = 0;
      continue;
    }
    if (ch != ' ') {
      size_t bit = line * width + column;
      w.bytes[bit >> 3] |= (uint8_t)(0x80 >> (bit & 7));
    }
    column++;
  }
  jsvStringIteratorFree(&it);
  JsVar *image = jsvNewObject();
  if (!image) return 0;
  jsvObjectSetChildAndUnLock(image, "width", jsvNewFromInteger((JsVarInt)width));
  jsvObjectSetChildAndUnLock(image, "height", jsvNewFromInteger((JsVarInt)height));
  jsvObjectSetChildAndUnLock(image, "buffer", graphicsNewImageString(&w));
  return image;
}

//@jsw method Graphics drawImage this,jsvar,float,float -> void
void jswrap_graphics_drawImage(JsVar *parent, JsVar *image, JsVarFloat xPos, JsVarFloat yPos) {
  JsGraphics gfx;
  if (!graphicsGetFromVar(&gfx, parent)) return;
  if (!jsvIsObject(image)) {
    jsExceptionHere(JSET_ERROR, "Expecting first argument to be an object");
    return;
  }
  long long width = jsvGetLongIntegerAndUnLock(jsvObjectGetChild(image, "width", 0));
  long long height = jsvGetLongIntegerAndUnLock(jsvObjectGetChild(image, "height", 0));
  long long bpp = jsvGetLongIntegerAndUnLock(jsvObjectGetChild(image, "bpp", 0));
  if (bpp <= 0) bpp = 1;
  JsVar *transparentVar = jsvObjectGetChild(image, "transparent", 0);
  bool hasTransparent = !jsvIsUndefined(transparentVar);
  uint32_t transparent = jswrap_graphics_colorFromVar(transparentVar);
  jsvUnLock(transparentVar);
  JsVar *buffer = jsvObjectGetChild(image, "buffer", 0);
  JsVar *data = jsvIsArrayBuffer(buffer) ? jsvGetArrayBufferBackingString(buffer) : jsvLockAgainSafe(buffer);
  jsvUnLock(buffer);
  if (!jsvIsString(data) || width <= 0 || height <= 0 || bpp > 32) {
    jsvUnLock(data);
    jsExceptionHere(JSET_ERROR, "Expecting first argument to a valid Image");
    return;
  }
  /* Reading the image's members can run getters: load the record afresh
   * (the framebuffer may have moved) now that no more script will run. */
  if (!graphicsGetFromVar(&gfx, parent)) {
    jsvUnLock(data);
    return;
  }
  int x = jswrap_graphics_coord(xPos), y = jswrap_graphics_coord(yPos);
  BitReader r;
  jsvStringIteratorNew(&r.it, data, 0);
  r.bitInByte = 0;
  bool more = true;
  for (long long row = 0; more && row < height && !jspIsInterrupted(); row++)
    for (long long col = 0; col < width; col++) {
      uint32_t value;
      if (!(more = bitReaderGet(&r, (unsigned int)bpp, &value))) break;
      if (hasTransparent && value == transparent) continue;
      if (bpp == 1) value = value ? gfx.data.fgColor : gfx.data.bgColor;
      graphicsSetPixel(&gfx, jswrap_graphics_coord(x + col), jswrap_graphics_coord(y + row), value);
    }
  jsvStringIteratorFree(&r.it);
  jsvUnLock(data);
  graphicsSetVar(&gfx);
}

//@jsw method Graphics asImage this -> jsvar
JsVar *jswrap_graphics_asImage(JsVar *parent) {
  JsGraphics gfx;
  if (!graphicsGetFromVar(&gfx, parent)) return 0;
  int width = graphicsGetWidth(&gfx), height = graphicsGetHeight(&gfx);
  unsigned int bpp = gfx.data.bpp;
  uint64_t bytes = ((uint64_t)width * height * bpp + 7) / 8;
  if (!graphicsImageSizeOk(bytes)) return 0;
  BitWriter w = {std::vector<uint8_t>((size_t)bytes, 0), 0};
  for (int y = 0; y < height && !jspIsInterrupted(); y++)
    for (int x = 0; x < width; x++) bitWriterPut(&w, graphicsGetPixel(&gfx, x, y), bpp);
  JsVar *image = jsvNewObject();
  if (!image) return 0;
  jsvObjectSetChildAndUnLock(image, "width", jsvNewFromInteger(width));
  jsvObjectSetChildAndUnLock(image, "height", jsvNewFromInteger(height));
  if (bpp != 1) jsvObjectSetChildAndUnLock(image, "bpp", jsvNewFromInteger((JsVarInt)bpp));
  jsvObjectSetChildAndUnLock(image, "buffer", graphicsNewImageString(&w));
  return image;
}

//@jsw method Graphics asBMP this -> jsvar
JsVar *jswrap_graphics_asBMP(JsVar *parent) {
  JsGraphics gfx;
  if (!graphicsGetFromVar(&gfx, parent)) return 0;
  return graphicsAsBMP(&gfx);
}

//@jsw method Graphics asURL this -> jsvar
JsVar *jswrap_graphics_asURL(JsVar *parent) {
  JsVar *bmp = jswrap_graphics_asBMP(parent);
  if (!bmp) return 0;
  JsVar *base64 = jswrap_btoa(bmp);
  jsvUnLock(bmp);
  if (!base64) return 0;
  JsVar *url = jsvVarPrintf("data:image/bmp;base64,%v", base64);
  jsvUnLock(base64);
  return url;
}

//@jsw method Graphics dump this -> void
void jswrap_graphics_dump(JsVar *parent) {
  JsVar *url = jswrap_graphics_asURL(parent);
  if (!url) return;
  jsiConsolePrintStringVar(url);
  jsiConsolePrintString("\n");
  jsvUnLock(url);
}
