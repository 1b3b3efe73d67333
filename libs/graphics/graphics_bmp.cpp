/*
 * BMP output: the device image of a 1- or 24-bit Graphics as a Windows
 * bitmap file with the 12-byte core header, rows bottom first, each padded
 * to four bytes; 1-bit files carry a white-then-black palette.
 *
 * The file is built in one flat string, so its size is known before
 * anything is allocated and nothing is left half made when memory is short.
 */
#include "jswrap_graphics.h"

#include "jsparse.h"

static void bmpPut16(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}

static void bmpPut32(uint8_t *p, uint32_t v) {
  bmpPut16(p, v);
  bmpPut16(p + 2, v >> 16);
}

JsVar *graphicsAsBMP(JsGraphics *gfx) {
  unsigned int bpp = gfx->data.bpp;
  if (bpp != 1 && bpp != 24) {
    jsExceptionHere(JSET_ERROR, "asBMP/asURL only works on 1bpp/24bpp Graphics");
    return 0;
  }
  int width = gfx->data.width, height = gfx->data.height;
  uint64_t rowBytes = (((uint64_t)bpp * (uint64_t)width + 31) / 32) * 4;
  uint32_t headerBytes = bpp == 1 ? 32 : 26;
  uint64_t fileBytes = headerBytes + rowBytes * (uint64_t)height;
  if (fileBytes > 0x7FFFFFFF) {
    jsExceptionHere(JSET_ERROR, "Image too large for a BMP file");
    return 0;
  }
  JsVar *file = jsvNewFlatStringOfLength((unsigned int)fileBytes);
  if (!file) return 0;
  uint8_t *p = (uint8_t *)jsvGetFlatStringPointer(file);
  memset(p, 0, (size_t)fileBytes);
  p[0] = 'B';
  p[1] = 'M';
  bmpPut32(p + 2, (uint32_t)fileBytes);
  bmpPut32(p + 10, headerBytes);
  bmpPut32(p + 14, 12);
  bmpPut16(p + 18, (uint32_t)width);
  bmpPut16(p + 20, (uint32_t)height);
  bmpPut16(p + 22, 1);
  bmpPut16(p + 24, bpp);
  if (bpp == 1) memset(p + 26, 255, 3); /* entry 0 white, entry 1 stays black */
  for (int y = 0; y < height && !jspIsInterrupted(); y++) {
    uint8_t *row = p + headerBytes + rowBytes * (uint64_t)(height - 1 - y);
    for (int x = 0; x < width; x++) {
      uint32_t col = graphicsGetPixelDevice(gfx, x, y);
      if (bpp == 1) {
        if (col & 1) row[x >> 3] |= (uint8_t)(0x80 >> (x & 7));
      } else {
        row[x * 3] = (uint8_t)col;
        row[x * 3 + 1] = (uint8_t)(col >> 8);
        row[x * 3 + 2] = (uint8_t)(col >> 16);
      }
    }
  }
  return file;
}
