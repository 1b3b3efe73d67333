/*
 * Utilities shared by every layer: character classes, number <-> text
 * conversion, the vcbprintf formatter, console errors, raising script
 * exceptions from native code, the stack-room estimate and the random source.
 *
 * Number text is exact: decimal output uses the shortest digits that read
 * back to the same double (or the exact binary value rounded half-up when a
 * digit count is imposed), decimal input is correctly rounded. The output
 * form never uses an exponent: every integer digit is written and at most 11
 * fractional digits appear in automatic mode.
 */
#include "jsutils.h"

#include <charconv>
#include <sys/resource.h>

#include "jsvar.h"
#include "jsparse.h"
#include "jsinteractive.h"
#include "jswrapper.h"
#include "jswrap_json.h"
#include "jspin.h"

/* ------------------------------------------------------- character classes */

bool isIDString(const char *s) {
  if (!isAlpha(*s)) return false;
  while (*s) {
    if (!(isAlpha(*s) || isNumeric(*s))) return false;
    s++;
  }
  return true;
}

const char *escapeCharacter(char ch) {
  static char buf[5];
  unsigned char c = (unsigned char)ch;
  switch (c) {
    case 7: return "\\a";
    case 8: return "\\b";
    case 9: return "\\t";
    case 10: return "\\n";
    case 12: return "\\f";
    case 13: return "\\r";
    case '"': return "\\\"";
    case '\\': return "\\\\";
    default: break;
  }
  if (c >= 32 && c <= 126) {
    buf[0] = (char)c;
    buf[1] = 0;
  } else {
    static const char hex[] = "0123456789ABCDEF";
    buf[0] = '\\';
    buf[1] = 'x';
    buf[2] = hex[c >> 4];
    buf[3] = hex[c & 15];
    buf[4] = 0;
  }
  return buf;
}

/* ----------------------------------------------------------- number -> text */

void itostr_extra(JsVarInt vals, char *str, bool signedVal, unsigned int base) {
  if (base < 2 || base > 36) base = 10;
  JsVarIntUnsigned val;
  if (signedVal && vals < 0) {
    *str++ = '-';
    val = 0u - (JsVarIntUnsigned)vals;
  } else {
    val = (JsVarIntUnsigned)vals;
  }
  char digits[33];
  int n = 0;
  do {
    digits[n++] = itoch((int)(val % base));
    val /= base;
  } while (val);
  while (n) *str++ = digits[--n];
  *str = 0;
}

/* Largest text any radix can need for a finite double: 1024 binary integer
 * digits, or 309 decimal integer digits plus an exact expansion of up to 1074
 * fractional digits. */
#define FTOA_WORK_SIZE 1500
#define FTOA_AUTO_MAX_FRACTION 11

/* Exact decimal expansion of a non-negative finite double into buf (no sign).
 * Returns its length. */
static size_t ftoaExactDecimal(JsVarFloat val, char *buf, size_t bufLen) {
  int exp2;
  frexp(val, &exp2);
  /* the lowest mantissa bit is worth 2^(exp2-53); below 2^-1074 nothing exists */
  int fractionBits = 53 - exp2;
  if (fractionBits < 0) fractionBits = 0;
  if (fractionBits > 1074) fractionBits = 1074;
  std::to_chars_result r = std::to_chars(buf, buf + bufLen - 1, val, std::chars_format::fixed, fractionBits);
  *r.ptr = 0;
  return (size_t)(r.ptr - buf);
}

/* The shortest digits that read back to a non-negative finite double, laid
 * out without an exponent: zeros pad large values, small ones get leading
 * zeros after the point. Needs 330 bytes. */
static void ftoaShortestDecimal(JsVarFloat val, char *buf) {
  char sci[40];
  std::to_chars_result r = std::to_chars(sci, sci + sizeof(sci) - 1, val, std::chars_format::scientific);
  *r.ptr = 0;
  char digits[20];
  int count = 0;
  const char *p = sci;
  for (; *p && *p != 'e'; p++)
    if (isNumeric(*p)) digits[count++] = *p;
  int exp10 = *p == 'e' ? atoi(p + 1) : 0;
  int n = 0;
  if (exp10 < 0) {
    buf[n++] = '0';
    buf[n++] = '.';
    for (int i = -1; i > exp10; i--) buf[n++] = '0';
    for (int i = 0; i < count; i++) buf[n++] = digits[i];
  } else {
    for (int i = 0; i <= exp10; i++) buf[n++] = i < count ? digits[i] : '0';
    if (count > exp10 + 1) {
      buf[n++] = '.';
      for (int i = exp10 + 1; i < count; i++) buf[n++] = digits[i];
    }
  }
  buf[n] = 0;
}

