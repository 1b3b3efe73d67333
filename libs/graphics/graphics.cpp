/*
 * Graphics core: loading and storing the drawing record, coordinate
 * transforms, clipping, the modified area and the integer rasterisers.
 *
 * The rasterisers work in device space. Lines and circles go pixel by pixel
 * through graphicsSetPixelDevice; rectangles and the runs of a polygon fill
 * go to the target's fillRect in one call each. Lines clip their loop to the
 * device before stepping, so a line with far-off ends costs only the pixels
 * that can be seen.
 */
#include "graphics.h"

#include <memory>
#include <new>
#include <utility>

#include "jsparse.h"
#include "jsutils.h"

// Builds a record in memory only; nothing is stored until graphicsSetVar runs. The memset gives
// every field not named below, such as the cursor and the layout and rotation flags, a value of
// zero.
void graphicsInitData(JsGraphicsData *data, JsGraphicsType type, int width, int height, int bpp) {
  memset(data, 0, sizeof(*data));
  data->type = (uint32_t)type;
  data->flags = JSGRAPHICSFLAGS_NONE;
  data->width = (uint16_t)width;
  data->height = (uint16_t)height;
  data->bpp = (uint8_t)bpp;
  // All ones at any depth, because the colour is masked where it is used: at 1 bpp it becomes 1,
  // at 16 bpp 0xFFFF.
  data->fgColor = 0xFFFFFFFF;
  data->bgColor = 0;
  data->fontSize = JSGRAPHICS_FONTSIZE_4X6;
  // The field is two bits wide, so -1 is kept as 3 and graphicsAlignValue turns it back.
  data->fontAlignX = graphicsAlignField(-1);
  data->fontAlignY = graphicsAlignField(-1);
  data->fontRotate = 0;
  // Minimum above maximum marks an empty area, and these extremes let the first merge replace all
  // four bounds.
  data->modMinX = data->modMinY = 32767;
  data->modMaxX = data->modMaxY = -32768;
}

// Gives all four operations a value before the target sets its own, so a record of unknown type
// still ends with callable pointers.
static void graphicsInstallFallbacks(JsGraphics *gfx) {
  gfx->backendData = 0;
  gfx->setPixel = graphicsFallbackSetPixel;
  gfx->fillRect = graphicsFallbackFillRect;
  gfx->getPixel = graphicsFallbackGetPixel;
  gfx->scroll = graphicsFallbackScroll;
}

// Fills the working copy from the object's stored record. On false neither the record nor the
// callbacks are set, so the caller must not draw with gfx. The parent is kept without taking a
// lock and must outlive the operation.
bool graphicsGetFromVar(JsGraphics *gfx, JsVar *parent) {
  gfx->graphicsVar = parent;
  JsVar *record = jsvIsObject(parent) ? jsvObjectGetChild(parent, JSGRAPHICS_RECORD_NAME, 0) : 0;
  // A shorter string would fill only part of the record; a longer one is accepted and its first 36
  // bytes are used.
  bool usable = jsvIsString(record) && jsvGetStringLength(record) >= JSGRAPHICS_RECORD_SIZE;
  if (usable) jsvGetStringChars(record, 0, (char *)&gfx->data, JSGRAPHICS_RECORD_SIZE);
  jsvUnLock(record);
  if (!usable) return false;
  graphicsInstallFallbacks(gfx);
  if (gfx->data.type == JSGRAPHICSTYPE_ARRAYBUFFER)
    lcdSetCallbacks_ArrayBuffer(gfx);
  else if (gfx->data.type == JSGRAPHICSTYPE_JS)
    lcdSetCallbacks_JS(gfx);
  else
    jsExceptionHere(JSET_INTERNALERROR, "Unknown graphics type\n");
  return true;
}

