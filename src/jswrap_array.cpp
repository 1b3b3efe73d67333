/*
 * The Array constructor, Array.isArray and Array.prototype.
 *
 * Arrays are linked lists of integer names in ascending index order followed
 * by any named properties (see jsvararray.cpp). Methods walk them with
 * iterators; the callback methods, slice, indexOf, join and fill accept any
 * iterable receiver, so they also serve strings and typed arrays.
 *
 * Sorting is an in-place quicksort over element cursors whose pending
 * partitions live on an explicit host-side stack, so the native stack does not
 * grow with the array. Reversing an array renumbers and relinks its element
 * names in one pass.
 */
#include "jswrap_array.h"

#include <algorithm>
#include <string>
#include <vector>

#include "jsparse.h"
#include "jsvariterator.h"
#include "jswrapper.h"

/* "Object" in the JavaScript sense: anything a method's `this` may be. */
static bool arrayIsObjectLike(JsVar *v) {
  return jsvIsObject(v) || jsvIsArray(v) || jsvIsFunction(v) || jsvIsArrayBuffer(v);
}

//@jsw constructor Array Array argarray -> jsvar
JsVar *jswrap_array_constructor(JsVar *args) {
  if (jsvGetArrayLength(args) == 1) {
    JsVar *first = jsvGetArrayItem(args, 0);
    bool isNumber = jsvIsFloat(first) || jsvIsSimpleInt(first);
    if (isNumber) {
      JsVarFloat f = jsvGetFloat(first);
      jsvUnLock(first);
      if (!(f >= 0) || f != (JsVarFloat)(JsVarInt)f || f > (JsVarFloat)JSVARINT_MAX) {
        jsExceptionHere(JSET_ERROR, "Invalid array length");
        return 0;
      }
      JsVar *arr = jsvNewEmptyArray();
      if (arr) jsvSetArrayLength(arr, (JsVarInt)f, false);
      return arr;
    }
    jsvUnLock(first);
  }
  return jsvLockAgainSafe(args);
}

//@jsw static Array isArray jsvar -> bool
bool jswrap_array_isArray(JsVar *parent) {
  return jsvIsArray(parent);
}

//@jsw getter Array.prototype length this -> jsvar : jswrap_object_length(thisArg)
//@jsw method Array toString this,jsvar -> jsvar : jswrap_object_toString(thisArg,a1)

/* ------------------------------------------------------ callback iteration */

typedef enum {
  ARRAYITER_FOREACH,
  ARRAYITER_MAP,
  ARRAYITER_FILTER,
  ARRAYITER_SOME,
  ARRAYITER_EVERY,
  ARRAYITER_FIND,
  ARRAYITER_FINDINDEX,
} ArrayIterKind;

static bool arrayCheckCallbackArgs(const char *name, JsVar *parent, JsVar *funcVar, JsVar *thisVar, bool checkThis) {
  if (!jsvIsIterable(parent)) {
    jsExceptionHere(JSET_ERROR, "Array.%s can only be called on something iterable", name);
    return false;
  }
  if (!jsvIsFunction(funcVar)) {
    jsExceptionHere(JSET_ERROR, "Array.%s's first argument should be a function", name);
    return false;
  }
  if (checkThis && !jsvIsUndefined(thisVar) && !arrayIsObjectLike(thisVar)) {
    jsExceptionHere(JSET_ERROR, "Array.%s's second argument should be undefined, or an object", name);
    return false;
  }
  return true;
}

static bool arrayShouldStop() {
  return jspHasError() || jspIsInterrupted();
}

/* Elements a callback adds past the length at the start are not visited,
 * so a callback that pushes onto its own array still ends. Only arrays grow. */
static bool arrayPastStartLength(JsVar *parent, JsVarInt startLength, JsVarInt index) {
  return jsvIsArray(parent) && index >= startLength;
}

/* Lengths are 31-bit: a result that would pass the largest is refused
 * before anything changes. */
static bool arrayLengthFits(int64_t length) {
  if (length <= JSVARINT_MAX) return true;
  jsExceptionHere(JSET_ERROR, "Invalid array length");
  return false;
}

/* Calls funcVar(value, index, parent) for every defined element with an
 * integer key, in index order, and combines the results by kind. */
