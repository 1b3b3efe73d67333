/*
 * Arrays and ArrayBuffer blocks: element lookup, push/pop, insertion, search
 * and join over JSV_ARRAY child lists, and the creation and element access of
 * JSV_ARRAYBUFFER blocks (plain buffers and typed views).
 *
 * Invariants kept by every function here: an array's elements are integer
 * names in ascending index order, followed by any named properties; the
 * stored length is at least one more than the largest index present. Lookups
 * only peek at blocks (no lock is taken until a block is handed out), so a
 * walk along the list costs no lock traffic.
 */
#include "jsvar.h"
#include "jsvarindex.h"
#include "jsvariterator.h"
#include "jsutils.h"
#include "jsparse.h"

static ALWAYS_INLINE JsVar *arr_peek(JsVarRef ref) { return _jsvGetAddressOf(ref); }

/* The index after the one of an element name (wrapping, never overflowing). */
static ALWAYS_INLINE JsVarInt arr_indexAfter(JsVarRef ref) {
  return (JsVarInt)((JsVarIntUnsigned)arr_peek(ref)->varData.integer + 1);
}

/* Element names are the integer-keyed names (codes 14-16). */
static ALWAYS_INLINE bool arr_isIndexName(const JsVar *v) {
  return jsvTypeIn(v, JSV_NAME_INT, JSV_NAME_INT_BOOL);
}

/* The last integer name, walking back over named properties; 0 when none. */
static JsVarRef arr_lastIndexRef(const JsVar *arr) {
  JsVarRef ref = jsvGetLastChild(arr);
  while (ref) {
    JsVar *child = arr_peek(ref);
    if (arr_isIndexName(child)) return ref;
    ref = jsvGetPrevSibling(child);
  }
  return 0;
}

JsVar *jsvNewArray(JsVar **elements, int elementCount) {
  JsVar *arr = jsvNewEmptyArray();
  if (!arr) return 0;
  for (int i = 0; i < elementCount; i++) jsvArrayPush(arr, elements[i]);
  return arr;
}

JsVarInt jsvGetArrayLength(const JsVar *arr) {
  if (!arr) return 0;
  return arr->varData.integer;
}

JsVarInt jsvSetArrayLength(JsVar *arr, JsVarInt length, bool truncate) {
  NOT_USED(truncate);
  arr->varData.integer = length;
  return length;
}

JsVarInt jsvGetLength(const JsVar *src) {
  if (jsvIsArray(src)) return jsvGetArrayLength(src);
  if (jsvIsArrayBuffer(src)) return (JsVarInt)jsvGetArrayBufferLength(src);
  if (jsvIsString(src)) return (JsVarInt)jsvGetStringLength(src);
  if (jsvIsObject(src) || jsvIsFunction(src)) return jsvGetChildren(src);
  return 1;
}

uint32_t jsvStructureEpoch;
uint32_t jsvNameEpoch;

/* The element name found last, so that walking an array in order costs a
 * step per access rather than a walk from one end. */
static struct {
  JsVarRef arr, name;
  JsVarInt index;
  uint32_t epoch;
} arr_cursor;

void jsvArrayCursorFreed(JsVarRef ref) {
  if (arr_cursor.arr == ref || arr_cursor.name == ref) arr_cursor.arr = 0;
}

static JsVarInt arr_distance(JsVarInt a, JsVarInt b) { return a > b ? a - b : b - a; }

/* Walks the sorted element names from ref towards index; 0 when it is a
 * hole. *steps counts the names passed. */
static JsVarRef arr_walkTo(JsVarRef ref, JsVarInt index, bool forward, unsigned int *steps) {
  for (; ref; (*steps)++) {
    JsVar *child = arr_peek(ref);
    if (forward ? (!arr_isIndexName(child) || child->varData.integer > index) : child->varData.integer < index) return 0;
    if (child->varData.integer == index) return ref;
    ref = forward ? jsvGetNextSibling(child) : jsvGetPrevSibling(child);
  }
  return 0;
}

