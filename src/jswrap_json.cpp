/*
 * JSON and the value printer.
 *
 * jsfGetJSONWithCallback is the one printer behind JSON.stringify, console
 * results, print(), %j and the state dump; the flag set picks the form.
 * JSON.parse reads with a temporary lexer, so the accepted syntax is that of
 * JavaScript tokens.
 *
 * Layout rules shared by arrays, typed arrays and objects: the pretty spaces
 * ("[ ", ", ", " ]" ...) only appear between items that stay on one line; a
 * line break replaces the space next to it, so indented output carries no
 * trailing blanks.
 *
 * Invariants: a value being printed carries JSV_IS_RECURSING for exactly the
 * time it is printed; nesting is bounded by the native stack check (deep
 * input raises "Too much recursion ..." and interrupts, never crashes).
 */
#include "jswrap_json.h"

#include "jsinteractive.h"
#include "jslex.h"
#include "jsparse.h"
#include "jswrapper.h"
#include "jsdevices.h"


//@jsw object JSON

/* Native stack a nesting level of printing or parsing may need. */
#define JSON_MIN_FREE_STACK 8192
/* Keys of at most this many characters may lose their quotes. */
#define JSON_MAX_UNQUOTED_KEY 14

/* Nesting depth of the printer, and whether the current print ran out of
 * native stack (it then unwinds without printing more). */
static int jsonPrintDepth;
static bool jsonPrintAborted;
/* While JSON.stringify prints: the text must be JSON that any parser reads,
 * so values without a JSON form get one (or raise) instead of the console's
 * forms. A mode rather than a flag: the flag bits below the indent level are
 * all taken. */
static bool jsonStrict;

/* Raises a catchable Error when nesting more deeply would endanger the
 * native stack. */
static bool jsonCheckStack() {
  if (jsuGetFreeStack() >= JSON_MIN_FREE_STACK) return true;
  jsExceptionHere(JSET_ERROR, "Too much recursion - the stack is about to overflow");
  return false;
}

static bool jsonShouldStop() {
  return jsonPrintAborted || jspIsInterrupted();
}

bool jsonNeedsNewLine(JsVar *v) {
  return !(jsvIsUndefined(v) || jsvIsNull(v) || jsvIsNumeric(v));
}

void jsonNewLine(JSONFlags flags, const char *whitespace, vcbprintf_callback user_callback, void *user_data) {
  user_callback("\n", user_data);
  for (unsigned int level = flags / JSON_INDENT; level > 0; level--) user_callback(whitespace, user_data);
}

/* Collects output into a small buffer so that long texts reach the sink in
 * pieces rather than one call per byte. */
typedef struct {
  vcbprintf_callback cb;
  void *data;
  size_t len;
  char buf[64];
} JsonOutBuf;

static void jsonOutFlush(JsonOutBuf *o) {
  if (!o->len) return;
  o->buf[o->len] = 0;
  o->cb(o->buf, o->data);
  o->len = 0;
}
static void jsonOutText(JsonOutBuf *o, const char *s) {
  size_t n = strlen(s);
  if (o->len + n >= sizeof(o->buf)) jsonOutFlush(o);
  memcpy(&o->buf[o->len], s, n);
  o->len += n;
}
static void jsonOutChar(JsonOutBuf *o, char ch) {
  if (o->len + 1 >= sizeof(o->buf)) jsonOutFlush(o);
  o->buf[o->len++] = ch;
}

/* JSON knows fewer short escapes than JavaScript and no \x: every other
 * byte outside printable ASCII is its Latin-1 code point. */
static const char *jsonStrictEscape(unsigned char ch, char *buf) {
  switch (ch) {
    case 8: return "\\b";
    case 9: return "\\t";
    case 10: return "\\n";
    case 12: return "\\f";
    case 13: return "\\r";
    case '"': return "\\\"";
    case '\\': return "\\\\";
    default: break;
  }
  static const char hex[] = "0123456789abcdef";
  memcpy(buf, "\\u00", 4);
  buf[4] = hex[ch >> 4];
  buf[5] = hex[ch & 15];
  buf[6] = 0;
  return buf;
}

