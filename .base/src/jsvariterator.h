/*
 * Iterators over the variable store: object (child-list) iterator, ArrayBuffer
 * element iterator, the generic iterator over strings/objects/arrays/ArrayBuffers,
 * and the iterate-callback helpers that turn any number-holding value into a
 * stream of integers.
 *
 * Invariants: every iterator is a plain value living on the native stack; it holds
 * exactly one lock on the block it currently stands on (the full-array iterator
 * also holds one on its array) and must be released with its Free function.
 * Clone takes its own locks, so a clone is freed independently.
 */
#pragma once

#include "jsvar.h"

/* ---------------------------------------------------------------- object iterator */

typedef struct {
  JsVar *var; /* current name, locked; null at the end */
} JsvObjectIterator;

static inline void jsvObjectIteratorNew(JsvObjectIterator *it, JsVar *obj) {
  it->var = jsvHasChildren(obj) ? jsvLockSafe(jsvGetFirstChild(obj)) : 0;
}
static inline bool jsvObjectIteratorHasValue(JsvObjectIterator *it) { return it->var != 0; }
static inline JsVar *jsvObjectIteratorGetKey(JsvObjectIterator *it) { return jsvLockAgainSafe(it->var); }
static inline JsVar *jsvObjectIteratorGetValue(JsvObjectIterator *it) { return jsvSkipName(it->var); }
static inline void jsvObjectIteratorNext(JsvObjectIterator *it) {
  JsVar *next = it->var ? jsvLockSafe(jsvGetNextSibling(it->var)) : 0;
  jsvUnLock(it->var);
  it->var = next;
}
static inline void jsvObjectIteratorFree(JsvObjectIterator *it) { jsvUnLock(it->var); }
void jsvObjectIteratorSetValue(JsvObjectIterator *it, JsVar *value);
void jsvObjectIteratorRemoveAndGotoNext(JsvObjectIterator *it, JsVar *parent);
void jsvObjectIteratorClone(JsvObjectIterator *dstit, JsvObjectIterator *it);

/* ----------------------------------------------------------- ArrayBuffer iterator */

typedef struct {
  JsvStringIterator it;                 /* position in the backing string, in bytes */
  JsVarDataArrayBufferViewType type;    /* ARRAYBUFFERVIEW_UNDEFINED: nothing to iterate */
  uint32_t byteLength;                  /* byte offset just past the view's last element */
  uint32_t byteOffset;                  /* byte offset of the current element */
  uint32_t index;                       /* element index of the current element */
  bool hasAccessedElement;              /* a multi-byte access already moved `it` past it */
} JsvArrayBufferIterator;

/* Get/Set of a multi-byte element move the string position past it (and set
 * hasAccessedElement), so each element is read or written once, then Next;
 * the AndRewind forms leave the position where it was. */
void jsvArrayBufferIteratorNew(JsvArrayBufferIterator *it, JsVar *arrayBuffer, size_t index);
void jsvArrayBufferIteratorClone(JsvArrayBufferIterator *dstit, JsvArrayBufferIterator *it);
bool jsvArrayBufferIteratorHasElement(JsvArrayBufferIterator *it);
/* Reads the current element's bytes (size at most 8) into data, in little-endian order. */
void jsvArrayBufferIteratorGetValueData(JsvArrayBufferIterator *it, char *data);
JsVar *jsvArrayBufferIteratorGetValue(JsvArrayBufferIterator *it);
JsVar *jsvArrayBufferIteratorGetValueAndRewind(JsvArrayBufferIterator *it);
JsVarInt jsvArrayBufferIteratorGetIntegerValue(JsvArrayBufferIterator *it);
JsVarFloat jsvArrayBufferIteratorGetFloatValue(JsvArrayBufferIterator *it);
void jsvArrayBufferIteratorSetValue(JsvArrayBufferIterator *it, JsVar *value);
void jsvArrayBufferIteratorSetValueAndRewind(JsvArrayBufferIterator *it, JsVar *value);
void jsvArrayBufferIteratorSetIntegerValue(JsvArrayBufferIterator *it, JsVarInt value);
void jsvArrayBufferIteratorSetByteValue(JsvArrayBufferIterator *it, char c);
JsVar *jsvArrayBufferIteratorGetIndex(JsvArrayBufferIterator *it);
void jsvArrayBufferIteratorNext(JsvArrayBufferIterator *it);
void jsvArrayBufferIteratorFree(JsvArrayBufferIterator *it);

