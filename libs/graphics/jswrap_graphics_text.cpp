/*
 * Text on a Graphics object: font selection, alignment and rotation,
 * measuring and drawing strings in the 4x6 bitmap font, the vector font and
 * custom bitmap fonts.
 *
 * Invariants:
 *  - A custom font is four hidden members of the Graphics object (bitmap,
 *    widths, height, first character) that exist exactly while fontSize is
 *    JSGRAPHICS_FONTSIZE_CUSTOM; they are read afresh for every call.
 *  - Reads of a custom bitmap stop at the end of its string, whatever the
 *    widths and height claim.
 *  - Text rotation changes the record's geometry flags only while the text
 *    is drawn; the stored record keeps the flags it had.
 */
#include "jswrap_graphics.h"

#include "jsparse.h"
#include "jswrapper.h"

// The literal is split because f is a hex digit: written as one piece, the \xFF escape would
// swallow the f of the name after it.
#define FONT_BITMAP_NAME "\xFF" "fnB"
#define FONT_WIDTHS_NAME "\xFF" "fnW"
#define FONT_HEIGHT_NAME "\xFF" "fnH"
#define FONT_FIRST_NAME "\xFF" "fn1"

// Filled by customFontLoad for one measuring or drawing call; the locks it holds last until
// customFontFree.
typedef struct {
  JsVar *bitmap; /* locked string, or null */
  JsVar *widths; /* locked string of per-character widths, or null for fixedWidth */
  int fixedWidth;
  int height;
  int firstChar;
} CustomFont;

// Members of the wrong type are tolerated: without a string bitmap the text still has a width and
// moves the pen, but customFontDrawChar draws nothing.
static void customFontLoad(JsGraphics *gfx, CustomFont *font) {
  font->bitmap = jsvObjectGetChild(gfx->graphicsVar, FONT_BITMAP_NAME, 0);
  if (!jsvIsString(font->bitmap)) {
    jsvUnLock(font->bitmap);
    font->bitmap = 0;
  }
  JsVar *widths = jsvObjectGetChild(gfx->graphicsVar, FONT_WIDTHS_NAME, 0);
  // A widths string keeps its lock, which passes to the font. Anything else is read as one number
  // for every character and unlocked here.
  font->widths = jsvIsString(widths) ? widths : 0;
  font->fixedWidth = font->widths ? 0 : (int)jsvGetInteger(widths);
  if (!font->widths) jsvUnLock(widths);
  // A negative width would turn into a huge column number when customFontFirstColumn casts it to
  // size_t.
  if (font->fixedWidth < 0) font->fixedWidth = 0;
  font->height = (int)jsvGetIntegerAndUnLock(jsvObjectGetChild(gfx->graphicsVar, FONT_HEIGHT_NAME, 0));
  font->firstChar = (int)jsvGetIntegerAndUnLock(jsvObjectGetChild(gfx->graphicsVar, FONT_FIRST_NAME, 0));
}

static void customFontFree(CustomFont *font) { jsvUnLock2(font->bitmap, font->widths); }

// With a widths string, characters before firstChar or past its end are 0 wide. A fixed width
// applies to every code, so characters the font lacks still take up space.
static int customFontCharWidth(const CustomFont *font, int code) {
  if (!font->widths) return font->fixedWidth;
  if (code < font->firstChar) return 0;
  size_t index = (size_t)(code - font->firstChar);
  if (index >= jsvGetStringLength(font->widths)) return 0;
  return (unsigned char)jsvGetCharInString(font->widths, index);
}

// Counts the pixel columns stored before this character. The code must be at least firstChar, or
// the subtraction wraps. With firstChar 32 and fixedWidth 5, code 34 starts at column 2 * 5 = 10.
static size_t customFontFirstColumn(const CustomFont *font, int code) {
  size_t chars = (size_t)(code - font->firstChar);
  if (!font->widths) return chars * (size_t)font->fixedWidth;
  size_t column = 0;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, font->widths, 0);
  for (size_t i = 0; i < chars && jsvStringIteratorHasChar(&it); i++) {
    column += (unsigned char)jsvStringIteratorGetChar(&it);
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  return column;
}