static JsVar *arrayIterateWithCallback(const char *name, JsVar *parent, JsVar *funcVar, JsVar *thisVar,
                                       ArrayIterKind kind) {
  bool takesThis = kind != ARRAYITER_FIND && kind != ARRAYITER_FINDINDEX;
  if (!arrayCheckCallbackArgs(name, parent, funcVar, thisVar, takesThis)) {
    return kind == ARRAYITER_FINDINDEX ? jsvNewFromInteger(-1) : 0;
  }
  if (!takesThis) thisVar = 0;
  JsVar *result = 0;
  if (kind == ARRAYITER_MAP || kind == ARRAYITER_FILTER) {
    result = jsvNewEmptyArray();
    if (!result) return 0;
  }
  bool decided = false;
  JsVarInt startLength = jsvGetLength(parent);
  JsvIterator it;
  jsvIteratorNew(&it, parent, JSIF_DEFINED_ARRAY_ElEMENTS);
  while (jsvIteratorHasElement(&it) && !decided && !arrayShouldStop()) {
    JsVar *key = jsvIteratorGetKey(&it);
    if (jsvIsInt(key) && arrayPastStartLength(parent, startLength, jsvGetInteger(key))) {
      jsvUnLock(key);
      break;
    }
    if (jsvIsInt(key)) {
      JsVarInt index = jsvGetInteger(key);
      JsVar *args[3];
      args[0] = jsvIteratorGetValue(&it);
      args[1] = jsvNewFromInteger(index);
      args[2] = parent;
      JsVar *r = jspExecuteFunction(funcVar, thisVar, 3, args);
      if (!arrayShouldStop()) {
        switch (kind) {
        case ARRAYITER_FOREACH:
          break;
        case ARRAYITER_MAP:
          if (r) jsvSetArrayItem(result, index, r);
          break;
        case ARRAYITER_FILTER:
          if (jsvGetBool(r)) jsvArrayPush(result, args[0]);
          break;
        case ARRAYITER_SOME:
          decided = jsvGetBool(r);
          break;
        case ARRAYITER_EVERY:
          decided = !jsvGetBool(r);
          break;
        case ARRAYITER_FIND:
          if (jsvGetBool(r)) {
            decided = true;
            result = jsvLockAgainSafe(args[0]);
          }
          break;
        case ARRAYITER_FINDINDEX:
          if (jsvGetBool(r)) {
            decided = true;
            result = jsvNewFromInteger(index);
          }
          break;
        }
      }
      jsvUnLock3(r, args[0], args[1]);
    }
    jsvUnLock(key);
    jsvIteratorNext(&it);
  }
  jsvIteratorFree(&it);
  switch (kind) {
  case ARRAYITER_MAP:
    if (jsvIsArray(parent) || jsvIsString(parent) || jsvIsArrayBuffer(parent))
      jsvSetArrayLength(result, startLength, false);
    return result;
  case ARRAYITER_SOME:
    return jsvNewFromBool(decided);
  case ARRAYITER_EVERY:
    return jsvNewFromBool(!decided);
  case ARRAYITER_FINDINDEX:
    return result ? result : jsvNewFromInteger(-1);
  default:
    return result;
  }
}

//@jsw method Array forEach this,jsvar,jsvar -> void
void jswrap_array_forEach(JsVar *parent, JsVar *funcVar, JsVar *thisVar) {
  jsvUnLock(arrayIterateWithCallback("forEach", parent, funcVar, thisVar, ARRAYITER_FOREACH));
}

//@jsw method Array map this,jsvar,jsvar -> jsvar
JsVar *jswrap_array_map(JsVar *parent, JsVar *funcVar, JsVar *thisVar) {
  return arrayIterateWithCallback("map", parent, funcVar, thisVar, ARRAYITER_MAP);
}

//@jsw method Array filter this,jsvar,jsvar -> jsvar
JsVar *jswrap_array_filter(JsVar *parent, JsVar *funcVar, JsVar *thisVar) {
  return arrayIterateWithCallback("filter", parent, funcVar, thisVar, ARRAYITER_FILTER);
}

//@jsw method Array some this,jsvar,jsvar -> jsvar
JsVar *jswrap_array_some(JsVar *parent, JsVar *funcVar, JsVar *thisVar) {
  return arrayIterateWithCallback("some", parent, funcVar, thisVar, ARRAYITER_SOME);
}