/* jsvGetArrayIndex past the array's index: a walk from the nearest known name. */
static NO_INLINE JsVar *arr_getIndexByWalk(const JsVar *arr, JsVarInt index) {
  JsVarRef arrRef = jsvGetRef(arr), indexed;
  if (jsvIndexCount && jsvIndexHas(arrRef) && jsvIndexFindElement(arrRef, index, &indexed)) return jsvLockSafe(indexed);
  JsVarRef lastRef = arr_lastIndexRef(arr);
  if (!lastRef) return 0;
  JsVarInt lastIndex = arr_peek(lastRef)->varData.integer;
  if (lastIndex == index) return jsvLock(lastRef);
  if (index > lastIndex) return 0;
  /* start from whichever of the two ends and the cursor is nearest */
  JsVarRef start = index <= lastIndex / 2 ? jsvGetFirstChild(arr) : lastRef;
  bool forward = index <= lastIndex / 2;
  if (arr_cursor.epoch == jsvStructureEpoch && arr_cursor.arr == arrRef &&
      arr_distance(index, arr_cursor.index) < (index < lastIndex - index ? index : lastIndex - index)) {
    start = arr_cursor.name;
    forward = index >= arr_cursor.index;
  }
  unsigned int steps = 0;
  JsVarRef found = arr_walkTo(start, index, forward, &steps);
  jsvIndexWalked(arr, steps);
  if (!found) return 0;
  arr_cursor.arr = arrRef;
  arr_cursor.name = found;
  arr_cursor.index = index;
  arr_cursor.epoch = jsvStructureEpoch;
  return jsvLock(found);
}

JsVar *jsvGetArrayIndex(const JsVar *arr, JsVarInt index) {
  JsVarRef indexed;
  if (jsvIndexFindLastElement(arr, index, &indexed)) return jsvLockSafe(indexed);
  return arr_getIndexByWalk(arr, index);
}

JsVar *jsvGetArrayItem(const JsVar *arr, JsVarInt index) {
  return jsvSkipNameAndUnLock(jsvGetArrayIndex(arr, index));
}

/* A new element name for index holding value, or null when memory ran out. */
static JsVar *arr_newIndexName(JsVarInt index, JsVar *value) {
  JsVar *key = jsvNewFromInteger(index);
  if (!key) return 0;
  return jsvMakeIntoVariableName(key, value);
}

void jsvSetArrayItem(JsVar *arr, JsVarInt index, JsVar *item) {
  JsVar *name = jsvGetArrayIndex(arr, index);
  if (name) {
    jsvSetValueOfName(name, item);
  } else {
    name = arr_newIndexName(index, item);
    if (name) jsvAddName(arr, name);
  }
  jsvUnLock(name);
}

void jsvGetArrayItems(JsVar *arr, unsigned int itemCount, JsVar **itemPtr) {
  unsigned int i = 0;
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, arr);
  while (jsvObjectIteratorHasValue(&it) && i < itemCount) {
    itemPtr[i++] = jsvObjectIteratorGetValue(&it);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  while (i < itemCount) itemPtr[i++] = 0;
}

JsVarInt jsvArrayPush(JsVar *arr, JsVar *value) {
  JsVarInt index = jsvGetArrayLength(arr);
  JsVar *name = arr_newIndexName(index, value);
  if (!name) return index;
  jsvAddName(arr, name);
  jsvUnLock(name);
  return jsvGetArrayLength(arr);
}

JsVarInt jsvArrayPushAndUnLock(JsVar *arr, JsVar *value) {
  JsVarInt length = jsvArrayPush(arr, value);
  jsvUnLock(value);
  return length;
}

JsVarInt jsvArrayAddToEnd(JsVar *arr, JsVar *value, JsVarInt initialValue) {
  JsVarRef lastRef = arr_lastIndexRef(arr);
  JsVarInt index = lastRef ? arr_indexAfter(lastRef) : initialValue;
  JsVar *name = arr_newIndexName(index, value);
  if (name) {
    jsvAddName(arr, name);
    jsvUnLock(name);
  }
  return (JsVarInt)((JsVarIntUnsigned)index + 1);
}

