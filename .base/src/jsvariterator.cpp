/*
 * Iterators over the variable store and the iterate-callback helpers.
 *
 * Invariants: an iterator holds one lock on the block it stands on (the
 * full-array iterator one more on its array). The ArrayBuffer iterator's own
 * Get/Set of a multi-byte element moves the string position past the element
 * and sets hasAccessedElement, so Next does not move again; the generic
 * iterator and the AndRewind forms leave the position where it was.
 * jsvIterateCallback walks nesting with a heap-held work stack and marks the
 * containers it is inside with JSV_IS_RECURSING, clearing every mark before
 * it returns.
 */
#include "jsvariterator.h"
#include "jsutils.h"

#include <math.h>
#include <vector>

/* ---------------------------------------------------------------- object iterator */

void jsvObjectIteratorSetValue(JsvObjectIterator *it, JsVar *value) {
  if (it->var) jsvSetValueOfName(it->var, value);
}

// Steps on before the current name is gone: the next sibling is read and locked first, because
// removal unlinks the name that leads to it. The iterator's single lock then passes from the old
// name to the new one.
void jsvObjectIteratorRemoveAndGotoNext(JsvObjectIterator *it, JsVar *parent) {
  if (!it->var) return;
  JsVar *next = jsvLockSafe(jsvGetNextSibling(it->var));
  jsvRemoveChild(parent, it->var);
  jsvUnLock(it->var);
  it->var = next;
}

// The copy takes its own lock, so both iterators must be freed separately. At the end of the list
// var is null and the copy is at the end too.
void jsvObjectIteratorClone(JsvObjectIterator *dstit, JsvObjectIterator *it) {
  dstit->var = jsvLockAgainSafe(it->var);
}

/* ----------------------------------------------------------- ArrayBuffer iterator */

static ALWAYS_INLINE unsigned int abit_size(const JsvArrayBufferIterator *it) {
  return (unsigned int)JSV_ARRAYBUFFER_GET_SIZE(it->type);
}

// Places the iterator on element index of the view. Whenever the element does not lie wholly
// inside the view, or there is no backing string, the type becomes ARRAYBUFFERVIEW_UNDEFINED; the
// other methods test that before touching the string iterator, which is then never started.
void jsvArrayBufferIteratorNew(JsvArrayBufferIterator *it, JsVar *arrayBuffer, size_t index) {
  const JsVarDataArrayBufferView *view = &arrayBuffer->varData.arraybuffer;
  it->type = view->type;
  it->hasAccessedElement = false;
  it->it.var = 0;
  it->it.ptr = 0;
  it->it.charIdx = it->it.charsInVar = it->it.varIndex = 0;
  unsigned int size = abit_size(it);
  // Sums are made in 64 bits so that a large index cannot wrap round and appear to be in range.
  // Both are offsets into the backing string, not into the view.
  uint64_t byteLength = (uint64_t)view->byteOffset + (uint64_t)view->length * size;
  uint64_t byteOffset = (uint64_t)view->byteOffset + (uint64_t)index * size;
  it->byteLength = (uint32_t)byteLength;
  it->index = (uint32_t)index;
  it->byteOffset = (uint32_t)(byteOffset < byteLength ? byteOffset : byteLength);
  // For a view of two 16-bit elements at offset 0, byteLength is 4: index 1 passes with 2 + 2 = 4,
  // index 2 fails with 4 + 2 = 6.
  if (!size || byteOffset + size > byteLength) {
    it->type = ARRAYBUFFERVIEW_UNDEFINED;
    return;
  }
  JsVar *backing = jsvGetArrayBufferBackingString(arrayBuffer);
  if (!jsvIsString(backing)) {
    jsvUnLock(backing);
    it->type = ARRAYBUFFERVIEW_UNDEFINED;
    return;
  }
  jsvStringIteratorNew(&it->it, backing, (size_t)byteOffset);
  jsvUnLock(backing);
}

void jsvArrayBufferIteratorClone(JsvArrayBufferIterator *dstit, JsvArrayBufferIterator *it) {
  *dstit = *it;
  // The plain copy above duplicates the position but takes no lock, so the string iterator is
  // cloned properly on top of it. An iterator without a type has none to clone.
  if (it->type) jsvStringIteratorClone(&dstit->it, &it->it);
}

bool jsvArrayBufferIteratorHasElement(JsvArrayBufferIterator *it) {
  if (!it->type) return false;
  // After an access the string position has moved but byteOffset has not, so the element still
  // counts as present until Next is called.
  return it->hasAccessedElement || it->byteOffset + abit_size(it) <= it->byteLength;
}

