/*
 * ArrayBuffer, the ten typed-array classes, their shared ArrayBufferView
 * prototype and DataView.
 *
 * A typed array made from a number or from another array gets a buffer of
 * its own; one made from an ArrayBuffer shares it, and so do subarrays. The
 * generic Array methods serve typed arrays through the iterators, so only
 * what needs the element type (set, map, subarray) is written here, with
 * fill and set working on the bytes directly when the buffer is flat.
 *
 * Invariants: nothing here stores a byte offset or length above 65535 in a
 * view (it is refused instead); every element access goes through the
 * ArrayBuffer iterator, which bounds it by the view and by the backing
 * string, and the byte-level paths run only when the backing string holds
 * the whole view, so no script-given offset reaches memory outside it.
 */
#include "jswrap_arraybuffer.h"

#include "jsparse.h"
#include "jsvariterator.h"
#include "jswrap_array.h"
#include "jswrapper.h"

static const JsVarInt AB_MAX_FIELD = 65535;

static void ab_invalidLength(void) {
  jsExceptionHere(JSET_ERROR, "Invalid length for ArrayBuffer\n");
}

static bool ab_isPlainBuffer(const JsVar *v) {
  return jsvIsArrayBuffer(v) && v->varData.arraybuffer.type == ARRAYBUFFERVIEW_ARRAYBUFFER;
}

static bool ab_isView(const JsVar *v) {
  return jsvIsArrayBuffer(v) && v->varData.arraybuffer.type != ARRAYBUFFERVIEW_ARRAYBUFFER;
}

//@jsw constructor ArrayBuffer ArrayBuffer int -> jsvar
JsVar *jswrap_arraybuffer_constructor(JsVarInt byteLength) {
  return jsvNewTypedArray(ARRAYBUFFERVIEW_ARRAYBUFFER, byteLength);
}

//@jsw getter ArrayBuffer.prototype byteLength this -> int
JsVarInt jswrap_arraybuffer_byteLength(JsVar *parent) {
  return jsvIsArrayBuffer(parent) ? (JsVarInt)jsvGetArrayBufferLength(parent) : 0;
}

/* A zero-filled ArrayBuffer for count elements of size bytes, or 0 with the
 * length error raised when it could not describe them. */
static JsVar *ab_newBufferFor(JsVarInt count, size_t size) {
  if (count < 0 || (long long)count * (long long)size > AB_MAX_FIELD) {
    ab_invalidLength();
    return 0;
  }
  return jsvNewTypedArray(ARRAYBUFFERVIEW_ARRAYBUFFER, count * (JsVarInt)size);
}

/* Copies the defined elements of src into view by their integer keys,
 * keeping one cursor on the view while the keys come in order. */
static void ab_copyElements(JsVar *view, JsVar *src) {
  JsvIterator it;
  jsvIteratorNew(&it, src, JSIF_DEFINED_ARRAY_ElEMENTS);
  JsvArrayBufferIterator dst;
  jsvArrayBufferIteratorNew(&dst, view, 0);
  size_t position = 0;
  while (jsvIteratorHasElement(&it) && !jspIsInterrupted()) {
    JsVar *key = jsvIteratorGetKey(&it);
    if (jsvIsInt(key) && jsvGetInteger(key) >= 0) {
      size_t index = (size_t)jsvGetInteger(key);
      if (index != position) {
        jsvArrayBufferIteratorFree(&dst);
        jsvArrayBufferIteratorNew(&dst, view, index);
        position = index;
      }
      JsVar *value = jsvIteratorGetValue(&it);
      jsvArrayBufferIteratorSetValue(&dst, value);
      jsvUnLock(value);
      jsvArrayBufferIteratorNext(&dst);
      position++;
    }
    jsvUnLock(key);
    jsvIteratorNext(&it);
  }
  jsvArrayBufferIteratorFree(&dst);
  jsvIteratorFree(&it);
}