JsVar *jsvArrayPop(JsVar *arr) {
  JsVarInt length = jsvGetArrayLength(arr);
  if (length <= 0) return 0;
  JsVar *name = 0;
  JsVarRef lastRef = arr_lastIndexRef(arr);
  if (lastRef && arr_peek(lastRef)->varData.integer == length - 1) {
    name = jsvLock(lastRef);
    jsvRemoveChild(arr, name);
  }
  jsvSetArrayLength(arr, length - 1, false);
  return name;
}

JsVar *jsvArrayPopFirst(JsVar *arr) {
  jsvStructureChanged(arr);
  JsVarRef firstRef = jsvGetFirstChild(arr);
  if (!firstRef) return 0;
  JsVar *name = jsvLock(firstRef);
  jsvIndexRemovedIfAny(arr, name);
  JsVarRef nextRef = jsvGetNextSibling(name);
  jsvSetFirstChild(arr, nextRef);
  if (nextRef) jsvSetPrevSibling(arr_peek(nextRef), 0);
  else jsvSetLastChild(arr, 0);
  jsvSetNextSibling(name, 0);
  jsvSetPrevSibling(name, 0);
  jsvUnRef(name);
  return name;
}

void jsvArrayInsertBefore(JsVar *arr, JsVar *beforeIndex, JsVar *element) {
  jsvStructureChanged(arr);
  if (!beforeIndex) {
    jsvArrayPush(arr, element);
    return;
  }
  jsvIndexDropIfAny(jsvGetRef(arr)); /* the new name shares an index until the caller renumbers */
  JsVarRef prevRef = jsvGetPrevSibling(beforeIndex);
  JsVarInt index = prevRef ? arr_indexAfter(prevRef) : 0;
  JsVar *name = arr_newIndexName(index, element);
  if (!name) return;
  JsVarRef nameRef = jsvGetRef(name);
  jsvSetPrevSibling(name, prevRef);
  jsvSetNextSibling(name, jsvGetRef(beforeIndex));
  jsvSetPrevSibling(beforeIndex, nameRef);
  if (prevRef) jsvSetNextSibling(arr_peek(prevRef), nameRef);
  else jsvSetFirstChild(arr, nameRef);
  jsvRef(name);
  jsvUnLock(name);
}

void jsvArrayPushAll(JsVar *target, JsVar *source, bool checkDuplicates) {
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, source);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *value = jsvObjectIteratorGetValue(&it);
    JsVar *existing = checkDuplicates ? jsvGetIndexOf(target, value, false) : 0;
    if (!existing) jsvArrayPush(target, value);
    jsvUnLock2(existing, value);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
}

void jsvArrayAddUnique(JsVar *arr, JsVar *v) {
  JsVar *existing = jsvGetIndexOf(arr, v, false);
  if (!existing) jsvArrayPush(arr, v);
  jsvUnLock(existing);
}

JsVar *jsvGetIndexOf(JsVar *arr, JsVar *value, bool matchExact) {
  return jsvGetIndexOfFull(arr, value, matchExact, false, 0);
}

/* Strict equality of an inline-integer name's value with a number, without
 * making a temporary block for the element. */
static bool arr_inlineIntEquals(const JsVar *name, JsVar *value) {
  JsVarInt element = (JsVarInt)jsvGetFirstChild(name);
  if (jsvIsFloat(value)) return jsvGetFloatData(value) == (JsVarFloat)element;
  return value->varData.integer == element;
}