/* Reads the element's bytes through the given string iterator (which moves). */
static void abit_readBytes(JsvStringIterator *sit, JsVarDataArrayBufferViewType type, unsigned int size, char *data) {
  bool bigEndian = (type & ARRAYBUFFERVIEW_BIG_ENDIAN) != 0;
  for (unsigned int i = 0; i < size; i++) {
    // Puts the bytes in little-endian order whatever the view uses: big-endian 12 34 (hex) becomes
    // 34 12 in data, which later decodes to 0x1234.
    data[bigEndian ? size - 1 - i : i] = jsvStringIteratorGetChar(sit);
    jsvStringIteratorNext(sit);
  }
}

static void abit_writeBytes(JsvStringIterator *sit, JsVarDataArrayBufferViewType type, unsigned int size,
                            const char *data) {
  bool bigEndian = (type & ARRAYBUFFERVIEW_BIG_ENDIAN) != 0;
  for (unsigned int i = 0; i < size; i++) {
    jsvStringIteratorSetChar(sit, data[bigEndian ? size - 1 - i : i]);
    jsvStringIteratorNext(sit);
  }
}

// Fills data with the element's bytes. For an element wider than one byte this may be done once
// per Next, since a second call would read the bytes that follow.
void jsvArrayBufferIteratorGetValueData(JsvArrayBufferIterator *it, char *data) {
  unsigned int size = abit_size(it);
  if (!it->type) {
    memset(data, 0, size > 8 ? 8 : size);
    return;
  }
  // A single byte is read without moving, so hasAccessedElement stays false and Next does the step
  // itself.
  if (size == 1) {
    data[0] = jsvStringIteratorGetChar(&it->it);
    return;
  }
  abit_readBytes(&it->it, it->type, size, data);
  it->hasAccessedElement = true;
}

/* The element's bytes without moving the iterator. */
static void abit_peekData(JsvArrayBufferIterator *it, char *data) {
  unsigned int size = abit_size(it);
  if (size == 1) {
    data[0] = jsvStringIteratorGetChar(&it->it);
    return;
  }
  JsvStringIterator sit;
  // Reads through a clone, so the real position and hasAccessedElement stay as they are and the
  // element can be read or written again.
  jsvStringIteratorClone(&sit, &it->it);
  abit_readBytes(&sit, it->type, size, data);
  jsvStringIteratorFree(&sit);
}

// Expects at least four readable bytes in data, even for narrower elements, which is why callers
// pass a zeroed buffer of eight.
JsVarInt jsvArrayBufferIteratorDataToInt(JsvArrayBufferIterator *it, char *data) {
  unsigned int size = abit_size(it);
  uint32_t v = (uint32_t)(unsigned char)data[0] | ((uint32_t)(unsigned char)data[1] << 8) |
               ((uint32_t)(unsigned char)data[2] << 16) | ((uint32_t)(unsigned char)data[3] << 24);
  if (size < 4) {
    uint32_t mask = (1u << (size * 8)) - 1;
    v &= mask;
    // Extends the sign by hand: a signed byte 0xFE has bit 7 set, so the upper 24 bits are filled
    // and the result is -2. Unsigned, it stays 254.
    if ((it->type & ARRAYBUFFERVIEW_SIGNED) && (v & (1u << (size * 8 - 1)))) v |= ~mask;
  }
  return (JsVarInt)v;
}

JsVarFloat jsvArrayBufferIteratorDataToFloat(JsvArrayBufferIterator *it, char *data) {
  unsigned int size = abit_size(it);
  if (size == 4) {
    float f;
    // Copying the bytes avoids reading a char buffer through a float pointer, which would break
    // the alignment and aliasing rules.
    memcpy(&f, data, sizeof(f));
    return (JsVarFloat)f;
  }
  if (size == 8) {
    double d;
    memcpy(&d, data, sizeof(d));
    return d;
  }
  return 0;
}

void jsvArrayBufferIteratorIntToData(char *data, unsigned int dataLen, JsVarDataArrayBufferViewType type,
                                     JsVarInt value) {
  if (type & ARRAYBUFFERVIEW_FLOAT) {
    jsvArrayBufferIteratorFloatToData(data, dataLen, type, (JsVarFloat)value);
    return;
  }
  // Clamping comes before the bytes are cut off: 300 is stored as 255 here, while an unclamped
  // single byte keeps the low eight bits, 300 - 256 = 44.
  if (type & ARRAYBUFFERVIEW_CLAMPED) value = value < 0 ? 0 : (value > 255 ? 255 : value);
  // Widening with the sign fills bytes past the fourth correctly: -2 gives FE followed by FF in
  // each further byte.
  int64_t wide = value;
  for (unsigned int i = 0; i < dataLen && i < 8; i++) data[i] = (char)(uint8_t)((uint64_t)wide >> (8 * i));
}

