/*
 * The String constructor, String.fromCharCode and String.prototype.
 *
 * Strings are byte strings: indices and lengths count bytes and case mapping
 * touches only ASCII letters. Searching works on one contiguous run of the
 * string's bytes (JsStringBytes), read in place for flat and native strings
 * and copied once otherwise, so every search is linear in the text.
 *
 * Global replace, split and global match with a RegExp walk the original
 * string once, moving on by one character after an empty match so that every
 * such loop ends.
 */
#include "jswrap_string.h"

#include "jsparse.h"
#include "jsvariterator.h"
#include "jswrap_regexp.h"
#include "jswrapper.h"

JsStringBytes::JsStringBytes(JsVar *str) : held(0), ptr(""), len(0) {
  if (!jsvIsString(str)) return;
  if (jsvIsFlatString(str) || jsvIsNativeString(str)) {
    size_t l = 0;
    char *p = jsvGetDataPointer(str, &l);
    if (p) {
      held = jsvLockAgain(str);
      ptr = p;
      len = l;
      return;
    }
  }
  size_t length = jsvGetStringLength(str);
  copy.resize(length + 1); /* room for the terminator jsvGetStringChars may write */
  copy.resize(jsvGetStringChars(str, 0, copy.data(), length));
  ptr = copy.data();
  len = copy.size();
}

JsStringBytes::~JsStringBytes() {
  jsvUnLock(held);
}

static JsVar *stringFromBytes(const char *data, size_t length) {
  return jsvNewStringOfLength((unsigned int)length, data);
}

/* Index of the first occurrence of needle in hay at or after from, or -1. */
static JsVarInt stringFind(const JsStringBytes &hay, const JsStringBytes &needle, size_t from) {
  if (needle.length() > hay.length() || from > hay.length() - needle.length()) return -1;
  if (!needle.length()) return (JsVarInt)from;
  const char *found = (const char *)memmem(hay.data() + from, hay.length() - from, needle.data(), needle.length());
  return found ? (JsVarInt)(found - hay.data()) : -1;
}

//@jsw constructor String String argarray -> jsvar
JsVar *jswrap_string_constructor(JsVar *args) {
  if (jsvGetArrayLength(args) == 0) return jsvNewFromEmptyString();
  return jsvAsStringAndUnLock(jsvGetArrayItem(args, 0));
}

//@jsw static String fromCharCode argarray -> jsvar
JsVar *jswrap_string_fromCharCode(JsVar *args) {
  std::string bytes;
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, args);
  while (jsvObjectIteratorHasValue(&it)) {
    bytes.push_back((char)jsvGetIntegerAndUnLock(jsvObjectIteratorGetValue(&it)));
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  return stringFromBytes(bytes.data(), bytes.size());
}

//@jsw getter String.prototype length this -> jsvar : jswrap_object_length(thisArg)

/* The byte at idx, or -1 past the end: one walk to the block holding it
 * rather than one to measure the string and another to reach it. */
static int stringByteAt(JsVar *str, JsVarInt idx) {
  if (!jsvIsString(str) || idx < 0) return -1;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, str, (size_t)idx);
  int ch = jsvStringIteratorGetCharOrMinusOne(&it);
  jsvStringIteratorFree(&it);
  /* a native string whose text has gone still has its length, and reads as zeros */
  if (ch < 0 && jsvIsNativeString(str) && (size_t)idx < jsvGetStringLength(str)) ch = 0;
  return ch;
}

//@jsw method String charAt this,int -> jsvar
JsVar *jswrap_string_charAt(JsVar *parent, JsVarInt idx) {
  int ch = stringByteAt(parent, idx);
  if (ch < 0) return jsvNewFromEmptyString();
  char c = (char)ch;
  return stringFromBytes(&c, 1);
}

//@jsw method String charCodeAt this,int -> int
JsVarInt jswrap_string_charCodeAt(JsVar *parent, JsVarInt idx) {
  int ch = stringByteAt(parent, idx);
  return ch < 0 ? 0 : ch;
}