//@jsw method Array every this,jsvar,jsvar -> jsvar
JsVar *jswrap_array_every(JsVar *parent, JsVar *funcVar, JsVar *thisVar) {
  return arrayIterateWithCallback("every", parent, funcVar, thisVar, ARRAYITER_EVERY);
}

//@jsw method Array find this,jsvar -> jsvar
JsVar *jswrap_array_find(JsVar *parent, JsVar *funcVar) {
  return arrayIterateWithCallback("find", parent, funcVar, 0, ARRAYITER_FIND);
}

//@jsw method Array findIndex this,jsvar -> jsvar
JsVar *jswrap_array_findIndex(JsVar *parent, JsVar *funcVar) {
  return arrayIterateWithCallback("findIndex", parent, funcVar, 0, ARRAYITER_FINDINDEX);
}

//@jsw method Array reduce this,jsvar,jsvar -> jsvar
JsVar *jswrap_array_reduce(JsVar *parent, JsVar *funcVar, JsVar *initialValue) {
  const char *name = "reduce";
  if (!arrayCheckCallbackArgs(name, parent, funcVar, 0, false)) return 0;
  JsVar *acc = jsvLockAgainSafe(initialValue);
  bool haveAcc = acc != 0;
  JsVarInt startLength = jsvGetLength(parent);
  JsvIterator it;
  jsvIteratorNew(&it, parent, JSIF_DEFINED_ARRAY_ElEMENTS);
  if (!haveAcc) {
    while (jsvIteratorHasElement(&it)) {
      JsVar *key = jsvIteratorGetKey(&it);
      bool isIndex = jsvIsInt(key);
      jsvUnLock(key);
      if (isIndex) {
        acc = jsvIteratorGetValue(&it);
        jsvIteratorNext(&it);
        break;
      }
      jsvIteratorNext(&it);
    }
    if (!acc) {
      jsvIteratorFree(&it);
      jsExceptionHere(JSET_ERROR, "Array.%s without initial value required non-empty array", name);
      return 0;
    }
  }
  while (jsvIteratorHasElement(&it) && !arrayShouldStop()) {
    JsVar *key = jsvIteratorGetKey(&it);
    if (jsvIsInt(key) && arrayPastStartLength(parent, startLength, jsvGetInteger(key))) {
      jsvUnLock(key);
      break;
    }
    if (jsvIsInt(key)) {
      JsVar *args[4];
      args[0] = acc;
      args[1] = jsvIteratorGetValue(&it);
      args[2] = jsvNewFromInteger(jsvGetInteger(key));
      args[3] = parent;
      JsVar *r = jspExecuteFunction(funcVar, 0, 4, args);
      jsvUnLock3(acc, args[1], args[2]);
      acc = r;
    }
    jsvUnLock(key);
    jsvIteratorNext(&it);
  }
  jsvIteratorFree(&it);
  return acc;
}

/* ------------------------------------------------------------ plain methods */

//@jsw method Array indexOf this,jsvar,int -> jsvar
JsVar *jswrap_array_indexOf(JsVar *parent, JsVar *value, JsVarInt startIdx) {
  JsVar *key = jsvGetIndexOfFull(parent, value, false, true, startIdx);
  if (!key) return jsvNewFromInteger(-1);
  JsVarInt index = jsvGetInteger(key);
  jsvUnLock(key);
  return jsvNewFromInteger(index);
}

//@jsw method Array join this,jsvar -> jsvar
JsVar *jswrap_array_join(JsVar *parent, JsVar *filler) {
  if (!jsvIsIterable(parent)) return 0;
  JsVar *sep = jsvIsUndefined(filler) ? jsvNewFromString(",") : jsvAsString(filler);
  JsVar *result = jsvArrayJoin(parent, sep);
  jsvUnLock(sep);
  return result;
}

//@jsw method Array push this,argarray -> int
JsVarInt jswrap_array_push(JsVar *parent, JsVar *args) {
  if (!jsvIsArray(parent)) return -1;
  JsVarInt length = jsvGetArrayLength(parent);
  if (!arrayLengthFits((int64_t)length + jsvGetArrayLength(args))) return length;
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, args);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *v = jsvObjectIteratorGetValue(&it);
    length = jsvArrayPushAndUnLock(parent, v);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  return length;
}