static void customFontDrawChar(JsGraphics *gfx, const CustomFont *font, int x, int y, int code, int width) {
  if (!font->bitmap || font->height <= 0) return;
  // Glyphs are stored column by column, height bits each from the top down, with no padding
  // between columns or characters. Column 10 at height 7 starts at bit 70, which is byte 8, bit 6.
  size_t bit = customFontFirstColumn(font, code) * (size_t)font->height;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, font->bitmap, bit >> 3);
  int bitInByte = (int)(bit & 7);
  for (int col = 0; col < width; col++)
    for (int row = 0; row < font->height; row++) {
      if (!jsvStringIteratorHasChar(&it)) {
        jsvStringIteratorFree(&it);
        return;
      }
      // The shift brings the current bit, counted from the most significant, up to 0x80. Clear
      // bits draw nothing, so what lies behind the text stays.
      if (((unsigned char)jsvStringIteratorGetChar(&it) << bitInByte) & 0x80)
        graphicsSetPixel(gfx, x + col, y + row, gfx->data.fgColor);
      if (++bitInByte == 8) {
        bitInByte = 0;
        jsvStringIteratorNext(&it);
      }
    }
  jsvStringIteratorFree(&it);
}

// Returns 0 for a size that names no font, which graphicsDrawText takes as nothing to draw.
static int graphicsLineHeight(const JsGraphics *gfx, const CustomFont *font) {
  int size = gfx->data.fontSize;
  if (size == JSGRAPHICS_FONTSIZE_4X6) return 6;
  if (size == JSGRAPHICS_FONTSIZE_CUSTOM) return font->height;
  if (size >= 1 && size <= JSGRAPHICS_FONTSIZE_VECTOR_MAX) return size;
  return 0;
}

static int graphicsCharWidth(JsGraphics *gfx, const CustomFont *font, char ch) {
  int size = gfx->data.fontSize;
  if (size == JSGRAPHICS_FONTSIZE_4X6) return 4;
  // The cast keeps codes 128 to 255 positive where char is signed; otherwise they would fall below
  // firstChar.
  if (size == JSGRAPHICS_FONTSIZE_CUSTOM) return customFontCharWidth(font, (unsigned char)ch);
  if (size >= 1 && size <= JSGRAPHICS_FONTSIZE_VECTOR_MAX) return (int)graphicsVectorCharWidth(gfx, size, ch);
  return 0;
}

// In the 4x6 font, "abc\nd" has lines of 12 and 4 pixels and gives 12.
static int graphicsTextWidthInFont(JsGraphics *gfx, const CustomFont *font, JsVar *str) {
  int widest = 0, width = 0;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, str, 0);
  while (jsvStringIteratorHasChar(&it)) {
    char ch = jsvStringIteratorGetChar(&it);
    if (ch == '\n') {
      if (width > widest) widest = width;
      width = 0;
    } else {
      width += graphicsCharWidth(gfx, font, ch);
    }
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  // The last line has no newline to close it, so it is compared here.
  return width > widest ? width : widest;
}

int jswrap_graphics_textWidth(JsGraphics *gfx, JsVar *text) {
  CustomFont font = {0, 0, 0, 0, 0};
  if (gfx->data.fontSize == JSGRAPHICS_FONTSIZE_CUSTOM) customFontLoad(gfx, &font);
  JsVar *str = jsvAsString(text);
  int width = str ? graphicsTextWidthInFont(gfx, &font, str) : 0;
  jsvUnLock(str);
  customFontFree(&font);
  return width;
}

static void graphicsRemoveCustomFont(JsVar *parent) {
  jsvObjectRemoveChild(parent, FONT_BITMAP_NAME);
  jsvObjectRemoveChild(parent, FONT_WIDTHS_NAME);
  jsvObjectRemoveChild(parent, FONT_HEIGHT_NAME);
  jsvObjectRemoveChild(parent, FONT_FIRST_NAME);
}

// Members of a custom font are removed before the new size is stored, and only if the old size
// says they exist. That keeps members and fontSize in step.
void jswrap_graphics_setFontSizeX(JsVar *parent, int size, bool checkValid) {
  JsGraphics gfx;
  if (!graphicsGetFromVar(&gfx, parent)) return;
  if (checkValid) {
    if (size < 1) size = 1;
    if (size > JSGRAPHICS_FONTSIZE_VECTOR_MAX) size = JSGRAPHICS_FONTSIZE_VECTOR_MAX;
  }
  if (gfx.data.fontSize == JSGRAPHICS_FONTSIZE_CUSTOM) graphicsRemoveCustomFont(parent);
  gfx.data.fontSize = (int16_t)size;
  graphicsSetVar(&gfx);
}

//@jsw method Graphics setFontBitmap this -> void
void jswrap_graphics_setFontBitmap(JsVar *parent) {
  jswrap_graphics_setFontSizeX(parent, JSGRAPHICS_FONTSIZE_4X6, false);
}