JsVar *jswrap_typedarray_constructor(JsVarDataArrayBufferViewType type, JsVar *arr, JsVarInt byteOffset,
                                     JsVarInt length) {
  size_t size = JSV_ARRAYBUFFER_GET_SIZE(type);
  JsVar *buffer = 0;
  bool copy = false;
  if (ab_isPlainBuffer(arr)) {
    if (byteOffset < 0 || byteOffset > AB_MAX_FIELD || length < 0 || length > AB_MAX_FIELD) {
      ab_invalidLength();
      return 0;
    }
    buffer = jsvLockAgain(arr);
  } else if (jsvIsNumeric(arr)) {
    length = jsvGetInteger(arr);
    byteOffset = 0;
    buffer = ab_newBufferFor(length, size);
  } else if (jsvIsArray(arr) || jsvIsArrayBuffer(arr)) {
    length = jsvGetLength(arr);
    byteOffset = 0;
    copy = true;
    buffer = ab_newBufferFor(length, size);
  } else {
    jsExceptionHere(JSET_ERROR, "Unsupported first argument of type %t\n", arr);
    return 0;
  }
  if (!buffer) {
    if (!jspHasError()) jsExceptionHere(JSET_ERROR, "Unsupported first argument of type %t\n", arr);
    return 0;
  }
  if (length == 0) {
    JsVarInt room = (JsVarInt)jsvGetArrayBufferLength(buffer) - byteOffset;
    length = room > 0 ? room / (JsVarInt)size : 0;
  }
  JsVar *view = jsvNewArrayBufferView(buffer, type, (unsigned)byteOffset, (unsigned)length);
  jsvUnLock(buffer);
  if (view && copy) ab_copyElements(view, arr);
  return view;
}

//@jsw constructor Uint8Array Uint8Array jsvar,int,int -> jsvar : jswrap_typedarray_constructor(ARRAYBUFFERVIEW_UINT8, a1, a2, a3)
//@jsw constructor Uint8ClampedArray Uint8ClampedArray jsvar,int,int -> jsvar : jswrap_typedarray_constructor(ARRAYBUFFERVIEW_UINT8 | ARRAYBUFFERVIEW_CLAMPED, a1, a2, a3)
//@jsw constructor Int8Array Int8Array jsvar,int,int -> jsvar : jswrap_typedarray_constructor(ARRAYBUFFERVIEW_INT8, a1, a2, a3)
//@jsw constructor Uint16Array Uint16Array jsvar,int,int -> jsvar : jswrap_typedarray_constructor(ARRAYBUFFERVIEW_UINT16, a1, a2, a3)
//@jsw constructor Int16Array Int16Array jsvar,int,int -> jsvar : jswrap_typedarray_constructor(ARRAYBUFFERVIEW_INT16, a1, a2, a3)
//@jsw constructor Uint24Array Uint24Array jsvar,int,int -> jsvar : jswrap_typedarray_constructor(ARRAYBUFFERVIEW_UINT24, a1, a2, a3)
//@jsw constructor Uint32Array Uint32Array jsvar,int,int -> jsvar : jswrap_typedarray_constructor(ARRAYBUFFERVIEW_UINT32, a1, a2, a3)
//@jsw constructor Int32Array Int32Array jsvar,int,int -> jsvar : jswrap_typedarray_constructor(ARRAYBUFFERVIEW_INT32, a1, a2, a3)
//@jsw constructor Float32Array Float32Array jsvar,int,int -> jsvar : jswrap_typedarray_constructor(ARRAYBUFFERVIEW_FLOAT32, a1, a2, a3)
//@jsw constructor Float64Array Float64Array jsvar,int,int -> jsvar : jswrap_typedarray_constructor(ARRAYBUFFERVIEW_FLOAT64, a1, a2, a3)
//@jsw constructor ArrayBufferView ArrayBufferView - -> jsvar : jsvNewObject()

//@jsw getter ArrayBufferView.prototype buffer this -> jsvar
JsVar *jswrap_arraybufferview_buffer(JsVar *parent) {
  if (!ab_isView(parent)) return 0;
  JsVar *backing = jsvLockSafe(jsvGetFirstChild(parent));
  if (jsvIsString(backing)) {
    JsVar *buffer = jsvNewArrayBufferFromString(backing, 0);
    jsvUnLock(backing);
    return buffer;
  }
  return backing;
}

//@jsw getter ArrayBufferView.prototype byteLength this -> int
JsVarInt jswrap_arraybufferview_byteLength(JsVar *parent) {
  if (!jsvIsArrayBuffer(parent)) return 0;
  return (JsVarInt)(jsvGetArrayBufferLength(parent) * JSV_ARRAYBUFFER_GET_SIZE(parent->varData.arraybuffer.type));
}

//@jsw getter ArrayBufferView.prototype byteOffset this -> int
JsVarInt jswrap_arraybufferview_byteOffset(JsVar *parent) {
  return jsvIsArrayBuffer(parent) ? (JsVarInt)parent->varData.arraybuffer.byteOffset : 0;
}

