/*
 * K's conversions between values, text and bytes: source text of a value,
 * strings and Uint8Arrays made from anything that holds numbers, an
 * ArrayBuffer over a string, and a member lookup that ignores letter case.
 *
 * Byte results hold at most 65535 bytes, the most a buffer view can
 * describe: a longer result is refused with the ArrayBuffer length error,
 * never cut to its low 16 bits.
 */
#include "jsparse.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrap_json.h"
#include "jswrapper.h"

#define LOOKUP_NEEDLE_MAX 64
#define BUFFER_BYTES_MAX 65535

//@jsw static K toJS jsvar -> jsvar
JsVar *jswrap_kavoro_toJS(JsVar *v) {
  JsVar *text = jsvNewFromEmptyString();
  if (text) jsfGetJSON(v, text, (JSONFlags)JSON_FLAGS_TOJS);
  return text;
}

/* The string that a one-byte view covers exactly, locked, or null. */
static JsVar *wholeBackingString(JsVar *view) {
  if (!jsvIsArrayBuffer(view)) return 0;
  JsVarDataArrayBufferViewType type = view->varData.arraybuffer.type;
  if (JSV_ARRAYBUFFER_GET_SIZE(type) != 1 || view->varData.arraybuffer.byteOffset != 0) return 0;
  JsVar *backing = jsvGetArrayBufferBackingString(view);
  if (jsvIsFlatString(backing) && jsvGetStringLength(backing) == view->varData.arraybuffer.length) return backing;
  jsvUnLock(backing);
  return 0;
}

static void writeNextChar(int item, void *data) {
  JsvStringIterator *it = (JsvStringIterator *)data;
  if (!jsvStringIteratorHasChar(it)) return;
  jsvStringIteratorSetCharAndNext(it, (char)item);
}

/* The pool grows block by block, not by a contiguous run: a result too long
 * for any free run is made as an ordinary chained string instead. */
//@jsw static K toString argarray -> jsvar
JsVar *jswrap_kavoro_toString(JsVar *args) {
  if (jsvGetArrayLength(args) == 1) {
    JsVar *only = jsvGetArrayItem(args, 0);
    if (jsvIsFlatString(only)) return only;
    JsVar *backing = wholeBackingString(only);
    jsvUnLock(only);
    if (backing) return backing;
  }
  int count = jsvIterateCallbackCount(args);
  if (jspHasError() || count < 0) return 0;
  JsVar *str = jsvNewFlatStringOfLength((unsigned int)count);
  if (!str) {
    jsvGarbageCollect();
    str = jsvNewFlatStringOfLength((unsigned int)count);
  }
  if (str) {
    jsvIterateCallbackToBytes(args, (unsigned char *)jsvGetFlatStringPointer(str), (unsigned int)count);
    return str;
  }
  str = jsvNewStringOfLength((unsigned int)count, 0);
  if (!str) return 0;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, str, 0);
  jsvIterateCallback(args, writeNextChar, &it);
  jsvStringIteratorFree(&it);
  return str;
}

static void writeNextByte(int item, void *data) {
  JsvArrayBufferIterator *it = (JsvArrayBufferIterator *)data;
  if (!jsvArrayBufferIteratorHasElement(it)) return;
  jsvArrayBufferIteratorSetByteValue(it, (char)item);
  jsvArrayBufferIteratorNext(it);
}

//@jsw static K toUint8Array argarray -> jsvar
JsVar *jswrap_kavoro_toUint8Array(JsVar *args) {
  int count = jsvIterateCallbackCount(args);
  if (jspHasError()) return 0;
  JsVar *arr = jsvNewTypedArray(ARRAYBUFFERVIEW_UINT8, count < 0 ? BUFFER_BYTES_MAX + 1 : count);
  if (!arr) return 0;
  JsvArrayBufferIterator it;
  jsvArrayBufferIteratorNew(&it, arr, 0);
  jsvIterateCallback(args, writeNextByte, &it);
  jsvArrayBufferIteratorFree(&it);
  return arr;
}

//@jsw static K toArrayBuffer jsvar -> jsvar
JsVar *jswrap_kavoro_toArrayBuffer(JsVar *str) {
  if (!jsvIsString(str)) return 0;
  if (jsvGetStringLength(str) > BUFFER_BYTES_MAX) {
    jsExceptionHere(JSET_ERROR, "Invalid length for ArrayBuffer\n");
    return 0;
  }
  return jsvNewArrayBufferFromString(str, 0);
}

//@jsw static K lookupNoCase jsvar,jsvar,bool -> jsvar
JsVar *jswrap_kavoro_lookupNoCase(JsVar *haystack, JsVar *needle, bool returnKey) {
  if (!jsvHasChildren(haystack)) return 0;
  char name[LOOKUP_NEEDLE_MAX];
  JsVar *text = jsvAsString(needle);
  size_t length = jsvGetStringLength(text);
  if (length < LOOKUP_NEEDLE_MAX) jsvGetString(text, name, sizeof(name));
  jsvUnLock(text);
  if (length >= LOOKUP_NEEDLE_MAX) {
    jsExceptionHere(JSET_ERROR, "Search string is too long (>=%d chars)", LOOKUP_NEEDLE_MAX);
    return 0;
  }
  if (!returnKey) return jsvObjectGetChildI(haystack, name);
  JsVar *key = jsvFindChildFromStringI(haystack, name);
  if (!key) return 0;
  JsVar *keyText = jsvAsString(key);
  jsvUnLock(key);
  return keyText;
}