// Lengths other than 4 and 8 leave data untouched, so the zeroes set up by the caller are what
// gets stored.
void jsvArrayBufferIteratorFloatToData(char *data, unsigned int dataLen, JsVarDataArrayBufferViewType type,
                                       JsVarFloat value) {
  NOT_USED(type);
  if (dataLen == 4) {
    float f = (float)value;
    memcpy(data, &f, sizeof(f));
  } else if (dataLen == 8) {
    memcpy(data, &value, sizeof(value));
  }
}

/* Integer conversion of a float element: toward zero, saturating, NaN as 0. */
static JsVarInt abit_floatToInt(JsVarFloat f) {
  if (isnan(f)) return 0;
  if (f >= 2147483647.0) return JSVARINT_MAX;
  if (f <= -2147483648.0) return JSVARINT_MIN;
  return (JsVarInt)f;
}

// The byte-order flag is masked out so that both orders of the type match.
static bool abit_isUint32(JsVarDataArrayBufferViewType type) {
  return (type & ~ARRAYBUFFERVIEW_BIG_ENDIAN) == ARRAYBUFFERVIEW_UINT32;
}

static JsVar *abit_valueFromData(JsvArrayBufferIterator *it, char *data) {
  if (it->type & ARRAYBUFFERVIEW_FLOAT) return jsvNewFromFloat(jsvArrayBufferIteratorDataToFloat(it, data));
  JsVarInt v = jsvArrayBufferIteratorDataToInt(it, data);
  // The bits of 4294967295 arrive here as -1; going through the unsigned type restores the value,
  // and the wider constructor keeps it from turning negative again.
  if (abit_isUint32(it->type)) return jsvNewFromLongInteger((long long)(JsVarIntUnsigned)v);
  return jsvNewFromInteger(v);
}

JsVar *jsvArrayBufferIteratorGetValue(JsvArrayBufferIterator *it) {
  if (!it->type) return 0;
  char data[8] = {0};
  jsvArrayBufferIteratorGetValueData(it, data);
  return abit_valueFromData(it, data);
}

JsVar *jsvArrayBufferIteratorGetValueAndRewind(JsvArrayBufferIterator *it) {
  if (!it->type) return 0;
  char data[8] = {0};
  abit_peekData(it, data);
  return abit_valueFromData(it, data);
}

// Floats are cut toward zero and saturated. A 32-bit unsigned element keeps its bits, so values
// above 2147483647 come out negative, unlike in the float form below.
JsVarInt jsvArrayBufferIteratorGetIntegerValue(JsvArrayBufferIterator *it) {
  if (!it->type) return 0;
  char data[8] = {0};
  jsvArrayBufferIteratorGetValueData(it, data);
  if (it->type & ARRAYBUFFERVIEW_FLOAT) return abit_floatToInt(jsvArrayBufferIteratorDataToFloat(it, data));
  return jsvArrayBufferIteratorDataToInt(it, data);
}

JsVarFloat jsvArrayBufferIteratorGetFloatValue(JsvArrayBufferIterator *it) {
  if (!it->type) return 0;
  char data[8] = {0};
  jsvArrayBufferIteratorGetValueData(it, data);
  if (it->type & ARRAYBUFFERVIEW_FLOAT) return jsvArrayBufferIteratorDataToFloat(it, data);
  JsVarInt v = jsvArrayBufferIteratorDataToInt(it, data);
  return abit_isUint32(it->type) ? (JsVarFloat)(JsVarIntUnsigned)v : (JsVarFloat)v;
}

/* The bytes a value is stored as. Clamped stores saturate from the double,
 * so no value wraps into range before clamping. */
static void abit_dataFromValue(JsvArrayBufferIterator *it, JsVar *value, char *data) {
  unsigned int size = abit_size(it);
  if (it->type & ARRAYBUFFERVIEW_FLOAT) {
    jsvArrayBufferIteratorFloatToData(data, size, it->type, jsvGetFloat(value));
  } else if (it->type & ARRAYBUFFERVIEW_CLAMPED) {
    // Integers skip the float conversion of the value. The range test is then made on the double,
    // so 1e10 stores 255, -3 stores 0 and 1.9 is cut to 1.
    JsVarFloat f = jsvIsIntegerish(value) ? (JsVarFloat)jsvGetInteger(value) : jsvGetFloat(value);
    JsVarInt v = isnan(f) ? 0 : (f <= 0 ? 0 : (f >= 255 ? 255 : (JsVarInt)f));
    jsvArrayBufferIteratorIntToData(data, size, it->type, v);
  } else {
    jsvArrayBufferIteratorIntToData(data, size, it->type, jsvGetInteger(value));
  }
}