//@jsw method String indexOf this,jsvar,jsvar -> int : jswrap_string_indexOf(thisArg,a1,a2,false)
//@jsw method String lastIndexOf this,jsvar,jsvar -> int : jswrap_string_indexOf(thisArg,a1,a2,true)
//@jsw method String includes this,jsvar,jsvar -> bool : jswrap_string_indexOf(thisArg,a1,a2,false)>=0

JsVarInt jswrap_string_indexOf(JsVar *parent, JsVar *substring, JsVar *fromIndex, bool lastIndexOf) {
  if (!jsvIsString(parent)) return 0;
  JsVar *searchVar = jsvAsString(substring);
  if (!searchVar) return -1;
  JsStringBytes hay(parent), needle(searchVar);
  jsvUnLock(searchVar);
  if (needle.length() > hay.length()) return -1;
  JsVarInt last = (JsVarInt)(hay.length() - needle.length());
  bool haveFrom = jsvIsNumeric(fromIndex);
  JsVarInt from = haveFrom ? jsvGetInteger(fromIndex) : 0;
  if (!lastIndexOf) {
    if (from < 0) from = 0;
    if (from > last + 1) from = last + 1;
    return stringFind(hay, needle, (size_t)from);
  }
  JsVarInt start = last;
  if (haveFrom) {
    if (from < 0) from = 0;
    if (from < start) start = from;
  }
  for (JsVarInt p = start; p >= 0; p--) {
    if (!memcmp(hay.data() + p, needle.data(), needle.length())) return p;
  }
  return -1;
}

/* Whether str continues with search at position pos. */
static bool stringHasAt(JsVar *parent, JsVar *search, JsVarInt pos) {
  if (!jsvIsString(parent) || pos < 0) return false;
  JsVar *searchVar = jsvAsString(search);
  if (!searchVar) return false;
  JsStringBytes hay(parent), needle(searchVar);
  jsvUnLock(searchVar);
  if ((size_t)pos + needle.length() > hay.length()) return false;
  return !memcmp(hay.data() + pos, needle.data(), needle.length());
}

//@jsw method String startsWith this,jsvar,int -> bool
bool jswrap_string_startsWith(JsVar *parent, JsVar *search, JsVarInt position) {
  return stringHasAt(parent, search, position);
}

//@jsw method String endsWith this,jsvar,jsvar -> bool
bool jswrap_string_endsWith(JsVar *parent, JsVar *search, JsVar *length) {
  if (!jsvIsString(parent)) return false;
  JsVarInt end = jsvIsNumeric(length) ? jsvGetInteger(length) : (JsVarInt)jsvGetStringLength(parent);
  JsVar *searchVar = jsvAsString(search);
  JsVarInt searchLength = (JsVarInt)jsvGetStringLength(searchVar);
  jsvUnLock(searchVar);
  int64_t position = (int64_t)end - searchLength;
  return position >= 0 && stringHasAt(parent, search, (JsVarInt)position);
}

/* The characters from start (at least 0) up to before end, clipped to the string. */
static JsVar *stringRange(JsVar *parent, JsVarInt start, JsVarInt end) {
  JsVar *str = jsvAsString(parent);
  if (!str) return 0;
  JsVarInt length = (JsVarInt)jsvGetStringLength(str);
  if (start < 0) start = 0;
  if (end > length) end = length;
  JsVar *result = start < end ? jsvNewFromStringVar(str, (size_t)start, (size_t)(end - start)) : jsvNewFromEmptyString();
  jsvUnLock(str);
  return result;
}

static JsVarInt stringLengthOf(JsVar *v) {
  if (jsvIsString(v)) return (JsVarInt)jsvGetStringLength(v);
  JsVar *str = jsvAsString(v);
  JsVarInt length = (JsVarInt)jsvGetStringLength(str);
  jsvUnLock(str);
  return length;
}

//@jsw method String substring this,int,jsvar -> jsvar
JsVar *jswrap_string_substring(JsVar *parent, JsVarInt pStart, JsVar *vEnd) {
  JsVarInt end = jsvIsUndefined(vEnd) ? JSVARINT_MAX : jsvGetInteger(vEnd);
  if (pStart < 0) pStart = 0;
  if (end < 0) end = 0;
  if (end < pStart) {
    JsVarInt t = pStart;
    pStart = end;
    end = t;
  }
  return stringRange(parent, pStart, end);
}