//@jsw method Array pop this -> jsvar
JsVar *jswrap_array_pop(JsVar *parent) {
  if (!jsvIsArray(parent)) return 0;
  /* an element assigned undefined is a name without a value, not an undeclared variable */
  JsVar *name = jsvArrayPop(parent);
  if (!jsvIsVariableDefined(name)) {
    jsvUnLock(name);
    return 0;
  }
  return jsvSkipNameAndUnLock(name);
}

/* A position counted from the end when negative, clamped to 0..length. */
static JsVarInt arrayClampPosition(JsVarInt pos, JsVarInt length) {
  if (pos < 0) pos += length;
  if (pos < 0) return 0;
  return pos > length ? length : pos;
}

//@jsw method Array splice this,int,jsvar,argarray -> jsvar
JsVar *jswrap_array_splice(JsVar *parent, JsVarInt index, JsVar *howManyVar, JsVar *elements) {
  if (!jsvIsArray(parent)) return 0;
  JsVarInt length = jsvGetArrayLength(parent);
  index = arrayClampPosition(index, length);
  JsVarInt howMany = jsvIsNumeric(howManyVar) ? jsvGetInteger(howManyVar) : length;
  if (howMany > length - index) howMany = length - index;
  if (howMany < 0) howMany = 0;
  JsVarInt newItems = elements ? jsvGetArrayLength(elements) : 0;
  JsVarInt shift = newItems - howMany;
  if (!arrayLengthFits((int64_t)length + shift)) return 0;
  JsVar *result = jsvNewEmptyArray();
  if (!result) return 0;

  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, parent);
  while (jsvObjectIteratorHasValue(&it) && jsvIsInt(it.var)) {
    JsVarInt idx = jsvGetInteger(it.var);
    if (idx < index) {
      jsvObjectIteratorNext(&it);
    } else if (idx < index + howMany) {
      JsVar *value = jsvSkipName(it.var);
      jsvSetArrayItem(result, idx - index, value);
      jsvUnLock(value);
      jsvObjectIteratorRemoveAndGotoNext(&it, parent);
    } else {
      if (shift) jsvSetInteger(it.var, idx + shift);
      jsvObjectIteratorNext(&it);
    }
  }
  jsvObjectIteratorFree(&it);
  jsvSetArrayLength(result, howMany, false);

  if (newItems) {
    JsVarInt k = 0;
    jsvObjectIteratorNew(&it, elements);
    while (jsvObjectIteratorHasValue(&it)) {
      JsVar *item = jsvObjectIteratorGetValue(&it);
      jsvSetArrayItem(parent, index + k++, item);
      jsvUnLock(item);
      jsvObjectIteratorNext(&it);
    }
    jsvObjectIteratorFree(&it);
  }
  jsvSetArrayLength(parent, length + shift, false);
  return result;
}

//@jsw method Array shift this -> jsvar
JsVar *jswrap_array_shift(JsVar *parent) {
  if (!jsvIsArray(parent) || jsvGetArrayLength(parent) == 0) return 0;
  JsVar *one = jsvNewFromInteger(1);
  JsVar *removed = jswrap_array_splice(parent, 0, one, 0);
  jsvUnLock(one);
  if (!removed) return 0;
  JsVar *first = jsvGetArrayItem(removed, 0);
  jsvUnLock(removed);
  return first;
}

//@jsw method Array unshift this,argarray -> int
JsVarInt jswrap_array_unshift(JsVar *parent, JsVar *elements) {
  if (!jsvIsArray(parent)) return -1;
  JsVar *zero = jsvNewFromInteger(0);
  jsvUnLock2(jswrap_array_splice(parent, 0, zero, elements), zero);
  return jsvGetArrayLength(parent);
}

//@jsw method Array slice this,int,jsvar -> jsvar
JsVar *jswrap_array_slice(JsVar *parent, JsVarInt start, JsVar *endVar) {
  JsVar *result = jsvNewEmptyArray();
  if (!result || !jsvIsIterable(parent)) return result;
  JsVarInt length = jsvGetLength(parent);
  JsVarInt end = jsvIsUndefined(endVar) ? length : jsvGetInteger(endVar);
  start = arrayClampPosition(start, length);
  end = arrayClampPosition(end, length);
  JsvIterator it;
  jsvIteratorNew(&it, parent, JSIF_EVERY_ARRAY_ELEMENT);
  for (JsVarInt i = 0; i < end && jsvIteratorHasElement(&it) && !jspIsInterrupted(); i++) {
    if (i >= start) jsvArrayPushAndUnLock(result, jsvIteratorGetValue(&it));
    jsvIteratorNext(&it);
  }
  jsvIteratorFree(&it);
  return result;
}

