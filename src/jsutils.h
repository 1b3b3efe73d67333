/*
 * Basic types, character classes, number <-> text conversion, the one
 * formatter (vcbprintf) with its sinks, console error printers, raising
 * script exceptions from native code, the stack-room estimate and the
 * pseudo-random generator.
 *
 * Invariants: every routine here is for the interpreter (main) thread only;
 * buffers passed in are always NUL-terminated on return; text-to-number
 * routines never overflow a signed integer and never loop on huge exponents.
 */
#pragma once

#include <stdint.h>
#include <stddef.h>
#include <stdarg.h>
#include <string.h>
#include <math.h>
#include <stdlib.h>

struct JsVar;

typedef int32_t JsVarInt;
typedef uint32_t JsVarIntUnsigned;
typedef double JsVarFloat;
typedef uint32_t JsVarRef;
typedef int32_t JsVarRefSigned;
typedef uint32_t JsVarRefCounter;
typedef uint8_t Pin;
#define PIN_UNDEFINED ((Pin)255)
typedef int64_t JsSysTime;

#define JSVARINT_MIN INT32_MIN
#define JSVARINT_MAX INT32_MAX

#define NOT_USED(x) ((void)(x))
#define ALWAYS_INLINE __attribute__((always_inline)) inline
#define NO_INLINE __attribute__((noinline))
#define PACKED_FLAGS __attribute__((__packed__))

typedef enum : uint32_t {
  JSET_STRING = 0,
  JSET_ERROR = 1,
  JSET_SYNTAXERROR = 2,
  JSET_TYPEERROR = 3,
  JSET_INTERNALERROR = 4,
  JSET_REFERENCEERROR = 5,
} JsExceptionType;

/* ---------------------------------------------------------------- asserts */
/* Prints the failing expression and location, dumps the variable tree once
 * and exits with status 1. */
[[noreturn]] void jsAssertFail(const char *file, int line, const char *expr);

#ifdef assert
#undef assert
#endif
#ifdef NDEBUG
#define assert(X) ((void)0)
#else
#define assert(X) do { if (!(X)) jsAssertFail(__FILE__, __LINE__, #X); } while (0)
#endif
/* Checked in every build, for conditions that would corrupt memory. */
#define jsAssert(X) do { if (!(X)) jsAssertFail(__FILE__, __LINE__, #X); } while (0)

/* ------------------------------------------------------- character classes */
static ALWAYS_INLINE bool isWhitespace(char ch) {
  return (ch >= 9 && ch <= 13) || ch == ' ';
}
static ALWAYS_INLINE bool isNumeric(char ch) {
  return ch >= '0' && ch <= '9';
}
static ALWAYS_INLINE bool isHexadecimal(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}
static ALWAYS_INLINE bool isAlpha(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
}
/* A non-empty identifier of letters, digits and '_' not starting with a digit. */
bool isIDString(const char *s);
/* Digit value of a character in any radix up to 36, or -1. */
static ALWAYS_INLINE int chtod(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 10;
  return -1;
}
/* Digit character for 0..35 (lowercase letters above 9). */
static ALWAYS_INLINE char itoch(int val) {
  return (char)(val < 10 ? '0' + val : 'a' + val - 10);
}
/* Value of one hexadecimal digit, or -1. */
static ALWAYS_INLINE int hexToInt(char ch) {
  int d = chtod(ch);
  return d < 16 ? d : -1;
}

/* Text standing for one character inside a quoted string. The result is a
 * shared static buffer, valid until the next call. */
const char *escapeCharacter(char ch);

/* ----------------------------------------------------------- number -> text */
/* Digits of a 32-bit value in base 2..36. Needs 34 bytes for base 2, 12 for
 * base 10. signedVal: negative values get '-'; otherwise taken as unsigned. */
void itostr_extra(JsVarInt val, char *str, bool signedVal, unsigned int base);
static inline void itostr(JsVarInt val, char *str, unsigned int base) {
  itostr_extra(val, str, true, base);
}
/* Float text in radix 2..36, never with an exponent. len counts the NUL;
 * longer text is cut (at least 10 bytes keep the non-finite words whole).
 * fractionalDigits < 0: the shortest digits that read back to val, rounded
 * to at most 11 fractional digits; 0..20: exactly that many, rounded half-up
 * from the exact binary value with carry (toFixed). Radix 10 output is
 * exact; other radices are exact in their integer digits. */
