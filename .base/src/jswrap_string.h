/*
 * The String constructor, String.fromCharCode and String.prototype.
 *
 * Strings are byte strings: indices and lengths count bytes, case mapping is
 * ASCII only. match, replace and split also take a RegExp.
 */
#pragma once

#include "jsvar.h"

JsVar *jswrap_string_constructor(JsVar *args);
JsVar *jswrap_string_fromCharCode(JsVar *args);
JsVar *jswrap_string_charAt(JsVar *parent, JsVarInt idx);
JsVarInt jswrap_string_charCodeAt(JsVar *parent, JsVarInt idx);
/* indexOf, lastIndexOf and (>= 0) includes */
JsVarInt jswrap_string_indexOf(JsVar *parent, JsVar *substring, JsVar *fromIndex, bool lastIndexOf);
bool jswrap_string_startsWith(JsVar *parent, JsVar *search, JsVarInt position);
bool jswrap_string_endsWith(JsVar *parent, JsVar *search, JsVar *length);
JsVar *jswrap_string_match(JsVar *parent, JsVar *subStr);
JsVar *jswrap_string_repeat(JsVar *parent, JsVarInt count);
JsVar *jswrap_string_replace(JsVar *parent, JsVar *subStr, JsVar *newSubStr);
JsVar *jswrap_string_slice(JsVar *parent, JsVarInt pStart, JsVar *vEnd);
JsVar *jswrap_string_split(JsVar *parent, JsVar *split);
JsVar *jswrap_string_substr(JsVar *parent, JsVarInt pStart, JsVar *vLen);
JsVar *jswrap_string_substring(JsVar *parent, JsVarInt pStart, JsVar *vEnd);
JsVar *jswrap_string_toUpperLowerCase(JsVar *parent, bool upper);
JsVar *jswrap_string_trim(JsVar *parent);

#include <string>

/* The bytes of a string value as one contiguous run: flat and native
 * strings are read in place (and kept locked meanwhile), others are copied
 * once. A value that is not a string gives no bytes. */
class JsStringBytes {
public:
  explicit JsStringBytes(JsVar *str);
  ~JsStringBytes();
  JsStringBytes(const JsStringBytes &) = delete;
  JsStringBytes &operator=(const JsStringBytes &) = delete;
  const char *data() const { return ptr; }
  size_t length() const { return len; }

private:
  JsVar *held;
  const char *ptr;
  size_t len;
  std::string copy;
};