// Writes the working copy back; without this call, changes to colours, cursor, flags or the
// modified area end with the operation. A record of the right length is overwritten in place,
// otherwise a new string replaces it. If that string can't be allocated, the object keeps what it
// had.
void graphicsSetVar(JsGraphics *gfx) {
  JsVar *record = jsvObjectGetChild(gfx->graphicsVar, JSGRAPHICS_RECORD_NAME, 0);
  if (jsvIsString(record) && jsvGetStringLength(record) == JSGRAPHICS_RECORD_SIZE) {
    jsvSetString(record, (const char *)&gfx->data, JSGRAPHICS_RECORD_SIZE);
  } else {
    // The old lock is dropped before the variable is reused, so the unlock at the end matches
    // whichever string it then holds.
    jsvUnLock(record);
    record = jsvNewStringOfLength(JSGRAPHICS_RECORD_SIZE, (const char *)&gfx->data);
    if (record) jsvObjectSetChild(gfx->graphicsVar, JSGRAPHICS_RECORD_NAME, record);
  }
  jsvUnLock(record);
}

uint64_t graphicsGetMemoryRequired(const JsGraphics *gfx) {
  // Bits are rounded up to bytes over the whole image, not per row: 10 x 3 at 1 bpp is 30 bits,
  // and (30 + 7) / 8 gives 4 bytes. The cast on the first factor makes the whole product 64-bit.
  return ((uint64_t)gfx->data.width * gfx->data.height * gfx->data.bpp + 7) / 8;
}

int graphicsGetWidth(const JsGraphics *gfx) {
  return (gfx->data.flags & JSGRAPHICSFLAGS_SWAP_XY) ? gfx->data.height : gfx->data.width;
}

int graphicsGetHeight(const JsGraphics *gfx) {
  return (gfx->data.flags & JSGRAPHICSFLAGS_SWAP_XY) ? gfx->data.width : gfx->data.height;
}

uint32_t graphicsColorMask(const JsGraphics *gfx) {
  return gfx->data.bpp >= 32 ? 0xFFFFFFFFu : (uint32_t)((1ull << gfx->data.bpp) - 1);
}

void graphicsResetModified(JsGraphics *gfx) {
  gfx->data.modMinX = gfx->data.modMinY = 32767;
  gfx->data.modMaxX = gfx->data.modMaxY = -32768;
}

/* Callers pass rectangles already clipped to the device. */
static void graphicsMergeModified(JsGraphics *gfx, int x1, int y1, int x2, int y2) {
  // Minimum and maximum are tested separately, not with else, since the first rectangle after a
  // reset must set both.
  if (x1 < gfx->data.modMinX) gfx->data.modMinX = (int16_t)x1;
  if (y1 < gfx->data.modMinY) gfx->data.modMinY = (int16_t)y1;
  if (x2 > gfx->data.modMaxX) gfx->data.modMaxX = (int16_t)x2;
  if (y2 > gfx->data.modMaxY) gfx->data.modMaxY = (int16_t)y2;
}

// The swap must come first, because the mirroring uses device sizes. On a 100 x 50 device with
// SWAP_XY and INVERT_X, user point (10, 20) becomes (20, 10) and then (79, 10).
void graphicsToDeviceCoordinates(const JsGraphics *gfx, int *x, int *y) {
  if (gfx->data.flags & JSGRAPHICSFLAGS_SWAP_XY) {
    int t = *x;
    *x = *y;
    *y = t;
  }
  if (gfx->data.flags & JSGRAPHICSFLAGS_INVERT_X) *x = gfx->data.width - *x - 1;
  if (gfx->data.flags & JSGRAPHICSFLAGS_INVERT_Y) *y = gfx->data.height - *y - 1;
}

static inline bool graphicsOnDevice(const JsGraphics *gfx, int x, int y) {
  return x >= 0 && y >= 0 && x < gfx->data.width && y < gfx->data.height;
}

void graphicsSetPixelDevice(JsGraphics *gfx, int x, int y, uint32_t col) {
  // Pixels off the device are dropped before the merge, so they can't widen the modified area.
  if (!graphicsOnDevice(gfx, x, y)) return;
  graphicsMergeModified(gfx, x, y, x, y);
  gfx->setPixel(gfx, x, y, col & graphicsColorMask(gfx));
}

uint32_t graphicsGetPixelDevice(JsGraphics *gfx, int x, int y) {
  if (!graphicsOnDevice(gfx, x, y)) return 0;
  return gfx->getPixel(gfx, x, y);
}