//@jsw method ArrayBufferView filter this,jsvar,jsvar -> jsvar : jswrap_array_filter(thisArg, a1, a2)
//@jsw method ArrayBufferView find this,jsvar -> jsvar : jswrap_array_find(thisArg, a1)
//@jsw method ArrayBufferView findIndex this,jsvar -> jsvar : jswrap_array_findIndex(thisArg, a1)
//@jsw method ArrayBufferView forEach this,jsvar,jsvar -> void : jswrap_array_forEach(thisArg, a1, a2)
//@jsw method ArrayBufferView indexOf this,jsvar,int -> jsvar : jswrap_array_indexOf(thisArg, a1, a2)
//@jsw method ArrayBufferView join this,jsvar -> jsvar : jswrap_array_join(thisArg, a1)
//@jsw method ArrayBufferView reduce this,jsvar,jsvar -> jsvar : jswrap_array_reduce(thisArg, a1, a2)
//@jsw method ArrayBufferView reverse this -> jsvar : jswrap_array_reverse(thisArg)
//@jsw method ArrayBufferView slice this,int,jsvar -> jsvar : jswrap_array_slice(thisArg, a1, a2)
//@jsw method ArrayBufferView sort this,jsvar -> jsvar : jswrap_array_sort(thisArg, a1)

/* Whether set() can read src's elements as integers for a view of type dst
 * without changing their value: character codes, and integer elements that
 * fit a signed 32-bit number. Everything else goes through the value, so
 * floats wrap as integer conversion says and clamping sees the whole value. */
static bool ab_readsAsInteger(JsVar *src, JsVarDataArrayBufferViewType dst) {
  if (jsvIsString(src)) return true;
  if (!jsvIsArrayBuffer(src) || (dst & ARRAYBUFFERVIEW_FLOAT)) return false;
  JsVarDataArrayBufferViewType type = src->varData.arraybuffer.type;
  return !(type & ARRAYBUFFERVIEW_FLOAT) && (type & ~ARRAYBUFFERVIEW_BIG_ENDIAN) != ARRAYBUFFERVIEW_UINT32;
}

static bool ab_sharesBacking(JsVar *a, JsVar *b) {
  JsVar *sa = jsvGetArrayBufferBackingString(a);
  JsVar *sb = jsvGetArrayBufferBackingString(b);
  bool same = sa && sa == sb;
  jsvUnLock2(sa, sb);
  return same;
}

/* The view's elements as one run of bytes of a flat backing string, or null
 * when the backing is chained or shorter than the view. */
static char *ab_flatData(JsVar *view, size_t *byteLength) {
  JsVar *backing = jsvGetArrayBufferBackingString(view);
  char *data = jsvGetFlatStringPointer(backing);
  const JsVarDataArrayBufferView *v = &view->varData.arraybuffer;
  *byteLength = (size_t)v->length * JSV_ARRAYBUFFER_GET_SIZE(v->type);
  if (data && v->byteOffset + *byteLength <= jsvGetStringLength(backing))
    data += v->byteOffset;
  else
    data = 0;
  jsvUnLock(backing);
  return data;
}

/* The generic fill, with the element's bytes made once and copied into a
 * flat buffer instead of converting the value for every element. */
//@jsw method ArrayBufferView fill this,jsvar,int,jsvar -> jsvar
JsVar *jswrap_arraybufferview_fill(JsVar *parent, JsVar *value, JsVarInt start, JsVar *end) {
  size_t byteLength;
  char *data = ab_isView(parent) ? ab_flatData(parent, &byteLength) : 0;
  if (!data) return jswrap_array_fill(parent, value, start, end);
  JsVarInt length = (JsVarInt)jsvGetArrayBufferLength(parent);
  if (start < 0) start += length;
  JsVarInt last = jsvIsNumeric(end) ? jsvGetInteger(end) : length;
  if (last < 0) last += length;
  if (start < 0 || last < 0) return 0;
  if (last > length) last = length;
  JsVarDataArrayBufferViewType type = parent->varData.arraybuffer.type;
  size_t size = JSV_ARRAYBUFFER_GET_SIZE(type);
  char element[8] = {0};
  jsvArrayBufferValueToData(type, value, element);
  for (JsVarInt i = start; i < last; i++) memcpy(data + (size_t)i * size, element, size);
  return jsvLockAgain(parent);
}