//@jsw method String substr this,int,jsvar -> jsvar
JsVar *jswrap_string_substr(JsVar *parent, JsVarInt pStart, JsVar *vLen) {
  JsVarInt length = stringLengthOf(parent);
  JsVarInt count = jsvIsUndefined(vLen) ? JSVARINT_MAX : jsvGetInteger(vLen);
  if (count < 0) count = 0;
  if (pStart < 0) pStart += length;
  if (pStart < 0) pStart = 0;
  JsVarInt end = count > JSVARINT_MAX - pStart ? JSVARINT_MAX : pStart + count;
  return stringRange(parent, pStart, end);
}

//@jsw method String slice this,int,jsvar -> jsvar
JsVar *jswrap_string_slice(JsVar *parent, JsVarInt pStart, JsVar *vEnd) {
  JsVarInt length = stringLengthOf(parent);
  JsVarInt end = jsvIsUndefined(vEnd) ? length : jsvGetInteger(vEnd);
  if (pStart < 0) pStart += length;
  if (end < 0) end += length;
  return stringRange(parent, pStart < 0 ? 0 : pStart, end < 0 ? 0 : end);
}

//@jsw method String toUpperCase this -> jsvar : jswrap_string_toUpperLowerCase(thisArg,true)
//@jsw method String toLowerCase this -> jsvar : jswrap_string_toUpperLowerCase(thisArg,false)

JsVar *jswrap_string_toUpperLowerCase(JsVar *parent, bool upper) {
  JsVar *str = jsvAsString(parent);
  if (!str) return 0;
  std::string out;
  {
    JsStringBytes bytes(str);
    out.assign(bytes.data(), bytes.length());
  }
  jsvUnLock(str);
  for (char &ch : out) ch = upper ? jsvStringCharToUpper(ch) : jsvStringCharToLower(ch);
  return stringFromBytes(out.data(), out.size());
}

//@jsw method String trim this -> jsvar
JsVar *jswrap_string_trim(JsVar *parent) {
  JsVar *str = jsvAsString(parent);
  if (!str) return 0;
  size_t start = 0, end;
  {
    JsStringBytes bytes(str);
    end = bytes.length();
    while (start < end && isWhitespace(bytes.data()[start])) start++;
    while (end > start && isWhitespace(bytes.data()[end - 1])) end--;
  }
  JsVar *result = jsvNewFromStringVar(str, start, end - start);
  jsvUnLock(str);
  return result;
}

//@jsw method String repeat this,int -> jsvar
JsVar *jswrap_string_repeat(JsVar *parent, JsVarInt count) {
  if (count < 0) {
    jsExceptionHere(JSET_ERROR, "Invalid count value");
    return 0;
  }
  JsVar *str = jsvAsString(parent);
  JsVar *result = jsvNewFromEmptyString();
  if (str && result && !jsvIsEmptyString(str)) {
    JsvStringIterator it;
    jsvStringIteratorNew(&it, result, 0);
    for (JsVarInt i = 0; i < count && it.var && !jspIsInterrupted(); i++) jsvStringIteratorAppendString(&it, str, 0);
    jsvStringIteratorFree(&it);
  }
  jsvUnLock(str);
  return result;
}

/* ------------------------------------------------------------ with RegExp */

/* match(): every successive match's text of a global RegExp. */
static JsVar *stringMatchAll(JsVar *str, JsVar *regexp) {
  std::string pattern;
  bool ignoreCase;
  if (!jswrap_regexp_getPattern(regexp, pattern, &ignoreCase)) return 0;
  JsStringBytes subject(str);
  JsVar *result = 0;
  size_t pos = 0;
  JsRegExpMatch m;
  while (!jspIsInterrupted() && jswrap_regexp_matchBytes(pattern, ignoreCase, subject.data(), subject.length(), pos, &m)) {
    if (!result) result = jsvNewEmptyArray();
    if (!result) break;
    jsvArrayPushAndUnLock(result, stringFromBytes(subject.data() + m.index, m.end - m.index));
    pos = m.end > m.index ? m.end : m.end + 1;
  }
  jsvObjectSetChildAndUnLock(regexp, "lastIndex", jsvNewFromInteger(0));
  return result ? result : jsvNewNull();
}