// Takes inclusive corners in any order, since mirroring can turn a sorted pair round. It sorts,
// clips, merges and only then calls the target, which relies on sorted and clipped values.
void graphicsFillRectDevice(JsGraphics *gfx, int x1, int y1, int x2, int y2) {
  if (x1 > x2) {
    int t = x1;
    x1 = x2;
    x2 = t;
  }
  if (y1 > y2) {
    int t = y1;
    y1 = y2;
    y2 = t;
  }
  if (x1 < 0) x1 = 0;
  if (y1 < 0) y1 = 0;
  if (x2 > gfx->data.width - 1) x2 = gfx->data.width - 1;
  if (y2 > gfx->data.height - 1) y2 = gfx->data.height - 1;
  // A rectangle wholly outside ends up reversed by the clipping: on a width of 100, columns 120 to
  // 130 become 120 to 99.
  if (x2 < x1 || y2 < y1) return;
  graphicsMergeModified(gfx, x1, y1, x2, y2);
  if (x1 == x2 && y1 == y2)
    gfx->setPixel(gfx, x1, y1, gfx->data.fgColor & graphicsColorMask(gfx));
  else
    gfx->fillRect(gfx, x1, y1, x2, y2);
}

void graphicsSetPixel(JsGraphics *gfx, int x, int y, uint32_t col) {
  graphicsToDeviceCoordinates(gfx, &x, &y);
  graphicsSetPixelDevice(gfx, x, y, col);
}

uint32_t graphicsGetPixel(JsGraphics *gfx, int x, int y) {
  graphicsToDeviceCoordinates(gfx, &x, &y);
  return graphicsGetPixelDevice(gfx, x, y);
}

void graphicsFillRect(JsGraphics *gfx, int x1, int y1, int x2, int y2) {
  // Two opposite corners are enough, because the transform only swaps and mirrors axes and so
  // keeps rectangles upright.
  graphicsToDeviceCoordinates(gfx, &x1, &y1);
  graphicsToDeviceCoordinates(gfx, &x2, &y2);
  graphicsFillRectDevice(gfx, x1, y1, x2, y2);
}

void graphicsClear(JsGraphics *gfx) {
  uint32_t fg = gfx->data.fgColor;
  // fillRect takes its colour from fgColor, so the background is put there for the call and the
  // foreground restored afterwards.
  gfx->data.fgColor = gfx->data.bgColor;
  graphicsFillRectDevice(gfx, 0, 0, gfx->data.width - 1, gfx->data.height - 1);
  gfx->data.fgColor = fg;
}

void graphicsDrawRect(JsGraphics *gfx, int x1, int y1, int x2, int y2) {
  graphicsToDeviceCoordinates(gfx, &x1, &y1);
  graphicsToDeviceCoordinates(gfx, &x2, &y2);
  graphicsFillRectDevice(gfx, x1, y1, x2, y1);
  graphicsFillRectDevice(gfx, x2, y1, x2, y2);
  graphicsFillRectDevice(gfx, x1, y2, x2, y2);
  graphicsFillRectDevice(gfx, x1, y2, x1, y1);
}

/* Steps along the major axis from a to b (a <= b), with the minor position in
 * 8.8 fixed point; the loop starts and ends at the device edges. */
static void graphicsLineSteps(JsGraphics *gfx, bool majorIsX, int a, int b, int pos, int step) {
  int limit = (majorIsX ? gfx->data.width : gfx->data.height) - 1;
  if (a < 0) {
    // Moves the minor position as far as the skipped steps would have: for a = -5 and a step of 64
    // it adds 320.
    pos += step * -a;
    a = 0;
  }
  if (b > limit) b = limit;
  // The shift rounds down, so a minor position of -10 gives -1 and is dropped instead of landing
  // on row or column 0.
  for (int i = a; i <= b; i++, pos += step) {
    if (majorIsX)
      graphicsSetPixelDevice(gfx, i, pos >> 8, gfx->data.fgColor);
    else
      graphicsSetPixelDevice(gfx, pos >> 8, i, gfx->data.fgColor);
  }
}