/* Whether an element of type from, stored into an element of type to,
 * keeps its bytes: integers of one size (a signed value wraps to the same
 * bits) unless clamping would change a negative one, or floats of one size. */
static bool ab_storedAlike(JsVarDataArrayBufferViewType to, JsVarDataArrayBufferViewType from) {
  if (from == ARRAYBUFFERVIEW_ARRAYBUFFER) from = ARRAYBUFFERVIEW_UINT8;
  if ((to | from) & ARRAYBUFFERVIEW_BIG_ENDIAN) return false;
  if (JSV_ARRAYBUFFER_GET_SIZE(to) != JSV_ARRAYBUFFER_GET_SIZE(from)) return false;
  if ((to & ARRAYBUFFERVIEW_FLOAT) != (from & ARRAYBUFFERVIEW_FLOAT)) return false;
  return (to & ARRAYBUFFERVIEW_FLOAT) || !(to & ARRAYBUFFERVIEW_CLAMPED) || !(from & ARRAYBUFFERVIEW_SIGNED);
}

/* set() between views whose elements are stored alike, as one move of
 * bytes (which also copes with overlapping views of one buffer). */
static bool ab_setByMove(JsVar *view, JsVar *src, JsVarInt offset) {
  if (!jsvIsArrayBuffer(src)) return false;
  JsVarDataArrayBufferViewType type = view->varData.arraybuffer.type;
  if (!ab_storedAlike(type, src->varData.arraybuffer.type)) return false;
  size_t toBytes, fromBytes;
  char *toData = ab_flatData(view, &toBytes);
  char *fromData = ab_flatData(src, &fromBytes);
  if (!toData || !fromData) return false;
  size_t start = (size_t)offset * JSV_ARRAYBUFFER_GET_SIZE(type);
  if (start < toBytes) memmove(toData + start, fromData, fromBytes < toBytes - start ? fromBytes : toBytes - start);
  return true;
}

//@jsw method ArrayBufferView set this,jsvar,int -> void
void jswrap_arraybufferview_set(JsVar *parent, JsVar *arr, JsVarInt offset) {
  if (!ab_isView(parent)) return;
  if (!jsvIsString(arr) && !jsvIsArray(arr) && !jsvIsArrayBuffer(arr)) {
    jsExceptionHere(JSET_ERROR, "Expecting first argument to be an array, not %t", arr);
    return;
  }
  if (offset < 0 || ab_setByMove(parent, arr, offset)) return;
  JsVarDataArrayBufferViewType type = parent->varData.arraybuffer.type;
  /* A source in the same memory is read from a copy, so an overlapping
   * source is not overwritten before it is read. */
  JsVar *src = jsvIsArrayBuffer(arr) && ab_sharesBacking(parent, arr)
                   ? jswrap_typedarray_constructor(arr->varData.arraybuffer.type & ~ARRAYBUFFERVIEW_BIG_ENDIAN, arr, 0, 0)
                   : jsvLockAgain(arr);
  if (!src) return;
  bool asInteger = ab_readsAsInteger(src, type);
  JsvIterator it;
  jsvIteratorNew(&it, src, JSIF_EVERY_ARRAY_ELEMENT);
  JsvArrayBufferIterator dst;
  jsvArrayBufferIteratorNew(&dst, parent, (size_t)offset);
  while (jsvIteratorHasElement(&it) && jsvArrayBufferIteratorHasElement(&dst) && !jspIsInterrupted()) {
    if (asInteger) {
      jsvArrayBufferIteratorSetIntegerValue(&dst, jsvIteratorGetIntegerValue(&it));
    } else {
      JsVar *value = jsvIteratorGetValue(&it);
      jsvArrayBufferIteratorSetValue(&dst, value);
      jsvUnLock(value);
    }
    jsvArrayBufferIteratorNext(&dst);
    jsvIteratorNext(&it);
  }
  jsvArrayBufferIteratorFree(&dst);
  jsvIteratorFree(&it);
  jsvUnLock(src);
}