//@jsw method Array concat this,argarray -> jsvar
JsVar *jswrap_array_concat(JsVar *parent, JsVar *args) {
  JsVar *result = jsvNewEmptyArray();
  if (!result) return 0;
  JsVarInt argCount = jsvGetArrayLength(args);
  for (JsVarInt a = -1; a < argCount; a++) {
    JsVar *source = a < 0 ? jsvLockAgainSafe(parent) : jsvGetArrayItem(args, a);
    JsVarInt base = jsvGetArrayLength(result);
    JsVarInt added = jsvIsArray(source) ? jsvGetArrayLength(source) : 1;
    if (!arrayLengthFits((int64_t)base + added)) {
      jsvUnLock2(source, result);
      return 0;
    }
    if (jsvIsArray(source)) {
      JsvObjectIterator it;
      jsvObjectIteratorNew(&it, source);
      while (jsvObjectIteratorHasValue(&it) && jsvIsInt(it.var)) {
        JsVar *value = jsvSkipName(it.var);
        jsvSetArrayItem(result, base + jsvGetInteger(it.var), value);
        jsvUnLock(value);
        jsvObjectIteratorNext(&it);
      }
      jsvObjectIteratorFree(&it);
      jsvSetArrayLength(result, base + added, false);
    } else {
      jsvArrayPush(result, source);
    }
    jsvUnLock(source);
  }
  return result;
}

//@jsw method Array fill this,jsvar,int,jsvar -> jsvar
JsVar *jswrap_array_fill(JsVar *parent, JsVar *value, JsVarInt start, JsVar *end) {
  if (!jsvIsIterable(parent) || jsvIsString(parent)) return 0;
  JsVarInt length = jsvGetLength(parent);
  if (start < 0) start += length;
  JsVarInt last = jsvIsNumeric(end) ? jsvGetInteger(end) : length;
  if (last < 0) last += length;
  if (start < 0 || last < 0) return 0;
  JsvIterator it;
  jsvIteratorNew(&it, parent, JSIF_EVERY_ARRAY_ELEMENT);
  for (JsVarInt i = 0; i < last && jsvIteratorHasElement(&it) && !jspIsInterrupted(); i++) {
    if (i >= start) jsvIteratorSetValue(&it, value);
    jsvIteratorNext(&it);
  }
  jsvIteratorFree(&it);
  return jsvLockAgain(parent);
}

/* ------------------------------------------------------------------ reverse */

/* Element i moves to index length-1-i, holes included: every integer name
 * gets its new index and the run of integer names is relinked backwards. */
static void arrayReverseNames(JsVar *arr) {
  JsVarInt length = jsvGetArrayLength(arr);
  JsVarRef firstRef = jsvGetFirstChild(arr);
  JsVarRef lastIndexRef = 0, restRef = 0;
  JsVarRef ref = firstRef;
  while (ref) {
    JsVar *name = jsvLock(ref);
    if (!jsvIsInt(name)) {
      restRef = ref;
      jsvUnLock(name);
      break;
    }
    JsVarRef next = jsvGetNextSibling(name);
    jsvSetInteger(name, length - 1 - jsvGetInteger(name));
    jsvSetNextSibling(name, jsvGetPrevSibling(name));
    jsvSetPrevSibling(name, next);
    lastIndexRef = ref;
    jsvUnLock(name);
    ref = next;
  }
  if (!lastIndexRef) return;
  JsVar *newFirst = jsvLock(lastIndexRef);
  jsvSetPrevSibling(newFirst, 0);
  jsvUnLock(newFirst);
  JsVar *newLast = jsvLock(firstRef);
  jsvSetNextSibling(newLast, restRef);
  jsvUnLock(newLast);
  jsvSetFirstChild(arr, lastIndexRef);
  if (restRef) {
    JsVar *rest = jsvLock(restRef);
    jsvSetPrevSibling(rest, firstRef);
    jsvUnLock(rest);
  } else {
    jsvSetLastChild(arr, firstRef);
  }
}