static void jsonEscapeRange(JsVar *str, size_t from, size_t count, JsonOutBuf *o) {
  JsvStringIterator it;
  jsvStringIteratorNew(&it, str, from);
  char buf[8];
  while (count-- && jsvStringIteratorHasChar(&it)) {
    char ch = jsvStringIteratorGetChar(&it);
    if (ch >= 32 && ch <= 126 && ch != '"' && ch != '\\') jsonOutChar(o, ch);
    else jsonOutText(o, jsonStrict ? jsonStrictEscape((unsigned char)ch, buf) : escapeCharacter(ch));
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
}

/* A number's text, made on the stack: a document is mostly numbers. NaN and
 * the infinities have no JSON text. */
static NO_INLINE void jsonPrintNumber(JsVar *v, vcbprintf_callback user_callback, void *user_data) {
  if (jsonStrict && jsvIsFloat(v) && !isfinite(jsvGetFloat(v))) {
    user_callback("null", user_data);
    return;
  }
  char buf[FTOA_MAX_LENGTH];
  jsvGetString(v, buf, sizeof(buf));
  user_callback(buf, user_data);
}

static void jsonQuoteRange(JsVar *str, size_t from, size_t count, vcbprintf_callback user_callback, void *user_data) {
  JsonOutBuf o = {user_callback, user_data, 0, {0}};
  jsonOutChar(&o, '"');
  jsonEscapeRange(str, from, count, &o);
  jsonOutChar(&o, '"');
  jsonOutFlush(&o);
}

void jsfGetEscapedString(JsVar *var, vcbprintf_callback user_callback, void *user_data) {
  jsonQuoteRange(var, 0, JSVAPPENDSTRINGVAR_MAXLENGTH, user_callback, user_data);
}

/* The value of a member without running a getter (so getter/setter pairs
 * can be recognised), locked. */
static JsVar *jsonGetMemberValue(JsVar *name) {
  if (jsvIsNameWithValue(name) || jsvIsArrayBufferName(name)) return jsvSkipName(name);
  return jsvLockSafe(jsvGetFirstChild(name));
}

static void jsonPrintKey(JsVar *key, JSONFlags flags, vcbprintf_callback user_callback, void *user_data) {
  const char *colon = (flags & JSON_PRETTY) ? ": " : ":";
  bool unquoted = false;
  if (flags & JSON_DROP_QUOTES) {
    if (jsvIsInt(key)) {
      unquoted = true;
    } else {
      char buf[JSON_MAX_UNQUOTED_KEY + 2];
      size_t l = jsvGetString(key, buf, sizeof(buf));
      unquoted = l <= JSON_MAX_UNQUOTED_KEY && isIDString(buf);
    }
  }
  if (unquoted) {
    cbprintf(user_callback, user_data, "%v%s", key, colon);
  } else {
    JsVar *text = jsvAsString(key);
    if (text) jsfGetEscapedString(text, user_callback, user_data);
    jsvUnLock(text);
    user_callback(colon, user_data);
  }
}

/* The members from the iterator's position on. *printed tells whether any
 * member was written; the result whether the last one began on a new line. */
static bool jsonPrintMembers(JsvObjectIterator *it, JSONFlags flags, const char *whitespace, JSONFlags nflags,
                             vcbprintf_callback user_callback, void *user_data, bool first, bool prevNeededNewLine,
                             bool *printed) {
  bool lastOnNewLine = false;
  int sinceNewLine = 0;
  *printed = false;
  while (jsvObjectIteratorHasValue(it) && !jsonShouldStop()) {
    JsVar *key = jsvObjectIteratorGetKey(it);
    JsVar *item = jsonGetMemberValue(key);
    bool hidden = jsvIsInternalObjectKey(key) || jsvIsGetterOrSetter(item) ||
                  ((flags & JSON_IGNORE_FUNCTIONS) && jsvIsFunction(item)) ||
                  ((flags & JSON_NO_UNDEFINED) && jsvIsUndefined(item));
    if (!hidden) {
      bool needsNewLine = (flags & JSON_SOME_NEWLINES) && jsonNeedsNewLine(item);
      sinceNewLine++;
      bool newLine = (flags & JSON_ALL_NEWLINES) ||
                     ((flags & JSON_SOME_NEWLINES) && (needsNewLine || prevNeededNewLine || sinceNewLine >= 5));
      if (newLine) sinceNewLine = 1;
      if (!first) user_callback(",", user_data);
      if (newLine) jsonNewLine(nflags, whitespace, user_callback, user_data);
      else if (flags & JSON_PRETTY) user_callback(" ", user_data);
      jsonPrintKey(key, flags, user_callback, user_data);
      jsfGetJSONWithCallback(item, nflags, whitespace, user_callback, user_data);
      first = false;
      *printed = true;
      lastOnNewLine = newLine;
      prevNeededNewLine = needsNewLine;
    }
    jsvUnLock2(key, item);
    jsvObjectIteratorNext(it);
  }
  return lastOnNewLine;
}

/* The closing bracket: on its own line at the container's indent when the
 * last item began a line, else after the pretty space. */
static void jsonClose(JSONFlags flags, const char *whitespace, bool lastOnNewLine, bool empty, const char *bracket,
                      vcbprintf_callback user_callback, void *user_data) {
  if (lastOnNewLine) jsonNewLine(flags, whitespace, user_callback, user_data);
  else if ((flags & JSON_PRETTY) && !(empty && (flags & JSON_ALL_NEWLINES))) user_callback(" ", user_data);
  user_callback(bracket, user_data);
}

/* Starts one list item: separator, then a line break or the pretty space,
 * then the limit marker when the item is the first after a skipped run. */
static void jsonItemStart(JSONFlags flags, JSONFlags nflags, const char *whitespace, bool first, bool newLine,
                          bool afterSkip, vcbprintf_callback user_callback, void *user_data) {
  if (!first) user_callback(",", user_data);
  if (newLine) {
    jsonNewLine(nflags, whitespace, user_callback, user_data);
    if (afterSkip) user_callback(JSON_LIMIT_TEXT + 1, user_data);
  } else if (afterSkip) {
    user_callback(JSON_LIMIT_TEXT, user_data);
  } else if (flags & JSON_PRETTY) {
    user_callback(" ", user_data);
  }
}

static void jsonPrintArray(JsVar *var, JSONFlags flags, const char *whitespace, vcbprintf_callback user_callback,
                           void *user_data) {
  JSONFlags nflags = flags + JSON_INDENT;
  JsVarInt length = jsvGetArrayLength(var);
  bool limited = (flags & JSON_LIMIT) && length > JSON_LIMIT_AMOUNT;
  bool first = true, prevNeededNewLine = false, lastOnNewLine = false;
  user_callback("[", user_data);
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, var);
  for (JsVarInt i = 0; i < length && !jsonShouldStop(); i++) {
    bool afterSkip = false;
    if (limited && i == JSON_LIMITED_AMOUNT) {
      i = length - JSON_LIMITED_AMOUNT;
      afterSkip = true;
    }
    while (jsvObjectIteratorHasValue(&it) && jsvIsInt(it.var) && jsvGetInteger(it.var) < i) jsvObjectIteratorNext(&it);
    bool present = jsvObjectIteratorHasValue(&it) && jsvIsInt(it.var) && jsvGetInteger(it.var) == i;
    JsVar *item = present ? jsvSkipName(it.var) : 0;
    bool needsNewLine = (flags & JSON_SOME_NEWLINES) && jsonNeedsNewLine(item);
    bool newLine = (flags & JSON_ALL_NEWLINES) || ((flags & JSON_SOME_NEWLINES) && (needsNewLine || prevNeededNewLine));
    jsonItemStart(flags, nflags, whitespace, first, newLine, afterSkip, user_callback, user_data);
    bool asNull = (flags & JSON_NO_UNDEFINED) &&
                  (jsvIsUndefined(item) || ((flags & JSON_IGNORE_FUNCTIONS) && jsvIsFunction(item)));
    if (asNull) user_callback("null", user_data);
    else jsfGetJSONWithCallback(item, nflags, whitespace, user_callback, user_data);
    jsvUnLock(item);
    first = false;
    lastOnNewLine = newLine;
    prevNeededNewLine = needsNewLine;
  }
  /* Named members of an array (a match's "index" and "input"...) are shown
   * on the console; JSON data output keeps to the elements. */
  if ((flags & JSON_PRETTY) && !(flags & JSON_NO_UNDEFINED) && !jsonShouldStop()) {
    while (jsvObjectIteratorHasValue(&it) && jsvIsInt(it.var)) jsvObjectIteratorNext(&it);
    bool printed;
    bool nl = jsonPrintMembers(&it, flags, whitespace, nflags, user_callback, user_data, first, prevNeededNewLine,
                               &printed);
    if (printed) {
      lastOnNewLine = nl;
      first = false;
    }
  }
  jsvObjectIteratorFree(&it);
  jsonClose(flags, whitespace, lastOnNewLine, first, "]", user_callback, user_data);
}