JsVar *jsvGetIndexOfFull(JsVar *arr, JsVar *value, bool matchExact, bool matchIntegerIndices, JsVarInt startIdx) {
  if (!jsvIsIterable(arr)) return 0;
  bool valueIsNumber = !matchExact && (jsvIsSimpleInt(value) || jsvIsPin(value) || jsvIsFloat(value));
  JsvIterator it;
  jsvIteratorNew(&it, arr, JSIF_DEFINED_ARRAY_ElEMENTS);
  while (jsvIteratorHasElement(&it)) {
    JsVar *key = jsvIteratorGetKey(&it);
    if (!matchIntegerIndices || (jsvIsInt(key) && key->varData.integer >= startIdx)) {
      bool found;
      if (valueIsNumber && jsvIsNameInt(key)) {
        found = arr_inlineIntEquals(key, value);
      } else {
        JsVar *element = jsvIteratorGetValue(&it);
        found = element == value || (!matchExact && jsvMathsOpTypeEqual(element, value));
        jsvUnLock(element);
      }
      if (found) {
        jsvIteratorFree(&it);
        return key;
      }
    }
    jsvUnLock(key);
    jsvIteratorNext(&it);
  }
  jsvIteratorFree(&it);
  return 0;
}

/* Appends one element's text: undefined and null contribute nothing, and an
 * array already being joined further out (a cycle) contributes nothing too. */
static void arr_appendElementText(JsvStringIterator *out, JsVar *element) {
  if (!element || jsvIsNull(element)) return;
  if ((jsvIsArray(element) || jsvIsArrayBuffer(element)) && (element->flags & JSV_IS_RECURSING)) return;
  JsVar *text = jsvAsString(element);
  if (!text) return;
  jsvStringIteratorAppendString(out, text, 0);
  jsvUnLock(text);
}

static void arr_appendFiller(JsvStringIterator *out, JsVar *filler) {
  if (!filler) return;
  if (jsvIsString(filler)) {
    jsvStringIteratorAppendString(out, filler, 0);
    return;
  }
  JsVar *text = jsvAsString(filler);
  if (text) jsvStringIteratorAppendString(out, text, 0);
  jsvUnLock(text);
}

JsVar *jsvArrayJoin(JsVar *arr, JsVar *filler) {
  JsVar *result = jsvNewFromEmptyString();
  if (!result) return 0;
  /* nested arrays join recursively; refuse to go on with the stack nearly gone */
  if (!jspCheckStackPosition()) return result;
  JsvStringIterator out;
  jsvStringIteratorNew(&out, result, 0);
  bool wasRecursing = (arr->flags & JSV_IS_RECURSING) != 0;
  arr->flags |= JSV_IS_RECURSING;
  JsVarInt length = jsvGetLength(arr);
  JsvIterator it;
  jsvIteratorNew(&it, arr, JSIF_EVERY_ARRAY_ELEMENT);
  for (JsVarInt i = 0; i < length; i++) {
    if (jspIsInterrupted() || !out.var) break;
    if (i > 0) arr_appendFiller(&out, filler);
    if (jsvIsArrayBuffer(arr)) {
      JsVar *element = jsvArrayBufferIteratorGetValue(&it.it.buf);
      arr_appendElementText(&out, element);
      jsvUnLock(element);
    } else if (jsvIteratorHasElement(&it)) {
      JsVar *element = jsvIteratorGetValue(&it);
      arr_appendElementText(&out, element);
      jsvUnLock(element);
    }
    jsvIteratorNext(&it);
  }
  jsvIteratorFree(&it);
  if (!wasRecursing) arr->flags &= ~(JsVarFlags)JSV_IS_RECURSING;
  jsvStringIteratorFree(&out);
  return result;
}

/* ------------------------------------------------------- ArrayBuffer blocks */

size_t jsvGetArrayBufferLength(const JsVar *arrayBuffer) {
  return arrayBuffer->varData.arraybuffer.length;
}

JsVar *jsvGetArrayBufferBackingString(JsVar *arrayBuffer) {
  JsVar *v = jsvLockAgainSafe(arrayBuffer);
  while (jsvIsArrayBuffer(v)) {
    JsVar *next = jsvLockSafe(jsvGetFirstChild(v));
    jsvUnLock(v);
    v = next;
  }
  return v;
}

/* Where element index lies when the view's backing is one flat string that
 * holds all of it, else null: chained strings and elements past the end of
 * the backing are left to the iterator. Nothing is locked, as nothing can
 * move while the caller holds the view. */
