/*
 * K's numeric routines for signal work: sums, variance, convolution, the
 * FFT, linear and bilinear interpolation, bit re-packing between buffers,
 * clipping, bit reversal and HSB colours.
 *
 * Every routine reads only inside its data: indices out of range read 0 or
 * the edge element, shifts are never as wide as the accumulator they move,
 * and the FFT's work arrays come from the host heap with a fixed ceiling, so
 * no input size decides how much native stack is used.
 */
#include <cmath>
#include <memory>
#include <new>

#include "jsparse.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrapper.h"

/* 2^20 points: 8 MB of work arrays at most. */
#define FFT_MAX_ORDER 20

static int countElements(JsVar *v) {
  int count = 0;
  JsvIterator it;
  jsvIteratorNew(&it, v, JSIF_EVERY_ARRAY_ELEMENT);
  for (; jsvIteratorHasElement(&it); jsvIteratorNext(&it)) count++;
  jsvIteratorFree(&it);
  return count;
}

//@jsw static K sum jsvar -> float
JsVarFloat jswrap_kavoro_sum(JsVar *arr) {
  if (!(jsvIsString(arr) || jsvIsArray(arr) || jsvIsArrayBuffer(arr))) {
    jsExceptionHere(JSET_ERROR, "Expecting first argument to be an array, not %t", arr);
    return NAN;
  }
  JsVarFloat total = 0;
  JsvIterator it;
  jsvIteratorNew(&it, arr, JSIF_DEFINED_ARRAY_ElEMENTS);
  for (; jsvIteratorHasElement(&it); jsvIteratorNext(&it)) total += jsvIteratorGetFloatValue(&it);
  jsvIteratorFree(&it);
  return total;
}

//@jsw static K variance jsvar,float -> float
JsVarFloat jswrap_kavoro_variance(JsVar *arr, JsVarFloat mean) {
  if (!jsvIsIterable(arr)) {
    jsExceptionHere(JSET_ERROR, "Expecting first argument to be iterable, not %t", arr);
    return NAN;
  }
  JsVarFloat total = 0;
  JsvIterator it;
  jsvIteratorNew(&it, arr, JSIF_EVERY_ARRAY_ELEMENT);
  for (; jsvIteratorHasElement(&it); jsvIteratorNext(&it)) {
    JsVarFloat d = jsvIteratorGetFloatValue(&it) - mean;
    total += d * d;
  }
  jsvIteratorFree(&it);
  return total;
}

/* An empty second array has no element to multiply by: the sum is 0. */
//@jsw static K convolve jsvar,jsvar,int -> float
JsVarFloat jswrap_kavoro_convolve(JsVar *arr1, JsVar *arr2, JsVarInt offset) {
  if (!jsvIsIterable(arr1) || !jsvIsIterable(arr2)) {
    jsExceptionHere(JSET_ERROR, "Expecting first 2 arguments to be iterable, not %t and %t", arr1, arr2);
    return NAN;
  }
  int length2 = countElements(arr2);
  if (length2 == 0) return 0;
  JsVarInt start = offset % length2;
  if (start < 0) start += length2;
  JsvIterator it1, it2;
  jsvIteratorNew(&it2, arr2, JSIF_EVERY_ARRAY_ELEMENT);
  for (JsVarInt i = 0; i < start; i++) jsvIteratorNext(&it2);
  JsVarFloat total = 0;
  jsvIteratorNew(&it1, arr1, JSIF_EVERY_ARRAY_ELEMENT);
  for (; jsvIteratorHasElement(&it1); jsvIteratorNext(&it1)) {
    total += jsvIteratorGetFloatValue(&it1) * jsvIteratorGetFloatValue(&it2);
    jsvIteratorNext(&it2);
    if (!jsvIteratorHasElement(&it2)) {
      jsvIteratorFree(&it2);
      jsvIteratorNew(&it2, arr2, JSIF_EVERY_ARRAY_ELEMENT);
    }
  }
  jsvIteratorFree(&it1);
  jsvIteratorFree(&it2);
  return total;
}