static void arrayBufferSwap(JsVar *ab, size_t a, size_t b) {
  JsvArrayBufferIterator ia, ib;
  jsvArrayBufferIteratorNew(&ia, ab, a);
  jsvArrayBufferIteratorNew(&ib, ab, b);
  JsVar *va = jsvArrayBufferIteratorGetValueAndRewind(&ia);
  JsVar *vb = jsvArrayBufferIteratorGetValueAndRewind(&ib);
  jsvArrayBufferIteratorSetValue(&ia, vb);
  jsvArrayBufferIteratorSetValue(&ib, va);
  jsvUnLock2(va, vb);
  jsvArrayBufferIteratorFree(&ia);
  jsvArrayBufferIteratorFree(&ib);
}

//@jsw method Array reverse this -> jsvar
JsVar *jswrap_array_reverse(JsVar *parent) {
  if (jsvIsArray(parent)) {
    arrayReverseNames(parent);
  } else if (jsvIsArrayBuffer(parent)) {
    size_t length = jsvGetArrayBufferLength(parent);
    for (size_t i = 0; i < length / 2 && !jspIsInterrupted(); i++) arrayBufferSwap(parent, i, length - 1 - i);
  } else {
    return 0;
  }
  return jsvLockAgain(parent);
}

/* --------------------------------------------------------------------- sort */

/* A slot of the sequence being sorted: an element name of an array (holes
 * were given names first) or an element of an ArrayBuffer view. */
typedef struct {
  JsVar *name;      /* array element name, locked; null for buffers */
  JsVar *buffer;    /* the ArrayBuffer (not locked: the caller holds it) */
  size_t index;     /* element index */
} SortCursor;

static SortCursor sortCursorClone(const SortCursor *c) {
  SortCursor r = *c;
  r.name = jsvLockAgainSafe(c->name);
  return r;
}
static void sortCursorFree(SortCursor *c) {
  jsvUnLock(c->name);
  c->name = 0;
}
static void sortCursorNext(SortCursor *c) {
  c->index++;
  if (c->name) {
    JsVar *next = jsvLockSafe(jsvGetNextSibling(c->name));
    jsvUnLock(c->name);
    c->name = next;
  }
}
static void sortCursorPrev(SortCursor *c) {
  c->index--;
  if (c->name) {
    JsVar *prev = jsvLockSafe(jsvGetPrevSibling(c->name));
    jsvUnLock(c->name);
    c->name = prev;
  }
}
static JsVar *sortCursorGet(const SortCursor *c) {
  if (c->name) return jsvSkipName(c->name);
  if (!c->buffer) return 0;
  JsvArrayBufferIterator it;
  jsvArrayBufferIteratorNew(&it, c->buffer, c->index);
  JsVar *v = jsvArrayBufferIteratorGetValue(&it);
  jsvArrayBufferIteratorFree(&it);
  return v;
}
static void sortCursorSet(const SortCursor *c, JsVar *value) {
  if (c->name) {
    jsvSetValueOfName(c->name, value);
    return;
  }
  if (!c->buffer) return;
  JsvArrayBufferIterator it;
  jsvArrayBufferIteratorNew(&it, c->buffer, c->index);
  jsvArrayBufferIteratorSetValue(&it, value);
  jsvArrayBufferIteratorFree(&it);
}

typedef struct {
  SortCursor start;
  JsVarInt count;
} SortRange;

typedef struct {
  JsVar *compareFn;
  bool stop;
} SortState;

/* The default order: both values as text, compared byte by byte. */
static int sortCompareAsText(JsVar *a, JsVar *b) {
  if (jsvIsSimpleInt(a) && jsvIsSimpleInt(b)) {
    char ta[16], tb[16];
    itostr(a->varData.integer, ta, 10);
    itostr(b->varData.integer, tb, 10);
    return strcmp(ta, tb);
  }
  JsVar *sa = jsvAsString(a);
  JsVar *sb = jsvAsString(b);
  int r = (sa && sb) ? jsvCompareString(sa, sb, 0, 0, false) : 0;
  jsvUnLock2(sa, sb);
  return r;
}

