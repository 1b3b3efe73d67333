/*
 * Graphics core: the drawing record of one Graphics object, user-to-device
 * coordinates, clipping, the modified area, and the rasterisers that turn
 * rectangles, lines, polygons and circles into calls of a target's four
 * pixel operations.
 *
 * Invariants:
 *  - JsGraphicsData is stored byte for byte (36 bytes, packed, little-endian)
 *    in the object's hidden member "\xFFgfx"; a JsGraphics working copy lives
 *    on the native stack for one operation only and is never kept.
 *  - Target operations receive device coordinates already clipped to the
 *    device, so a target never checks bounds of its own.
 *  - Core coordinates are plain ints: user values arrive clamped to 16 bits
 *    (graphicsClampCoord) and mirroring or rotating them in int arithmetic
 *    can move them off the device but never wrap them back onto it.
 *  - Every pixel the core writes and every rectangle it hands to fillRect is
 *    merged into the modified area first (scroll strips excepted).
 */
#pragma once

#include <stdint.h>

#include "jsvar.h"

#define JSGRAPHICS_RECORD_NAME "\xFF" "gfx"
#define JSGRAPHICS_RECORD_SIZE 36
#define JSGRAPHICS_MAX_SIZE 32767

typedef enum {
  JSGRAPHICSTYPE_ARRAYBUFFER = 0,
  JSGRAPHICSTYPE_JS = 1,
  JSGRAPHICSTYPE_FSMC = 2,
  JSGRAPHICSTYPE_SDL = 3,
} JsGraphicsType;

typedef enum {
  JSGRAPHICSFLAGS_NONE = 0,
  JSGRAPHICSFLAGS_ARRAYBUFFER_ZIGZAG = 1,
  JSGRAPHICSFLAGS_ARRAYBUFFER_VERTICAL_BYTE = 2,
  JSGRAPHICSFLAGS_ARRAYBUFFER_MSB = 4,
  JSGRAPHICSFLAGS_SWAP_XY = 8,
  JSGRAPHICSFLAGS_INVERT_X = 16,
  JSGRAPHICSFLAGS_INVERT_Y = 32,
  JSGRAPHICSFLAGS_COLOR_RGB = 0,
  JSGRAPHICSFLAGS_COLOR_BRG = 64,
  JSGRAPHICSFLAGS_COLOR_BGR = 128,
  JSGRAPHICSFLAGS_COLOR_GBR = 192,
  JSGRAPHICSFLAGS_COLOR_GRB = 256,
  JSGRAPHICSFLAGS_COLOR_RBG = 320,
  JSGRAPHICSFLAGS_COLOR_MASK = 448,
  JSGRAPHICSFLAGS_GEOMETRY_MASK = JSGRAPHICSFLAGS_SWAP_XY | JSGRAPHICSFLAGS_INVERT_X | JSGRAPHICSFLAGS_INVERT_Y,
} JsGraphicsFlags;

typedef struct __attribute__((packed)) {
  uint32_t type;
  uint32_t flags;
  uint16_t width, height; /* of the device */
  uint8_t bpp;
  uint32_t fgColor, bgColor;
  int16_t fontSize;
  uint8_t fontAlignX : 2, fontAlignY : 2, fontRotate : 2, fontUnused : 2; /* align: 3 means -1 */
  int16_t cursorX, cursorY;
  int16_t modMinX, modMinY, modMaxX, modMaxY;
} JsGraphicsData;
static_assert(sizeof(JsGraphicsData) == JSGRAPHICS_RECORD_SIZE, "the record is stored byte for byte");

typedef struct JsGraphics JsGraphics;
struct JsGraphics {
  JsVar *graphicsVar; /* borrowed from the caller for the whole operation */
  JsGraphicsData data;
  void *backendData; /* framebuffer bytes, or the ArrayBuffer (borrowed) */
  void (*setPixel)(JsGraphics *gfx, int x, int y, uint32_t col);
  void (*fillRect)(JsGraphics *gfx, int x1, int y1, int x2, int y2);
  uint32_t (*getPixel)(JsGraphics *gfx, int x, int y);
  void (*scroll)(JsGraphics *gfx, int xdir, int ydir);
};

/* Font selections held in fontSize. */
#define JSGRAPHICS_FONTSIZE_4X6 (-1)
#define JSGRAPHICS_FONTSIZE_CUSTOM (-2)
#define JSGRAPHICS_FONTSIZE_VECTOR_MAX 1023

