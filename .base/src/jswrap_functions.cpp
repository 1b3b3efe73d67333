/*
 * The standard global functions: eval, parseInt, parseFloat, isNaN,
 * isFinite, btoa, atob, encodeURIComponent and decodeURIComponent.
 *
 * Number text read here is run-time text, so a leading 0 is decimal; the
 * numeric limits are those of a 69-character buffer. Every result string is
 * built by appending, so its length is what was actually produced.
 */
#include "jsparse.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrapper.h"

/* Texts read as numbers are cut at this many characters. */
#define NUMBER_TEXT_MAX 69

//@jsw function global eval jsvar -> jsvar
JsVar *jswrap_eval(JsVar *code) {
  if (!code) return nullptr;
  JsVar *str = jsvAsString(code);
  if (!str) return nullptr;
  JsVar *result = jspEvaluateVar(str, execInfo.thisVar, 0);
  jsvUnLock(str);
  return result;
}

static JsVar *newNumberFromDouble(JsVarFloat v) {
  if (v >= -2147483648.0 && v <= 2147483647.0 && v == (JsVarFloat)(JsVarInt)v && !(v == 0 && signbit(v)))
    return jsvNewFromInteger((JsVarInt)v);
  return jsvNewFromFloat(v);
}

//@jsw function global parseInt jsvar,jsvar -> jsvar
JsVar *jswrap_parseInt(JsVar *v, JsVar *radixVar) {
  int radix = jsvIsNumeric(radixVar) ? jsvGetInteger(radixVar) : 0;
  if (jsvIsFloat(v) && !isfinite(jsvGetFloat(v))) return jsvNewFromFloat(NAN);
  char buffer[NUMBER_TEXT_MAX + 1];
  jsvGetString(v, buffer, sizeof(buffer));
  bool hasError = false;
  const char *end = buffer;
  JsVarFloat value = NAN;
  stringToIntWithFlags(buffer, radix, JSU_INT_NO_LEGACY_OCTAL, &hasError, &end, &value);
  if (hasError || isnan(value)) return jsvNewFromFloat(NAN);
  if (end - buffer >= NUMBER_TEXT_MAX) {
    jsExceptionHere(JSET_ERROR, "String too big to convert to integer\n");
    return jsvNewFromFloat(NAN);
  }
  return newNumberFromDouble(value);
}

//@jsw function global parseFloat jsvar -> float
JsVarFloat jswrap_parseFloat(JsVar *v) {
  char buffer[NUMBER_TEXT_MAX + 1];
  jsvGetString(v, buffer, sizeof(buffer));
  const char *p = buffer;
  while (isWhitespace(*p)) p++;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  if (strncmp(p, "Infinity", 8) == 0) return negative ? -INFINITY : INFINITY;
  const char *end = buffer;
  JsVarFloat value = stringToFloatWithRadix(buffer, 0, &end);
  if (end - buffer >= NUMBER_TEXT_MAX) {
    jsExceptionHere(JSET_ERROR, "String too big to convert to float\n");
    return NAN;
  }
  return value;
}