static int sortCompare(SortState *s, JsVar *a, JsVar *b) {
  if (!s->compareFn) return sortCompareAsText(a, b);
  JsVar *args[2] = {a, b};
  JsVar *r = jspExecuteFunction(s->compareFn, 0, 2, args);
  int cmp;
  if (jsvIsFloat(r)) {
    /* by sign, so that a-b orders fractions and never wraps large values */
    JsVarFloat f = jsvGetFloatData(r);
    cmp = f > 0 ? 1 : (f < 0 ? -1 : 0);
  } else {
    cmp = jsvGetInteger(r);
  }
  jsvUnLock(r);
  if (arrayShouldStop()) s->stop = true;
  return cmp;
}

/* For a strictly ascending run the partitioning below changes nothing and
 * for a strictly descending one it produces the reversed run, so both are
 * settled in one pass instead of one pass per element. Returns true when the
 * range is settled. */
static bool sortSettleMonotonic(SortState *s, const SortRange *r) {
  SortCursor c = sortCursorClone(&r->start);
  JsVar *prev = sortCursorGet(&c);
  int direction = 0;
  JsVarInt seen = 1;
  while (seen < r->count && !s->stop) {
    sortCursorNext(&c);
    JsVar *cur = sortCursorGet(&c);
    int cmp = sortCompare(s, prev, cur);
    jsvUnLock(prev);
    prev = cur;
    int d = cmp < 0 ? 1 : (cmp > 0 ? -1 : 0);
    if (d == 0 || (direction && d != direction)) break;
    direction = d;
    seen++;
  }
  jsvUnLock(prev);
  bool settled = seen == r->count && !s->stop;
  if (settled && direction < 0) {
    SortCursor front = sortCursorClone(&r->start);
    for (JsVarInt i = 0; i < r->count / 2; i++) {
      JsVar *a = sortCursorGet(&front);
      JsVar *b = sortCursorGet(&c);
      sortCursorSet(&front, b);
      sortCursorSet(&c, a);
      jsvUnLock2(a, b);
      sortCursorNext(&front);
      sortCursorPrev(&c);
    }
    sortCursorFree(&front);
  }
  sortCursorFree(&c);
  return settled;
}

/* One partition: the first element is the pivot; each following element
 * that does not compare above it is moved below it. Pushes the low part
 * (unless it is all equal to the pivot) and then the high part, so the high
 * part is sorted first. */
static void sortPartition(SortState *s, SortRange *r, std::vector<SortRange> &pending) {
  SortCursor pivotSlot = sortCursorClone(&r->start);
  SortCursor j = sortCursorClone(&r->start);
  JsVar *pivot = sortCursorGet(&pivotSlot);
  JsVarInt lowCount = 0;
  bool lowUniform = true;
  for (JsVarInt k = 1; k < r->count && !s->stop; k++) {
    sortCursorNext(&j);
    JsVar *x = sortCursorGet(&j);
    int cmp = sortCompare(s, x, pivot);
    if (!s->stop && cmp <= 0) {
      if (cmp < 0) lowUniform = false;
      SortCursor above = sortCursorClone(&pivotSlot);
      sortCursorNext(&above);
      if (lowCount + 1 == k) {
        sortCursorSet(&pivotSlot, x);
        sortCursorSet(&above, pivot);
      } else {
        JsVar *displaced = sortCursorGet(&above);
        sortCursorSet(&pivotSlot, x);
        sortCursorSet(&above, pivot);
        sortCursorSet(&j, displaced);
        jsvUnLock(displaced);
      }
      sortCursorFree(&pivotSlot);
      pivotSlot = above;
      lowCount++;
    }
    jsvUnLock(x);
  }
  jsvUnLock(pivot);
  sortCursorFree(&j);
  JsVarInt highCount = r->count - 1 - lowCount;
  if (!s->stop && lowCount >= 2 && !lowUniform) {
    pending.push_back({sortCursorClone(&r->start), lowCount});
  }
  if (!s->stop && highCount >= 2) {
    SortRange high = {sortCursorClone(&pivotSlot), highCount};
    sortCursorNext(&high.start);
    pending.push_back(high);
  }
  sortCursorFree(&pivotSlot);
}

static void sortRun(SortState *s, SortRange whole) {
  std::vector<SortRange> pending;
  pending.push_back(whole);
  while (!pending.empty()) {
    SortRange r = pending.back();
    pending.pop_back();
    if (!s->stop && !sortSettleMonotonic(s, &r)) sortPartition(s, &r, pending);
    sortCursorFree(&r.start);
  }
}