/* Round a plain decimal text (digits with an optional '.') half-up to exactly
 * `digits` fractional digits, in place, carrying into the integer part. The
 * buffer must have room for one extra leading digit and the padding. */
static void ftoaRoundDecimal(char *buf, int digits) {
  char *dot = strchr(buf, '.');
  size_t intLen = dot ? (size_t)(dot - buf) : strlen(buf);
  size_t fracLen = dot ? strlen(dot + 1) : 0;
  bool roundUp = false;
  if ((int)fracLen > digits) {
    roundUp = dot[1 + digits] >= '5';
    fracLen = (size_t)digits;
  }
  /* rebuild as integer digits followed by exactly `digits` fraction digits */
  if (!dot) buf[intLen] = '.';
  char *frac = buf + intLen + 1;
  for (size_t i = fracLen; i < (size_t)digits; i++) frac[i] = '0';
  frac[digits] = 0;
  if (roundUp) {
    char *p = frac + digits - 1;
    while (true) {
      if (p < buf) {
        memmove(buf + 1, buf, strlen(buf) + 1);
        buf[0] = '1';
        break;
      }
      if (*p == '.') { p--; continue; }
      if (*p == '9') { *p = '0'; p--; continue; }
      (*p)++;
      break;
    }
  }
  if (digits == 0) {
    char *d = strchr(buf, '.');
    if (d) *d = 0;
  }
}

static void ftoaStripZeros(char *buf) {
  char *dot = strchr(buf, '.');
  if (!dot) return;
  char *end = buf + strlen(buf);
  while (end > dot + 1 && end[-1] == '0') end--;
  if (end == dot + 1) end = dot;
  *end = 0;
}

/* Integer digits of a non-negative whole double in any radix, exactly: the
 * value is held as a little multi-word integer and divided down. */
static size_t ftoaIntegerDigits(JsVarFloat ip, int radix, char *buf) {
  if (ip < 9007199254740992.0) {
    uint64_t v = (uint64_t)ip;
    char tmp[70];
    int n = 0;
    do {
      tmp[n++] = itoch((int)(v % (uint64_t)radix));
      v /= (uint64_t)radix;
    } while (v);
    for (int i = 0; i < n; i++) buf[i] = tmp[n - 1 - i];
    return (size_t)n;
  }
  int exp2;
  double m = frexp(ip, &exp2); /* ip = m * 2^exp2, exp2 <= 1024 */
  uint64_t mant = (uint64_t)ldexp(m, 53);
  int shift = exp2 - 53;
  uint32_t words[34] = {0};
  int wordShift = shift / 32, bitShift = shift % 32;
  unsigned __int128 wide = (unsigned __int128)mant << bitShift;
  for (int i = 0; i < 3 && wordShift + i < 34; i++)
    words[wordShift + i] = (uint32_t)(wide >> (32 * i));
  int top = 33;
  while (top > 0 && !words[top]) top--;
  char tmp[1100];
  size_t n = 0;
  while (top > 0 || words[0]) {
    uint64_t rem = 0;
    for (int i = top; i >= 0; i--) {
      uint64_t cur = (rem << 32) | words[i];
      words[i] = (uint32_t)(cur / (uint64_t)radix);
      rem = cur % (uint64_t)radix;
    }
    tmp[n++] = itoch((int)rem);
    while (top > 0 && !words[top]) top--;
  }
  for (size_t i = 0; i < n; i++) buf[i] = tmp[n - 1 - i];
  return n;
}

/* Non-decimal radix: exact integer digits; fraction digits by repeated
 * multiplication (exact for power-of-two radices), rounded half-up at the
 * last one written. */
