/*
 * Framebuffer target: the image lives in the ArrayBuffer "buffer" of the
 * Graphics object, in one of the layouts small display controllers use
 * (packed rows, serpentine rows, vertical bytes, most-significant-bit-first).
 *
 * Invariants:
 *  - The direct ("flat") operations are installed only when the buffer's
 *    bytes are one contiguous block at least as long as the image, so they
 *    never check bounds; the iterator operations check every byte and ignore
 *    writes past the end (reading 0 there).
 *  - backendData is borrowed: the buffer is a member of the Graphics object,
 *    which the caller holds locked, and drawing takes nothing from the pool.
 *  - Bit numbers are size_t: an image is at most 65535 bytes, so they fit.
 */
#include "graphics.h"

#include "jsutils.h"

/* Byte access for the iterator operations: the buffer may be a view, so
 * bytes are counted from its offset in the backing string. */
typedef struct {
  JsVar *backing; /* locked */
  size_t offset;
  size_t length;
} AbBytes;

static void abBytesOpen(JsGraphics *gfx, AbBytes *bytes) {
  JsVar *buffer = (JsVar *)gfx->backendData;
  bytes->backing = jsvGetArrayBufferBackingString(buffer);
  bytes->offset = buffer->varData.arraybuffer.byteOffset;
  bytes->length = (size_t)buffer->varData.arraybuffer.length * JSV_ARRAYBUFFER_GET_SIZE(buffer->varData.arraybuffer.type);
}

static uint8_t abBytesGet(AbBytes *bytes, size_t index) {
  if (index >= bytes->length) return 0;
  return (uint8_t)jsvGetCharInString(bytes->backing, bytes->offset + index);
}

static void abBytesSet(AbBytes *bytes, size_t index, uint8_t value) {
  if (index < bytes->length) jsvSetCharInString(bytes->backing, bytes->offset + index, (char)value, false);
}

/* Byte access for the direct operations. */
typedef struct {
  uint8_t *data;
} FlatBytes;

static inline uint8_t flatBytesGet(FlatBytes *bytes, size_t index) { return bytes->data[index]; }
static inline void flatBytesSet(FlatBytes *bytes, size_t index, uint8_t value) { bytes->data[index] = value; }

static size_t lcdGetPixelIndex_ArrayBuffer(JsGraphics *gfx, int x, int y, int pixelCount) {
  size_t w = gfx->data.width;
  if ((gfx->data.flags & JSGRAPHICSFLAGS_ARRAYBUFFER_ZIGZAG) && (y & 1)) x = (int)w - x - pixelCount;
  if (gfx->data.flags & JSGRAPHICSFLAGS_ARRAYBUFFER_VERTICAL_BYTE)
    return (size_t)(y & 7) + 8 * ((size_t)x + w * (size_t)(y >> 3));
  return ((size_t)x + (size_t)y * w) * gfx->data.bpp;
}

static inline unsigned int lcdBitShift(const JsGraphics *gfx, size_t bit) {
  unsigned int inByte = (unsigned int)(bit & 7);
  return (gfx->data.flags & JSGRAPHICSFLAGS_ARRAYBUFFER_MSB) ? 8 - gfx->data.bpp - inByte : inByte;
}

template <typename Bytes, uint8_t (*get)(Bytes *, size_t), void (*set)(Bytes *, size_t, uint8_t)>
static void lcdSetPixels(JsGraphics *gfx, Bytes *bytes, int x, int y, int pixelCount, uint32_t col) {
  unsigned int bpp = gfx->data.bpp;
  size_t bit = lcdGetPixelIndex_ArrayBuffer(gfx, x, y, pixelCount);
  if (bpp >= 8) {
    unsigned int byteCount = bpp / 8;
    for (size_t byte = bit >> 3; pixelCount > 0; pixelCount--)
      for (unsigned int b = 0; b < byteCount; b++) set(bytes, byte++, (uint8_t)(col >> (8 * b)));
    return;
  }
  uint32_t mask = (1u << bpp) - 1;
  bool vertical = (gfx->data.flags & JSGRAPHICSFLAGS_ARRAYBUFFER_VERTICAL_BYTE) != 0;
  bool wholeBytes = !vertical && ((col & mask) == 0 || (col & mask) == mask);
  uint8_t fill = (col & mask) ? 0xFF : 0x00;
  while (pixelCount > 0) {
    if (wholeBytes && !(bit & 7) && (unsigned int)pixelCount * bpp / 8 >= 1) {
      unsigned int byteCount = (unsigned int)pixelCount * bpp / 8;
      for (unsigned int b = 0; b < byteCount; b++) set(bytes, (bit >> 3) + b, fill);
      pixelCount -= (int)(byteCount * 8 / bpp);
      bit += (size_t)byteCount * 8;
      continue;
    }
    unsigned int shift = lcdBitShift(gfx, bit);
    uint8_t value = get(bytes, bit >> 3);
    value = (uint8_t)((value & ~(mask << shift)) | ((col & mask) << shift));
    set(bytes, bit >> 3, value);
    bit += vertical ? 8 : bpp;
    pixelCount--;
  }
}

template <typename Bytes, uint8_t (*get)(Bytes *, size_t)>
static uint32_t lcdGetPixel(JsGraphics *gfx, Bytes *bytes, int x, int y) {
  unsigned int bpp = gfx->data.bpp;
  size_t bit = lcdGetPixelIndex_ArrayBuffer(gfx, x, y, 1);
  if (bpp >= 8) {
    uint32_t col = 0;
    for (unsigned int b = 0; b < bpp / 8; b++) col |= (uint32_t)get(bytes, (bit >> 3) + b) << (8 * b);
    return col;
  }
  return (uint32_t)(get(bytes, bit >> 3) >> lcdBitShift(gfx, bit)) & ((1u << bpp) - 1);
}