//@jsw method ArrayBufferView map this,jsvar,jsvar -> jsvar
JsVar *jswrap_arraybufferview_map(JsVar *parent, JsVar *funcVar, JsVar *thisVar) {
  if (!jsvIsArrayBuffer(parent)) {
    jsExceptionHere(JSET_ERROR, "ArrayBufferView.map can only be called on an ArrayBufferView");
    return 0;
  }
  if (!jsvIsFunction(funcVar)) {
    jsExceptionHere(JSET_ERROR, "ArrayBufferView.map's first argument should be a function");
    return 0;
  }
  if (!jsvIsUndefined(thisVar) && !jsvIsObject(thisVar)) {
    jsExceptionHere(JSET_ERROR, "ArrayBufferView.map's second argument should be undefined, or an object");
    return 0;
  }
  JsVarDataArrayBufferViewType type = parent->varData.arraybuffer.type & ~ARRAYBUFFERVIEW_BIG_ENDIAN;
  JsVar *result = jsvNewTypedArray(type, (JsVarInt)jsvGetArrayBufferLength(parent));
  if (!result) return 0;
  JsvArrayBufferIterator src, dst;
  jsvArrayBufferIteratorNew(&src, parent, 0);
  jsvArrayBufferIteratorNew(&dst, result, 0);
  while (jsvArrayBufferIteratorHasElement(&src) && !jspHasError() && !jspIsInterrupted()) {
    JsVar *args[3];
    args[0] = jsvArrayBufferIteratorGetValue(&src);
    args[1] = jsvArrayBufferIteratorGetIndex(&src);
    args[2] = parent;
    JsVar *mapped = jspExecuteFunction(funcVar, thisVar, 3, args);
    if (mapped) jsvArrayBufferIteratorSetValueAndRewind(&dst, mapped);
    jsvUnLock3(mapped, args[0], args[1]);
    jsvArrayBufferIteratorNext(&src);
    jsvArrayBufferIteratorNext(&dst);
  }
  jsvArrayBufferIteratorFree(&dst);
  jsvArrayBufferIteratorFree(&src);
  return result;
}

/* A position counted from the end when negative, kept within 0..length. */
static JsVarInt ab_clampPosition(JsVarInt position, JsVarInt length) {
  if (position < 0) position += length;
  if (position < 0) return 0;
  return position > length ? length : position;
}

//@jsw method ArrayBufferView subarray this,int,jsvar -> jsvar
JsVar *jswrap_arraybufferview_subarray(JsVar *parent, JsVarInt begin, JsVar *endVar) {
  if (!ab_isView(parent)) return 0;
  const JsVarDataArrayBufferView *view = &parent->varData.arraybuffer;
  JsVarInt length = (JsVarInt)view->length;
  JsVarInt end = jsvIsUndefined(endVar) ? length : jsvGetInteger(endVar);
  begin = ab_clampPosition(begin, length);
  end = ab_clampPosition(end, length);
  if (end < begin) end = begin;
  JsVarInt byteOffset = (JsVarInt)view->byteOffset + begin * (JsVarInt)JSV_ARRAYBUFFER_GET_SIZE(view->type);
  if (byteOffset > AB_MAX_FIELD) {
    ab_invalidLength();
    return 0;
  }
  JsVar *backing = jsvLockSafe(jsvGetFirstChild(parent));
  JsVar *sub = backing ? jsvNewArrayBufferView(backing, view->type, (unsigned)byteOffset, (unsigned)(end - begin)) : 0;
  jsvUnLock(backing);
  return sub;
}

//@jsw constructor DataView DataView jsvar,int,int -> jsvar
JsVar *jswrap_dataview_constructor(JsVar *buffer, JsVarInt byteOffset, JsVarInt byteLength) {
  if (!ab_isPlainBuffer(buffer)) {
    jsExceptionHere(JSET_TYPEERROR, "Expecting ArrayBuffer, got %t", buffer);
    return 0;
  }
  JsVar *dataview = jspNewObject(0, "DataView");
  if (!dataview) return 0;
  jsvObjectSetChild(dataview, "buffer", buffer);
  if (byteOffset) jsvObjectSetChildAndUnLock(dataview, "byteOffset", jsvNewFromInteger(byteOffset));
  if (byteLength) jsvObjectSetChildAndUnLock(dataview, "byteLength", jsvNewFromInteger(byteLength));
  return dataview;
}

/* The one-element view over buffer that a DataView access works through, or
 * 0 when the position lies outside anything a buffer can hold. */
static JsVar *dv_newAccessView(JsVar *dataview, JsVar *buffer, JsVarDataArrayBufferViewType type,
                               JsVarInt byteOffset, bool littleEndian) {
  long long position = (long long)byteOffset + jsvGetIntegerAndUnLock(jsvObjectGetChild(dataview, "byteOffset", 0));
  if (position < 0 || position > AB_MAX_FIELD) return 0;
  return jsvNewArrayBufferView(buffer, littleEndian ? type : (type | ARRAYBUFFERVIEW_BIG_ENDIAN), (unsigned)position, 1);
}

