/*
 * Value conversion and operators: reading any block as text, number or
 * boolean, the numeric-text tests, array-index keys, typeof, equality and
 * every binary operator of the language (jsvMathsOp).
 *
 * Invariants: no conversion has undefined behaviour on any input. Doubles
 * become integers either by ECMAScript ToInt32 wrapping (jsvGetInteger, the
 * bit operators) or by saturation (jsvGetLongInteger); integer arithmetic is
 * done in 64 bits or as unsigned, so INT_MIN / -1, INT_MIN % -1 and large
 * shifts are defined. Text read at run time never uses legacy octal: "010"
 * is ten wherever a string becomes a number.
 */
#include "jsvar.h"
#include "jsvariterator.h"
#include "jsutils.h"
#include "jslex.h"
#include "jsparse.h"
#include "jspin.h"
#include "jswrap_json.h"
#include "jswrapper.h"

#include <math.h>

/* Largest numeric text that jsvGetInteger / jsvAsNumber will read. */
#define CONV_INT_TEXT_MAX 32
#define CONV_FLOAT_TEXT_MAX 64

/* ------------------------------------------------------------- as text */

const char *jsvGetConstString(const JsVar *v) {
  if (jsvIsUndefined(v)) return "undefined";
  if (jsvIsNull(v)) return "null";
  if (jsvIsNameIntBool(v)) return jsvGetFirstChild(v) ? "true" : "false";
  if (jsvIsBoolean(v)) return v->varData.integer ? "true" : "false";
  return 0;
}

/* The object a built-in toString is converting. A built-in toString met on
 * an object that is not its own kind (`Array.prototype` is an object) converts
 * its `this` as text again, which would call it again: it is the built-in
 * Object one then. */
static JsVar *conv_builtInToStringOf;

/* A number's text has every integer digit, up to 309 of them: the buffer
 * for it stays out of the frame of the conversions that recurse. */
static NO_INLINE JsVar *conv_newFromFloat(JsVarFloat value) {
  char buf[FTOA_MAX_LENGTH];
  ftoa_bounded(value, buf, sizeof(buf));
  return jsvNewFromString(buf);
}

/* Calls the object's own (or inherited) toString unless it is the built-in one. */
static JsVar *conv_objectToString(JsVar *v) {
  JsVar *fn = jspGetNamedField(v, "toString", false);
  bool isNative = jsvIsNativeFunction(fn);
  if (jsvIsFunction(fn) &&
      !(isNative && (fn->varData.native.ptr == jsnGetIdFromFunction((JsnFunction)jswrap_object_toString) ||
                     v == conv_builtInToStringOf))) {
    JsVar *outer = conv_builtInToStringOf;
    if (isNative) conv_builtInToStringOf = v;
    JsVar *result = jspExecuteFunction(fn, v, 0, 0);
    conv_builtInToStringOf = outer;
    jsvUnLock(fn);
    /* an object coming back would ask the same toString again, forever */
    if (jsvIsObject(result)) {
      jsvUnLock(result);
      return jsvNewFromString("[object Object]");
    }
    return jsvAsStringAndUnLock(result);
  }
  jsvUnLock(fn);
  return jsvNewFromString("[object Object]");
}

JsVar *jsvAsString(JsVar *v) {
  /* names give their key: an integer-keyed name reads as its index even when
   * it holds a boolean inline */
  if (jsvIsName(v)) {
    if (jsvIsString(v)) return jsvNewFromStringVar(v, 0, JSVAPPENDSTRINGVAR_MAXLENGTH);
    char buf[16];
    itostr(v->varData.integer, buf, 10);
    return jsvNewFromString(buf);
  }
  if (jsvIsString(v)) return jsvLockAgain(v);
  if (jsvIsObject(v)) return conv_objectToString(v);
  const char *constText = jsvGetConstString(v);
  if (constText) return jsvNewFromString(constText);
  if (jsvIsPin(v)) {
    char buf[16];
    jshGetPinString(buf, (Pin)v->varData.integer);
    return jsvNewFromString(buf);
  }
  if (jsvIsInt(v)) {
    char buf[16];
    itostr(v->varData.integer, buf, 10);
    return jsvNewFromString(buf);
  }
  if (jsvIsFloat(v)) return conv_newFromFloat(jsvGetFloatData(v));
  if (jsvIsArray(v) || jsvIsArrayBuffer(v)) {
    JsVar *filler = jsvNewFromString(",");
    JsVar *result = jsvArrayJoin(v, filler);
    jsvUnLock(filler);
    return result;
  }
  if (jsvIsFunction(v)) {
    JsVar *result = jsvNewFromEmptyString();
    if (result) jsfGetJSON(v, result, JSON_NONE);
    return result;
  }
  jsExceptionHere(JSET_INTERNALERROR, "Variable type cannot be converted to string");
  return 0;
}

JsVar *jsvAsStringAndUnLock(JsVar *v) {
  JsVar *s = jsvAsString(v);
  jsvUnLock(v);
  return s;
}

/* Copies text into a buffer with jsvGetString's truncation rule. */
static size_t conv_copyText(const char *text, char *str, size_t len) {
  if (!len) return 0;
  size_t n = strlen(text);
  if (n >= len) {
    memcpy(str, text, len - 1);
    str[len - 1] = 0;
    return len;
  }
  memcpy(str, text, n + 1);
  return n;
}

