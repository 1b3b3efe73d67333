/*
 * The `heatshrink` library: compress and decompress strings, arrays and
 * ArrayBuffers into new ArrayBuffers.
 *
 * Each call runs the codec twice, once only to measure and once into the
 * result, so the result is allocated in one flat block of the right size and
 * nothing else is taken from the pool.
 */
#include "heatshrink.h"
#include "jsflash.h"
#include "jsutils.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrapper.h"

/* An ArrayBuffer records its length in 16 bits. */
static const uint32_t HS_MAX_RESULT = 65535;

typedef struct {
  const uint8_t *data;
  size_t length;
  size_t position;
} HsInput;

static int hs_nextInputByte(void *cbdata) {
  HsInput *in = (HsInput *)cbdata;
  if (in->position >= in->length) return -1;
  return in->data[in->position++];
}

static void hs_storeOutputByte(unsigned char byte, void *cbdata) {
  uint8_t **out = (uint8_t **)cbdata;
  *(*out)++ = byte;
}

static JsVar *hs_newResult(uint32_t length, char **ptr) {
  if (length > HS_MAX_RESULT) {
    jsExceptionHere(JSET_ERROR, "Result too large for an ArrayBuffer (%d bytes, max %d)", (int)length,
                    (int)HS_MAX_RESULT);
    return 0;
  }
  JsVar *result = jsvNewArrayBufferWithPtr(length, ptr);
  if (!result || !*ptr) {
    jsvUnLock(result);
    jsError("Not enough memory for result");
    return 0;
  }
  return result;
}

static JsVar *hs_compress(const uint8_t *data, size_t length) {
  uint32_t outLength = heatshrink_encode(data, length, 0, 0);
  char *ptr = 0;
  JsVar *result = hs_newResult(outLength, &ptr);
  if (!result) return 0;
  uint8_t *out = (uint8_t *)ptr;
  heatshrink_encode(data, length, hs_storeOutputByte, &out);
  return result;
}

static JsVar *hs_decompress(const uint8_t *data, size_t length) {
  HsInput in = {data, length, 0};
  uint32_t outLength = heatshrink_decode(hs_nextInputByte, &in, 0);
  char *ptr = 0;
  JsVar *result = hs_newResult(outLength, &ptr);
  if (!result) return 0;
  in.position = 0;
  heatshrink_decode(hs_nextInputByte, &in, (unsigned char *)ptr);
  return result;
}

static JsVar *hs_withBytes(JsVar *data, JsVar *(*op)(const uint8_t *, size_t)) {
  JsVar *result = 0;
  jsfWithDataBytes(data, [&](const uint8_t *bytes, size_t length) { result = op(bytes, length); });
  return result;
}

//@jsw library heatshrink

//@jsw static heatshrink compress jsvar -> jsvar
JsVar *jswrap_heatshrink_compress(JsVar *data) {
  return hs_withBytes(data, hs_compress);
}

//@jsw static heatshrink decompress jsvar -> jsvar
JsVar *jswrap_heatshrink_decompress(JsVar *data) {
  return hs_withBytes(data, hs_decompress);
}