/* The DataView's buffer, locked, or 0 when it holds none. */
static JsVar *dv_getBuffer(JsVar *dataview) {
  JsVar *buffer = jsvIsObject(dataview) ? jsvObjectGetChild(dataview, "buffer", 0) : 0;
  if (jsvIsArrayBuffer(buffer)) return buffer;
  jsvUnLock(buffer);
  return 0;
}

JsVar *jswrap_dataview_get(JsVar *dataview, JsVarDataArrayBufferViewType type, JsVarInt byteOffset,
                           bool littleEndian) {
  JsVar *buffer = dv_getBuffer(dataview);
  if (!buffer) return 0;
  JsVar *view = dv_newAccessView(dataview, buffer, type, byteOffset, littleEndian);
  jsvUnLock(buffer);
  JsVar *value = view ? jsvArrayBufferGet(view, 0) : 0;
  jsvUnLock(view);
  return value ? value : jsvNewFromInteger(0);
}

void jswrap_dataview_set(JsVar *dataview, JsVarDataArrayBufferViewType type, JsVarInt byteOffset, JsVar *value,
                         bool littleEndian) {
  JsVar *buffer = dv_getBuffer(dataview);
  if (!buffer) return;
  JsVar *view = dv_newAccessView(dataview, buffer, type, byteOffset, littleEndian);
  jsvUnLock(buffer);
  if (view) jsvArrayBufferSet(view, 0, value);
  jsvUnLock(view);
}

//@jsw method DataView getInt8 this,int,bool -> jsvar : jswrap_dataview_get(thisArg, ARRAYBUFFERVIEW_INT8, a1, a2)
//@jsw method DataView getUint8 this,int,bool -> jsvar : jswrap_dataview_get(thisArg, ARRAYBUFFERVIEW_UINT8, a1, a2)
//@jsw method DataView getInt16 this,int,bool -> jsvar : jswrap_dataview_get(thisArg, ARRAYBUFFERVIEW_INT16, a1, a2)
//@jsw method DataView getUint16 this,int,bool -> jsvar : jswrap_dataview_get(thisArg, ARRAYBUFFERVIEW_UINT16, a1, a2)
//@jsw method DataView getInt32 this,int,bool -> jsvar : jswrap_dataview_get(thisArg, ARRAYBUFFERVIEW_INT32, a1, a2)
//@jsw method DataView getUint32 this,int,bool -> jsvar : jswrap_dataview_get(thisArg, ARRAYBUFFERVIEW_UINT32, a1, a2)
//@jsw method DataView getFloat32 this,int,bool -> jsvar : jswrap_dataview_get(thisArg, ARRAYBUFFERVIEW_FLOAT32, a1, a2)
//@jsw method DataView getFloat64 this,int,bool -> jsvar : jswrap_dataview_get(thisArg, ARRAYBUFFERVIEW_FLOAT64, a1, a2)
//@jsw method DataView setInt8 this,int,jsvar,bool -> void : jswrap_dataview_set(thisArg, ARRAYBUFFERVIEW_INT8, a1, a2, a3)
//@jsw method DataView setUint8 this,int,jsvar,bool -> void : jswrap_dataview_set(thisArg, ARRAYBUFFERVIEW_UINT8, a1, a2, a3)
//@jsw method DataView setInt16 this,int,jsvar,bool -> void : jswrap_dataview_set(thisArg, ARRAYBUFFERVIEW_INT16, a1, a2, a3)
//@jsw method DataView setUint16 this,int,jsvar,bool -> void : jswrap_dataview_set(thisArg, ARRAYBUFFERVIEW_UINT16, a1, a2, a3)
//@jsw method DataView setInt32 this,int,jsvar,bool -> void : jswrap_dataview_set(thisArg, ARRAYBUFFERVIEW_INT32, a1, a2, a3)
//@jsw method DataView setUint32 this,int,jsvar,bool -> void : jswrap_dataview_set(thisArg, ARRAYBUFFERVIEW_UINT32, a1, a2, a3)
//@jsw method DataView setFloat32 this,int,jsvar,bool -> void : jswrap_dataview_set(thisArg, ARRAYBUFFERVIEW_FLOAT32, a1, a2, a3)
//@jsw method DataView setFloat64 this,int,jsvar,bool -> void : jswrap_dataview_set(thisArg, ARRAYBUFFERVIEW_FLOAT64, a1, a2, a3)