static char *arr_flatElement(JsVar *arrayBuffer, size_t index, unsigned int *size) {
  const JsVarDataArrayBufferView *view = &arrayBuffer->varData.arraybuffer;
  if (index >= view->length) return 0;
  JsVar *backing = arrayBuffer;
  do {
    JsVarRef ref = jsvGetFirstChild(backing);
    if (!ref) return 0;
    backing = _jsvGetAddressOf(ref);
  } while (jsvIsArrayBuffer(backing));
  if (!jsvIsFlatString(backing)) return 0;
  *size = (unsigned int)JSV_ARRAYBUFFER_GET_SIZE(view->type);
  size_t offset = view->byteOffset + index * *size;
  if (offset + *size > jsvGetStringLength(backing)) return 0;
  return jsvGetFlatStringPointer(backing) + offset;
}

JsVar *jsvArrayBufferGet(JsVar *arrayBuffer, size_t index) {
  unsigned int size;
  const char *element = arr_flatElement(arrayBuffer, index, &size);
  if (element) {
    JsVarDataArrayBufferViewType type = arrayBuffer->varData.arraybuffer.type;
    char data[8] = {0};
    bool bigEndian = (type & ARRAYBUFFERVIEW_BIG_ENDIAN) != 0;
    for (unsigned int i = 0; i < size; i++) data[bigEndian ? size - 1 - i : i] = element[i];
    return jsvArrayBufferDataToValue(type, data);
  }
  JsvArrayBufferIterator it;
  jsvArrayBufferIteratorNew(&it, arrayBuffer, index);
  JsVar *value = jsvArrayBufferIteratorGetValue(&it);
  jsvArrayBufferIteratorFree(&it);
  return value;
}

void jsvArrayBufferSet(JsVar *arrayBuffer, size_t index, JsVar *value) {
  unsigned int size;
  char *element = arr_flatElement(arrayBuffer, index, &size);
  if (element) {
    JsVarDataArrayBufferViewType type = arrayBuffer->varData.arraybuffer.type;
    char data[8] = {0};
    jsvArrayBufferValueToData(type, value, data);
    bool bigEndian = (type & ARRAYBUFFERVIEW_BIG_ENDIAN) != 0;
    for (unsigned int i = 0; i < size; i++) element[i] = data[bigEndian ? size - 1 - i : i];
    return;
  }
  JsvArrayBufferIterator it;
  jsvArrayBufferIteratorNew(&it, arrayBuffer, index);
  jsvArrayBufferIteratorSetValue(&it, value);
  jsvArrayBufferIteratorFree(&it);
}

JsVar *jsvArrayBufferGetFromName(JsVar *name) {
  JsVar *arrayBuffer = jsvLockSafe(jsvGetFirstChild(name));
  if (!arrayBuffer) return 0;
  JsVar *value = jsvArrayBufferGet(arrayBuffer, (size_t)(JsVarIntUnsigned)name->varData.integer);
  jsvUnLock(arrayBuffer);
  return value;
}

/* A new view block of the given type over backing (a string or ArrayBuffer).
 * An offset or length beyond its 16-bit field is refused, never cut down. */
JsVar *jsvNewArrayBufferView(JsVar *backing, JsVarDataArrayBufferViewType type, unsigned int byteOffset,
                              unsigned int length) {
  if (byteOffset > 65535 || length > 65535) {
    jsExceptionHere(JSET_ERROR, "Invalid length for ArrayBuffer\n");
    return 0;
  }
  JsVar *view = jsvNewWithFlags(JSV_ARRAYBUFFER);
  if (!view) return 0;
  view->varData.arraybuffer.type = type;
  view->varData.arraybuffer.byteOffset = (uint16_t)byteOffset;
  view->varData.arraybuffer.length = (uint16_t)length;
  jsvSetFirstChild(view, jsvGetRef(jsvRef(backing)));
  return view;
}

JsVar *jsvNewArrayBufferFromString(JsVar *str, unsigned int lengthOrZero) {
  unsigned int length = lengthOrZero ? lengthOrZero : (unsigned int)jsvGetStringLength(str);
  return jsvNewArrayBufferView(str, ARRAYBUFFERVIEW_ARRAYBUFFER, 0, length);
}