//@jsw method Graphics setFontVector this,float -> void
void jswrap_graphics_setFontVector(JsVar *parent, JsVarFloat size) {
  // NaN becomes 0 as a coordinate and then 1 through the clamp, so a size is always set.
  jswrap_graphics_setFontSizeX(parent, jswrap_graphics_coord(size), true);
}

//@jsw method Graphics setFontCustom this,jsvar,int,jsvar,int -> void
void jswrap_graphics_setFontCustom(JsVar *parent, JsVar *bitmap, JsVarInt firstChar, JsVar *width, JsVarInt height) {
  // Every argument is checked before the first member is written, so a rejected call leaves the
  // previous font whole.
  JsGraphics gfx;
  if (!graphicsGetFromVar(&gfx, parent)) return;
  if (!jsvIsString(bitmap)) {
    jsExceptionHere(JSET_ERROR, "Font bitmap must be a String");
    return;
  }
  // The cast lets one comparison reject both ends: -1 becomes 4294967295, which fails just as 256
  // does.
  if ((uint32_t)firstChar > 255) {
    jsExceptionHere(JSET_ERROR, "First character out of range");
    return;
  }
  if (!jsvIsString(width) && !jsvIsInt(width)) {
    jsExceptionHere(JSET_ERROR, "Font width must be a String or an integer");
    return;
  }
  if (height < 1 || height > 255) {
    jsExceptionHere(JSET_ERROR, "Invalid height");
    return;
  }
  // The bitmap and width belong to the caller and keep their locks, while the two new integers
  // below are released as they are stored.
  jsvObjectSetChild(parent, FONT_BITMAP_NAME, bitmap);
  jsvObjectSetChild(parent, FONT_WIDTHS_NAME, width);
  jsvObjectSetChildAndUnLock(parent, FONT_HEIGHT_NAME, jsvNewFromInteger(height));
  jsvObjectSetChildAndUnLock(parent, FONT_FIRST_NAME, jsvNewFromInteger(firstChar));
  gfx.data.fontSize = JSGRAPHICS_FONTSIZE_CUSTOM;
  graphicsSetVar(&gfx);
}

// Compares at full JsVarInt width and narrows only afterwards, so a large value ends at the limit
// instead of being cut to its low bits.
static int graphicsClampInt(JsVarInt v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : (int)v; }

//@jsw method Graphics setFontAlign this,int,int,int -> void
void jswrap_graphics_setFontAlign(JsVar *parent, JsVarInt x, JsVarInt y, JsVarInt rotation) {
  JsGraphics gfx;
  if (!graphicsGetFromVar(&gfx, parent)) return;
  // In graphicsDrawText, -1 puts the left or top edge at the given point, 0 the middle and 1 the
  // right or bottom edge. Rotation counts quarter turns and is clamped, not wrapped: 5 becomes 3.
  gfx.data.fontAlignX = graphicsAlignField(graphicsClampInt(x, -1, 1));
  gfx.data.fontAlignY = graphicsAlignField(graphicsClampInt(y, -1, 1));
  gfx.data.fontRotate = (unsigned int)graphicsClampInt(rotation, 0, 3);
  graphicsSetVar(&gfx);
}

//@jsw method Graphics stringWidth this,jsvar -> int
JsVarInt jswrap_graphics_stringWidth(JsVar *parent, JsVar *text) {
  JsVar *str = jsvAsString(text);
  JsGraphics gfx;
  // The text is already a string when the record is loaded, so no script run by the conversion can
  // make the loaded copy stale.
  int width = str && graphicsGetFromVar(&gfx, parent) ? jswrap_graphics_textWidth(&gfx, str) : 0;
  jsvUnLock(str);
  return width;
}

/* Turns the transform so glyphs drawn from the returned start run along the
 * rotated baseline; the caller restores the flags. */