static bool isOnlyWhitespace(JsVar *str) {
  JsvStringIterator it;
  jsvStringIteratorNew(&it, str, 0);
  bool only = true;
  while (only && jsvStringIteratorHasChar(&it)) {
    if (!isWhitespace(jsvStringIteratorGetChar(&it))) only = false;
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  return only;
}

//@jsw function global isNaN jsvar -> bool
bool jswrap_isNaN(JsVar *v) {
  if (jsvIsUndefined(v) || jsvIsObject(v)) return true;
  if (jsvIsFloat(v) || jsvIsArray(v)) return isnan(jsvGetFloat(v));
  if (jsvIsString(v)) {
    if (isOnlyWhitespace(v)) return false;
    return isnan(jsvGetFloat(v));
  }
  return false;
}

//@jsw function global isFinite jsvar -> bool
bool jswrap_isFinite(JsVar *v) {
  JsVarFloat f = jsvGetFloat(v);
  return !isnan(f) && f >= -1.7976931348623157e308 && f <= 1.7976931348623157e308;
}

static const char base64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/* 6-bit value of a Base64 character, or -1. */
static int base64Value(char ch) {
  if (ch >= 'A' && ch <= 'Z') return ch - 'A';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
  if (ch >= '0' && ch <= '9') return ch - '0' + 52;
  if (ch == '+') return 62;
  if (ch == '/') return 63;
  return -1;
}

/* An empty string to build a result in, with out at its start; null when
 * the pool is full (out is then left unset). */
static JsVar *newResultString(JsvStringIterator *out) {
  JsVar *result = jsvNewFromEmptyString();
  if (result) jsvStringIteratorNew(out, result, 0);
  return result;
}

//@jsw function global btoa jsvar -> jsvar
JsVar *jswrap_btoa(JsVar *binaryData) {
  if (!jsvIsIterable(binaryData)) {
    jsExceptionHere(JSET_ERROR, "Expecting a string or array, got %t", binaryData);
    return nullptr;
  }
  JsvStringIterator out;
  JsVar *result = newResultString(&out);
  if (!result) return nullptr;
  JsvIterator it;
  jsvIteratorNew(&it, binaryData, JSIF_EVERY_ARRAY_ELEMENT);
  while (jsvIteratorHasElement(&it) && !jspIsInterrupted()) {
    int bytes[3] = {0, 0, 0};
    int count = 0;
    while (count < 3 && jsvIteratorHasElement(&it)) {
      bytes[count++] = jsvIteratorGetIntegerValue(&it) & 255;
      jsvIteratorNext(&it);
    }
    int triple = (bytes[0] << 16) | (bytes[1] << 8) | bytes[2];
    jsvStringIteratorAppend(&out, base64Chars[(triple >> 18) & 63]);
    jsvStringIteratorAppend(&out, base64Chars[(triple >> 12) & 63]);
    jsvStringIteratorAppend(&out, count > 1 ? base64Chars[(triple >> 6) & 63] : '=');
    jsvStringIteratorAppend(&out, count > 2 ? base64Chars[triple & 63] : '=');
  }
  jsvIteratorFree(&it);
  jsvStringIteratorFree(&out);
  return result;
}

//@jsw function global atob jsvar -> jsvar
JsVar *jswrap_atob(JsVar *base64Data) {
  if (!jsvIsString(base64Data)) {
    jsExceptionHere(JSET_ERROR, "Expecting a string, got %t", base64Data);
    return nullptr;
  }
  JsvStringIterator out;
  JsVar *result = newResultString(&out);
  if (!result) return nullptr;
  JsvStringIterator in;
  jsvStringIteratorNew(&in, base64Data, 0);
  while (jsvStringIteratorHasChar(&in) && isWhitespace(jsvStringIteratorGetChar(&in)))
    jsvStringIteratorNext(&in);
  while (jsvStringIteratorHasChar(&in) && !jspIsInterrupted()) {
    /* a character outside the alphabet keeps its slot but adds no bits */
    uint32_t triple = 0;
    int lastValid = 0;
    for (int i = 0; i < 4; i++) {
      int v = -1;
      if (jsvStringIteratorHasChar(&in)) {
        v = base64Value(jsvStringIteratorGetChar(&in));
        jsvStringIteratorNext(&in);
      }
      triple = (triple << 6) | (uint32_t)(v < 0 ? 0 : v);
      if (v >= 0) lastValid = i + 1;
    }
    if (lastValid >= 2) jsvStringIteratorAppend(&out, (char)(triple >> 16));
    if (lastValid >= 3) jsvStringIteratorAppend(&out, (char)(triple >> 8));
    if (lastValid >= 4) jsvStringIteratorAppend(&out, (char)triple);
  }
  jsvStringIteratorFree(&in);
  jsvStringIteratorFree(&out);
  return result;
}

static bool isURIComponentSafe(char ch) {
  return isAlpha(ch) || isNumeric(ch) || strchr("-.~!'()*", ch) != nullptr;
}

//@jsw function global encodeURIComponent jsvar -> jsvar
JsVar *jswrap_encodeURIComponent(JsVar *arg) {
  JsVar *str = jsvAsString(arg);
  if (!str) return nullptr;
  JsvStringIterator out;
  JsVar *result = newResultString(&out);
  if (result) {
    static const char hex[] = "0123456789ABCDEF";
    JsvStringIterator it;
    jsvStringIteratorNew(&it, str, 0);
    while (jsvStringIteratorHasChar(&it)) {
      char ch = jsvStringIteratorGetChar(&it);
      if (ch && isURIComponentSafe(ch)) {
        jsvStringIteratorAppend(&out, ch);
      } else {
        unsigned char c = (unsigned char)ch;
        jsvStringIteratorAppend(&out, '%');
        jsvStringIteratorAppend(&out, hex[c >> 4]);
        jsvStringIteratorAppend(&out, hex[c & 15]);
      }
      jsvStringIteratorNext(&it);
    }
    jsvStringIteratorFree(&it);
    jsvStringIteratorFree(&out);
  }
  jsvUnLock(str);
  return result;
}

//@jsw function global decodeURIComponent jsvar -> jsvar
JsVar *jswrap_decodeURIComponent(JsVar *arg) {
  JsVar *str = jsvAsString(arg);
  if (!str) return nullptr;
  JsvStringIterator out;
  JsVar *result = newResultString(&out);
  if (result) {
    JsvStringIterator it;
    jsvStringIteratorNew(&it, str, 0);
    while (jsvStringIteratorHasChar(&it)) {
      char ch = jsvStringIteratorGetChar(&it);
      if ((unsigned char)ch > 127) {
        jsExceptionHere(JSET_ERROR, "ASCII only\n");
        break;
      }
      if (ch == '%') {
        jsvStringIteratorNext(&it);
        int hi = hexToInt(jsvStringIteratorGetChar(&it));
        jsvStringIteratorNext(&it);
        int lo = hexToInt(jsvStringIteratorGetChar(&it));
        if (hi < 0 || lo < 0 || hi > 7) {
          jsExceptionHere(JSET_ERROR, "Invalid URI\n");
          break;
        }
        ch = (char)((hi << 4) | lo);
      }
      jsvStringIteratorAppend(&out, ch);
      jsvStringIteratorNext(&it);
    }
    jsvStringIteratorFree(&it);
    jsvStringIteratorFree(&out);
  }
  jsvUnLock(str);
  return result;
}