// Writes one element already in little-endian order. With rewind set, a clone does the moving;
// otherwise the iterator itself ends up past the element and is marked so that Next does not skip
// another one.
static void abit_store(JsvArrayBufferIterator *it, const char *data, bool rewind) {
  unsigned int size = abit_size(it);
  // One byte is written in place without moving, so both modes come to the same thing.
  if (size == 1) {
    jsvStringIteratorSetChar(&it->it, data[0]);
    return;
  }
  if (rewind) {
    JsvStringIterator sit;
    jsvStringIteratorClone(&sit, &it->it);
    abit_writeBytes(&sit, it->type, size, data);
    jsvStringIteratorFree(&sit);
    return;
  }
  abit_writeBytes(&it->it, it->type, size, data);
  it->hasAccessedElement = true;
}

void jsvArrayBufferIteratorSetValue(JsvArrayBufferIterator *it, JsVar *value) {
  if (!it->type) return;
  char data[8] = {0};
  abit_dataFromValue(it, value, data);
  abit_store(it, data, false);
}

void jsvArrayBufferIteratorSetValueAndRewind(JsvArrayBufferIterator *it, JsVar *value) {
  if (!it->type) return;
  char data[8] = {0};
  abit_dataFromValue(it, value, data);
  abit_store(it, data, true);
}

// Takes a plain integer, so no script value has to be made; float views still get it converted by
// jsvArrayBufferIteratorIntToData.
void jsvArrayBufferIteratorSetIntegerValue(JsvArrayBufferIterator *it, JsVarInt value) {
  if (!it->type) return;
  char data[8] = {0};
  jsvArrayBufferIteratorIntToData(data, abit_size(it), it->type, value);
  abit_store(it, data, false);
}

// Does nothing unless elements are one byte wide. The position stays put, so Next must follow
// before the next byte.
void jsvArrayBufferIteratorSetByteValue(JsvArrayBufferIterator *it, char c) {
  if (!it->type || abit_size(it) != 1) return;
  jsvStringIteratorSetChar(&it->it, c);
}

JsVar *jsvArrayBufferIteratorGetIndex(JsvArrayBufferIterator *it) {
  return jsvNewFromInteger((JsVarInt)it->index);
}

// Moves index and byteOffset each time, but the string position only if no access has already
// carried it past the element.
void jsvArrayBufferIteratorNext(JsvArrayBufferIterator *it) {
  if (!it->type) return;
  unsigned int size = abit_size(it);
  it->index++;
  it->byteOffset += size;
  if (it->hasAccessedElement) {
    it->hasAccessedElement = false;
    return;
  }
  for (unsigned int i = 0; i < size; i++) jsvStringIteratorNext(&it->it);
}

void jsvArrayBufferIteratorFree(JsvArrayBufferIterator *it) {
  // Without a type no string iterator was started, so there is nothing to release.
  if (it->type) jsvStringIteratorFree(&it->it);
}

/* --------------------------------------------------------------- generic iterator */

/* An integer name with no value, as the key of a string or ArrayBuffer position. */
static JsVar *iter_newIndexKey(JsVarInt index) {
  JsVar *key = jsvNewFromInteger(index);
  return key ? jsvMakeIntoVariableName(key, 0) : 0;
}

// Chooses the walk from the kind of value, and the order of tests matters: an array gets the full
// walk only with JSIF_EVERY_ARRAY_ELEMENT. Without it, the walk goes over stored names alone and
// skips holes.
void jsvIteratorNew(JsvIterator *it, JsVar *obj, JsvIteratorFlags flags) {
  if (jsvIsArray(obj) && (flags & JSIF_EVERY_ARRAY_ELEMENT)) {
    it->type = JSVI_FULLARRAY;
    it->it.obj.index = 0;
    // A second lock, on the array itself, is needed because its length is read on each HasElement
    // call and SetValue writes through it.
    it->it.obj.var = jsvLockAgain(obj);
    jsvObjectIteratorNew(&it->it.obj.it, obj);
  } else if (jsvHasChildren(obj)) {
    it->type = JSVI_OBJECT;
    it->it.obj.var = 0;
    it->it.obj.index = 0;
    jsvObjectIteratorNew(&it->it.obj.it, obj);
  } else if (jsvIsArrayBuffer(obj)) {
    it->type = JSVI_ARRAYBUFFER;
    jsvArrayBufferIteratorNew(&it->it.buf, obj, 0);
  } else if (jsvHasCharacterData(obj)) {
    it->type = JSVI_STRING;
    jsvStringIteratorNew(&it->it.str, obj, 0);
  } else {
    /* not iterable: an iterator over nothing, safe to query and free */
    it->type = JSVI_OBJECT;
    it->it.obj.var = 0;
    it->it.obj.index = 0;
    it->it.obj.it.var = 0;
  }
}