static void jsonPrintArrayBuffer(JsVar *var, JSONFlags flags, const char *whitespace, vcbprintf_callback user_callback,
                                 void *user_data) {
  JSONFlags nflags = flags + JSON_INDENT;
  bool isPlainBuffer = var->varData.arraybuffer.type == ARRAYBUFFERVIEW_ARRAYBUFFER;
  bool asArray = (flags & JSON_ARRAYBUFFER_AS_ARRAY) != 0;
  const char *className = jswGetBasicObjectName(var);
  if (!className) className = "ArrayBuffer";
  JsVarInt length = (JsVarInt)jsvGetArrayBufferLength(var);

  bool allZero = true;
  JsvArrayBufferIterator it;
  jsvArrayBufferIteratorNew(&it, var, 0);
  while (allZero && jsvArrayBufferIteratorHasElement(&it)) {
    if (jsvArrayBufferIteratorGetFloatValue(&it) != 0) allZero = false;
    jsvArrayBufferIteratorNext(&it);
  }
  jsvArrayBufferIteratorFree(&it);
  if (allZero && !asArray) {
    cbprintf(user_callback, user_data, "new %s(%d)", className, length);
    return;
  }

  if (asArray) user_callback("[", user_data);
  else cbprintf(user_callback, user_data, "new %s([", isPlainBuffer ? "Uint8Array" : className);
  bool limited = (flags & JSON_LIMIT) && length > JSON_LIMIT_AMOUNT;
  bool newLine = (flags & JSON_ALL_NEWLINES) != 0;
  jsvArrayBufferIteratorNew(&it, var, 0);
  for (JsVarInt i = 0; i < length && !jsonShouldStop(); i++) {
    bool afterSkip = false;
    if (limited && i == JSON_LIMITED_AMOUNT) {
      i = length - JSON_LIMITED_AMOUNT;
      afterSkip = true;
      jsvArrayBufferIteratorFree(&it);
      jsvArrayBufferIteratorNew(&it, var, (size_t)i);
    }
    if (!jsvArrayBufferIteratorHasElement(&it)) break;
    /* typed arrays have no pretty space inside their brackets */
    JSONFlags itemFlags = i == 0 ? (flags & ~(JSONFlags)JSON_PRETTY) : flags;
    jsonItemStart(itemFlags, nflags, whitespace, i == 0, newLine, afterSkip, user_callback, user_data);
    JsVar *item = jsvArrayBufferIteratorGetValue(&it);
    jsonPrintNumber(item, user_callback, user_data);
    jsvUnLock(item);
    jsvArrayBufferIteratorNext(&it);
  }
  jsvArrayBufferIteratorFree(&it);
  if (newLine && length > 0) jsonNewLine(flags, whitespace, user_callback, user_data);
  user_callback(asArray ? "]" : "])", user_data);
  if (!asArray && isPlainBuffer) user_callback(".buffer", user_data);
}