/* Raw element bytes <-> values. data holds the element in little-endian order
 * (big-endian views are reversed while reading/writing the backing string). */
JsVarInt jsvArrayBufferIteratorDataToInt(JsvArrayBufferIterator *it, char *data);
JsVarFloat jsvArrayBufferIteratorDataToFloat(JsvArrayBufferIterator *it, char *data);
void jsvArrayBufferIteratorIntToData(char *data, unsigned int dataLen, JsVarDataArrayBufferViewType type, JsVarInt value);
void jsvArrayBufferIteratorFloatToData(char *data, unsigned int dataLen, JsVarDataArrayBufferViewType type, JsVarFloat value);

/* --------------------------------------------------------------- generic iterator */

typedef enum {
  JSVI_STRING = 0,
  JSVI_OBJECT = 1,
  JSVI_ARRAYBUFFER = 2,
  JSVI_FULLARRAY = 3, /* every index of an array, holes included */
} JsvIteratorType;

typedef enum {
  JSIF_DEFINED_ARRAY_ElEMENTS = 0,
  JSIF_EVERY_ARRAY_ELEMENT = 1,
} JsvIteratorFlags;

typedef struct {
  JsvObjectIterator it;
  JsVar *var;     /* the array (JSVI_FULLARRAY only), locked */
  JsVarInt index; /* current index (JSVI_FULLARRAY only) */
} JsvIteratorObj;

typedef union {
  JsvStringIterator str;
  JsvIteratorObj obj;
  JsvArrayBufferIterator buf;
} JsvIteratorUnion;

typedef struct {
  JsvIteratorType type;
  JsvIteratorUnion it;
} JsvIterator;

/* Callers check jsvIsIterable(obj) first; other values leave the iterator unset. */
void jsvIteratorNew(JsvIterator *it, JsVar *obj, JsvIteratorFlags flags);
JsVar *jsvIteratorGetKey(JsvIterator *it);
JsVar *jsvIteratorGetValue(JsvIterator *it);
JsVarInt jsvIteratorGetIntegerValue(JsvIterator *it);
JsVarFloat jsvIteratorGetFloatValue(JsvIterator *it);
JsVar *jsvIteratorSetValue(JsvIterator *it, JsVar *value);
bool jsvIteratorHasElement(JsvIterator *it);
void jsvIteratorNext(JsvIterator *it);
void jsvIteratorFree(JsvIterator *it);
void jsvIteratorClone(JsvIterator *dstit, JsvIterator *it);

/* --------------------------------------------------------------- iterate callbacks */

typedef void (*jsvIterateCallbackFn)(int item, void *callbackData);

/* Calls callback once per number held by data (numbers, strings, arrays, ArrayBuffers,
 * nested arrays and {data:..., count:N} repetitions). Nesting is walked with an explicit
 * work stack, so depth costs host heap, not native stack; a value that contains itself
 * raises a TypeError instead of looping. Returns false on an unusable value. */
bool jsvIterateCallback(JsVar *data, jsvIterateCallbackFn callback, void *callbackData);
/* Number of callback calls jsvIterateCallback would make on var. */
int jsvIterateCallbackCount(JsVar *var);
void jsvIterateCallbackCountCb(int n, void *data);

typedef struct {
  unsigned char *buf;
  unsigned int idx;
  unsigned int length;
} JsvIterateCallbackToBytesData;

void jsvIterateCallbackToBytesCb(int data, void *userData);
/* Stores at most dataSize bytes; returns the full count, so a result above dataSize
 * tells the caller the buffer was too small. */
unsigned int jsvIterateCallbackToBytes(JsVar *var, unsigned char *data, unsigned int dataSize);