/* Whether the full-array iterator's current name is the element at its index. */
static ALWAYS_INLINE bool iter_fullArrayAtElement(JsvIterator *it) {
  JsVar *name = it->it.obj.it.var;
  return name && jsvIsInt(name) && name->varData.integer == it->it.obj.index;
}

// Strings, buffers and objects give a name as key; the full-array walk gives a plain integer.
JsVar *jsvIteratorGetKey(JsvIterator *it) {
  switch (it->type) {
  case JSVI_STRING: return iter_newIndexKey((JsVarInt)jsvStringIteratorGetIndex(&it->it.str));
  case JSVI_OBJECT: return jsvObjectIteratorGetKey(&it->it.obj.it);
  case JSVI_ARRAYBUFFER: return iter_newIndexKey((JsVarInt)it->it.buf.index);
  case JSVI_FULLARRAY: return jsvNewFromInteger(it->it.obj.index);
  }
  return 0;
}

JsVar *jsvIteratorGetValue(JsvIterator *it) {
  switch (it->type) {
  case JSVI_STRING: {
    if (!jsvStringIteratorHasChar(&it->it.str)) return 0;
    char ch = jsvStringIteratorGetChar(&it->it.str);
    return jsvNewStringOfLength(1, &ch);
  }
  case JSVI_OBJECT: return jsvObjectIteratorGetValue(&it->it.obj.it);
  // The rewinding form lets a caller read the same element repeatedly, or read and then set it,
  // without losing the place.
  case JSVI_ARRAYBUFFER: return jsvArrayBufferIteratorGetValueAndRewind(&it->it.buf);
  case JSVI_FULLARRAY: return iter_fullArrayAtElement(it) ? jsvSkipName(it->it.obj.it.var) : 0;
  }
  return 0;
}

/* The integer of a member, read inline from the name when it holds one. */
static JsVarInt iter_nameIntegerValue(JsVar *name) {
  if (!name) return 0;
  if (jsvIsNameInt(name) || jsvIsNameIntBool(name)) return (JsVarInt)jsvGetFirstChild(name);
  return jsvGetIntegerAndUnLock(jsvSkipName(name));
}

static JsVarFloat iter_nameFloatValue(JsVar *name) {
  // A missing member is NaN as a float, whereas the integer form gives 0.
  if (!name) return NAN;
  if (jsvIsNameInt(name) || jsvIsNameIntBool(name)) return (JsVarFloat)(JsVarInt)jsvGetFirstChild(name);
  return jsvGetFloatAndUnLock(jsvSkipName(name));
}

// Like jsvArrayBufferIteratorGetIntegerValue, but peeks, so the generic iterator's position is
// kept.
static JsVarInt iter_bufIntegerValue(JsvArrayBufferIterator *it) {
  if (!it->type) return 0;
  char data[8] = {0};
  abit_peekData(it, data);
  if (it->type & ARRAYBUFFERVIEW_FLOAT) return abit_floatToInt(jsvArrayBufferIteratorDataToFloat(it, data));
  return jsvArrayBufferIteratorDataToInt(it, data);
}

static JsVarFloat iter_bufFloatValue(JsvArrayBufferIterator *it) {
  if (!it->type) return 0;
  char data[8] = {0};
  abit_peekData(it, data);
  if (it->type & ARRAYBUFFERVIEW_FLOAT) return jsvArrayBufferIteratorDataToFloat(it, data);
  JsVarInt v = jsvArrayBufferIteratorDataToInt(it, data);
  return abit_isUint32(it->type) ? (JsVarFloat)(JsVarIntUnsigned)v : (JsVarFloat)v;
}

JsVarInt jsvIteratorGetIntegerValue(JsvIterator *it) {
  switch (it->type) {
  // Gives the character code, not a parsed digit: '5' is 53. The unsigned cast keeps codes above
  // 127 positive.
  case JSVI_STRING: return (JsVarInt)(unsigned char)jsvStringIteratorGetChar(&it->it.str);
  case JSVI_OBJECT: return iter_nameIntegerValue(it->it.obj.it.var);
  case JSVI_ARRAYBUFFER: return iter_bufIntegerValue(&it->it.buf);
  case JSVI_FULLARRAY: return iter_fullArrayAtElement(it) ? iter_nameIntegerValue(it->it.obj.it.var) : 0;
  }
  return 0;
}

JsVarFloat jsvIteratorGetFloatValue(JsvIterator *it) {
  switch (it->type) {
  case JSVI_STRING: return (JsVarFloat)(unsigned char)jsvStringIteratorGetChar(&it->it.str);
  case JSVI_OBJECT: return iter_nameFloatValue(it->it.obj.it.var);
  case JSVI_ARRAYBUFFER: return iter_bufFloatValue(&it->it.buf);
  case JSVI_FULLARRAY: return iter_fullArrayAtElement(it) ? iter_nameFloatValue(it->it.obj.it.var) : NAN;
  }
  return NAN;
}