void graphicsDrawLine(JsGraphics *gfx, int x1, int y1, int x2, int y2) {
  graphicsToDeviceCoordinates(gfx, &x1, &y1);
  graphicsToDeviceCoordinates(gfx, &x2, &y2);
  int xl = x2 > x1 ? x2 - x1 : x1 - x2;
  int yl = y2 > y1 ? y2 - y1 : y1 - y2;
  // These lengths are divisors below. For a single point both become 1, and the loop runs once.
  if (!xl) xl = 1;
  if (!yl) yl = 1;
  if (yl < xl) {
    if (x2 < x1) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    // The 128 starts at the middle of a pixel. From (0, 0) to (4, 2) the step is 128, so the
    // positions 128, 256, 384, 512, 640 give rows 0, 1, 1, 2, 2.
    graphicsLineSteps(gfx, true, x1, x2, y1 * 256 + 128, ((y2 - y1) * 256) / xl);
  } else {
    if (y2 < y1) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    graphicsLineSteps(gfx, false, y1, y2, x1 * 256 + 128, ((x2 - x1) * 256) / yl);
  }
}

/* The rows of a polygon fill that lie on the device, with the span of each. */
typedef struct {
  int firstRow;
  int rows;
  // Inclusive ends, indexed by device row minus firstRow; minx above maxx means no edge has
  // touched the row. Both arrays lie in one block owned by graphicsFillPoly.
  int16_t *minx;
  int16_t *maxx;
} GraphicsSpans;

// Widens the spans by one edge, walked from top to bottom. Each row covers the x range from the
// previous position to the next, so shallow edges leave no holes: from (0, 0) to (4, 1) the step
// is 512, row 0 gets 0 to 2 and row 1 gets 2 to 4.
static void graphicsFillPolyCreateScanLines(GraphicsSpans *spans, int x1, int y1, int x2, int y2) {
  int xs = x1, ys = y1, xe = x2, ye = y2;
  if (y2 < y1) {
    xs = x2;
    ys = y2;
    xe = x1;
    ye = y1;
  }
  int rows = ye - ys + 1;
  int step = ((xe - xs) * 256 + rows / 2) / rows;
  int xh = xs * 256 + 128;
  int x = xs;
  for (int y = ys; y <= ye; y++) {
    xh += step;
    int nx = graphicsClampCoord(xh >> 8);
    int row = y - spans->firstRow;
    // Rows off the device are skipped but still stepped through, so x is right when the edge
    // enters the device.
    if (row >= 0 && row < spans->rows) {
      int lo = x < nx ? x : nx, hi = x < nx ? nx : x;
      if (lo < spans->minx[row]) spans->minx[row] = (int16_t)lo;
      if (hi > spans->maxx[row]) spans->maxx[row] = (int16_t)hi;
    }
    x = nx;
  }
}

/* Polygons of a glyph touch a few rows; only tall ones need the heap. */
#define GRAPHICS_SPAN_ROWS_ON_STACK 128

