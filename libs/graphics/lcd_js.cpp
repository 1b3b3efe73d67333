/*
 * Callback target: no pixel memory; every pixel and rectangle becomes a call
 * of the JavaScript functions "iSetPixel" and "iFillRect" of the Graphics
 * object, with the object as `this`.
 *
 * Invariants: results of the callbacks are discarded and their exceptions
 * left pending for the executor; a pixel-by-pixel fill stops at the first
 * exception or when the user interrupts, so a large fill of a slow callback
 * can always be broken off with Ctrl-C.
 */
#include "graphics.h"

#include "jsparse.h"

static void lcdCallJS(JsGraphics *gfx, JsVar *fn, int argCount, const int32_t *args) {
  JsVar *argv[5];
  for (int i = 0; i < argCount; i++) argv[i] = jsvNewFromInteger(args[i]);
  jsvUnLock(jspExecuteFunction(fn, gfx->graphicsVar, argCount, argv));
  jsvUnLockMany((unsigned int)argCount, argv);
}

static void lcdSetPixel_JS(JsGraphics *gfx, int x, int y, uint32_t col) {
  JsVar *fn = jsvObjectGetChild(gfx->graphicsVar, "iSetPixel", 0);
  if (jsvIsFunction(fn)) {
    int32_t args[3] = {x, y, (int32_t)col};
    lcdCallJS(gfx, fn, 3, args);
  }
  jsvUnLock(fn);
}

static void lcdFillRect_JS(JsGraphics *gfx, int x1, int y1, int x2, int y2) {
  JsVar *fn = jsvObjectGetChild(gfx->graphicsVar, "iFillRect", 0);
  if (jsvIsFunction(fn)) {
    int32_t args[5] = {x1, y1, x2, y2, (int32_t)gfx->data.fgColor};
    lcdCallJS(gfx, fn, 5, args);
  } else {
    uint32_t col = gfx->data.fgColor & graphicsColorMask(gfx);
    for (int y = y1; y <= y2; y++)
      for (int x = x1; x <= x2; x++) {
        if (jspIsInterrupted() || jspHasError()) {
          jsvUnLock(fn);
          return;
        }
        lcdSetPixel_JS(gfx, x, y, col);
      }
  }
  jsvUnLock(fn);
}

void lcdInit_JS(JsGraphics *gfx, JsVar *setPixelFn, JsVar *fillRectFn) {
  jsvObjectSetChild(gfx->graphicsVar, "iSetPixel", setPixelFn);
  jsvObjectSetChild(gfx->graphicsVar, "iFillRect", fillRectFn);
}

void lcdSetCallbacks_JS(JsGraphics *gfx) {
  gfx->setPixel = lcdSetPixel_JS;
  gfx->fillRect = lcdFillRect_JS;
}