static void ftoaOtherRadix(JsVarFloat val, char *buf, int radix, int fractionalDigits) {
  JsVarFloat ip = floor(val);
  JsVarFloat frac = val - ip;
  int maxDigits = fractionalDigits >= 0 ? fractionalDigits : FTOA_AUTO_MAX_FRACTION;
  char fracDigits[32];
  int n = 0;
  while (n < maxDigits && (fractionalDigits >= 0 || frac > 0)) {
    frac *= radix;
    int d = (int)frac;
    if (d >= radix) d = radix - 1;
    fracDigits[n++] = (char)d;
    frac -= d;
  }
  if (frac * 2 >= 1) {
    int i = n - 1;
    while (i >= 0 && fracDigits[i] == radix - 1) fracDigits[i--] = 0;
    if (i >= 0) fracDigits[i]++;
    else ip += 1;
  }
  if (fractionalDigits < 0)
    while (n > 0 && fracDigits[n - 1] == 0) n--;
  size_t len = ftoaIntegerDigits(ip, radix, buf);
  if (n > 0) {
    buf[len++] = '.';
    for (int i = 0; i < n; i++) buf[len++] = itoch(fracDigits[i]);
  }
  buf[len] = 0;
}

void ftoa_bounded_extra(JsVarFloat val, char *str, size_t len, int radix, int fractionalDigits) {
  if (!len) return;
  if (radix < 2 || radix > 36) radix = 10;
  if (fractionalDigits > 20) fractionalDigits = 20;
  char work[FTOA_WORK_SIZE + 2];
  char *out = work;
  if (isnan(val)) {
    strcpy(work, "NaN");
  } else if (isinf(val)) {
    strcpy(work, val > 0 ? "Infinity" : "-Infinity");
  } else {
    if (val < 0) *out++ = '-';
    val = fabs(val);
    size_t room = sizeof(work) - (size_t)(out - work) - 1;
    if (radix != 10) {
      ftoaOtherRadix(val, out, radix, fractionalDigits);
    } else if (fractionalDigits >= 0) {
      ftoaExactDecimal(val, out, room - 24);
      ftoaRoundDecimal(out, fractionalDigits);
    } else {
      ftoaShortestDecimal(val, out);
      const char *dot = strchr(out, '.');
      if (dot && strlen(dot + 1) > FTOA_AUTO_MAX_FRACTION) {
        ftoaExactDecimal(val, out, room - 4);
        ftoaRoundDecimal(out, FTOA_AUTO_MAX_FRACTION);
        ftoaStripZeros(out);
      }
    }
  }
  size_t n = strlen(work);
  if (n > len - 1) n = len - 1;
  memcpy(str, work, n);
  str[n] = 0;
}

JsVarFloat wrapAround(JsVarFloat val, JsVarFloat size) {
  return fmod(val, size);
}

