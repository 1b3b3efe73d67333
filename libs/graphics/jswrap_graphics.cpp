/*
 * The Graphics class: its constructors and the drawing, colour, rotation
 * and modified-area methods. Text is in jswrap_graphics_text.cpp, images and
 * bitmap output in jswrap_graphics_image.cpp.
 *
 * Every method loads the drawing record from `this` (doing nothing, and
 * returning undefined or 0, when it has none), works through the core and
 * stores the record back, since drawing moves the modified area.
 */
#include "jswrap_graphics.h"

#include <math.h>

#include <vector>

#include "jsparse.h"
#include "jsvariterator.h"
#include "jswrapper.h"

int jswrap_graphics_coord(JsVarFloat value) {
  if (isnan(value)) return 0;
  if (value <= -32768.0) return -32768;
  if (value >= 32767.0) return 32767;
  return (int)value;
}

uint32_t jswrap_graphics_colorFromVar(JsVar *value) { return (uint32_t)jsvGetLongInteger(value); }

JsVar *jswrap_graphics_newColor(uint32_t col) {
  return col <= 0x7FFFFFFF ? jsvNewFromInteger((JsVarInt)col) : jsvNewFromFloat((JsVarFloat)col);
}

//@jsw init jswrap_graphics_init
void jswrap_graphics_init(void) {}

//@jsw idle jswrap_graphics_idle
bool jswrap_graphics_idle(void) {
  graphicsIdle();
  return false;
}

/* width, height and bpp of a new Graphics, or false after raising the error. */
static bool graphicsCheckSize(JsVarFloat width, JsVarFloat height, int bpp) {
  if (!(width >= 1 && width <= JSGRAPHICS_MAX_SIZE && height >= 1 && height <= JSGRAPHICS_MAX_SIZE)) {
    jsExceptionHere(JSET_ERROR, "Invalid Size");
    return false;
  }
  if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    jsExceptionHere(JSET_ERROR, "Invalid BPP");
    return false;
  }
  return true;
}

static bool graphicsOption(JsVar *options, const char *name) {
  return jsvGetBoolAndUnLock(jsvObjectGetChild(options, name, 0));
}

static const struct {
  const char name[4];
  uint32_t flag;
} GRAPHICS_COLOR_ORDERS[] = {
    {"rgb", JSGRAPHICSFLAGS_COLOR_RGB}, {"brg", JSGRAPHICSFLAGS_COLOR_BRG}, {"bgr", JSGRAPHICSFLAGS_COLOR_BGR},
    {"gbr", JSGRAPHICSFLAGS_COLOR_GBR}, {"grb", JSGRAPHICSFLAGS_COLOR_GRB}, {"rbg", JSGRAPHICSFLAGS_COLOR_RBG},
};

/* Reads the options object into the record's flags; false after an error. */
static bool graphicsReadArrayBufferOptions(JsGraphics *gfx, JsVar *options) {
  if (graphicsOption(options, "zigzag")) gfx->data.flags |= JSGRAPHICSFLAGS_ARRAYBUFFER_ZIGZAG;
  if (graphicsOption(options, "msb")) gfx->data.flags |= JSGRAPHICSFLAGS_ARRAYBUFFER_MSB;
  if (graphicsOption(options, "vertical_byte")) {
    if (gfx->data.bpp != 1) {
      jsExceptionHere(JSET_ERROR, "vertical_byte only works for 1bpp ArrayBuffers\n");
      return false;
    }
    gfx->data.flags |= JSGRAPHICSFLAGS_ARRAYBUFFER_VERTICAL_BYTE;
    if (gfx->data.height & 7) {
      jsExceptionHere(JSET_ERROR, "height must be a multiple of 8 when using vertical_byte\n");
      return false;
    }
  }
  JsVar *order = jsvObjectGetChild(options, "color_order", 0);
  if (jsvIsString(order)) {
    bool known = false;
    for (const auto &o : GRAPHICS_COLOR_ORDERS)
      if (jsvIsStringEqual(order, o.name)) {
        gfx->data.flags |= o.flag;
        known = true;
      }
    if (!known) jsWarn("color_order must be 3 characters");
  }
  jsvUnLock(order);
  return true;
}