static void graphicsRotateText(JsGraphics *gfx, int *x, int *y) {
  // The old start is kept in ox and oy because each result may need a coordinate that has already
  // been overwritten.
  int w = gfx->data.width, h = gfx->data.height, ox = *x, oy = *y;
  switch (gfx->data.fontRotate) {
  case 1:
    // Flags are toggled, not set, so an inversion already in force is cancelled. On a 100 by 50
    // image, start (10, 20) becomes (20, 89) here, (89, 29) in case 2 and (29, 10) in case 3.
    gfx->data.flags ^= JSGRAPHICSFLAGS_SWAP_XY | JSGRAPHICSFLAGS_INVERT_X;
    *x = oy;
    *y = w - 1 - ox;
    break;
  case 2:
    gfx->data.flags ^= JSGRAPHICSFLAGS_INVERT_X | JSGRAPHICSFLAGS_INVERT_Y;
    *x = w - 1 - ox;
    *y = h - 1 - oy;
    break;
  case 3:
    gfx->data.flags ^= JSGRAPHICSFLAGS_SWAP_XY | JSGRAPHICSFLAGS_INVERT_Y;
    *x = h - 1 - oy;
    *y = ox;
    break;
  default: break;
  }
}

// Rotation comes first, so that alignment, line steps and clipping all work along the turned axes.
// The flags are left changed on return.
static void graphicsDrawText(JsGraphics *gfx, const CustomFont *font, JsVar *str, int x, int y) {
  int lineHeight = graphicsLineHeight(gfx, font);
  if (!lineHeight) return;
  graphicsRotateText(gfx, &x, &y);
  int alignX = graphicsAlignValue(gfx->data.fontAlignX), alignY = graphicsAlignValue(gfx->data.fontAlignY);
  // Left alignment needs no shift, so measuring is skipped. For a width of 20, x moves back 10
  // when centred and 20 when right-aligned. The widest line sets the shift and all lines share one
  // left edge.
  if (alignX >= 0) {
    int w = graphicsTextWidthInFont(gfx, font, str);
    x -= (w + w * alignX) / 2;
  }
  // Only one line height counts here, so further lines run on below the aligned first one.
  if (alignY >= 0) y -= (lineHeight + lineHeight * alignY) / 2;
  int visibleW = graphicsGetWidth(gfx), visibleH = graphicsGetHeight(gfx);
  int size = gfx->data.fontSize, startX = x;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, str, 0);
  while (jsvStringIteratorHasChar(&it) && !jspIsInterrupted()) {
    char ch = jsvStringIteratorGetChar(&it);
    // Stepping on before the newline test matters: the continue below would otherwise meet the
    // same character forever.
    jsvStringIteratorNext(&it);
    if (ch == '\n') {
      x = startX;
      y += lineHeight;
      continue;
    }
    // Needed even for characters that are clipped away, since those after them may be visible.
    int advance = graphicsCharWidth(gfx, font, ch);
    if (size == JSGRAPHICS_FONTSIZE_4X6) {
      // A glyph is skipped only when wholly outside: at x = -3 its fourth column still falls on
      // pixel 0, and at y = -5 so does its sixth row.
      if (x >= -3 && x < visibleW && y >= -5 && y < visibleH) graphicsDrawChar4x6(gfx, x, y, ch);
    } else if (size == JSGRAPHICS_FONTSIZE_CUSTOM) {
      int code = (unsigned char)ch;
      // The firstChar test is what customFontFirstColumn relies on.
      if (code >= font->firstChar && -advance < x && x < visibleW && -font->height < y && y < visibleH)
        customFontDrawChar(gfx, font, x, y, code, advance);
    } else if (-advance < x && x < visibleW && -size < y && y < visibleH) {
      // The line height check above has already limited size to the vector range.
      graphicsFillVectorChar(gfx, x, y, size, ch);
    }
    x += advance;
  }
  jsvStringIteratorFree(&it);
}

//@jsw method Graphics drawString this,jsvar,float,float -> void
void jswrap_graphics_drawString(JsVar *parent, JsVar *text, JsVarFloat x, JsVarFloat y) {
  /* Converting the text can run a script, so it comes before the record is
   * loaded with the framebuffer's address. */
  JsVar *str = jsvAsString(text);
  JsGraphics gfx;
  if (!str || !graphicsGetFromVar(&gfx, parent)) {
    jsvUnLock(str);
    return;
  }
  // Starts out zeroed so that customFontFree finds null pointers when another font is selected.
  CustomFont font = {0, 0, 0, 0, 0};
  if (gfx.data.fontSize == JSGRAPHICS_FONTSIZE_CUSTOM) customFontLoad(&gfx, &font);
  uint32_t flags = gfx.data.flags;
  graphicsDrawText(&gfx, &font, str, jswrap_graphics_coord(x), jswrap_graphics_coord(y));
  // Must come before graphicsSetVar, or the text rotation would be stored and turn all later
  // drawing.
  gfx.data.flags = flags;
  graphicsSetVar(&gfx);
  customFontFree(&font);
  jsvUnLock(str);
}