static void lcdSetPixels_ArrayBuffer_flat(JsGraphics *gfx, int x, int y, int pixelCount, uint32_t col) {
  FlatBytes bytes = {(uint8_t *)gfx->backendData};
  lcdSetPixels<FlatBytes, flatBytesGet, flatBytesSet>(gfx, &bytes, x, y, pixelCount, col);
}

static void lcdSetPixels_ArrayBuffer(JsGraphics *gfx, int x, int y, int pixelCount, uint32_t col) {
  AbBytes bytes;
  abBytesOpen(gfx, &bytes);
  lcdSetPixels<AbBytes, abBytesGet, abBytesSet>(gfx, &bytes, x, y, pixelCount, col);
  jsvUnLock(bytes.backing);
}

static void lcdSetPixel_ArrayBuffer_flat(JsGraphics *gfx, int x, int y, uint32_t col) {
  lcdSetPixels_ArrayBuffer_flat(gfx, x, y, 1, col);
}

static void lcdSetPixel_ArrayBuffer(JsGraphics *gfx, int x, int y, uint32_t col) { lcdSetPixels_ArrayBuffer(gfx, x, y, 1, col); }

static uint32_t lcdGetPixel_ArrayBuffer_flat(JsGraphics *gfx, int x, int y) {
  FlatBytes bytes = {(uint8_t *)gfx->backendData};
  return lcdGetPixel<FlatBytes, flatBytesGet>(gfx, &bytes, x, y);
}

static uint32_t lcdGetPixel_ArrayBuffer(JsGraphics *gfx, int x, int y) {
  AbBytes bytes;
  abBytesOpen(gfx, &bytes);
  uint32_t col = lcdGetPixel<AbBytes, abBytesGet>(gfx, &bytes, x, y);
  jsvUnLock(bytes.backing);
  return col;
}

static void lcdFillRect_ArrayBuffer_flat(JsGraphics *gfx, int x1, int y1, int x2, int y2) {
  for (int y = y1; y <= y2; y++) lcdSetPixels_ArrayBuffer_flat(gfx, x1, y, x2 - x1 + 1, gfx->data.fgColor);
}

static void lcdFillRect_ArrayBuffer(JsGraphics *gfx, int x1, int y1, int x2, int y2) {
  for (int y = y1; y <= y2; y++) lcdSetPixels_ArrayBuffer(gfx, x1, y, x2 - x1 + 1, gfx->data.fgColor);
}

bool lcdInit_ArrayBuffer(JsGraphics *gfx) {
  uint64_t bytes = graphicsGetMemoryRequired(gfx);
  if (bytes > 65535) {
    jsExceptionHere(JSET_ERROR, "Invalid length for ArrayBuffer\n");
    return false;
  }
  JsVar *buffer = jsvNewTypedArray(ARRAYBUFFERVIEW_ARRAYBUFFER, (JsVarInt)bytes);
  if (!buffer) return false;
  jsvObjectSetChildAndUnLock(gfx->graphicsVar, "buffer", buffer);
  return true;
}

/* The bytes the layout reaches: vertical bytes cover whole bands of eight
 * rows, which is more than the image size when a record (changed by a
 * script) claims a height that is not a multiple of 8. */
static uint64_t lcdBytesReached(const JsGraphics *gfx) {
  if (gfx->data.flags & JSGRAPHICSFLAGS_ARRAYBUFFER_VERTICAL_BYTE) {
    uint64_t bands = ((uint64_t)gfx->data.height + 7) / 8;
    uint64_t vertical = (uint64_t)gfx->data.width * bands;
    uint64_t required = graphicsGetMemoryRequired(gfx);
    return vertical > required ? vertical : required;
  }
  return graphicsGetMemoryRequired(gfx);
}

/* The record is a script-visible string, so it may claim any depth: only
 * the ones the constructor accepts are drawn. */
static bool lcdLayoutIsValid(const JsGraphics *gfx) {
  unsigned int bpp = gfx->data.bpp;
  bool known = bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
  return known && (bpp == 1 || !(gfx->data.flags & JSGRAPHICSFLAGS_ARRAYBUFFER_VERTICAL_BYTE));
}

void lcdSetCallbacks_ArrayBuffer(JsGraphics *gfx) {
  if (!lcdLayoutIsValid(gfx)) return;
  JsVar *buffer = jsvObjectGetChild(gfx->graphicsVar, "buffer", 0);
  size_t length = 0;
  char *data = jsvIsArrayBuffer(buffer) ? jsvGetDataPointer(buffer, &length) : 0;
  if (data && length >= lcdBytesReached(gfx)) {
    gfx->backendData = data;
    gfx->setPixel = lcdSetPixel_ArrayBuffer_flat;
    gfx->getPixel = lcdGetPixel_ArrayBuffer_flat;
    gfx->fillRect = lcdFillRect_ArrayBuffer_flat;
  } else if (jsvIsArrayBuffer(buffer)) {
    gfx->backendData = buffer;
    gfx->setPixel = lcdSetPixel_ArrayBuffer;
    gfx->getPixel = lcdGetPixel_ArrayBuffer;
    gfx->fillRect = lcdFillRect_ArrayBuffer;
  }
  jsvUnLock(buffer);
}