/* Function body text, with each byte of tokenised code spelled out as its
 * token and a space where two words would otherwise run together. */
static void jsonPrintFunctionCode(JsVar *code, vcbprintf_callback user_callback, void *user_data) {
  JsonOutBuf o = {user_callback, user_data, 0, {0}};
  JsvStringIterator it;
  jsvStringIteratorNew(&it, code, 0);
  unsigned char lastch = 0;
  while (jsvStringIteratorHasChar(&it)) {
    unsigned char ch = (unsigned char)jsvStringIteratorGetChar(&it);
    if (lastch && jslNeedSpaceBetween(lastch, ch)) jsonOutChar(&o, ' ');
    if (ch >= LEX_TOKEN_START) {
      char tokenText[32];
      jslFunctionCharAsString(ch, tokenText, sizeof(tokenText));
      jsonOutText(&o, tokenText);
    } else {
      jsonOutChar(&o, (char)ch);
    }
    lastch = ch;
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  jsonOutFlush(&o);
}

void jsfGetJSONForFunctionWithCallback(JsVar *var, JSONFlags flags, vcbprintf_callback user_callback, void *user_data) {
  JsVar *code = 0;
  bool firstParam = true;
  user_callback("(", user_data);
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, var);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *child = it.var;
    if (jsvIsFunctionParameter(child)) {
      if (!firstParam) user_callback(",", user_data);
      firstParam = false;
      JsVar *paramName = jsvNewFromStringVar(child, 1, JSVAPPENDSTRINGVAR_MAXLENGTH);
      cbprintf(user_callback, user_data, "%v", paramName);
      jsvUnLock(paramName);
    } else if (!code && jsvIsStringEqual(child, "\xFF" "cod")) {
      code = jsvSkipName(child);
    }
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  user_callback(") ", user_data);

  if (jsvIsNativeFunction(var)) {
    user_callback("{ [native code] }", user_data);
  } else if (!jsvIsString(code) || jsvIsEmptyString(code)) {
    user_callback("{}", user_data);
  } else if (flags & JSON_LIMIT) {
    cbprintf(user_callback, user_data, "{%s}", JSON_LIMIT_TEXT);
  } else {
    bool multiLine = jsvGetStringIndexOf(code, '\n') >= 0;
    user_callback(multiLine ? "{\n  " : "{", user_data);
    if (jsvIsFunctionReturn(var)) user_callback("return ", user_data);
    jsonPrintFunctionCode(code, user_callback, user_data);
    user_callback(multiLine ? "\n}" : "}", user_data);
  }
  jsvUnLock(code);
}