//@jsw static Graphics createArrayBuffer float,float,int,jsvar -> jsvar
JsVar *jswrap_graphics_createArrayBuffer(JsVarFloat width, JsVarFloat height, JsVarInt bpp, JsVar *options) {
  if (!graphicsCheckSize(width, height, bpp)) return 0;
  JsVar *parent = jspNewObject(0, "Graphics");
  if (!parent) return 0;
  JsGraphics gfx;
  gfx.graphicsVar = parent;
  graphicsInitData(&gfx.data, JSGRAPHICSTYPE_ARRAYBUFFER, (int)width, (int)height, bpp);
  if (jsvIsObject(options) && !graphicsReadArrayBufferOptions(&gfx, options)) {
    jsvUnLock(parent);
    return 0;
  }
  if (lcdInit_ArrayBuffer(&gfx)) graphicsSetVar(&gfx);
  return parent;
}

//@jsw static Graphics createCallback float,float,int,jsvar -> jsvar
JsVar *jswrap_graphics_createCallback(JsVarFloat width, JsVarFloat height, JsVarInt bpp, JsVar *callback) {
  if (!graphicsCheckSize(width, height, bpp)) return 0;
  JsVar *setPixel, *fillRect;
  if (jsvIsObject(callback)) {
    setPixel = jsvObjectGetChild(callback, "setPixel", 0);
    fillRect = jsvObjectGetChild(callback, "fillRect", 0);
  } else {
    setPixel = jsvLockAgainSafe(callback);
    fillRect = 0;
  }
  JsVar *parent = 0;
  if (!jsvIsFunction(setPixel) || !(jsvIsUndefined(fillRect) || jsvIsFunction(fillRect))) {
    jsExceptionHere(JSET_ERROR, "Expecting Callback Function or an Object but got %t", callback);
  } else if ((parent = jspNewObject(0, "Graphics"))) {
    JsGraphics gfx;
    gfx.graphicsVar = parent;
    graphicsInitData(&gfx.data, JSGRAPHICSTYPE_JS, (int)width, (int)height, bpp);
    lcdInit_JS(&gfx, setPixel, fillRect);
    graphicsSetVar(&gfx);
  }
  jsvUnLock2(setPixel, fillRect);
  return parent;
}

/* A Graphics object with no drawing record: every method on it does nothing. */
//@jsw constructor Graphics Graphics - -> jsvar
JsVar *jswrap_graphics_constructor(void) { return jspNewObject(0, "Graphics"); }

//@jsw static Graphics getInstance - -> jsvar
JsVar *jswrap_graphics_getInstance(void) { return jsvObjectGetChild(execInfo.hiddenRoot, "gfx", 0); }

//@jsw method Graphics getWidth this -> int
JsVarInt jswrap_graphics_getWidth(JsVar *parent) {
  JsGraphics gfx;
  return graphicsGetFromVar(&gfx, parent) ? graphicsGetWidth(&gfx) : 0;
}

//@jsw method Graphics getHeight this -> int
JsVarInt jswrap_graphics_getHeight(JsVar *parent) {
  JsGraphics gfx;
  return graphicsGetFromVar(&gfx, parent) ? graphicsGetHeight(&gfx) : 0;
}

//@jsw method Graphics clear this -> void
void jswrap_graphics_clear(JsVar *parent) {
  JsGraphics gfx;
  if (!graphicsGetFromVar(&gfx, parent)) return;
  graphicsClear(&gfx);
  graphicsSetVar(&gfx);
}

typedef void (*GraphicsRectOp)(JsGraphics *gfx, int x1, int y1, int x2, int y2);

static void graphicsRectMethod(JsVar *parent, GraphicsRectOp op, JsVarFloat x1, JsVarFloat y1, JsVarFloat x2,
                               JsVarFloat y2) {
  JsGraphics gfx;
  if (!graphicsGetFromVar(&gfx, parent)) return;
  op(&gfx, jswrap_graphics_coord(x1), jswrap_graphics_coord(y1), jswrap_graphics_coord(x2), jswrap_graphics_coord(y2));
  graphicsSetVar(&gfx);
}

//@jsw method Graphics fillRect this,float,float,float,float -> void
void jswrap_graphics_fillRect(JsVar *parent, JsVarFloat x1, JsVarFloat y1, JsVarFloat x2, JsVarFloat y2) {
  graphicsRectMethod(parent, graphicsFillRect, x1, y1, x2, y2);
}