// Hands back the same value pointer it was given, without taking a lock on it here.
JsVar *jsvIteratorSetValue(JsvIterator *it, JsVar *value) {
  switch (it->type) {
  case JSVI_STRING: {
    // A string contributes its first character; other values are converted to an integer and cut
    // to one character code.
    char ch = jsvIsString(value) ? jsvGetCharInString(value, 0) : (char)jsvGetInteger(value);
    jsvStringIteratorSetChar(&it->it.str, ch);
    break;
  }
  case JSVI_OBJECT: jsvObjectIteratorSetValue(&it->it.obj.it, value); break;
  case JSVI_ARRAYBUFFER: jsvArrayBufferIteratorSetValueAndRewind(&it->it.buf, value); break;
  // Goes by index through the array rather than through the current name, because a hole has no
  // name to write to.
  case JSVI_FULLARRAY: jsvSetArrayItem(it->it.obj.var, it->it.obj.index, value); break;
  }
  return value;
}

bool jsvIteratorHasElement(JsvIterator *it) {
  switch (it->type) {
  case JSVI_STRING: return jsvStringIteratorHasChar(&it->it.str);
  case JSVI_OBJECT: return jsvObjectIteratorHasValue(&it->it.obj.it);
  case JSVI_ARRAYBUFFER: return jsvArrayBufferIteratorHasElement(&it->it.buf);
  // The array's length decides, not the names, so holes and empty places at the end are visited.
  // It is read afresh, so a change of length during the walk takes effect.
  case JSVI_FULLARRAY: return it->it.obj.index < jsvGetArrayLength(it->it.obj.var);
  }
  return false;
}

void jsvIteratorNext(JsvIterator *it) {
  switch (it->type) {
  case JSVI_STRING: jsvStringIteratorNext(&it->it.str); break;
  case JSVI_OBJECT: jsvObjectIteratorNext(&it->it.obj.it); break;
  case JSVI_ARRAYBUFFER: jsvArrayBufferIteratorNext(&it->it.buf); break;
  case JSVI_FULLARRAY: {
    it->it.obj.index++;
    /* a loop rather than one step, so that names an insertion left with the
     * same index (until the caller renumbers) are passed as well */
    while (it->it.obj.it.var && jsvIsInt(it->it.obj.it.var) && it->it.obj.it.var->varData.integer < it->it.obj.index)
      jsvObjectIteratorNext(&it->it.obj.it);
    break;
  }
  }
}

void jsvIteratorFree(JsvIterator *it) {
  switch (it->type) {
  case JSVI_STRING: jsvStringIteratorFree(&it->it.str); break;
  case JSVI_OBJECT: jsvObjectIteratorFree(&it->it.obj.it); break;
  case JSVI_ARRAYBUFFER: jsvArrayBufferIteratorFree(&it->it.buf); break;
  case JSVI_FULLARRAY:
    jsvObjectIteratorFree(&it->it.obj.it);
    jsvUnLock(it->it.obj.var);
    break;
  }
}

// Each branch takes separate locks, so the clone needs its own jsvIteratorFree.
void jsvIteratorClone(JsvIterator *dstit, JsvIterator *it) {
  dstit->type = it->type;
  switch (it->type) {
  case JSVI_STRING: jsvStringIteratorClone(&dstit->it.str, &it->it.str); break;
  case JSVI_OBJECT:
  case JSVI_FULLARRAY:
    dstit->it.obj.index = it->it.obj.index;
    // A plain object walk has a null here, as only the full-array walk holds the container.
    dstit->it.obj.var = jsvLockAgainSafe(it->it.obj.var);
    jsvObjectIteratorClone(&dstit->it.obj.it, &it->it.obj.it);
    break;
  case JSVI_ARRAYBUFFER: jsvArrayBufferIteratorClone(&dstit->it.buf, &it->it.buf); break;
  }
}

/* --------------------------------------------------------------- iterate callbacks */

typedef enum { ITCB_DONE, ITCB_PUSHED, ITCB_FAILED } IterateStep;

/* One level of nesting being walked: a container's elements, or the
 * remaining repetitions of a {data, count} object. */
typedef struct {
  JsVar *owner;     /* the container or repetition object, locked and marked */
  JsVar *repData;   /* repetition frames: the data to repeat, locked */
  JsVarInt repLeft; /* repetition frames: repetitions still to go */
  bool isRepeat;
  JsvIterator it;   /* container frames */
} IterateFrame;

typedef struct {
  jsvIterateCallbackFn callback;
  void *callbackData;
  // Frames are moved as raw bytes when the vector grows, so the locks go with them. A frame
  // pointer is no longer valid after a push.
  std::vector<IterateFrame> frames;
} IterateState;