static bool jsonIsBuiltInObjectToString(JsVar *fn) {
  return jsvIsNativeFunction(fn) && fn->varData.native.ptr == jsnGetIdFromFunction((JsnFunction)jswrap_object_toString);
}

/* SHOW_OBJECT_NAMES: "Name: " when the object's constructor is a global,
 * and true when a toString of the object's own has printed it instead. */
static bool jsonPrintObjectName(JsVar *var, vcbprintf_callback user_callback, void *user_data) {
  JsVar *proto = jsvObjectGetChild(var, "__proto__", 0);
  JsVar *constructor = jsvIsObject(proto) ? jsvObjectGetChild(proto, "constructor", 0) : 0;
  jsvUnLock(proto);
  if (constructor && execInfo.root) {
    JsVar *globalName = jsvGetIndexOf(execInfo.root, constructor, true);
    if (globalName) cbprintf(user_callback, user_data, "%v: ", globalName);
    jsvUnLock(globalName);
  }
  jsvUnLock(constructor);
  JsVar *toStringFn = jspGetNamedField(var, "toString", false);
  bool printed = false;
  if (jsvIsFunction(toStringFn) && !jsonIsBuiltInObjectToString(toStringFn)) {
    JsVar *text = jspExecuteFunction(toStringFn, var, 0, 0);
    cbprintf(user_callback, user_data, "%v", text);
    jsvUnLock(text);
    printed = true;
  }
  jsvUnLock(toStringFn);
  return printed;
}

static void jsonPrintObject(JsVar *var, JSONFlags flags, const char *whitespace, vcbprintf_callback user_callback,
                            void *user_data) {
  if (flags & JSON_SHOW_DEVICES) {
    IOEventFlags device = jsiGetDeviceFromClass(var);
    if (device != EV_NONE) {
      user_callback(jshGetDeviceString(device), user_data);
      return;
    }
  }
  if ((flags & JSON_SHOW_OBJECT_NAMES) && jsonPrintObjectName(var, user_callback, user_data)) return;
  user_callback("{", user_data);
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, var);
  bool printed;
  bool lastOnNewLine =
      jsonPrintMembers(&it, flags, whitespace, flags + JSON_INDENT, user_callback, user_data, true, false, &printed);
  jsvObjectIteratorFree(&it);
  jsonClose(flags, whitespace, lastOnNewLine, !printed, "}", user_callback, user_data);
}

static void jsonPrintString(JsVar *var, JSONFlags flags, vcbprintf_callback user_callback, void *user_data) {
  size_t length = jsvGetStringLength(var);
  if ((flags & JSON_LIMIT) && length > JSON_LIMIT_STRING_AMOUNT) {
    jsonQuoteRange(var, 0, JSON_LIMITED_STRING_AMOUNT, user_callback, user_data);
    user_callback(JSON_LIMIT_TEXT, user_data);
    jsonQuoteRange(var, length - JSON_LIMITED_STRING_AMOUNT, JSON_LIMITED_STRING_AMOUNT, user_callback, user_data);
  } else {
    jsfGetEscapedString(var, user_callback, user_data);
  }
}