//@jsw method Graphics drawRect this,float,float,float,float -> void
void jswrap_graphics_drawRect(JsVar *parent, JsVarFloat x1, JsVarFloat y1, JsVarFloat x2, JsVarFloat y2) {
  graphicsRectMethod(parent, graphicsDrawRect, x1, y1, x2, y2);
}

//@jsw method Graphics drawLine this,float,float,float,float -> void
void jswrap_graphics_drawLine(JsVar *parent, JsVarFloat x1, JsVarFloat y1, JsVarFloat x2, JsVarFloat y2) {
  graphicsRectMethod(parent, graphicsDrawLine, x1, y1, x2, y2);
}

typedef void (*GraphicsCircleOp)(JsGraphics *gfx, int x, int y, int radius);

static void graphicsCircleMethod(JsVar *parent, GraphicsCircleOp op, JsVarFloat x, JsVarFloat y, JsVarFloat rad) {
  JsGraphics gfx;
  if (!graphicsGetFromVar(&gfx, parent)) return;
  op(&gfx, jswrap_graphics_coord(x), jswrap_graphics_coord(y), jswrap_graphics_coord(rad));
  graphicsSetVar(&gfx);
}

//@jsw method Graphics fillCircle this,float,float,float -> void
void jswrap_graphics_fillCircle(JsVar *parent, JsVarFloat x, JsVarFloat y, JsVarFloat rad) {
  graphicsCircleMethod(parent, graphicsFillCircle, x, y, rad);
}

//@jsw method Graphics drawCircle this,float,float,float -> void
void jswrap_graphics_drawCircle(JsVar *parent, JsVarFloat x, JsVarFloat y, JsVarFloat rad) {
  graphicsCircleMethod(parent, graphicsDrawCircle, x, y, rad);
}

//@jsw method Graphics moveTo this,float,float -> void
void jswrap_graphics_moveTo(JsVar *parent, JsVarFloat x, JsVarFloat y) {
  JsGraphics gfx;
  if (!graphicsGetFromVar(&gfx, parent)) return;
  gfx.data.cursorX = (int16_t)jswrap_graphics_coord(x);
  gfx.data.cursorY = (int16_t)jswrap_graphics_coord(y);
  graphicsSetVar(&gfx);
}

//@jsw method Graphics lineTo this,float,float -> void
void jswrap_graphics_lineTo(JsVar *parent, JsVarFloat x, JsVarFloat y) {
  JsGraphics gfx;
  if (!graphicsGetFromVar(&gfx, parent)) return;
  int nx = jswrap_graphics_coord(x), ny = jswrap_graphics_coord(y);
  graphicsDrawLine(&gfx, gfx.data.cursorX, gfx.data.cursorY, nx, ny);
  gfx.data.cursorX = (int16_t)nx;
  gfx.data.cursorY = (int16_t)ny;
  graphicsSetVar(&gfx);
}

//@jsw method Graphics setPixel this,float,float,jsvar -> void
void jswrap_graphics_setPixel(JsVar *parent, JsVarFloat x, JsVarFloat y, JsVar *color) {
  uint32_t col = jswrap_graphics_colorFromVar(color);
  JsGraphics gfx;
  if (!graphicsGetFromVar(&gfx, parent)) return;
  int px = jswrap_graphics_coord(x), py = jswrap_graphics_coord(y);
  graphicsSetPixel(&gfx, px, py, jsvIsUndefined(color) ? gfx.data.fgColor : col);
  gfx.data.cursorX = (int16_t)px;
  gfx.data.cursorY = (int16_t)py;
  graphicsSetVar(&gfx);
}

//@jsw method Graphics getPixel this,float,float -> jsvar
JsVar *jswrap_graphics_getPixel(JsVar *parent, JsVarFloat x, JsVarFloat y) {
  JsGraphics gfx;
  if (!graphicsGetFromVar(&gfx, parent)) return jsvNewFromInteger(0);
  return jswrap_graphics_newColor(graphicsGetPixel(&gfx, jswrap_graphics_coord(x), jswrap_graphics_coord(y)));
}

static int graphicsColorComponent(JsVar *v) {
  JsVarFloat f = jsvGetFloat(v) * 256;
  if (!(f > 0)) return 0;
  return f >= 255 ? 255 : (int)f;
}