static void itcb_string(IterateState *st, JsVar *str) {
  JsvStringIterator it;
  jsvStringIteratorNew(&it, str, 0);
  while (jsvStringIteratorHasChar(&it)) {
    st->callback((int)(unsigned char)jsvStringIteratorGetChar(&it), st->callbackData);
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
}

static void itcb_arrayBuffer(IterateState *st, JsVar *arrayBuffer) {
  JsVarDataArrayBufferViewType type = arrayBuffer->varData.arraybuffer.type;
  // Types with further flag bits take the iterator below, which deals with sign, floats and byte
  // order.
  if ((type & ~ARRAYBUFFERVIEW_ARRAYBUFFER) == 0 && (type & ARRAYBUFFERVIEW_MASK_SIZE) == 1) {
    /* plain bytes: straight from the backing string, no per-element conversion */
    size_t length = jsvGetArrayBufferLength(arrayBuffer);
    JsVar *backing = jsvGetArrayBufferBackingString(arrayBuffer);
    if (!jsvIsString(backing)) {
      jsvUnLock(backing);
      return;
    }
    JsvStringIterator it;
    // Starts at the view's own offset, since a view may begin part-way into the backing string.
    jsvStringIteratorNew(&it, backing, arrayBuffer->varData.arraybuffer.byteOffset);
    for (size_t i = 0; i < length; i++) {
      st->callback((int)(unsigned char)jsvStringIteratorGetChar(&it), st->callbackData);
      jsvStringIteratorNext(&it);
    }
    jsvStringIteratorFree(&it);
    jsvUnLock(backing);
    return;
  }
  JsvArrayBufferIterator it;
  jsvArrayBufferIteratorNew(&it, arrayBuffer, 0);
  while (jsvArrayBufferIteratorHasElement(&it)) {
    // The read moves past wider elements, and Next takes that into account.
    st->callback(jsvArrayBufferIteratorGetIntegerValue(&it), st->callbackData);
    jsvArrayBufferIteratorNext(&it);
  }
  jsvArrayBufferIteratorFree(&it);
}

static IterateStep itcb_cycle(void) {
  jsExceptionHere(JSET_TYPEERROR, "Can't iterate over a value that contains itself");
  return ITCB_FAILED;
}

/* Handles one value: numbers, strings and buffers at once, containers and
 * repetitions by pushing a frame. */
static IterateStep itcb_value(IterateState *st, JsVar *data) {
  if (jsvIsNumeric(data)) {
    st->callback(jsvGetInteger(data), st->callbackData);
    return ITCB_DONE;
  }
  if (jsvIsObject(data)) {
    // The mark is set only while the value is being walked, so it means the value sits inside
    // itself. The same array listed twice side by side is allowed, since its mark is cleared in
    // between.
    if (data->flags & JSV_IS_RECURSING) return itcb_cycle();
    JsVar *count = jsvObjectGetChild(data, "count", 0);
    JsVar *repData = jsvObjectGetChild(data, "data", 0);
    if (!jsvIsNumeric(count) || !repData) {
      jsExceptionHere(JSET_TYPEERROR, "If specifying an object, it must be of the form {data : ..., count : N} - got %j",
                      data);
      jsvUnLock2(count, repData);
      return ITCB_DONE;
    }
    // Releases count as well; from here on only repData is still held.
    JsVarInt n = jsvGetIntegerAndUnLock(count);
    if (jsvIsNumeric(repData)) {
      int item = jsvGetInteger(repData);
      // {data : 5, count : 3} calls back with 5 three times at once, without a frame; a count of
      // zero or less makes no call.
      for (JsVarInt i = 0; i < n; i++) st->callback(item, st->callbackData);
      jsvUnLock(repData);
      return ITCB_DONE;
    }
    IterateFrame frame;
    frame.owner = jsvLockAgain(data);
    frame.owner->flags |= JSV_IS_RECURSING;
    // The lock from jsvObjectGetChild passes to the frame, and itcb_popFrame releases it.
    frame.repData = repData;
    frame.repLeft = n;
    frame.isRepeat = true;
    st->frames.push_back(frame);
    return ITCB_PUSHED;
  }
  if (jsvIsString(data)) {
    itcb_string(st, data);
    return ITCB_DONE;
  }
  if (jsvIsArrayBuffer(data)) {
    itcb_arrayBuffer(st, data);
    return ITCB_DONE;
  }
  if (jsvIsIterable(data)) {
    if (data->flags & JSV_IS_RECURSING) return itcb_cycle();
    IterateFrame frame;
    frame.owner = jsvLockAgain(data);
    frame.owner->flags |= JSV_IS_RECURSING;
    frame.repData = 0;
    frame.repLeft = 0;
    frame.isRepeat = false;
    // Started in the local frame and then copied into the vector; the copy owns the locks, so the
    // local one must not be freed.
    jsvIteratorNew(&frame.it, data, JSIF_EVERY_ARRAY_ELEMENT);
    st->frames.push_back(frame);
    return ITCB_PUSHED;
  }
  jsExceptionHere(JSET_TYPEERROR, "Expecting a number or something iterable, got %t", data);
  return ITCB_FAILED;
}

// The mark is cleared while the owner is still locked, because after the unlock its block may be
// reused. The fields are released before pop_back, as the frame has no destructor to do it.
static void itcb_popFrame(IterateState *st) {
  IterateFrame *frame = &st->frames.back();
  frame->owner->flags &= ~(JsVarFlags)JSV_IS_RECURSING;
  if (frame->isRepeat) jsvUnLock(frame->repData);
  else jsvIteratorFree(&frame->it);
  jsvUnLock(frame->owner);
  st->frames.pop_back();
}

/* Next element of a container frame, without a temporary block when the
 * element is held inline as an integer. Returns false when the frame is done. */
static bool itcb_containerStep(IterateState *st, IterateFrame *frame, IterateStep *step) {
  JsvIterator *it = &frame->it;
  if (!jsvIteratorHasElement(it)) return false;
  JsVar *name = it->type == JSVI_FULLARRAY ? it->it.obj.it.var : 0;
  // The name must also match the index; otherwise a hole would report the value of a later
  // element.
  if (name && iter_fullArrayAtElement(it) && (jsvIsNameInt(name) || jsvIsNameIntBool(name))) {
    int item = (JsVarInt)jsvGetFirstChild(name);
    jsvIteratorNext(it);
    st->callback(item, st->callbackData);
    *step = ITCB_DONE;
    return true;
  }
  JsVar *element = jsvIteratorGetValue(it);
  // The step is taken before itcb_value runs, because that may push a frame and so make both it
  // and frame point to freed memory.
  jsvIteratorNext(it);
  *step = itcb_value(st, element);
  jsvUnLock(element);
  return true;
}

// Feeds each number found in data to the callback, in order. For [1, [2, 3]] the outer array is
// pushed, 1 is reported, the inner array is pushed for 2 and 3, then both are popped. Nesting uses
// the heap, so deep data does not use up the C stack. Calls made before a failure are not undone.
bool jsvIterateCallback(JsVar *data, jsvIterateCallbackFn callback, void *callbackData) {
  IterateState st;
  st.callback = callback;
  st.callbackData = callbackData;
  IterateStep step = itcb_value(&st, data);
  while (step != ITCB_FAILED && !st.frames.empty()) {
    // Fetched anew on each round, since the previous one may have pushed or popped.
    IterateFrame *frame = &st.frames.back();
    if (frame->isRepeat) {
      if (frame->repLeft <= 0) {
        itcb_popFrame(&st);
        continue;
      }
      // Counted down before the data is handled, because frame may be invalid afterwards. {data :
      // [1, 2], count : 2} pushes the array twice and reports 1, 2, 1, 2.
      frame->repLeft--;
      step = itcb_value(&st, frame->repData);
    } else if (!itcb_containerStep(&st, frame, &step)) {
      itcb_popFrame(&st);
    }
  }
  while (!st.frames.empty()) itcb_popFrame(&st);
  return step != ITCB_FAILED;
}

void jsvIterateCallbackCountCb(int n, void *data) {
  NOT_USED(n);
  (*(int *)data)++;
}

// If the walk fails part-way, the result is the number of items reached until then.
int jsvIterateCallbackCount(JsVar *var) {
  int count = 0;
  jsvIterateCallback(var, jsvIterateCallbackCountCb, &count);
  return count;
}

void jsvIterateCallbackToBytesCb(int data, void *userData) {
  JsvIterateCallbackToBytesData *d = (JsvIterateCallbackToBytesData *)userData;
  // Keeps the low eight bits, so 300 is stored as 44 and -1 as 255.
  if (d->idx < d->length) d->buf[d->idx] = (unsigned char)data;
  // Counts on even when the buffer is full, so the total needed is known at the end.
  d->idx++;
}

// Ten items into a buffer of four write the first four and return 10, so a result above dataSize
// tells the caller that the output was cut short.
unsigned int jsvIterateCallbackToBytes(JsVar *var, unsigned char *data, unsigned int dataSize) {
  JsvIterateCallbackToBytesData d;
  d.buf = data;
  d.idx = 0;
  d.length = dataSize;
  jsvIterateCallback(var, jsvIterateCallbackToBytesCb, &d);
  return d.idx;
}