void jsfGetJSONWithCallback(JsVar *var, JSONFlags flags, const char *whitespace, vcbprintf_callback user_callback,
                            void *user_data) {
  if (!whitespace) whitespace = "  ";
  if (jsvIsUndefined(var)) {
    user_callback("undefined", user_data);
    return;
  }
  if (var->flags & JSV_IS_RECURSING) {
    if (jsonStrict) {
      jsExceptionHere(JSET_TYPEERROR, "Converting circular structure to JSON");
      jsonPrintAborted = true;
    } else {
      user_callback(JSON_LIMIT_TEXT, user_data);
    }
    return;
  }
  if (jsonPrintDepth == 0) jsonPrintAborted = false;
  bool container = jsvIsArray(var) || jsvIsObject(var);
  if (container && !jsonCheckStack()) {
    jsonPrintAborted = true;
    return;
  }
  jsonPrintDepth++;
  var->flags |= JSV_IS_RECURSING;
  if (jsvIsArray(var)) {
    jsonPrintArray(var, flags, whitespace, user_callback, user_data);
  } else if (jsvIsArrayBuffer(var)) {
    jsonPrintArrayBuffer(var, flags, whitespace, user_callback, user_data);
  } else if (jsvIsFunction(var)) {
    if (flags & JSON_IGNORE_FUNCTIONS) {
      user_callback("undefined", user_data);
    } else {
      user_callback("function ", user_data);
      jsfGetJSONForFunctionWithCallback(var, flags, user_callback, user_data);
    }
  } else if (jsvIsString(var) && !jsvIsName(var)) {
    jsonPrintString(var, flags, user_callback, user_data);
  } else if (jsvIsObject(var)) {
    jsonPrintObject(var, flags, whitespace, user_callback, user_data);
  } else if (jsvIsBasic(var) || jsvIsNull(var)) {
    if (jsvIsNumeric(var) && !jsvIsPin(var) && !jsvIsName(var)) {
      jsonPrintNumber(var, user_callback, user_data);
    } else if (jsonStrict && jsvIsPin(var)) {
      cbprintf(user_callback, user_data, "%q", var);  // a pin's name, which JSON has only as text
    } else {
      cbprintf(user_callback, user_data, "%v", var);
    }
  } else {
    user_callback("undefined", user_data);
  }
  var->flags &= ~(JsVarFlags)JSV_IS_RECURSING;
  jsonPrintDepth--;
}

void jsfGetJSONWhitespace(JsVar *var, JsVar *result, JSONFlags flags, const char *whitespace) {
  JsvStringIterator it;
  jsvStringIteratorNew(&it, result, 0);
  jsvStringIteratorGotoEnd(&it);
  jsfGetJSONWithCallback(var, flags, whitespace, jsvStringIteratorPrintfCallback, &it);
  jsvStringIteratorFree(&it);
}

void jsfGetJSON(JsVar *var, JsVar *result, JSONFlags flags) {
  jsfGetJSONWhitespace(var, result, flags, 0);
}

static void jsonConsoleCallback(const char *str, void *user_data) {
  NOT_USED(user_data);
  jsiConsolePrintString(str);
}

void jsfPrintJSON(JsVar *var, JSONFlags flags) {
  jsfGetJSONWithCallback(var, flags, 0, jsonConsoleCallback, 0);
}

/* The largest indent JSON.stringify accepts. */
#define JSON_MAX_INDENT 10

//@jsw static JSON stringify jsvar,jsvar,jsvar -> jsvar
JsVar *jswrap_json_stringify(JsVar *v, JsVar *replacer, JsVar *space) {
  NOT_USED(replacer);
  char whitespace[JSON_MAX_INDENT + 1] = "";
  if (jsvIsNumeric(space) && !jsvIsBoolean(space)) {
    JsVarInt n = jsvGetInteger(space);
    if (n > JSON_MAX_INDENT) n = JSON_MAX_INDENT;
    if (n > 0) {
      memset(whitespace, ' ', (size_t)n);
      whitespace[n] = 0;
    }
  } else if (jsvIsString(space)) {
    jsvGetStringChars(space, 0, whitespace, JSON_MAX_INDENT);
    whitespace[JSON_MAX_INDENT] = 0;
  }
  JSONFlags flags = JSON_FLAGS_STRINGIFY;
  if (whitespace[0]) flags |= JSON_ALL_NEWLINES | JSON_PRETTY;
  JsVar *result = jsvNewFromEmptyString();
  if (!result) return 0;
  jsonStrict = true;
  jsfGetJSONWhitespace(v, result, flags, whitespace);
  jsonStrict = false;
  if (jspHasError()) {
    jsvUnLock(result);
    return 0;
  }
  return result;
}