//@jsw method String match this,jsvar -> jsvar
JsVar *jswrap_string_match(JsVar *parent, JsVar *subStr) {
  if (!jsvIsString(parent) || jsvIsUndefined(subStr)) return 0;
  if (jswrap_regexp_isRegExp(subStr)) {
    if (jswrap_regexp_hasFlag(subStr, 'g')) return stringMatchAll(parent, subStr);
    jsvObjectSetChildAndUnLock(subStr, "lastIndex", jsvNewFromInteger(0));
    return jswrap_regexp_exec(subStr, parent);
  }
  JsVar *search = jsvAsString(subStr);
  JsVarInt idx = jswrap_string_indexOf(parent, search, 0, false);
  JsVar *result = 0;
  if (idx >= 0) {
    result = jsvNewEmptyArray();
    if (result) {
      jsvArrayPush(result, search);
      jsvObjectSetChildAndUnLock(result, "index", jsvNewFromInteger(idx));
      jsvObjectSetChild(result, "input", parent);
    }
  }
  jsvUnLock(search);
  return result;
}

/* The text a string replacement stands for: "$1".."$9" insert the groups
 * the match has; any other "$" is kept as written. */
static void stringExpandReplacement(std::string &out, const JsStringBytes &repl, const char *subject,
                                    const JsRegExpMatch *m) {
  const char *r = repl.data();
  size_t n = repl.length();
  for (size_t i = 0; i < n; i++) {
    if (r[i] == '$' && i + 1 < n && r[i + 1] >= '1' && r[i + 1] <= '9' && r[i + 1] - '0' <= m->groups) {
      int g = r[i + 1] - '1';
      out.append(subject + m->groupStart[g], m->groupEnd[g] - m->groupStart[g]);
      i++;
    } else {
      out.push_back(r[i]);
    }
  }
}

/* A function replacement's result for one match: called with the matched
 * text, each group, the position in the original string and the string. */
static void stringCallReplacement(std::string &out, JsVar *fn, JsVar *str, const char *subject,
                                  const JsRegExpMatch *m) {
  JsVar *args[REGEXP_MAX_GROUPS + 3];
  int argCount = 0;
  args[argCount++] = stringFromBytes(subject + m->index, m->end - m->index);
  for (int g = 0; g < m->groups; g++)
    args[argCount++] = stringFromBytes(subject + m->groupStart[g], m->groupEnd[g] - m->groupStart[g]);
  args[argCount++] = jsvNewFromInteger((JsVarInt)m->index);
  args[argCount++] = jsvLockAgain(str);
  JsVar *text = jsvAsStringAndUnLock(jspExecuteFunction(fn, 0, argCount, args));
  jsvUnLockMany((unsigned int)argCount, args);
  JsStringBytes bytes(text);
  out.append(bytes.data(), bytes.length());
  jsvUnLock(text);
}

static JsVar *stringReplaceRegExp(JsVar *str, JsVar *regexp, JsVar *replacement) {
  std::string pattern;
  bool ignoreCase;
  if (!jswrap_regexp_getPattern(regexp, pattern, &ignoreCase)) return jsvLockAgain(str);
  bool global = jswrap_regexp_hasFlag(regexp, 'g');
  JsVar *replText = jsvIsFunction(replacement) ? 0 : jsvAsString(replacement);
  JsStringBytes subject(str);
  std::string out;
  bool any = false;
  size_t copied = 0, pos = 0;
  JsRegExpMatch m;
  while (!jspIsInterrupted() && !jspHasError() &&
         jswrap_regexp_matchBytes(pattern, ignoreCase, subject.data(), subject.length(), pos, &m)) {
    any = true;
    out.append(subject.data() + copied, m.index - copied);
    if (replText) {
      JsStringBytes repl(replText);
      stringExpandReplacement(out, repl, subject.data(), &m);
    } else {
      stringCallReplacement(out, replacement, str, subject.data(), &m);
    }
    copied = m.end;
    if (!global) break;
    pos = m.end > m.index ? m.end : m.end + 1;
    if (pos > subject.length()) break;
  }
  jsvUnLock(replText);
  jsvObjectSetChildAndUnLock(regexp, "lastIndex", jsvNewFromInteger(0));
  if (!any) return jsvLockAgain(str);
  out.append(subject.data() + copied, subject.length() - copied);
  return stringFromBytes(out.data(), out.size());
}