void ftoa_bounded_extra(JsVarFloat val, char *str, size_t len, int radix, int fractionalDigits);
static inline void ftoa_bounded(JsVarFloat val, char *str, size_t len) {
  ftoa_bounded_extra(val, str, len, 10, -1);
}
/* Enough for any finite double in any radix with 20 fractional digits. */
#define FTOA_MAX_LENGTH 1100
/* Remainder of val/size with the sign of val. */
JsVarFloat wrapAround(JsVarFloat val, JsVarFloat size);

/* Convert a double to an integer without undefined behaviour: NaN gives 0,
 * out-of-range values saturate. */
int64_t jsuFloatToInt64(JsVarFloat v);
/* The ECMAScript ToInt32/ToUint32 wrapping of a double. */
JsVarInt jsuFloatToInt32(JsVarFloat v);

/* ----------------------------------------------------------- text -> number */
/* Decide the radix of a number text, advancing *s past a 0x/0o/0b prefix (or
 * the leading 0 of a legacy octal). 0 means the text cannot be read in
 * forceRadix. */
int getRadix(const char **s, int forceRadix, bool *hasError);
/* hasError and endOfInteger may be null. Wraps (unsigned) on overflow. */
long long stringToIntWithRadix(const char *s, int forceRadix, bool *hasError, const char **endOfInteger);
long long stringToInt(const char *s);
/* Text read at run time (not a source literal): a leading 0 is decimal. */
#define JSU_INT_NO_LEGACY_OCTAL 1
/* stringToIntWithRadix with flags; when floatValue is given it receives the
 * value as a double that stays right past 64 bits (NaN if no radix). */
long long stringToIntWithFlags(const char *s, int forceRadix, int flags, bool *hasError,
                               const char **endOfInteger, JsVarFloat *floatValue);
/* endOfFloat may be null. Correctly rounded for radix 10; a leading 0 is
 * decimal (0x, 0o, 0b prefixes are honoured); no mantissa digits is NaN. */
JsVarFloat stringToFloatWithRadix(const char *s, int forceRadix, const char **endOfFloat);
JsVarFloat stringToFloat(const char *s);

/* --------------------------------------------------------------- formatting */
typedef void (*vcbprintf_callback)(const char *str, void *user_data);

/* Format letters: %d %x %L %Lx %c %f %s %v %q %t %j %p, and one-digit widths
 * %Nd / %0Nd / %Nx. Any other letter after % ends formatting. */
void vcbprintf(vcbprintf_callback user_callback, void *user_data, const char *fmt, va_list argp);
void cbprintf(vcbprintf_callback user_callback, void *user_data, const char *fmt, ...);

typedef struct {
  char *outPtr;
  uint32_t idx;
  uint32_t len;
} kavoro_snprintf_data;
void kavoro_snprintf_cb(const char *str, void *user_data);
/* Always NUL-terminates (len >= 1); returns the length of the full text.
 * C linkage: mbed TLS's snprintf is renamed to it (CMakeLists.txt). */
extern "C" int kavoro_snprintf(char *str, size_t len, const char *fmt, ...);
int kavoro_vsnprintf(char *str, size_t len, const char *fmt, va_list argp);

/* ------------------------------------------------------------------- errors */
/* Print "ERROR: "/"WARNING: " and the message on the console. */
void jsError(const char *fmt, ...);
void jsWarn(const char *fmt, ...);
/* Raise a script exception of the given kind, unless one is pending. */
void jsExceptionHere(JsExceptionType type, const char *fmt, ...);

/* --------------------------------------------------------------- stack room */
/* Address of a local variable of main(), set first thing there. Defined in
 * jsutils.cpp. While it is null the first measurement fixes the base. */
extern void *STACK_BASE;
/* Bytes of native stack still usable (0 when exhausted). Bounded both by the
 * fixed 1000000-byte budget and by the process's real stack limit. */
size_t jsuGetFreeStack();

/* ------------------------------------------------------------ random source */
/* Multiply-with-carry generator: 31-bit results. Fixed start state, so the
 * sequence repeats after every start until jsuSRand is called. */
int jsuRand();
void jsuSRand(unsigned int seed);