static size_t conv_copyStringChars(const JsVar *v, char *str, size_t len) {
  if (!len) return 0;
  /* A string in a chain of blocks (names and keys nearly always) is copied a
   * block at a time. */
  if (jsvTypeIn(v, _JSV_STRING_START, JSV_STRING_MAX)) {
    size_t n = 0;
    for (const JsVar *block = v;;) {
      size_t chars = jsvGetCharactersInVar(block);
      if (chars > len - 1 - n) {
        memcpy(str + n, block->varData.str, len - 1 - n);
        str[len - 1] = 0;
        return len;
      }
      memcpy(str + n, block->varData.str, chars);
      n += chars;
      if (!block->varData.ref.lastChild) break;
      block = _jsvGetAddressOf(block->varData.ref.lastChild);
    }
    str[n] = 0;
    return n;
  }
  JsvStringIterator it;
  jsvStringIteratorNew(&it, v, 0);
  size_t n = 0;
  while (jsvStringIteratorHasChar(&it)) {
    if (n == len - 1) {
      str[n] = 0;
      jsvStringIteratorFree(&it);
      return len;
    }
    str[n++] = jsvStringIteratorGetChar(&it);
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  str[n] = 0;
  return n;
}

size_t jsvGetString(const JsVar *v, char *str, size_t len) {
  if (!len) return 0;
  if (jsvIsString(v)) return conv_copyStringChars(v, str, len);
  const char *constText = jsvIsName(v) ? 0 : jsvGetConstString(v);
  if (constText) return conv_copyText(constText, str, len);
  if (jsvIsInt(v) && !jsvIsPin(v)) {
    char buf[16];
    itostr(v->varData.integer, buf, 10);
    conv_copyText(buf, str, len);
    return strlen(str);
  }
  if (jsvIsFloat(v)) {
    ftoa_bounded(jsvGetFloatData(v), str, len);
    return strlen(str);
  }
  JsVar *s = jsvAsString((JsVar *)v);
  if (!s) {
    str[0] = 0;
    jsExceptionHere(JSET_INTERNALERROR, "Variable type cannot be converted to string");
    return 0;
  }
  size_t n = conv_copyStringChars(s, str, len);
  jsvUnLock(s);
  return n;
}

/* ---------------------------------------------------------- as numbers */

/* Reads a string into buf (NUL-terminated); false when it has maxLen or more characters. */
static bool conv_readShortString(const JsVar *v, char *buf, size_t maxLen) {
  size_t len = jsvGetStringLength(v);
  if (len >= maxLen) return false;
  jsvGetStringChars(v, 0, buf, len);
  buf[len] = 0;
  return true;
}

/* The integer value of numeric text, read without legacy octal. floatValue
 * receives the exact value, which stays right past 64 bits. */
static long long conv_textToInt(const char *text, JsVarFloat *floatValue) {
  return stringToIntWithFlags(text, 0, JSU_INT_NO_LEGACY_OCTAL, 0, 0, floatValue);
}

/* For arrays and ArrayBuffers of length 1, the single element stands for the
 * whole value. Nested one-element arrays are unwrapped in a loop (not by
 * recursion) and an array that contains itself stops the walk.
 * Returns the innermost value (locked), null for a hole; *isCycle is set
 * when the chain loops. */
static JsVar *conv_unwrapSingleElement(const JsVar *v, bool *isCycle) {
  *isCycle = false;
  JsVar *cur = jsvLockAgain((JsVar *)v);
  size_t marked = 0;
  while ((jsvIsArray(cur) || jsvIsArrayBuffer(cur)) && jsvGetLength(cur) == 1) {
    if (cur->flags & JSV_IS_RECURSING) {
      *isCycle = true;
      break;
    }
    cur->flags |= JSV_IS_RECURSING;
    marked++;
    JsVar *next = jsvIsArray(cur) ? jsvGetArrayItem(cur, 0) : jsvArrayBufferGet(cur, 0);
    jsvUnLock(cur);
    cur = next;
  }
  /* clear exactly the guard bits set above, along the same chain */
  JsVar *walk = jsvLockAgain((JsVar *)v);
  for (size_t i = 0; i < marked && walk; i++) {
    walk->flags &= ~(JsVarFlags)JSV_IS_RECURSING;
    JsVar *next = jsvIsArray(walk) ? jsvGetArrayItem(walk, 0) : 0;
    jsvUnLock(walk);
    walk = next;
  }
  jsvUnLock(walk);
  if (*isCycle) {
    jsvUnLock(cur);
    return 0;
  }
  return cur;
}

JsVarInt jsvGetInteger(const JsVar *v) {
  if (!v) return 0;
  if (jsvGetType(v) == JSV_INTEGER) return v->varData.integer;
  if (jsvIsIntegerish(v) || jsvIsArrayBufferName(v)) return v->varData.integer;
  if (jsvIsFloat(v)) return jsuFloatToInt32(jsvGetFloatData(v));
  if (jsvIsString(v)) {
    if (!jsvIsStringNumericInt(v, true)) return 0;
    char buf[CONV_INT_TEXT_MAX];
    if (!conv_readShortString(v, buf, sizeof(buf))) {
      jsExceptionHere(JSET_ERROR, "String too big to convert to integer\n");
      return 0;
    }
    return (JsVarInt)(JsVarIntUnsigned)conv_textToInt(buf, 0);
  }
  if (jsvIsArray(v) || jsvIsArrayBuffer(v)) {
    if (jsvGetLength(v) != 1) return 0;
    bool isCycle;
    JsVar *item = conv_unwrapSingleElement(v, &isCycle);
    JsVarInt r = isCycle ? 0 : jsvGetInteger(item);
    jsvUnLock(item);
    return r;
  }
  return 0;
}

JsVarFloat jsvGetFloat(const JsVar *v) {
  if (!v) return NAN;
  if (jsvIsFloat(v)) return jsvGetFloatData(v);
  if (jsvIsIntegerish(v) || jsvIsArrayBufferName(v)) return (JsVarFloat)v->varData.integer;
  if (jsvIsString(v)) {
    char buf[CONV_FLOAT_TEXT_MAX];
    if (!conv_readShortString(v, buf, sizeof(buf))) {
      jsExceptionHere(JSET_ERROR, "String too big to convert to float\n");
      return NAN;
    }
    if (!buf[0]) return 0;
    if (!strcmp(buf, "Infinity")) return INFINITY;
    if (!strcmp(buf, "-Infinity")) return -INFINITY;
    return stringToFloat(buf);
  }
  if (jsvIsArray(v) || jsvIsArrayBuffer(v)) {
    JsVarInt len = jsvGetLength(v);
    if (len == 0) return 0;
    if (len != 1) return NAN;
    bool isCycle;
    JsVar *item = conv_unwrapSingleElement(v, &isCycle);
    JsVarFloat r = isCycle ? NAN : jsvGetFloat(item);
    jsvUnLock(item);
    return r;
  }
  return NAN;
}

long long jsvGetLongInteger(const JsVar *v) {
  if (jsvIsInt(v)) return (long long)v->varData.integer;
  return (long long)jsuFloatToInt64(jsvGetFloat(v));
}

bool jsvGetBool(const JsVar *v) {
  /* the results of comparisons and plain integers, as the last line would read them */
  if (v && (jsvGetType(v) == JSV_BOOLEAN || jsvGetType(v) == JSV_INTEGER)) return v->varData.integer != 0;
  if (jsvIsString(v)) return !jsvIsEmptyString(v);
  if (jsvIsFunction(v) || jsvIsArray(v) || jsvIsObject(v) || jsvIsArrayBuffer(v)) return true;
  if (jsvIsFloat(v)) {
    JsVarFloat f = jsvGetFloatData(v);
    return !isnan(f) && f != 0.0;
  }
  return jsvGetInteger(v) != 0;
}

JsVarInt jsvGetIntegerAndUnLock(JsVar *v) {
  JsVarInt r = jsvGetInteger(v);
  jsvUnLock(v);
  return r;
}

JsVarFloat jsvGetFloatAndUnLock(JsVar *v) {
  JsVarFloat r = jsvGetFloat(v);
  jsvUnLock(v);
  return r;
}

bool jsvGetBoolAndUnLock(JsVar *v) {
  bool r = jsvGetBool(v);
  jsvUnLock(v);
  return r;
}

long long jsvGetLongIntegerAndUnLock(JsVar *v) {
  long long r = jsvGetLongInteger(v);
  jsvUnLock(v);
  return r;
}

JsVar *jsvAsNumber(JsVar *v) {
  if (jsvIsSimpleInt(v) || jsvIsPin(v) || jsvIsFloat(v)) return jsvLockAgain(v);
  /* an integer name is a key, not a value: hand out a fresh number */
  if (jsvIsIntegerish(v) || jsvIsArrayBufferName(v)) return jsvNewFromInteger(jsvGetInteger(v));
  if (jsvIsString(v) && (jsvIsEmptyString(v) || jsvIsStringNumericInt(v, false))) {
    char buf[CONV_FLOAT_TEXT_MAX];
    if (!conv_readShortString(v, buf, sizeof(buf))) {
      jsExceptionHere(JSET_ERROR, "String too big to convert to integer\n");
      return jsvNewFromFloat(NAN);
    }
    JsVarFloat exact;
    long long value = conv_textToInt(buf, &exact);
    /* past 64 bits the wrapped integer is meaningless; the exact double is not */
    if (!(fabs(exact) < 9223372036854775808.0)) return jsvNewFromFloat(exact);
    return jsvNewFromLongInteger(value);
  }
  return jsvNewFromFloat(jsvGetFloat(v));
}

/* ------------------------------------------------------ numeric-text tests */

bool jsvIsStringNumericInt(const JsVar *var, bool allowDecimalPoint) {
  if (!jsvIsString(var)) return false;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, var, 0);
  while (jsvStringIteratorHasChar(&it) && isWhitespace(jsvStringIteratorGetChar(&it))) jsvStringIteratorNext(&it);
  char ch = jsvStringIteratorGetChar(&it);
  if (ch == '-' || ch == '+') jsvStringIteratorNext(&it);
  int radix = 10;
  if (jsvStringIteratorGetChar(&it) == '0') {
    jsvStringIteratorNext(&it);
    ch = jsvStringIteratorGetChar(&it);
    if (ch == 'x' || ch == 'X') radix = 16;
    else if (ch == 'b' || ch == 'B') radix = 2;
    else if (ch == 'o' || ch == 'O') radix = 8;
    else if (ch == '8' || ch == '9' || ch == '.') radix = 10;
    else radix = 8;
    if (ch == 'x' || ch == 'X' || ch == 'b' || ch == 'B' || ch == 'o' || ch == 'O') jsvStringIteratorNext(&it);
  }
  int chars = 0;
  bool hadPoint = false;
  bool ok = true;
  while (jsvStringIteratorHasChar(&it)) {
    ch = jsvStringIteratorGetChar(&it);
    if (ch == '.' && allowDecimalPoint && !hadPoint) {
      hadPoint = true;
    } else {
      int d = chtod(ch);
      if (d < 0 || d >= radix) {
        ok = false;
        break;
      }
    }
    chars++;
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  return ok && chars > 0;
}

bool jsvIsStringNumericStrict(const JsVar *var) {
  if (!jsvIsString(var)) return false;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, var, 0);
  size_t chars = 0;
  bool ok = true;
  bool leadingZero = false;
  while (jsvStringIteratorHasChar(&it)) {
    char ch = jsvStringIteratorGetChar(&it);
    if (!isNumeric(ch) || leadingZero) {
      ok = false;
      break;
    }
    if (chars == 0 && ch == '0') leadingZero = true;
    chars++;
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  return ok && chars > 0;
}

/* ------------------------------------------------------- keys and indices */

JsVar *jsvAsArrayIndex(JsVar *index) {
  if (jsvIsSimpleInt(index)) return jsvLockAgain(index);
  if (jsvIsString(index)) {
    if (jsvIsStringNumericStrict(index)) {
      char buf[16];
      /* ten digits at most can round-trip through a 32-bit integer */
      if (jsvGetStringChars(index, 0, buf, 11) <= 10) {
        long long value = stringToIntWithFlags(buf, 10, JSU_INT_NO_LEGACY_OCTAL, 0, 0, 0);
        if (value <= JSVARINT_MAX) {
          char back[16];
          itostr((JsVarInt)value, back, 10);
          if (!strcmp(back, buf)) return jsvNewFromInteger((JsVarInt)value);
        }
      }
    }
    return jsvLockAgain(index);
  }
  if (jsvIsFloat(index)) {
    JsVarFloat f = jsvGetFloatData(index);
    if (f == trunc(f) && f >= -2147483648.0 && f <= 2147483647.0) return jsvNewFromInteger((JsVarInt)f);
  }
  return jsvAsString(index);
}

JsVar *jsvAsArrayIndexAndUnLock(JsVar *index) {
  JsVar *r = jsvAsArrayIndex(index);
  jsvUnLock(index);
  return r;
}

/* ------------------------------------------------------------ type, value */

const char *jsvGetTypeOf(const JsVar *v) {
  if (jsvIsUndefined(v)) return "undefined";
  if (jsvIsNull(v) || jsvIsObject(v) || jsvIsArray(v) || jsvIsArrayBuffer(v)) return "object";
  if (jsvIsFunction(v)) return "function";
  if (jsvIsString(v)) return "string";
  if (jsvIsBoolean(v)) return "boolean";
  if (jsvIsNumeric(v)) return "number";
  return "?";
}

JsVar *jsvGetValueOf(JsVar *v) {
  if (!jsvIsObject(v)) return jsvLockAgainSafe(v);
  JsVar *fn = jspGetNamedField(v, "valueOf", false);
  if (!jsvIsFunction(fn)) {
    jsvUnLock(fn);
    return jsvLockAgain(v);
  }
  JsVar *result = jspeFunctionCall(fn, 0, v, false, 0, 0);
  jsvUnLock(fn);
  return result;
}

bool jsvIsInstanceOf(JsVar *var, const char *constructorName) {
  if (!jsvHasChildren(var)) return false;
  bool result = false;
  JsVar *proto = jsvObjectGetChild(var, "__proto__", 0);
  if (jsvIsObject(proto)) {
    JsVar *constr = jsvObjectGetChild(proto, "constructor", 0);
    if (constr) result = jspIsConstructor(constr, constructorName);
    jsvUnLock(constr);
  }
  jsvUnLock(proto);
  return result;
}

/* --------------------------------------------------------------- equality */

bool jsvIsBasicVarEqual(JsVar *a, JsVar *b) {
  if (a == b) return true;
  if (!a || !b) return false;
  if (jsvIsNumeric(a) && jsvIsNumeric(b)) {
    if (jsvIsIntegerish(a) && jsvIsIntegerish(b)) return a->varData.integer == b->varData.integer;
    return jsvGetFloat(a) == jsvGetFloat(b);
  }
  if (jsvIsString(a) && jsvIsString(b)) return jsvCompareString(a, b, 0, 0, false) == 0;
  return false;
}

bool jsvIsEqual(JsVar *a, JsVar *b) {
  if (jsvIsBasic(a) && jsvIsBasic(b)) return jsvIsBasicVarEqual(a, b);
  return jsvGetRef(a) == jsvGetRef(b);
}

int jsvCompareInteger(JsVar *va, JsVar *vb) {
  if (jsvIsInt(va) && jsvIsInt(vb)) {
    JsVarInt a = jsvGetInteger(va), b = jsvGetInteger(vb);
    return (a > b) - (a < b);
  }
  if (jsvIsInt(va)) return -1;
  if (jsvIsInt(vb)) return 1;
  return 0;
}

/* -------------------------------------------------------------- operators */

JsVar *jsvMathsOpError(int op, const char *datatype) {
  char opName[32];
  jslTokenAsString(op, opName, sizeof(opName));
  jsError("Operation %s not supported on the %s datatype", opName, datatype);
  return 0;
}

static bool conv_isComparison(int op) {
  return op == LEX_EQUAL || op == LEX_NEQUAL || op == '<' || op == LEX_LEQUAL || op == '>' || op == LEX_GEQUAL;
}

/* nullsDiffer: exactly one operand was null (null equals only null and undefined). */
static JsVar *conv_integerOpValues(JsVarInt da, JsVarInt db, bool nullsDiffer, int op) {
  unsigned int shift = (JsVarIntUnsigned)db & 31;
  switch (op) {
  case '+': return jsvNewFromLongInteger((long long)da + (long long)db);
  case '-': return jsvNewFromLongInteger((long long)da - (long long)db);
  case '*': return jsvNewFromLongInteger((long long)da * (long long)db);
  case '/': return jsvNewFromFloat((JsVarFloat)da / (JsVarFloat)db);
  case '%':
    if (db == 0) return jsvNewFromFloat(NAN);
    /* INT_MIN % -1 traps in hardware; every x % -1 is 0 */
    if (db == -1) return jsvNewFromInteger(0);
    return jsvNewFromInteger(da % db);
  case '&': return jsvNewFromInteger(da & db);
  case '|': return jsvNewFromInteger(da | db);
  case '^': return jsvNewFromInteger(da ^ db);
  case LEX_LSHIFT: return jsvNewFromInteger((JsVarInt)((JsVarIntUnsigned)da << shift));
  case LEX_RSHIFT: return jsvNewFromInteger(da >> shift);
  case LEX_RSHIFTUNSIGNED: return jsvNewFromLongInteger((long long)((JsVarIntUnsigned)da >> shift));
  case LEX_EQUAL: return jsvNewFromBool(da == db && !nullsDiffer);
  case LEX_NEQUAL: return jsvNewFromBool(!(da == db && !nullsDiffer));
  case '<': return jsvNewFromBool(da < db);
  case LEX_LEQUAL: return jsvNewFromBool(da <= db);
  case '>': return jsvNewFromBool(da > db);
  case LEX_GEQUAL: return jsvNewFromBool(da >= db);
  default: return jsvMathsOpError(op, "Integer");
  }
}

static JsVar *conv_integerOp(JsVar *a, JsVar *b, int op) {
  return conv_integerOpValues(jsvGetInteger(a), jsvGetInteger(b), jsvIsNull(a) != jsvIsNull(b), op);
}

static JsVar *conv_doubleOp(JsVar *a, JsVar *b, int op) {
  JsVarFloat da = jsvGetFloat(a);
  JsVarFloat db = jsvGetFloat(b);
  switch (op) {
  case '+': return jsvNewFromFloat(da + db);
  case '-': return jsvNewFromFloat(da - db);
  case '*': return jsvNewFromFloat(da * db);
  case '/': return jsvNewFromFloat(da / db);
  /* fmod is exact and gives NaN for a zero divisor and the dividend for an
   * infinite one, like the integer path and the language */
  case '%': return jsvNewFromFloat(fmod(da, db));
  case LEX_EQUAL:
  case LEX_NEQUAL: {
    bool equal = da == db || (jsvIsNull(a) && !b) || (!a && jsvIsNull(b));
    return jsvNewFromBool(op == LEX_EQUAL ? equal : !equal);
  }
  case '<': return jsvNewFromBool(da < db);
  case LEX_LEQUAL: return jsvNewFromBool(da <= db);
  case '>': return jsvNewFromBool(da > db);
  case LEX_GEQUAL: return jsvNewFromBool(da >= db);
  default: return jsvMathsOpError(op, "Double");
  }
}

static bool conv_nativeFunctionsEqual(JsVar *a, JsVar *b) {
  return a && b && jsvIsNativeFunction(a) && jsvIsNativeFunction(b) && a->varData.native.ptr == b->varData.native.ptr &&
         a->varData.native.argTypes == b->varData.native.argTypes && jsvGetFirstChild(a) == jsvGetFirstChild(b);
}

static JsVar *conv_stringOp(JsVar *a, JsVar *b, int op) {
  JsVar *sa = jsvAsString(a);
  JsVar *sb = jsvAsString(b);
  if (!sa || !sb) {
    jsvUnLock2(sa, sb);
    return 0;
  }
  JsVar *result;
  if (op == '+') {
    result = jsvIsBasicString(sa) ? jsvCopy(sa, true) : jsvNewFromStringVar(sa, 0, JSVAPPENDSTRINGVAR_MAXLENGTH);
    if (result) jsvAppendStringVarComplete(result, sb);
  } else if (conv_isComparison(op)) {
    int cmp = jsvCompareString(sa, sb, 0, 0, false);
    bool r;
    switch (op) {
    case LEX_EQUAL: r = cmp == 0; break;
    case LEX_NEQUAL: r = cmp != 0; break;
    case '<': r = cmp < 0; break;
    case LEX_LEQUAL: r = cmp <= 0; break;
    case '>': r = cmp > 0; break;
    default: r = cmp >= 0; break;
    }
    result = jsvNewFromBool(r);
  } else {
    result = jsvMathsOpError(op, "String");
  }
  jsvUnLock2(sa, sb);
  return result;
}

static bool conv_isNumericOrNothing(JsVar *v) { return !v || jsvIsNumeric(v) || jsvIsNull(v); }

/* The truth of comparison op between two plain numbers (integers compared
 * exactly, else as doubles, NaN unordered), or -1 for any other operator. */
static ALWAYS_INLINE int conv_compareNumbers(int ka, JsVarInt ia, JsVarFloat fa, int kb, JsVarInt ib, JsVarFloat fb,
                                             int op) {
  if (ka == 1 && kb == 1) {
    switch (op) {
    case LEX_EQUAL:
    case LEX_TYPEEQUAL: return ia == ib;
    case LEX_NEQUAL:
    case LEX_NTYPEEQUAL: return ia != ib;
    case '<': return ia < ib;
    case LEX_LEQUAL: return ia <= ib;
    case '>': return ia > ib;
    case LEX_GEQUAL: return ia >= ib;
    default: return -1;
    }
  }
  JsVarFloat da = ka == 1 ? (JsVarFloat)ia : fa, db = kb == 1 ? (JsVarFloat)ib : fb;
  switch (op) {
  case LEX_EQUAL:
  case LEX_TYPEEQUAL: return da == db;
  case LEX_NEQUAL:
  case LEX_NTYPEEQUAL: return !(da == db);
  case '<': return da < db;
  case LEX_LEQUAL: return da <= db;
  case '>': return da > db;
  case LEX_GEQUAL: return da >= db;
  default: return -1;
  }
}

JsVar *jsvMathsOp(JsVar *a, JsVar *b, int op) {
  if (op == LEX_TYPEEQUAL || op == LEX_NTYPEEQUAL) {
    bool equal = jsvMathsOpTypeEqual(a, b);
    return jsvNewFromBool(op == LEX_TYPEEQUAL ? equal : !equal);
  }
  /* null and undefined are loosely equal to each other only: compared as text
   * "null" == null would hold. */
  if (op == LEX_EQUAL || op == LEX_NEQUAL) {
    bool aNullish = !a || jsvIsNull(a), bNullish = !b || jsvIsNull(b);
    if (aNullish != bNullish) return jsvNewFromBool(op == LEX_NEQUAL);
  }
  bool needsInt = op == '&' || op == '|' || op == '^' || op == LEX_LSHIFT || op == LEX_RSHIFT || op == LEX_RSHIFTUNSIGNED;
  bool needsNumeric = needsInt || op == '*' || op == '/' || op == '%' || op == '-';
  if (conv_isComparison(op)) {
    if (jsvIsNumeric(a) && jsvIsString(b)) {
      needsNumeric = true;
      needsInt = jsvIsIntegerish(a) && jsvIsStringNumericInt(b, false);
    } else if (jsvIsNumeric(b) && jsvIsString(a)) {
      needsNumeric = true;
      needsInt = jsvIsIntegerish(b) && jsvIsStringNumericInt(a, false);
    }
  }
  if (!a && !b) {
    if (op == LEX_EQUAL) return jsvNewFromBool(true);
    if (op == LEX_NEQUAL) return jsvNewFromBool(false);
    return 0;
  }
  if (needsNumeric || (conv_isNumericOrNothing(a) && conv_isNumericOrNothing(b))) {
    if (needsInt || (jsvIsIntegerish(a) && jsvIsIntegerish(b))) return conv_integerOp(a, b, op);
    return conv_doubleOp(a, b, op);
  }
  bool aIsRefType = jsvIsArray(a) || jsvIsObject(a) || jsvIsFunction(a);
  bool bIsRefType = jsvIsArray(b) || jsvIsObject(b) || jsvIsFunction(b);
  /* Two buffers or views are the same only when they are one block: as text,
   * any two all-zero views of one length would be equal. */
  bool bothBuffers = jsvIsArrayBuffer(a) && jsvIsArrayBuffer(b);
  if ((op == LEX_EQUAL || op == LEX_NEQUAL) &&
      (bothBuffers || ((aIsRefType || bIsRefType) && jsvIsArray(a) == jsvIsArray(b)))) {
    bool equal = a == b;
    if (jsvIsNativeFunction(a) || jsvIsNativeFunction(b)) equal = conv_nativeFunctionsEqual(a, b);
    return jsvNewFromBool(op == LEX_EQUAL ? equal : !equal);
  }
  return conv_stringOp(a, b, op);
}

/* How conv_peekNumber reads a block, by type code. */
enum : uint8_t { PEEK_NONE, PEEK_INLINE_INT, PEEK_VALUE_OF_NAME, PEEK_INT, PEEK_FLOAT };
static constexpr auto conv_makePeekTable() {
  struct { uint8_t v[JSV_VARTYPEMASK + 1]; } t{};
  t.v[JSV_INTEGER] = PEEK_INT;
  t.v[JSV_FLOAT] = PEEK_FLOAT;
  t.v[JSV_NAME_INT_INT] = PEEK_INLINE_INT;
  t.v[JSV_NAME_INT] = PEEK_VALUE_OF_NAME;
  for (unsigned int c = JSV_NAME_STRING_INT_0; c <= JSV_NAME_STRING_INT_MAX; c++) t.v[c] = PEEK_INLINE_INT;
  for (unsigned int c = JSV_NAME_STRING_0; c <= JSV_NAME_STRING_MAX; c++) t.v[c] = PEEK_VALUE_OF_NAME;
  return t;
}
static constexpr auto conv_peekKind = conv_makePeekTable();

/* The number a value or a name stands for, read in place without making a
 * block: 1 for an integer (in *i), 2 for a float (in *f), 0 for anything else
 * (including names whose value is not a plain number). */
static ALWAYS_INLINE int conv_peekNumber(const JsVar *v, JsVarInt *i, JsVarFloat *f) {
  if (!v) return 0;
  unsigned int k = conv_peekKind.v[jsvGetType(v)];
  if (k == PEEK_INLINE_INT) {
    *i = (JsVarInt)v->varData.ref.firstChild;
    return 1;
  }
  if (k == PEEK_VALUE_OF_NAME) {
    if (!v->varData.ref.firstChild) return 0;
    v = _jsvGetAddressOf(v->varData.ref.firstChild);
    k = conv_peekKind.v[jsvGetType(v)];
  }
  if (k == PEEK_INT) {
    *i = v->varData.integer;
    return 1;
  }
  if (k == PEEK_FLOAT) {
    *f = jsvGetFloatData(v);
    return 2;
  }
  return 0;
}

static ALWAYS_INLINE JsVar *conv_newInteger(JsVarInt value) {
  JsVar *v = jsvNewWithFlags(JSV_INTEGER);
  if (v) v->varData.integer = value;
  return v;
}

static ALWAYS_INLINE JsVar *conv_newFloat(JsVarFloat value) {
  JsVar *v = jsvNewWithFlags(JSV_FLOAT);
  if (v) jsvSetFloatData(v, value);
  return v;
}

static ALWAYS_INLINE JsVar *conv_newBool(bool value) {
  JsVar *v = jsvNewWithFlags(JSV_BOOLEAN);
  if (v) v->varData.integer = value ? 1 : 0;
  return v;
}

/* Operands that are not both plain numbers: their values, then the general path. */
static __attribute__((noinline)) JsVar *conv_mathsOpOfValues(JsVar *a, JsVar *b, int op) {
  JsVar *pa = jsvSkipName(a);
  JsVar *pb = jsvSkipName(b);
  /* Strict equality compares the operands themselves: an object is never
   * strictly equal to a number, whatever its valueOf gives, and valueOf is
   * not run for it. */
  if (op == LEX_TYPEEQUAL || op == LEX_NTYPEEQUAL) {
    JsVar *result = jsvMathsOp(pa, pb, op);
    jsvUnLock2(pa, pb);
    return result;
  }
  JsVar *oa = jsvGetValueOf(pa);
  JsVar *ob = jsvGetValueOf(pb);
  jsvUnLock2(pa, pb);
  JsVar *result = jsvMathsOp(oa, ob, op);
  jsvUnLock2(oa, ob);
  return result;
}

int jsvCompareNumbers(const JsVar *a, const JsVar *b, int op) {
  JsVarInt ia = 0, ib = 0;
  JsVarFloat fa = 0, fb = 0;
  int ka = conv_peekNumber(a, &ia, &fa);
  if (!ka) return -1;
  int kb = conv_peekNumber(b, &ib, &fb);
  if (!kb) return -1;
  return conv_compareNumbers(ka, ia, fa, kb, ib, fb, op);
}

int jsvCompareNumberWithInt(const JsVar *a, JsVarInt b, int op) {
  JsVarInt ia = 0;
  JsVarFloat fa = 0;
  int ka = conv_peekNumber(a, &ia, &fa);
  if (!ka) return -1;
  return conv_compareNumbers(ka, ia, fa, 1, b, 0, op);
}

/* A number block that only the caller holds (a temporary: an operator's or a
 * call's result, a literal's value) may take the result of the operator it
 * is an operand of, instead of a block being freed and another made. */
static ALWAYS_INLINE bool conv_isTemporaryNumber(const JsVar *v) {
  return v && (jsvGetType(v) == JSV_INTEGER || jsvGetType(v) == JSV_FLOAT) &&
         (v->flags & JSV_LOCK_MASK) == JSV_LOCK_ONE && !v->varData.ref.refs;
}

static ALWAYS_INLINE void conv_setType(JsVar *v, unsigned int type) {
  v->flags = (v->flags & ~(JsVarFlags)JSV_VARTYPEMASK) | type;
}

/* a op b for two plain numbers and an arithmetic or bit operator, as the
 * general path gives it: 1 with an integer in *i (a float when past 32
 * bits), 2 with a float in *f, 0 for the operators left to the general path
 * (comparisons, bit operators on floats). */
static ALWAYS_INLINE int conv_arithmetic(int ka, JsVarInt ia, JsVarFloat fa, int kb, JsVarInt ib, JsVarFloat fb, int op,
                                         long long *i, JsVarFloat *f) {
  if (ka == 1 && kb == 1) {
    unsigned int shift = (JsVarIntUnsigned)ib & 31;
    switch (op) {
    case '+': *i = (long long)ia + (long long)ib; return 1;
    case '-': *i = (long long)ia - (long long)ib; return 1;
    case '*': *i = (long long)ia * (long long)ib; return 1;
    case '&': *i = ia & ib; return 1;
    case '|': *i = ia | ib; return 1;
    case '^': *i = ia ^ ib; return 1;
    case LEX_LSHIFT: *i = (JsVarInt)((JsVarIntUnsigned)ia << shift); return 1;
    case LEX_RSHIFT: *i = ia >> shift; return 1;
    case LEX_RSHIFTUNSIGNED: *i = (long long)((JsVarIntUnsigned)ia >> shift); return 1;
    case '/': *f = (JsVarFloat)ia / (JsVarFloat)ib; return 2;
    case '%':
      if (ib == 0) {
        *f = NAN;
        return 2;
      }
      /* INT_MIN % -1 traps in hardware; every x % -1 is 0 */
      *i = ib == -1 ? 0 : ia % ib;
      return 1;
    default: return 0;
    }
  }
  JsVarFloat da = ka == 1 ? (JsVarFloat)ia : fa, db = kb == 1 ? (JsVarFloat)ib : fb;
  switch (op) {
  case '+': *f = da + db; return 2;
  case '-': *f = da - db; return 2;
  case '*': *f = da * db; return 2;
  case '/': *f = da / db; return 2;
  case '%': *f = fmod(da, db); return 2;
  default: return 0;
  }
}

/* The result of conv_arithmetic, stored into `into` when given, else in a
 * new block. */
static ALWAYS_INLINE JsVar *conv_putNumber(JsVar *into, int kind, long long i, JsVarFloat f) {
  if (kind == 1 && (i < JSVARINT_MIN || i > JSVARINT_MAX)) {
    kind = 2;
    f = (JsVarFloat)i;
  }
  if (!into) return kind == 1 ? conv_newInteger((JsVarInt)i) : conv_newFloat(f);
  if (kind == 1) {
    conv_setType(into, JSV_INTEGER);
    into->varData.integer = (JsVarInt)i;
  } else {
    conv_setType(into, JSV_FLOAT);
    jsvSetFloatData(into, f);
  }
  return into;
}

/* a op b for two plain numbers as the general path gives it: true with the
 * result in *result (a number result stored into `into` when given), false
 * for the operators left to the general path. */
static ALWAYS_INLINE bool conv_plainNumbersOp(int ka, JsVarInt ia, JsVarFloat fa, int kb, JsVarInt ib, JsVarFloat fb,
                                              int op, JsVar *into, JsVar **result) {
  long long i = 0;
  JsVarFloat f = 0;
  int kind = conv_arithmetic(ka, ia, fa, kb, ib, fb, op, &i, &f);
  if (kind) {
    *result = conv_putNumber(into, kind, i, f);
    return true;
  }
  int truth = conv_compareNumbers(ka, ia, fa, kb, ib, fb, op);
  if (truth < 0) return false;
  *result = conv_newBool(truth);
  return true;
}

/* Plain numbers, the common case, are read in place: no blocks for the
 * operands' values, and a number result goes into `into` when given. */
static ALWAYS_INLINE JsVar *conv_mathsOpInto(JsVar *a, JsVar *b, int op, JsVar *into) {
  JsVarInt ia = 0, ib = 0;
  JsVarFloat fa = 0, fb = 0;
  int ka = conv_peekNumber(a, &ia, &fa);
  int kb = ka ? conv_peekNumber(b, &ib, &fb) : 0;
  JsVar *result;
  if (kb && conv_plainNumbersOp(ka, ia, fa, kb, ib, fb, op, into, &result)) return result;
  return conv_mathsOpOfValues(a, b, op);
}

JsVar *jsvMathsOpSkipNames(JsVar *a, JsVar *b, int op) { return conv_mathsOpInto(a, b, op, 0); }

JsVar *jsvMathsOpSkipNamesAndUnLock(JsVar *a, JsVar *b, int op) {
  JsVar *into = conv_isTemporaryNumber(a) ? a : conv_isTemporaryNumber(b) ? b : 0;
  JsVar *result = conv_mathsOpInto(a, b, op, into);
  if (result != a) jsvUnLock(a);
  if (result != b) jsvUnLock(b);
  return result;
}

JsVar *jsvMathsOpWithIntAndUnLock(JsVar *a, JsVarInt value, int op) {
  JsVarInt ia = 0;
  JsVarFloat fa = 0;
  int ka = conv_peekNumber(a, &ia, &fa);
  JsVar *result;
  if (ka && conv_plainNumbersOp(ka, ia, fa, 1, value, 0, op, conv_isTemporaryNumber(a) ? a : 0, &result)) {
    if (result != a) jsvUnLock(a);
    return result;
  }
  JsVar *b = jsvNewFromInteger(value);
  result = conv_mathsOpOfValues(a, b, op);
  jsvUnLock2(a, b);
  return result;
}

/* The kind strict equality compares: numbers (every integer kind and floats)
 * are one kind, strings (every storage form) another, the rest by type code. */
static unsigned int conv_strictKind(JsVar *v) {
  if (jsvIsString(v)) return JSV_STRING_0;
  if (jsvIsBoolean(v)) return JSV_BOOLEAN;
  if (jsvIsNumeric(v)) return JSV_INTEGER;
  return jsvGetType(v);
}

bool jsvMathsOpTypeEqual(JsVar *a, JsVar *b) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  if (conv_strictKind(a) != conv_strictKind(b)) return false;
  return jsvGetBoolAndUnLock(jsvMathsOp(a, b, LEX_EQUAL));
}

JsVar *jsvNegateAndUnLock(JsVar *v) {
  JsVar *zero = jsvNewFromInteger(0);
  JsVar *value = jsvGetValueOf(v);
  JsVar *result = jsvMathsOp(zero, value, '-');
  jsvUnLock3(zero, value, v);
  return result;
}