void jswrap_graphics_setColorX(JsVar *parent, JsVar *r, JsVar *g, JsVar *b, bool isForeground) {
  bool single = jsvIsUndefined(g) || jsvIsUndefined(b);
  uint32_t col = single ? jswrap_graphics_colorFromVar(r) : 0;
  int red = single ? 0 : graphicsColorComponent(r), green = single ? 0 : graphicsColorComponent(g);
  int blue = single ? 0 : graphicsColorComponent(b);
  JsGraphics gfx;
  if (!graphicsGetFromVar(&gfx, parent)) return;
  if (!single) {
    int c1 = red, c2 = green, c3 = blue;
    switch (gfx.data.flags & JSGRAPHICSFLAGS_COLOR_MASK) {
    case JSGRAPHICSFLAGS_COLOR_BRG: c1 = blue, c2 = red, c3 = green; break;
    case JSGRAPHICSFLAGS_COLOR_BGR: c1 = blue, c2 = green, c3 = red; break;
    case JSGRAPHICSFLAGS_COLOR_GBR: c1 = green, c2 = blue, c3 = red; break;
    case JSGRAPHICSFLAGS_COLOR_GRB: c1 = green, c2 = red, c3 = blue; break;
    case JSGRAPHICSFLAGS_COLOR_RBG: c1 = red, c2 = blue, c3 = green; break;
    default: break;
    }
    if (gfx.data.bpp == 16)
      col = (uint32_t)(((c1 >> 3) << 11) | ((c2 >> 2) << 5) | (c3 >> 3));
    else if (gfx.data.bpp == 24)
      col = (uint32_t)((c1 << 16) | (c2 << 8) | c3);
    else if (gfx.data.bpp == 32)
      col = 0xFF000000u | (uint32_t)((c1 << 16) | (c2 << 8) | c3);
    else
      col = red + green + blue >= 384 ? 0xFFFFFFFFu : 0;
  }
  if (isForeground)
    gfx.data.fgColor = col;
  else
    gfx.data.bgColor = col;
  graphicsSetVar(&gfx);
}

//@jsw method Graphics setColor this,jsvar,jsvar,jsvar -> void
void jswrap_graphics_setColor(JsVar *parent, JsVar *r, JsVar *g, JsVar *b) {
  jswrap_graphics_setColorX(parent, r, g, b, true);
}

//@jsw method Graphics setBgColor this,jsvar,jsvar,jsvar -> void
void jswrap_graphics_setBgColor(JsVar *parent, JsVar *r, JsVar *g, JsVar *b) {
  jswrap_graphics_setColorX(parent, r, g, b, false);
}

//@jsw method Graphics getColor this -> jsvar
JsVar *jswrap_graphics_getColor(JsVar *parent) {
  JsGraphics gfx;
  if (!graphicsGetFromVar(&gfx, parent)) return jsvNewFromInteger(0);
  return jswrap_graphics_newColor(gfx.data.fgColor & graphicsColorMask(&gfx));
}

//@jsw method Graphics getBgColor this -> jsvar
JsVar *jswrap_graphics_getBgColor(JsVar *parent) {
  JsGraphics gfx;
  if (!graphicsGetFromVar(&gfx, parent)) return jsvNewFromInteger(0);
  return jswrap_graphics_newColor(gfx.data.bgColor & graphicsColorMask(&gfx));
}

//@jsw method Graphics setRotation this,int,bool -> void
void jswrap_graphics_setRotation(JsVar *parent, JsVarInt rotation, bool reflect) {
  JsGraphics gfx;
  if (!graphicsGetFromVar(&gfx, parent)) return;
  uint32_t flags = gfx.data.flags & ~(uint32_t)JSGRAPHICSFLAGS_GEOMETRY_MASK;
  if (rotation == 1) flags |= JSGRAPHICSFLAGS_SWAP_XY | JSGRAPHICSFLAGS_INVERT_X;
  if (rotation == 2) flags |= JSGRAPHICSFLAGS_INVERT_X | JSGRAPHICSFLAGS_INVERT_Y;
  if (rotation == 3) flags |= JSGRAPHICSFLAGS_SWAP_XY | JSGRAPHICSFLAGS_INVERT_Y;
  if (reflect) flags ^= (flags & JSGRAPHICSFLAGS_SWAP_XY) ? JSGRAPHICSFLAGS_INVERT_Y : JSGRAPHICSFLAGS_INVERT_X;
  gfx.data.flags = flags;
  graphicsSetVar(&gfx);
}