/* Most points fillPoly takes, and so the largest vertex list the core fills. */
#define JSGRAPHICS_MAX_POLY_POINTS 64

static inline int graphicsClampCoord(long long v) {
  return v < -32768 ? -32768 : v > 32767 ? 32767 : (int)v;
}
static inline int graphicsAlignValue(unsigned int field) { return field == 3 ? -1 : (int)field; }
static inline unsigned int graphicsAlignField(int value) { return (unsigned int)value & 3; }

void graphicsInitData(JsGraphicsData *data, JsGraphicsType type, int width, int height, int bpp);
bool graphicsGetFromVar(JsGraphics *gfx, JsVar *parent);
void graphicsSetVar(JsGraphics *gfx);
/* Bytes a framebuffer of this record needs; 64-bit, so no size wraps. */
uint64_t graphicsGetMemoryRequired(const JsGraphics *gfx);
int graphicsGetWidth(const JsGraphics *gfx);  /* user space */
int graphicsGetHeight(const JsGraphics *gfx); /* user space */
uint32_t graphicsColorMask(const JsGraphics *gfx);
void graphicsResetModified(JsGraphics *gfx);

void graphicsToDeviceCoordinates(const JsGraphics *gfx, int *x, int *y);
void graphicsSetPixelDevice(JsGraphics *gfx, int x, int y, uint32_t col);
uint32_t graphicsGetPixelDevice(JsGraphics *gfx, int x, int y);
void graphicsFillRectDevice(JsGraphics *gfx, int x1, int y1, int x2, int y2);

void graphicsSetPixel(JsGraphics *gfx, int x, int y, uint32_t col);
uint32_t graphicsGetPixel(JsGraphics *gfx, int x, int y);
void graphicsFillRect(JsGraphics *gfx, int x1, int y1, int x2, int y2);
void graphicsClear(JsGraphics *gfx);
void graphicsDrawRect(JsGraphics *gfx, int x1, int y1, int x2, int y2);
void graphicsDrawLine(JsGraphics *gfx, int x1, int y1, int x2, int y2);
/* vertices: points x,y pairs in user space, rewritten into device space. */
void graphicsFillPoly(JsGraphics *gfx, int points, int *vertices);
void graphicsDrawCircle(JsGraphics *gfx, int x, int y, int radius);
void graphicsFillCircle(JsGraphics *gfx, int x, int y, int radius);
void graphicsScroll(JsGraphics *gfx, int xdir, int ydir);
void graphicsIdle(void);

void graphicsFallbackSetPixel(JsGraphics *gfx, int x, int y, uint32_t col);
uint32_t graphicsFallbackGetPixel(JsGraphics *gfx, int x, int y);
void graphicsFallbackFillRect(JsGraphics *gfx, int x1, int y1, int x2, int y2);
void graphicsFallbackScroll(JsGraphics *gfx, int xdir, int ydir);

/* The two targets (lcd_arraybuffer.cpp, lcd_js.cpp). */
bool lcdInit_ArrayBuffer(JsGraphics *gfx);
void lcdSetCallbacks_ArrayBuffer(JsGraphics *gfx);
void lcdInit_JS(JsGraphics *gfx, JsVar *setPixelFn, JsVar *fillRectFn);
void lcdSetCallbacks_JS(JsGraphics *gfx);

/* Fonts (bitmap_font_4x6.cpp, vector_font.cpp). */
#define LCD_FONT_4X6_WORDS 114
#define VECTOR_FONT_OFFSET 32
#define VECTOR_FONT_COUNT 95
#define VECTOR_FONT_POLY_BYTES 5148
#define VECTOR_FONT_MAX_POLY_SIZE 7
#define VECTOR_FONT_POLY_END 0x80 /* in a vertex's y byte: the polygon's last vertex */

typedef struct {
  uint8_t width;     /* advance, in 1/192 of the font size */
  uint8_t vertCount; /* bytes of polygon data (two per vertex) */
} VectorFontChar;

extern const uint16_t (&LCD_FONT_4X6)[LCD_FONT_4X6_WORDS];
extern const VectorFontChar vectorFonts[VECTOR_FONT_COUNT];
extern const uint8_t vectorFontPolys[VECTOR_FONT_POLY_BYTES];

void graphicsDrawChar4x6(JsGraphics *gfx, int x, int y, char ch);
unsigned int graphicsFillVectorChar(JsGraphics *gfx, int x, int y, int size, char ch);
unsigned int graphicsVectorCharWidth(JsGraphics *gfx, int size, char ch);