/* ------------------------------------------------------------------ FFT */

static void readInto(JsVar *v, float *out, size_t n) {
  JsvIterator it;
  jsvIteratorNew(&it, v, JSIF_EVERY_ARRAY_ELEMENT);
  for (size_t i = 0; i < n && jsvIteratorHasElement(&it); i++, jsvIteratorNext(&it))
    out[i] = (float)jsvIteratorGetFloatValue(&it);
  jsvIteratorFree(&it);
}

static void writeFrom(JsVar *v, const float *re, const float *im, size_t n) {
  JsvIterator it;
  jsvIteratorNew(&it, v, JSIF_EVERY_ARRAY_ELEMENT);
  for (size_t i = 0; i < n && jsvIteratorHasElement(&it); i++, jsvIteratorNext(&it)) {
    JsVarFloat value = im ? std::sqrt((double)re[i] * re[i] + (double)im[i] * im[i]) : (double)re[i];
    jsvUnLock(jsvIteratorSetValue(&it, jsvNewFromFloat(value)));
  }
  jsvIteratorFree(&it);
}

/* In-place radix-2 decimation in time; the forward transform is scaled by 1/n. */
static void fftInPlace(float *re, float *im, int order, bool inverse) {
  size_t n = (size_t)1 << order;
  for (size_t i = 0, j = 0; i < n - 1; i++) {
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
    size_t k = n >> 1;
    while (k <= j) {
      j -= k;
      k >>= 1;
    }
    j += k;
  }
  double c = -1, s = 0;
  for (int stage = 0; stage < order; stage++) {
    size_t half = (size_t)1 << stage, span = half << 1;
    double ur = 1, ui = 0;
    for (size_t j = 0; j < half; j++) {
      for (size_t i = j; i < n; i += span) {
        size_t m = i + half;
        double tr = ur * re[m] - ui * im[m], ti = ur * im[m] + ui * re[m];
        re[m] = (float)(re[i] - tr);
        im[m] = (float)(im[i] - ti);
        re[i] = (float)(re[i] + tr);
        im[i] = (float)(im[i] + ti);
      }
      double next = ur * c - ui * s;
      ui = ur * s + ui * c;
      ur = next;
    }
    s = std::sqrt((1 - c) / 2);
    if (!inverse) s = -s;
    c = std::sqrt((1 + c) / 2);
  }
  if (!inverse)
    for (size_t i = 0; i < n; i++) {
      re[i] /= (float)n;
      im[i] /= (float)n;
    }
}

//@jsw static K FFT jsvar,jsvar,bool -> void
void jswrap_kavoro_FFT(JsVar *real, JsVar *imag, bool inverse) {
  if (!jsvIsIterable(real) || !(jsvIsUndefined(imag) || jsvIsIterable(imag))) {
    jsExceptionHere(JSET_ERROR, "Expecting first 2 arguments to be iterable or undefined, not %t and %t", real, imag);
    return;
  }
  int length = countElements(real);
  int order = 0;
  while (order <= FFT_MAX_ORDER && ((size_t)1 << order) < (size_t)length) order++;
  std::unique_ptr<float[]> work(order > FFT_MAX_ORDER ? nullptr : new (std::nothrow) float[(size_t)2 << order]());
  if (!work) {
    jsExceptionHere(JSET_ERROR, "Insufficient memory for computing FFT");
    return;
  }
  size_t n = (size_t)1 << order;
  float *re = work.get(), *im = work.get() + n;
  readInto(real, re, n);
  if (imag) readInto(imag, im, n);
  fftInPlace(re, im, order, inverse);
  if (imag) {
    writeFrom(real, re, nullptr, n);
    writeFrom(imag, im, nullptr, n);
  } else {
    writeFrom(real, re, im, n);
  }
}

/* --------------------------------------------------------- interpolation */