//@jsw method String replace this,jsvar,jsvar -> jsvar
JsVar *jswrap_string_replace(JsVar *parent, JsVar *subStr, JsVar *newSubStr) {
  JsVar *str = jsvAsString(parent);
  if (!str) return 0;
  if (jswrap_regexp_isRegExp(subStr)) {
    JsVar *result = stringReplaceRegExp(str, subStr, newSubStr);
    jsvUnLock(str);
    return result;
  }
  JsVar *search = jsvAsString(subStr);
  JsVar *result = 0;
  {
    JsStringBytes hay(str), needle(search);
    JsVarInt idx = stringFind(hay, needle, 0);
    if (idx >= 0) {
      std::string out(hay.data(), (size_t)idx);
      if (jsvIsFunction(newSubStr)) {
        JsRegExpMatch m;
        m.index = (size_t)idx;
        m.end = (size_t)idx + needle.length();
        m.groups = 0;
        stringCallReplacement(out, newSubStr, str, hay.data(), &m);
      } else {
        JsVar *replText = jsvAsString(newSubStr);
        JsStringBytes repl(replText);
        out.append(repl.data(), repl.length());
        jsvUnLock(replText);
      }
      size_t after = (size_t)idx + needle.length();
      out.append(hay.data() + after, hay.length() - after);
      result = stringFromBytes(out.data(), out.size());
    }
  }
  jsvUnLock(search);
  if (!result) return str;
  jsvUnLock(str);
  return result;
}

static JsVar *stringSplitRegExp(JsVar *str, JsVar *regexp, JsVar *result) {
  std::string pattern;
  bool ignoreCase;
  if (!jswrap_regexp_getPattern(regexp, pattern, &ignoreCase)) {
    jsvArrayPush(result, str);
    return result;
  }
  JsStringBytes subject(str);
  size_t len = subject.length();
  size_t last = 0, pos = 0;
  JsRegExpMatch m;
  while (!jspIsInterrupted() && jswrap_regexp_matchBytes(pattern, ignoreCase, subject.data(), len, pos, &m)) {
    if (m.index >= len) break;
    if (m.end == m.index && m.index == last) {
      /* an empty match where the last piece ended cuts nothing */
      pos = m.index + 1;
      continue;
    }
    jsvArrayPushAndUnLock(result, stringFromBytes(subject.data() + last, m.index - last));
    last = m.end;
    pos = m.end > m.index ? m.end : m.end + 1;
  }
  jsvArrayPushAndUnLock(result, stringFromBytes(subject.data() + last, len - last));
  jsvObjectSetChildAndUnLock(regexp, "lastIndex", jsvNewFromInteger(0));
  return result;
}

//@jsw method String split this,jsvar -> jsvar
JsVar *jswrap_string_split(JsVar *parent, JsVar *split) {
  if (!jsvIsString(parent)) return 0;
  JsVar *result = jsvNewEmptyArray();
  if (!result) return 0;
  if (jsvIsUndefined(split)) {
    jsvArrayPush(result, parent);
    return result;
  }
  if (jswrap_regexp_isRegExp(split)) return stringSplitRegExp(parent, split, result);
  JsVar *sepVar = jsvAsString(split);
  {
    JsStringBytes hay(parent), sep(sepVar);
    size_t len = hay.length(), seplen = sep.length();
    if (seplen == 0) {
      for (size_t i = 0; i < len && !jspIsInterrupted(); i++) jsvArrayPushAndUnLock(result, stringFromBytes(hay.data() + i, 1));
    } else if (seplen > len) {
      jsvArrayPush(result, parent);
    } else {
      size_t last = 0;
      JsVarInt at;
      while (!jspIsInterrupted() && (at = stringFind(hay, sep, last)) >= 0) {
        jsvArrayPushAndUnLock(result, stringFromBytes(hay.data() + last, (size_t)at - last));
        last = (size_t)at + seplen;
      }
      jsvArrayPushAndUnLock(result, stringFromBytes(hay.data() + last, len - last));
    }
  }
  jsvUnLock(sepVar);
  return result;
}
