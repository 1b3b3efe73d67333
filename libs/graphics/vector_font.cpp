/*
 * Drawing with the built-in vector font: each glyph is a union of filled
 * polygons (vector_font_data.cpp), scaled from its 1/96-of-the-size grid and
 * filled with the core's integer polygon fill.
 *
 * Invariants: glyph data is read in place from the tables; a polygon's
 * vertices are collected in a fixed buffer of VECTOR_FONT_MAX_POLY_SIZE
 * points, and a polygon that would run past it is filled with what fits.
 */
#include "graphics.h"

#include "jsparse.h"

/* Where each glyph's polygon data starts: the sum of the counts before it. */
static const uint16_t *vectorFontOffsets(void) {
  static uint16_t offsets[VECTOR_FONT_COUNT];
  static bool known = false;
  if (!known) {
    unsigned int sum = 0;
    for (int i = 0; i < VECTOR_FONT_COUNT; i++) {
      offsets[i] = (uint16_t)sum;
      sum += vectorFonts[i].vertCount;
    }
    known = true;
  }
  return offsets;
}

static bool vectorFontHasChar(int size, char ch) {
  int code = (unsigned char)ch;
  return size >= 0 && code >= VECTOR_FONT_OFFSET && code < VECTOR_FONT_OFFSET + VECTOR_FONT_COUNT;
}

unsigned int graphicsVectorCharWidth(JsGraphics *, int size, char ch) {
  if (!vectorFontHasChar(size, ch)) return 0;
  return (unsigned int)size * vectorFonts[(unsigned char)ch - VECTOR_FONT_OFFSET].width / 192;
}

unsigned int graphicsFillVectorChar(JsGraphics *gfx, int x, int y, int size, char ch) {
  if (!vectorFontHasChar(size, ch)) return 0;
  int index = (unsigned char)ch - VECTOR_FONT_OFFSET;
  unsigned int start = vectorFontOffsets()[index];
  unsigned int end = start + vectorFonts[index].vertCount;
  if (end > VECTOR_FONT_POLY_BYTES) end = VECTOR_FONT_POLY_BYTES;
  int poly[VECTOR_FONT_MAX_POLY_SIZE * 2];
  int points = 0;
  for (unsigned int i = start; i + 1 < end; i += 2) {
    int vx = vectorFontPolys[i] & 0x7F, vy = vectorFontPolys[i + 1] & 0x7F;
    if (points < VECTOR_FONT_MAX_POLY_SIZE) {
      poly[points * 2] = x + (vx * size + 48) / 96;
      poly[points * 2 + 1] = y + (vy * size + 48) / 96;
      points++;
    }
    if (vectorFontPolys[i + 1] & VECTOR_FONT_POLY_END) {
      graphicsFillPoly(gfx, points, poly);
      points = 0;
      if (jspIsInterrupted()) break;
    }
  }
  return graphicsVectorCharWidth(gfx, size, ch);
}