/* Element i as a number; 0 outside the buffer. */
static JsVarFloat elementAt(JsVar *buf, double i, size_t length) {
  if (!(i >= 0 && i < (double)length)) return 0;
  JsvArrayBufferIterator it;
  jsvArrayBufferIteratorNew(&it, buf, (size_t)i);
  JsVarFloat value = jsvArrayBufferIteratorGetFloatValue(&it);
  jsvArrayBufferIteratorFree(&it);
  return value;
}

/* A NaN position counts as a negative one: the first element. */
//@jsw static K interpolate jsvar,float -> float
JsVarFloat jswrap_kavoro_interpolate(JsVar *array, JsVarFloat index) {
  if (!jsvIsArrayBuffer(array)) return 0;
  size_t length = jsvGetArrayBufferLength(array);
  double i = 0, f = 0;
  if (index >= 0) {
    i = std::floor(index);
    f = index - i;
  }
  if (index >= (double)length - 1) {
    i = (double)length - 1;
    f = 0;
  }
  JsVarFloat a = elementAt(array, i, length);
  return f ? a * (1 - f) + elementAt(array, i + 1, length) * f : a;
}

//@jsw static K interpolate2d jsvar,int,float,float -> float
JsVarFloat jswrap_kavoro_interpolate2d(JsVar *array, JsVarInt width, JsVarFloat x, JsVarFloat y) {
  if (!jsvIsArrayBuffer(array)) return 0;
  size_t length = jsvGetArrayBufferLength(array);
  double row = 0, fy = 0;
  if (y >= 0) {
    row = (double)width * std::floor(y);
    fy = y - std::floor(y);
  }
  double i = row, fx = 0;
  if (x >= 0) {
    i = std::floor(x + row);
    fx = x + row - i;
  }
  /* A position beyond any buffer has no fraction: it reads 0, not NaN. */
  if (!std::isfinite(i) || !std::isfinite(fy)) return 0;
  double w = (double)width;
  JsVarFloat top = elementAt(array, i, length) * (1 - fx) + elementAt(array, i + 1, length) * fx;
  JsVarFloat bottom = elementAt(array, i + w, length) * (1 - fx) + elementAt(array, i + w + 1, length) * fx;
  return top * (1 - fy) + bottom * fy;
}

/* ------------------------------------------------------------ mapInPlace */

static uint64_t shiftLeft(uint64_t v, int n) { return n >= 64 ? 0 : v << n; }
static uint64_t shiftRight(uint64_t v, int n) { return n >= 64 ? 0 : v >> n; }

/* The map applied to one value, locked; null when the map makes nothing. */
static JsVar *mapValue(JsVar *map, uint32_t value, int sourceIndex) {
  if (jsvIsFunction(map)) {
    JsVar *args[2] = {jsvNewFromLongInteger(value), jsvNewFromInteger(sourceIndex)};
    JsVar *mapped = jspExecuteFunction(map, 0, 2, args);
    jsvUnLock2(args[0], args[1]);
    return mapped;
  }
  if (jsvIsArrayBuffer(map)) return value < jsvGetArrayBufferLength(map) ? jsvArrayBufferGet(map, value) : 0;
  if (map) return jsvGetArrayItem(map, (JsVarInt)value);
  return jsvNewFromLongInteger(value);
}

/* |bits| above 64 is taken as 64, the accumulator's width; the values handed
 * on keep their low 32 bits. */