/* The (x, y) pairs of points as coordinates, read before the drawing record
 * is loaded: reading an element can run a script (valueOf), which must not
 * find a framebuffer in use. An odd last element is ignored. */
static std::vector<int> graphicsReadPoints(JsVar *points) {
  std::vector<int> coords;
  JsvIterator it;
  jsvIteratorNew(&it, points, JSIF_EVERY_ARRAY_ELEMENT);
  while (jsvIteratorHasElement(&it) && !jspHasError()) {
    coords.push_back(jswrap_graphics_coord(jsvIteratorGetFloatValue(&it)));
    jsvIteratorNext(&it);
  }
  jsvIteratorFree(&it);
  coords.resize(coords.size() & ~(size_t)1);
  return coords;
}

//@jsw method Graphics drawPoly this,jsvar,bool -> void
void jswrap_graphics_drawPoly(JsVar *parent, JsVar *points, bool closed) {
  if (!jsvIsIterable(points)) return;
  std::vector<int> coords = graphicsReadPoints(points);
  JsGraphics gfx;
  if (coords.empty() || !graphicsGetFromVar(&gfx, parent)) return;
  gfx.data.cursorX = (int16_t)coords[0];
  gfx.data.cursorY = (int16_t)coords[1];
  for (size_t i = 2; i < coords.size(); i += 2) {
    graphicsDrawLine(&gfx, gfx.data.cursorX, gfx.data.cursorY, coords[i], coords[i + 1]);
    gfx.data.cursorX = (int16_t)coords[i];
    gfx.data.cursorY = (int16_t)coords[i + 1];
  }
  if (closed) graphicsDrawLine(&gfx, gfx.data.cursorX, gfx.data.cursorY, coords[0], coords[1]);
  graphicsSetVar(&gfx);
}

//@jsw method Graphics fillPoly this,jsvar -> void
void jswrap_graphics_fillPoly(JsVar *parent, JsVar *points) {
  if (!jsvIsIterable(points)) return;
  std::vector<int> coords = graphicsReadPoints(points);
  JsGraphics gfx;
  if (!graphicsGetFromVar(&gfx, parent)) return;
  if (coords.size() > JSGRAPHICS_MAX_POLY_POINTS * 2) {
    jsWarn("Maximum number of points (%d) exceeded for fillPoly", JSGRAPHICS_MAX_POLY_POINTS);
    coords.resize(JSGRAPHICS_MAX_POLY_POINTS * 2);
  }
  graphicsFillPoly(&gfx, (int)(coords.size() / 2), coords.data());
  graphicsSetVar(&gfx);
}

//@jsw method Graphics scroll this,float,float -> void
void jswrap_graphics_scroll(JsVar *parent, JsVarFloat xdir, JsVarFloat ydir) {
  JsGraphics gfx;
  if (!graphicsGetFromVar(&gfx, parent)) return;
  graphicsScroll(&gfx, jswrap_graphics_coord(xdir), jswrap_graphics_coord(ydir));
  graphicsSetVar(&gfx);
}

//@jsw method Graphics getModified this,bool -> jsvar
JsVar *jswrap_graphics_getModified(JsVar *parent, bool reset) {
  JsGraphics gfx;
  if (!graphicsGetFromVar(&gfx, parent)) return 0;
  JsVar *area = 0;
  if (gfx.data.modMaxX >= gfx.data.modMinX) {
    area = jsvNewObject();
    if (area) {
      jsvObjectSetChildAndUnLock(area, "x1", jsvNewFromInteger(gfx.data.modMinX));
      jsvObjectSetChildAndUnLock(area, "y1", jsvNewFromInteger(gfx.data.modMinY));
      jsvObjectSetChildAndUnLock(area, "x2", jsvNewFromInteger(gfx.data.modMaxX));
      jsvObjectSetChildAndUnLock(area, "y2", jsvNewFromInteger(gfx.data.modMaxY));
    }
  }
  if (reset) {
    graphicsResetModified(&gfx);
    graphicsSetVar(&gfx);
  }
  return area;
}