// Records the leftmost and rightmost edge position of each row, then fills between them. A notch
// in the side of a shape is therefore filled as well.
void graphicsFillPoly(JsGraphics *gfx, int points, int *vertices) {
  if (points <= 0) return;
  int height = gfx->data.height, width = gfx->data.width;
  // With these starting values a polygon wholly above or below the device still yields one row: on
  // a height of 64, vertices from y 70 to 80 give row 63. No edge reaches it, so its span stays
  // empty.
  int miny = height - 1, maxy = 0;
  for (int i = 0; i < points; i++) {
    graphicsToDeviceCoordinates(gfx, &vertices[i * 2], &vertices[i * 2 + 1]);
    int y = vertices[i * 2 + 1];
    if (y < miny) miny = y;
    if (y > maxy) maxy = y;
  }
  if (miny < 0) miny = 0;
  if (maxy > height - 1) maxy = height - 1;
  if (maxy < miny) return;

  GraphicsSpans spans = {miny, maxy - miny + 1, 0, 0};
  int16_t stackSpans[2 * GRAPHICS_SPAN_ROWS_ON_STACK];
  std::unique_ptr<int16_t[]> heapSpans;
  if (spans.rows <= GRAPHICS_SPAN_ROWS_ON_STACK) {
    spans.minx = stackSpans;
  } else {
    // The smart pointer frees the block on each way out, including an interrupted fill. If memory
    // is short, nothing is drawn.
    heapSpans.reset(new (std::nothrow) int16_t[2 * (size_t)spans.rows]);
    if (!heapSpans) return;
    spans.minx = heapSpans.get();
  }
  spans.maxx = spans.minx + spans.rows;
  for (int r = 0; r < spans.rows; r++) {
    spans.minx[r] = (int16_t)width;
    spans.maxx[r] = -1;
  }

  // Starting from the last vertex makes the first edge the one that closes the polygon.
  int px = vertices[(points - 1) * 2], py = vertices[(points - 1) * 2 + 1];
  for (int i = 0; i < points; i++) {
    int x = vertices[i * 2], y = vertices[i * 2 + 1];
    graphicsFillPolyCreateScanLines(&spans, px, py, x, y);
    px = x;
    py = y;
  }

  for (int r = 0; r < spans.rows;) {
    int lo = spans.minx[r], hi = spans.maxx[r];
    // Skips rows no edge touched, and spans wholly left or right of the device.
    if (hi < lo || hi < 0 || lo >= width) {
      r++;
      continue;
    }
    if (lo < 0) lo = 0;
    if (hi > width - 1) hi = width - 1;
    int last = r;
    // Joins following rows whose clipped span is the same, so an upright rectangle takes one
    // fillRect call.
    while (last + 1 < spans.rows) {
      int nlo = spans.minx[last + 1], nhi = spans.maxx[last + 1];
      if (nlo < 0) nlo = 0;
      if (nhi > width - 1) nhi = width - 1;
      if (nlo != lo || nhi != hi) break;
      last++;
    }
    graphicsFillRectDevice(gfx, lo, spans.firstRow + r, hi, spans.firstRow + last);
    if (jspIsInterrupted()) return;
    r = last + 1;
  }
}

void graphicsDrawCircle(JsGraphics *gfx, int cx, int cy, int radius) {
  if (radius < 0) return;
  graphicsToDeviceCoordinates(gfx, &cx, &cy);
  // d decides whether the next step also moves x inwards. One eighth is walked and mirrored eight
  // ways; radius 3 visits (3, 0), (3, 1) and (2, 2).
  int x = radius, y = 0, d = 1 - radius;
  uint32_t col = gfx->data.fgColor;
  while (x >= y) {
    graphicsSetPixelDevice(gfx, cx + x, cy + y, col);
    graphicsSetPixelDevice(gfx, cx - x, cy + y, col);
    graphicsSetPixelDevice(gfx, cx + x, cy - y, col);
    graphicsSetPixelDevice(gfx, cx - x, cy - y, col);
    graphicsSetPixelDevice(gfx, cx + y, cy + x, col);
    graphicsSetPixelDevice(gfx, cx - y, cy + x, col);
    graphicsSetPixelDevice(gfx, cx + y, cy - x, col);
    graphicsSetPixelDevice(gfx, cx - y, cy - x, col);
    if (d <= 0) {
      d += 2 * y + 3;
    } else {
      d += 2 * (y - x) + 5;
      x--;
    }
    y++;
  }
}

void graphicsFillCircle(JsGraphics *gfx, int cx, int cy, int radius) {
  if (radius < 0) return;
  graphicsToDeviceCoordinates(gfx, &cx, &cy);
  int x = radius, y = 0, d = 1 - radius;
  while (x >= y) {
    // Each step fills two rectangles centred on the circle, one wide and one tall. They overlap,
    // and together they cover the disc.
    graphicsFillRectDevice(gfx, cx - x, cy - y, cx + x, cy + y);
    graphicsFillRectDevice(gfx, cx - y, cy - x, cx + y, cy + x);
    if (d <= 0) {
      d += 2 * y + 3;
    } else {
      d += 2 * (y - x) + 5;
      x--;
    }
    y++;
  }
}