//@jsw static K mapInPlace jsvar,jsvar,jsvar,int -> void
void jswrap_kavoro_mapInPlace(JsVar *from, JsVar *to, JsVar *map, JsVarInt bits) {
  if (!jsvIsArrayBuffer(from) || !jsvIsArrayBuffer(to)) {
    jsExceptionHere(JSET_ERROR, "First 2 arguments should be array buffers");
    return;
  }
  if (map && !jsvIsArray(map) && !jsvIsArrayBuffer(map) && !jsvIsFunction(map)) {
    jsExceptionHere(JSET_ERROR, "Third argument should be a function or array");
    return;
  }
  int elementBits = (int)JSV_ARRAYBUFFER_GET_SIZE(from->varData.arraybuffer.type) * 8;
  bool msbFirst = bits >= 0;
  int width = bits == 0 ? elementBits : (int)(bits < 0 ? (bits < -64 ? 64 : -bits) : (bits > 64 ? 64 : bits));
  uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
  uint64_t elementMask = elementBits >= 64 ? ~(uint64_t)0 : ((uint64_t)1 << elementBits) - 1;
  uint64_t acc = 0;
  int held = 0, sourceIndex = 0;
  JsvArrayBufferIterator src, dst;
  jsvArrayBufferIteratorNew(&src, from, 0);
  jsvArrayBufferIteratorNew(&dst, to, 0);
  while (jsvArrayBufferIteratorHasElement(&dst) && !jspHasError()) {
    while (held < width && jsvArrayBufferIteratorHasElement(&src)) {
      uint64_t element = (uint64_t)jsvArrayBufferIteratorGetIntegerValue(&src) & elementMask;
      jsvArrayBufferIteratorNext(&src);
      sourceIndex++;
      if (msbFirst) acc = shiftLeft(acc, elementBits) | element;
      else acc |= shiftLeft(element, held);
      held += elementBits;
    }
    if (held < width) break;
    uint32_t value;
    if (msbFirst) {
      value = (uint32_t)shiftRight(acc, held - width) & mask;
    } else {
      value = (uint32_t)acc & mask;
      acc = shiftRight(acc, width);
    }
    held -= width;
    JsVar *mapped = mapValue(map, value, sourceIndex);
    jsvArrayBufferIteratorSetValue(&dst, mapped);
    jsvUnLock(mapped);
    jsvArrayBufferIteratorNext(&dst);
  }
  jsvArrayBufferIteratorFree(&src);
  jsvArrayBufferIteratorFree(&dst);
}

/* --------------------------------------------------------------- scalars */

//@jsw static K clip float,float,float -> float
JsVarFloat jswrap_kavoro_clip(JsVarFloat x, JsVarFloat min, JsVarFloat max) {
  if (x < min) x = min;
  if (x > max) x = max;
  return x;
}

//@jsw static K reverseByte int -> int
JsVarInt jswrap_kavoro_reverseByte(JsVarInt v) {
  unsigned int b = (unsigned int)v & 0xFF, r = 0;
  for (int i = 0; i < 8; i++, b >>= 1) r = (r << 1) | (b & 1);
  return (JsVarInt)r;
}

/* Saturation and brightness outside 0..1 (NaN included) are held at the
 * nearest end; a hue that is not finite counts as 0. */
static double unitClamp(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

//@jsw static K HSBtoRGB float,float,float,bool -> jsvar
JsVar *jswrap_kavoro_HSBtoRGB(JsVarFloat hue, JsVarFloat sat, JsVarFloat bri, bool asArray) {
  sat = unitClamp(sat);
  bri = unitClamp(bri);
  if (!std::isfinite(hue)) hue = 0;
  double v = bri * 255, rgb[3] = {v, v, v};
  if (bri > 0 && sat > 0) {
    double h = (hue - std::floor(hue)) * 6;
    int sector = (int)std::floor(h) % 6;
    double f = h - std::floor(h);
    double p = v * (1 - sat), q = v * (1 - sat * f), t = v * (1 - sat * (1 - f));
    const double table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    for (int c = 0; c < 3; c++) rgb[c] = table[sector][c];
  }
  int r = (int)rgb[0], g = (int)rgb[1], b = (int)rgb[2];
  if (!asArray) return jsvNewFromInteger(r + g * 256 + b * 65536);
  JsVar *arr = jsvNewEmptyArray();
  if (!arr) return 0;
  jsvArrayPushAndUnLock(arr, jsvNewFromInteger(r));
  jsvArrayPushAndUnLock(arr, jsvNewFromInteger(g));
  jsvArrayPushAndUnLock(arr, jsvNewFromInteger(b));
  return arr;
}