/* Without a compare function the order is that of the values' texts. When
 * every value is a primitive and no two distinguishable values can share a
 * text (no strings mixed with other kinds), equal texts mean equal values,
 * so any correct sort leaves exactly the arrangement the quicksort would:
 * such arrays are sorted by their texts in one step. Returns false (having
 * changed nothing) when the values do not qualify. */
static bool sortByTextDirectly(SortRange *whole) {
  std::vector<std::pair<std::string, JsVar *>> items;
  items.reserve((size_t)whole->count);
  bool hasString = false, hasOther = false, qualifies = true;
  SortCursor c = sortCursorClone(&whole->start);
  for (JsVarInt i = 0; i < whole->count && qualifies; i++) {
    JsVar *v = sortCursorGet(&c);
    if (jsvIsString(v)) {
      hasString = true;
      JsVar *str = v;
      JsvStringIterator it;
      std::string text;
      jsvStringIteratorNew(&it, str, 0);
      while (jsvStringIteratorHasChar(&it)) {
        text.push_back(jsvStringIteratorGetChar(&it));
        jsvStringIteratorNext(&it);
      }
      jsvStringIteratorFree(&it);
      items.emplace_back(std::move(text), v);
    } else if (jsvIsUndefined(v) || jsvIsNull(v) || (jsvIsNumeric(v) && !jsvIsPin(v))) {
      hasOther = true;
      char buf[FTOA_MAX_LENGTH];
      if (v) jsvGetString(v, buf, sizeof(buf));
      else strcpy(buf, "undefined");
      items.emplace_back(std::string(buf), v);
    } else {
      qualifies = false;
      jsvUnLock(v);
    }
    if (hasString && hasOther) qualifies = false;
    sortCursorNext(&c);
  }
  sortCursorFree(&c);
  if (qualifies) {
    std::stable_sort(items.begin(), items.end(),
                     [](const std::pair<std::string, JsVar *> &a, const std::pair<std::string, JsVar *> &b) {
                       return a.first < b.first;
                     });
    c = sortCursorClone(&whole->start);
    for (auto &item : items) {
      sortCursorSet(&c, item.second);
      sortCursorNext(&c);
    }
    sortCursorFree(&c);
  }
  for (auto &item : items) jsvUnLock(item.second);
  return qualifies;
}

/* Gives every hole of an array a name without a value, so that each index
 * is a slot that can receive an element. */
static void arrayFillHoles(JsVar *arr) {
  JsVarInt length = jsvGetArrayLength(arr);
  JsVarInt expected = 0;
  JsVarRef ref = jsvGetFirstChild(arr);
  while (ref) {
    JsVar *name = jsvLock(ref);
    if (!jsvIsInt(name)) {
      jsvUnLock(name);
      break;
    }
    JsVarInt idx = jsvGetInteger(name);
    for (; expected < idx; expected++) jsvArrayInsertBefore(arr, name, 0);
    expected = idx + 1;
    ref = jsvGetNextSibling(name);
    jsvUnLock(name);
  }
  while (expected < length) {
    jsvSetArrayItem(arr, expected, 0);
    expected++;
  }
  jsvSetArrayLength(arr, length, false);
}

//@jsw method Array sort this,jsvar -> jsvar
JsVar *jswrap_array_sort(JsVar *parent, JsVar *compareFn) {
  if (!jsvIsUndefined(compareFn) && !jsvIsFunction(compareFn)) {
    jsExceptionHere(JSET_ERROR, "Expecting compare function, got %t", compareFn);
    return 0;
  }
  if (!jsvIsArray(parent) && !jsvIsArrayBuffer(parent)) return jsvLockAgainSafe(parent);
  SortState state = {compareFn, false};
  SortRange whole = {{0, 0, 0}, 0};
  if (jsvIsArray(parent)) {
    arrayFillHoles(parent);
    whole.count = jsvGetArrayLength(parent);
    whole.start.name = jsvGetFirstName(parent);
    if (!whole.start.name) whole.count = 0;
  } else {
    whole.start.buffer = parent;
    whole.count = (JsVarInt)jsvGetArrayBufferLength(parent);
  }
  if (whole.count >= 2 && (compareFn || !sortByTextDirectly(&whole))) sortRun(&state, whole);
  else sortCursorFree(&whole.start);
  return jsvLockAgain(parent);
}