/* Integer texts longer than this could pass 64 bits and are read as floats. */
#define JSON_MAX_EXACT_INT_DIGITS 15

static JsVar *jsonParseNumber() {
  const char *text = jslGetTokenValueAsString();
  JsVar *v;
  if (lex->tk == LEX_FLOAT) v = jsvNewFromFloat(stringToFloat(text));
  else if (strlen(text) > JSON_MAX_EXACT_INT_DIGITS) v = jsvNewFromFloat(stringToFloat(text));
  else v = jsvNewFromLongInteger(stringToInt(text));
  jslGetNextToken();
  return v;
}

static JsVar *jsonParseValue();

static JsVar *jsonParseArray() {
  jslGetNextToken();
  JsVar *arr = jsvNewEmptyArray();
  while (lex->tk != ']' && !jspHasError()) {
    JsVar *value = jsonParseValue();
    if (jspHasError()) {
      jsvUnLock(value);
      break;
    }
    jsvArrayPushAndUnLock(arr, value);
    if (lex->tk != ']' && !jslMatch(',')) break;
  }
  if (!jspHasError()) jslMatch(']');
  if (jspHasError()) {
    jsvUnLock(arr);
    return 0;
  }
  return arr;
}

static JsVar *jsonParseObject() {
  jslGetNextToken();
  JsVar *obj = jsvNewObject();
  while (lex->tk == LEX_STR && !jspHasError()) {
    JsVar *key = jsvAsArrayIndexAndUnLock(jslGetTokenValueAsVar());
    jslGetNextToken();
    JsVar *value = 0;
    if (jslMatch(':')) value = jsonParseValue();
    if (!jspHasError() && obj && key) jsvObjectSetChildVar(obj, key, value);
    jsvUnLock2(key, value);
    if (jspHasError()) break;
    if (lex->tk != '}' && !jslMatch(',')) break;
  }
  if (!jspHasError()) jslMatch('}');
  if (jspHasError()) {
    jsvUnLock(obj);
    return 0;
  }
  return obj;
}

static JsVar *jsonParseValue() {
  JsVar *v = 0;
  switch (lex->tk) {
  case '-':
    jslGetNextToken();
    if (lex->tk == LEX_INT || lex->tk == LEX_FLOAT) v = jsvNegateAndUnLock(jsonParseNumber());
    return v;
  case LEX_INT:
  case LEX_FLOAT:
    return jsonParseNumber();
  case LEX_STR:
    v = jslGetTokenValueAsVar();
    jslGetNextToken();
    return v;
  case LEX_R_TRUE:
  case LEX_R_FALSE:
    v = jsvNewFromBool(lex->tk == LEX_R_TRUE);
    jslGetNextToken();
    return v;
  case LEX_R_NULL:
    jslGetNextToken();
    return jsvNewNull();
  case '[':
    return jsonCheckStack() ? jsonParseArray() : 0;
  case '{':
    return jsonCheckStack() ? jsonParseObject() : 0;
  default: {
    char tokenName[32];
    jslTokenAsString(lex->tk, tokenName, sizeof(tokenName));
    jsExceptionHere(JSET_SYNTAXERROR, "Expecting a valid value, got %s", tokenName);
    return 0;
  }
  }
}

//@jsw static JSON parse jsvar -> jsvar
JsVar *jswrap_json_parse(JsVar *v) {
  JsVar *text = jsvAsString(v);
  if (!text) return 0;
  JsLex jsonLex;
  JsLex *oldLex = jslSetLex(&jsonLex);
  jslInit(text);
  jsvUnLock(text);
  JsVar *result = jsonParseValue();
  jslKill();
  jslSetLex(oldLex);
  return result;
}