/* Fills a strip uncovered by a scroll, clipped to the device. */
static void graphicsClearStrip(JsGraphics *gfx, int x1, int y1, int x2, int y2) {
  // Clipping is needed here because fillRect is called directly, past graphicsFillRectDevice and
  // its merge.
  if (x1 < 0) x1 = 0;
  if (y1 < 0) y1 = 0;
  if (x2 > gfx->data.width - 1) x2 = gfx->data.width - 1;
  if (y2 > gfx->data.height - 1) y2 = gfx->data.height - 1;
  if (x2 >= x1 && y2 >= y1) gfx->fillRect(gfx, x1, y1, x2, y2);
}

void graphicsScroll(JsGraphics *gfx, int xdir, int ydir) {
  if (gfx->data.flags & JSGRAPHICSFLAGS_SWAP_XY) {
    int t = xdir;
    xdir = ydir;
    ydir = t;
  }
  // A direction has no origin, so mirroring only changes its sign; the swap still comes first.
  if (gfx->data.flags & JSGRAPHICSFLAGS_INVERT_X) xdir = -xdir;
  if (gfx->data.flags & JSGRAPHICSFLAGS_INVERT_Y) ydir = -ydir;
  // The move comes before the clearing, which would otherwise wipe pixels still to be copied.
  gfx->scroll(gfx, xdir, ydir);
  int w = gfx->data.width, h = gfx->data.height;
  uint32_t fg = gfx->data.fgColor;
  gfx->data.fgColor = gfx->data.bgColor;
  if (xdir > 0) graphicsClearStrip(gfx, 0, 0, xdir - 1, h - 1);
  // With a width of 100 and xdir of -3, the content moves left and columns 97 to 99 are cleared.
  if (xdir < 0) graphicsClearStrip(gfx, w + xdir, 0, w - 1, h - 1);
  if (ydir > 0) graphicsClearStrip(gfx, 0, 0, w - 1, ydir - 1);
  if (ydir < 0) graphicsClearStrip(gfx, 0, h + ydir, w - 1, h - 1);
  gfx->data.fgColor = fg;
}

void graphicsFallbackSetPixel(JsGraphics *, int, int, uint32_t) {}

uint32_t graphicsFallbackGetPixel(JsGraphics *, int, int) { return 0; }

void graphicsFallbackFillRect(JsGraphics *gfx, int x1, int y1, int x2, int y2) {
  for (int y = y1; y <= y2; y++) {
    // Goes through graphicsSetPixelDevice, which masks the colour for each pixel.
    for (int x = x1; x <= x2; x++) graphicsSetPixelDevice(gfx, x, y, gfx->data.fgColor);
    if (jspIsInterrupted()) return;
  }
}

void graphicsFallbackScroll(JsGraphics *gfx, int xdir, int ydir) {
  if (!xdir && !ydir) return;
  int w = gfx->data.width, h = gfx->data.height;
  for (int row = 0; row < h; row++) {
    // The copy is made in place, so it starts at the side the content moves towards. With ydir 2
    // and height 10, row 9 reads row 7 before row 7 is overwritten; columns follow the same rule.
    int y = ydir > 0 ? h - 1 - row : row;
    int sy = y - ydir;
    // Rows with no source on the device keep their old pixels; graphicsScroll clears them
    // afterwards.
    if (sy < 0 || sy >= h) continue;
    for (int col = 0; col < w; col++) {
      int x = xdir > 0 ? w - 1 - col : col;
      int sx = x - xdir;
      if (sx < 0 || sx >= w) continue;
      gfx->setPixel(gfx, x, y, gfx->getPixel(gfx, sx, sy));
    }
    // Leaves the loop without returning, so the rows already moved are still marked as modified.
    if (jspIsInterrupted() || jspHasError()) break;
  }
  // The loop calls setPixel directly and merges nothing, so the whole device is marked once here.
  gfx->data.modMinX = 0;
  gfx->data.modMinY = 0;
  gfx->data.modMaxX = (int16_t)(w - 1);
  gfx->data.modMaxY = (int16_t)(h - 1);
}

void graphicsIdle(void) {}