JsVar *jsvNewArrayBufferWithPtr(unsigned int length, char **ptr) {
  *ptr = 0;
  if (length > 65535) {
    jsExceptionHere(JSET_ERROR, "Invalid length for ArrayBuffer\n");
    return 0;
  }
  JsVar *backing = jsvNewFlatStringOfLength(length);
  if (!backing) return 0;
  JsVar *arrayBuffer = jsvNewArrayBufferFromString(backing, length);
  if (arrayBuffer) *ptr = jsvGetFlatStringPointer(backing);
  jsvUnLock(backing);
  return arrayBuffer;
}

JsVar *jsvNewArrayBufferWithData(JsVarInt length, unsigned char *data) {
  if (length < 0) return 0;
  char *ptr;
  JsVar *arrayBuffer = jsvNewArrayBufferWithPtr((unsigned int)length, &ptr);
  if (!ptr) {
    jsvUnLock(arrayBuffer);
    return 0;
  }
  if (length) memcpy(ptr, data, (size_t)length);
  return arrayBuffer;
}

/* A zero-filled plain ArrayBuffer of byteLength bytes, as the ArrayBuffer
 * constructor makes it: flat when longer than a two-block chain, else chained. */
static JsVar *arr_newZeroedArrayBuffer(JsVarInt byteLength) {
  if ((JsVarIntUnsigned)byteLength > 65535) {
    jsExceptionHere(JSET_ERROR, "Invalid length for ArrayBuffer\n");
    return 0;
  }
  JsVar *backing = 0;
  if (byteLength > JSV_FLAT_STRING_BREAK_EVEN) backing = jsvNewFlatStringOfLength((unsigned int)byteLength);
  if (!backing) backing = jsvNewStringOfLength((unsigned int)byteLength, 0);
  if (!backing) return 0;
  JsVar *arrayBuffer = jsvNewArrayBufferView(backing, ARRAYBUFFERVIEW_ARRAYBUFFER, 0, (unsigned int)byteLength);
  jsvUnLock(backing);
  return arrayBuffer;
}

JsVar *jsvNewTypedArray(JsVarDataArrayBufferViewType type, JsVarInt length) {
  size_t size = JSV_ARRAYBUFFER_GET_SIZE(type);
  long long byteLength = (long long)length * (long long)size;
  if (length < 0 || byteLength > 65535) {
    jsExceptionHere(JSET_ERROR, "Invalid length for ArrayBuffer\n");
    return 0;
  }
  JsVar *arrayBuffer = arr_newZeroedArrayBuffer((JsVarInt)byteLength);
  if (!arrayBuffer) return 0;
  if (type == ARRAYBUFFERVIEW_ARRAYBUFFER) return arrayBuffer;
  JsVar *view = jsvNewArrayBufferView(arrayBuffer, type, 0, (unsigned int)length);
  jsvUnLock(arrayBuffer);
  return view;
}

JsVar *jsvNewDataViewWithData(JsVarInt length, unsigned char *data) {
  JsVar *arrayBuffer = arr_newZeroedArrayBuffer(length);
  if (!arrayBuffer) return 0;
  JsVar *dataView = jspNewObject(0, "DataView");
  if (dataView) {
    jsvObjectSetChild(dataView, "buffer", arrayBuffer);
    if (length) jsvObjectSetChildAndUnLock(dataView, "byteLength", jsvNewFromInteger(length));
    JsVar *backing = jsvGetArrayBufferBackingString(arrayBuffer);
    JsvStringIterator it;
    jsvStringIteratorNew(&it, backing, 0);
    for (JsVarInt i = 0; i < length && jsvStringIteratorHasChar(&it); i++)
      jsvStringIteratorSetCharAndNext(&it, (char)data[i]);
    jsvStringIteratorFree(&it);
    jsvUnLock(backing);
  }
  jsvUnLock(arrayBuffer);
  return dataView;
}