int64_t jsuFloatToInt64(JsVarFloat v) {
  if (isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return (int64_t)v;
}

JsVarInt jsuFloatToInt32(JsVarFloat v) {
  if (!isfinite(v)) return 0;
  JsVarFloat t = trunc(v);
  if (t >= -2147483648.0 && t <= 2147483647.0) return (JsVarInt)t;
  JsVarFloat m = fmod(t, 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return (JsVarInt)(uint32_t)m;
}

/* ----------------------------------------------------------- text -> number */

/* legacyOctal: whether a leading 0 followed by digits means base 8 (source
 * literals only; text read at run time is decimal). */
static int getRadixInternal(const char **s, int forceRadix, bool *hasError, bool legacyOctal) {
  if (forceRadix > 36) {
    if (hasError) *hasError = true;
    return 0;
  }
  bool forced = forceRadix >= 1 && forceRadix <= 36;
  if (**s != '0') return forced ? forceRadix : 10;
  (*s)++;
  int prefixRadix = 0, letterDigitBelow = 0;
  char ch = **s;
  if (ch == 'o' || ch == 'O') { prefixRadix = 8; letterDigitBelow = 24; }
  else if (ch == 'x' || ch == 'X') { prefixRadix = 16; letterDigitBelow = 33; }
  else if (ch == 'b' || ch == 'B') { prefixRadix = 2; letterDigitBelow = 11; }
  if (prefixRadix) {
    if (forceRadix && forceRadix != prefixRadix) {
      /* the letter is no digit in forceRadix: the text is not a number there */
      if (forceRadix <= letterDigitBelow) return 0;
      /* the letter is a digit of forceRadix: leave it to be read as one */
      if (forced) return forceRadix;
    }
    (*s)++;
    return prefixRadix;
  }
  if (forceRadix) return forced ? forceRadix : 8;
  if (!legacyOctal) return 10;
  for (const char *p = *s; isNumeric(*p) || *p == '.'; p++)
    if (*p == '.' || *p == '8' || *p == '9') return 10;
  return 8;
}

int getRadix(const char **s, int forceRadix, bool *hasError) {
  return getRadixInternal(s, forceRadix, hasError, true);
}

/* Exact significand digits of a decimal number with its power of ten, read
 * into a bounded buffer: beyond FLOAT_MAX_DIGITS significant digits only a
 * sticky non-zero digit is kept, which leaves the rounding correct. */
#define FLOAT_MAX_DIGITS 780
typedef struct {
  char digits[FLOAT_MAX_DIGITS + 2];
  int count;
  long exponent; /* value = the digits read as an integer, times 10^exponent */
  bool sticky;
} FloatDigits;

static void floatDigitsAdd(FloatDigits *fd, char ch, bool isFraction) {
  if (fd->count == 0 && ch == '0') {
    if (isFraction) fd->exponent--;
    return;
  }
  if (fd->count < FLOAT_MAX_DIGITS) {
    fd->digits[fd->count++] = ch;
    if (isFraction) fd->exponent--;
  } else {
    if (ch != '0') fd->sticky = true;
    if (!isFraction) fd->exponent++;
  }
}

static JsVarFloat floatDigitsValue(FloatDigits *fd) {
  if (fd->count == 0) return 0;
  if (fd->sticky) {
    fd->digits[fd->count++] = '1';
    fd->exponent--;
  }
  char text[FLOAT_MAX_DIGITS + 32];
  memcpy(text, fd->digits, (size_t)fd->count);
  long e = fd->exponent;
  if (e > 100000) e = 100000;
  if (e < -100000) e = -100000;
  char *p = text + fd->count;
  *p++ = 'e';
  std::to_chars_result r = std::to_chars(p, text + sizeof(text), e);
  double result = 0;
  std::from_chars_result fr = std::from_chars(text, r.ptr, result);
  if (fr.ec == std::errc::result_out_of_range)
    return fd->count + e > 0 ? INFINITY : 0;
  return result;
}

/* Digits of an integer in any radix: exact up to 64 bits; past that the
 * value continues as a double (correctly rounded for radix 10). */
static const char *readLongIntegerDigits(const char *s, int radix, uint64_t *wrapped, JsVarFloat *asFloat) {
  uint64_t v = 0;
  bool overflow = false;
  JsVarFloat f = 0;
  FloatDigits fd;
  fd.count = 0;
  fd.exponent = 0;
  fd.sticky = false;
  while (true) {
    int d = chtod(*s);
    if (d < 0 || d >= radix) break;
    if (!overflow && v > (UINT64_MAX - (uint64_t)d) / (uint64_t)radix) {
      overflow = true;
      f = (JsVarFloat)v;
    }
    if (overflow) f = f * radix + d;
    v = v * (uint64_t)radix + (uint64_t)d;
    if (asFloat && radix == 10) floatDigitsAdd(&fd, *s, false);
    s++;
  }
  *wrapped = v;
  if (asFloat) {
    if (!overflow) *asFloat = (JsVarFloat)v;
    else *asFloat = radix == 10 ? floatDigitsValue(&fd) : f;
  }
  return s;
}

/* The same for the usual case of a value that fits in 64 bits, which needs
 * neither the overflow test per digit nor the decimal digit record; a longer
 * run of digits is read again by the general reader. */
static const char *readIntegerDigits(const char *s, int radix, uint64_t *wrapped, JsVarFloat *asFloat) {
  const char *start = s;
  const uint64_t safe = (UINT64_MAX - (uint64_t)(radix - 1)) / (uint64_t)radix;
  uint64_t v = 0;
  for (;;) {
    int d = chtod(*s);
    if (d < 0 || d >= radix) break;
    if (v > safe) return readLongIntegerDigits(start, radix, wrapped, asFloat);
    v = v * (uint64_t)radix + (uint64_t)d;
    s++;
  }
  *wrapped = v;
  if (asFloat) *asFloat = (JsVarFloat)v;
  return s;
}

long long stringToIntWithFlags(const char *s, int forceRadix, int flags, bool *hasError,
                               const char **endOfInteger, JsVarFloat *floatValue) {
  while (isWhitespace(*s)) s++;
  bool isNegated = false;
  if (*s == '-') { isNegated = true; s++; }
  else if (*s == '+') s++;
  const char *start = s;
  if (endOfInteger) *endOfInteger = s;
  if (floatValue) *floatValue = NAN;
  int radix = getRadixInternal(&s, forceRadix, hasError, !(flags & JSU_INT_NO_LEGACY_OCTAL));
  if (!radix) return 0;
  uint64_t v;
  JsVarFloat f;
  s = readIntegerDigits(s, radix, &v, floatValue ? &f : nullptr);
  if (s == start && hasError) *hasError = true;
  if (endOfInteger) *endOfInteger = s;
  if (floatValue) *floatValue = isNegated ? -f : f;
  if (isNegated) v = 0 - v;
  return (long long)v;
}

long long stringToIntWithRadix(const char *s, int forceRadix, bool *hasError, const char **endOfInteger) {
  return stringToIntWithFlags(s, forceRadix, 0, hasError, endOfInteger, nullptr);
}

long long stringToInt(const char *s) {
  return stringToIntWithRadix(s, 0, nullptr, nullptr);
}

JsVarFloat stringToFloatWithRadix(const char *s, int forceRadix, const char **endOfFloat) {
  while (isWhitespace(*s)) s++;
  bool isNegated = false;
  if (*s == '-') { isNegated = true; s++; }
  else if (*s == '+') s++;
  const char *start = s;
  if (endOfFloat) *endOfFloat = s;
  int radix = getRadixInternal(&s, forceRadix, nullptr, false);
  if (!radix) return NAN;
  /* a leading 0 consumed by the radix decision is itself a digit */
  bool hasDigits = s != start;
  JsVarFloat value;
  if (radix == 10) {
    FloatDigits fd;
    fd.count = 0;
    fd.exponent = 0;
    fd.sticky = false;
    while (isNumeric(*s)) { floatDigitsAdd(&fd, *s++, false); hasDigits = true; }
    if (*s == '.') {
      s++;
      while (isNumeric(*s)) { floatDigitsAdd(&fd, *s++, true); hasDigits = true; }
    }
    if (!hasDigits) return NAN;
    if (*s == 'e' || *s == 'E') {
      s++;
      bool expNegative = false;
      if (*s == '-') { expNegative = true; s++; }
      else if (*s == '+') s++;
      long e = 0;
      while (isNumeric(*s)) {
        if (e < 1000000) e = e * 10 + (*s - '0');
        s++;
      }
      fd.exponent += expNegative ? -e : e;
    }
    value = floatDigitsValue(&fd);
  } else {
    uint64_t wrapped;
    const char *digitsStart = s;
    s = readIntegerDigits(s, radix, &wrapped, &value);
    if (s == digitsStart && !hasDigits) return NAN;
  }
  if (endOfFloat) *endOfFloat = s;
  return isNegated ? -value : value;
}

JsVarFloat stringToFloat(const char *s) {
  return stringToFloatWithRadix(s, 0, nullptr);
}

/* --------------------------------------------------------------- formatting */

/* Batches ordinary characters so the sink sees runs, not single bytes. */
typedef struct {
  vcbprintf_callback cb;
  void *data;
  char buf[32];
  size_t len;
} PrintfBatch;

static void batchFlush(PrintfBatch *b) {
  if (!b->len) return;
  b->buf[b->len] = 0;
  b->cb(b->buf, b->data);
  b->len = 0;
}

static ALWAYS_INLINE void batchChar(PrintfBatch *b, char ch) {
  if (!ch) return;
  b->buf[b->len++] = ch;
  if (b->len == sizeof(b->buf) - 1) batchFlush(b);
}

static void batchText(PrintfBatch *b, const char *s) {
  while (*s) batchChar(b, *s++);
}

static void batchVarText(PrintfBatch *b, JsVar *v, bool quoted) {
  if (quoted) batchChar(b, '"');
  JsVar *str = jsvAsString(v);
  if (str) {
    JsvStringIterator it;
    jsvStringIteratorNew(&it, str, 0);
    while (jsvStringIteratorHasChar(&it)) {
      char ch = jsvStringIteratorGetChar(&it);
      if (quoted) batchText(b, escapeCharacter(ch));
      else batchChar(b, ch);
      jsvStringIteratorNext(&it);
    }
    jsvStringIteratorFree(&it);
    jsvUnLock(str);
  }
  if (quoted) batchChar(b, '"');
}

static void batchJSONCallback(const char *str, void *data) {
  batchText((PrintfBatch *)data, str);
}

void vcbprintf(vcbprintf_callback user_callback, void *user_data, const char *fmt, va_list argp) {
  PrintfBatch b;
  b.cb = user_callback;
  b.data = user_data;
  b.len = 0;
  char buf[34];
  while (*fmt) {
    if (*fmt != '%') {
      batchChar(&b, *fmt++);
      continue;
    }
    fmt++;
    char fmtChar = *fmt++;
    switch (fmtChar) {
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': {
        char pad = ' ';
        if (fmtChar == '0') {
          pad = '0';
          fmtChar = *fmt++;
          if (fmtChar < '1' || fmtChar > '9') goto stop;
        }
        int width = fmtChar - '0';
        char letter = *fmt;
        if (!letter) goto stop;
        fmt++;
        int v = va_arg(argp, int);
        if (letter == 'x') itostr_extra(v, buf, false, 16);
        else itostr(v, buf, 10);
        for (int n = (int)strlen(buf); n < width; n++) batchChar(&b, pad);
        batchText(&b, buf);
        break;
      }
      case 'd':
        itostr(va_arg(argp, int), buf, 10);
        batchText(&b, buf);
        break;
      case 'x':
        itostr_extra(va_arg(argp, int), buf, false, 16);
        batchText(&b, buf);
        break;
      case 'L': {
        bool hex = *fmt == 'x';
        if (hex) fmt++;
        itostr_extra(va_arg(argp, int), buf, !hex, hex ? 16 : 10);
        batchText(&b, buf);
        break;
      }
      case 'c':
        batchChar(&b, (char)va_arg(argp, int));
        break;
      case 'f': {
        char fbuf[FTOA_MAX_LENGTH];
        ftoa_bounded_extra(va_arg(argp, double), fbuf, sizeof(fbuf), 10, -1);
        batchText(&b, fbuf);
        break;
      }
      case 's': {
        const char *s = va_arg(argp, const char *);
        batchText(&b, s ? s : "(null)");
        break;
      }
      case 'v':
        batchVarText(&b, va_arg(argp, JsVar *), false);
        break;
      case 'q':
        batchVarText(&b, va_arg(argp, JsVar *), true);
        break;
      case 't': {
        JsVar *v = va_arg(argp, JsVar *);
        const char *name = nullptr;
        if (jsvIsNull(v)) name = "null";
        else if (v) name = jswGetBasicObjectName(v);
        if (!name) name = jsvGetTypeOf(v);
        batchText(&b, name);
        break;
      }
      case 'j':
        jsfGetJSONWithCallback(va_arg(argp, JsVar *), JSON_SOME_NEWLINES | JSON_PRETTY | JSON_SHOW_DEVICES,
                               nullptr, batchJSONCallback, &b);
        break;
      case 'p': {
        char pinName[16];
        jshGetPinString(pinName, (Pin)va_arg(argp, int));
        batchText(&b, pinName);
        break;
      }
      default:
        goto stop;
    }
  }
stop:
  batchFlush(&b);
}

void cbprintf(vcbprintf_callback user_callback, void *user_data, const char *fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  vcbprintf(user_callback, user_data, fmt, argp);
  va_end(argp);
}

void kavoro_snprintf_cb(const char *str, void *user_data) {
  kavoro_snprintf_data *d = (kavoro_snprintf_data *)user_data;
  while (*str) {
    if (d->idx < d->len) d->outPtr[d->idx] = *str;
    d->idx++;
    str++;
  }
}

int kavoro_vsnprintf(char *str, size_t len, const char *fmt, va_list argp) {
  kavoro_snprintf_data d;
  d.outPtr = str;
  d.idx = 0;
  d.len = (uint32_t)len;
  vcbprintf(kavoro_snprintf_cb, &d, fmt, argp);
  if (len) str[d.idx < d.len ? d.idx : d.len - 1] = 0;
  return (int)d.idx;
}

int kavoro_snprintf(char *str, size_t len, const char *fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  int n = kavoro_vsnprintf(str, len, fmt, argp);
  va_end(argp);
  return n;
}

/* ------------------------------------------------------------------- errors */

static void consolePrintCallback(const char *str, void *user_data) {
  NOT_USED(user_data);
  jsiConsolePrintString(str);
}

static void consoleMessage(const char *prefix, const char *fmt, va_list argp) {
  jsiConsoleRemoveInputLine();
  jsiConsolePrintString(prefix);
  vcbprintf(consolePrintCallback, nullptr, fmt, argp);
  jsiConsolePrintString("\n");
}

void jsError(const char *fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  consoleMessage("ERROR: ", fmt, argp);
  va_end(argp);
}

void jsWarn(const char *fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  consoleMessage("WARNING: ", fmt, argp);
  va_end(argp);
}

void jsAssertFail(const char *file, int line, const char *expr) {
  static bool inAssert = false;
  jsiConsoleRemoveInputLine();
  if (expr) jsiConsolePrintf("ASSERT(%s) FAILED AT ", expr);
  else jsiConsolePrintString("ASSERT FAILED AT ");
  jsiConsolePrintf("%s:%d\n", file, line);
  if (!inAssert) {
    inAssert = true;
    if (execInfo.root) jsvTrace(execInfo.root, 2);
  }
  jsiConsolePrintString("EXITING.\n");
  exit(1);
}

void jsExceptionHere(JsExceptionType type, const char *fmt, ...) {
  if (jspHasError()) return;
  jsiConsoleRemoveInputLine();
  JsVar *var = jsvNewFromEmptyString();
  if (!var) {
    jspSetError(false);
    return;
  }
  JsvStringIterator it;
  jsvStringIteratorNew(&it, var, 0);
  jsvStringIteratorGotoEnd(&it);
  va_list argp;
  va_start(argp, fmt);
  vcbprintf(jsvStringIteratorPrintfCallback, &it, fmt, argp);
  va_end(argp);
  jsvStringIteratorFree(&it);
  if (type != JSET_STRING) {
    JsVar *obj = nullptr;
    switch (type) {
      case JSET_SYNTAXERROR: obj = jswrap_syntaxerror_constructor(var); break;
      case JSET_TYPEERROR: obj = jswrap_typeerror_constructor(var); break;
      case JSET_INTERNALERROR: obj = jswrap_internalerror_constructor(var); break;
      case JSET_REFERENCEERROR: obj = jswrap_referenceerror_constructor(var); break;
      default: obj = jswrap_error_constructor(var); break;
    }
    jsvUnLock(var);
    var = obj;
    if (!var) {
      jspSetError(false);
      return;
    }
  }
  jspSetException(var);
  jsvUnLock(var);
}

/* --------------------------------------------------------------- stack room */

void *STACK_BASE = nullptr;

#define STACK_BUDGET 1000000
/* Kept free below the budget for signal frames, libc and the environment
 * block that sits above main()'s frame. */
#define STACK_LIMIT_MARGIN (256 * 1024)

static size_t stackBudget() {
  static size_t budget = 0;
  if (!budget) {
    budget = STACK_BUDGET;
    struct rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
      size_t real = rl.rlim_cur > STACK_LIMIT_MARGIN ? (size_t)rl.rlim_cur - STACK_LIMIT_MARGIN : 1;
      if (real < budget) budget = real;
    }
  }
  return budget;
}

size_t jsuGetFreeStack() {
  /* the frame address is the real stack even when locals live elsewhere */
  char *here = (char *)__builtin_frame_address(0);
  if (!STACK_BASE) STACK_BASE = here;
  ptrdiff_t used = (char *)STACK_BASE - here;
  if (used < 0) used = 0;
  size_t budget = stackBudget();
  return (size_t)used >= budget ? 0 : budget - (size_t)used;
}

/* ------------------------------------------------------------ random source */

static uint32_t rand_m_z = 0x2545F491u;
static uint32_t rand_m_w = 0x9E3779B9u;

int jsuRand() {
  rand_m_z = 36969u * (rand_m_z & 65535u) + (rand_m_z >> 16);
  rand_m_w = 18000u * (rand_m_w & 65535u) + (rand_m_w >> 16);
  return (int)(((rand_m_z << 16) + rand_m_w) & 2147483647u);
}

void jsuSRand(unsigned int seed) {
  rand_m_w = (seed & 65535u) * 65537u;
  rand_m_z = (seed >> 16) * 65537u;
}
