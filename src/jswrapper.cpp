/*
 * Lookups over the generated built-in tables: finding a built-in member of a
 * value or a built-in global, choosing the table that belongs to a value,
 * basic class names, the modules `require` can load and the library hooks.
 *
 * Built-in objects and classes are native function values; their tables are
 * found by the stable id stored in the value (O(1) array lookups). Walks up
 * a `__proto__` chain are bounded, so a cycle cannot hang a lookup.
 */
#include "jswrapper.h"

#include <string.h>

#include "jsvar.h"
#include "jspin.h"

/* Longest `__proto__` chain followed when looking for a built-in class. */
#define JSW_MAX_PROTO_DEPTH 64

static const char jswLibraryNamesText[] = "Flash,Storage,heatshrink,fs,net,dgram,tls,http,NetworkJS,TelnetServer,crypto";

/* The table index stored for the native function v in a per-id array, or null. */
static const JswSymList *jswTableForNative(const JsVar *v, const int8_t *byId) {
  if (!jsvIsNativeFunction(v)) return 0;
  uint32_t id = v->varData.native.ptr;
  if (id == 0 || id > jswNativeFunctionCount) return 0;
  int8_t idx = byId[id];
  return idx < 0 ? 0 : &jswSymbolTables[idx];
}

static int jswSearchSymbol(const JswSymList *symbolsPtr, const char *name) {
  int lo = 0, hi = (int)symbolsPtr->symbolCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) >> 1;
    int cmp = strcmp(name, jswGetSymbolName(symbolsPtr, mid));
    if (cmp == 0) return mid;
    if (cmp < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

/* A member looked up on every pass of a loop (`push`, `floor`) would search
 * the same tables again each time: searches are remembered by table and name
 * text, found or not. The tables never change, so an entry whose table and
 * text match is the answer. */
typedef struct {
  const JswSymList *list;
  int16_t index;  // -1: not in the table
  char name[14];
} JswSearched;
#define JSW_SEARCHED_SLOTS 64
static JswSearched jswSearched[JSW_SEARCHED_SLOTS];

const JswSymPtr *jswFindSymbol(const JswSymList *symbolsPtr, const char *name) {
  size_t len = strnlen(name, sizeof(jswSearched[0].name));
  if (len == sizeof(jswSearched[0].name) || !len) {
    int index = jswSearchSymbol(symbolsPtr, name);
    return index < 0 ? 0 : &symbolsPtr->symbols[index];
  }
  size_t slot = ((uintptr_t)symbolsPtr / sizeof(JswSymList) * 7 + (unsigned char)name[0] * 31 +
                 (unsigned char)name[len - 1] + len) % JSW_SEARCHED_SLOTS;
  JswSearched *s = &jswSearched[slot];
  if (s->list != symbolsPtr || memcmp(s->name, name, len + 1)) {
    int index = jswSearchSymbol(symbolsPtr, name);
    s->list = symbolsPtr;
    s->index = (int16_t)index;
    memcpy(s->name, name, len + 1);
  }
  return s->index < 0 ? 0 : &symbolsPtr->symbols[s->index];
}

JsVar *jswBinarySearch(const JswSymList *symbolsPtr, JsVar *parent, const char *name) {
  const JswSymPtr *sym = jswFindSymbol(symbolsPtr, name);
  if (!sym) return 0;
  if (jsnIsGetterSpec(sym->functionSpec)) return jsnCallFunction(sym->functionPtr, sym->functionSpec, parent, 0, 0);
  return jsvNewNativeFunction(sym->functionPtr, sym->functionSpec);
}

/* The prototype table of the nearest built-in class on v's `__proto__` chain. */
static const JswSymList *jswGetSymbolListForInstance(JsVar *v) {
  JsVar *proto = jsvObjectGetChild(v, "__proto__", 0);
  const JswSymList *list = 0;
  for (int depth = 0; jsvIsObject(proto) && depth < JSW_MAX_PROTO_DEPTH && !list; depth++) {
    JsVar *constructor = jsvObjectGetChild(proto, "constructor", 0);
    list = jswGetSymbolListForConstructorProto(constructor);
    jsvUnLock(constructor);
    if (!list) {
      JsVar *next = jsvObjectGetChild(proto, "__proto__", 0);
      jsvUnLock(proto);
      proto = next;
    }
  }
  jsvUnLock(proto);
  return list;
}

/* The prototype table of the built-in class whose own prototype object v is
 * (its own "constructor" is that class). */
static const JswSymList *jswGetSymbolListForPrototypeObject(JsVar *v) {
  JsVar *constructor = jsvObjectGetChild(v, "constructor", 0);
  const JswSymList *list = jswTableForNative(constructor, jswProtoTableById);
  if (!list) list = jswGetSymbolListForConstructorProto(constructor);
  jsvUnLock(constructor);
  return list;
}

/* The table of built-in members that values of v's kind share. */
static const JswSymList *jswGetSymbolListForKind(const JsVar *v) {
  if (jsvIsArray(v)) return &jswSymbolTables[JSWT_ARRAY_PROTO];
  if (jsvIsArrayBuffer(v)) {
    if (v->varData.arraybuffer.type == ARRAYBUFFERVIEW_ARRAYBUFFER) return &jswSymbolTables[JSWT_ARRAYBUFFER_PROTO];
    return &jswSymbolTables[JSWT_ARRAYBUFFERVIEW_PROTO];
  }
  if (jsvIsPin(v)) return &jswSymbolTables[JSWT_PIN_PROTO];
  if (jsvIsNumeric(v)) return &jswSymbolTables[JSWT_NUMBER_PROTO];
  if (jsvIsFunction(v)) return &jswSymbolTables[JSWT_FUNCTION_PROTO];
  if (jsvIsString(v)) return &jswSymbolTables[JSWT_STRING_PROTO];
  return 0;
}

/* Every name of every table, in one hash set: a member no table holds (the
 * `x` a constructor gives its new object) is then known to be no built-in
 * without finding the tables that apply to the object, which reads its
 * `__proto__` chain and `constructor`. A slot holds one more than a table's
 * number times 256 plus the entry's, 0 when empty. The tables never change,
 * so the set is made once. */
#define JSW_NAME_SLOTS 2048
static_assert(JSW_TABLE_COUNT < 127, "a slot holds the table and the entry");
static uint16_t jswNameSlots[JSW_NAME_SLOTS];
static enum : uint8_t { JSW_NAMES_UNMADE, JSW_NAMES_MADE, JSW_NAMES_TOO_MANY } jswNameSlotsState;

static uint32_t jswNameHash(const char *name) {
  uint32_t h = 2166136261u;
  for (const unsigned char *p = (const unsigned char *)name; *p; p++) h = (h ^ *p) * 16777619u;
  return h ^ (h >> 15);
}

static const char *jswNameOfSlot(uint16_t slot) {
  return jswGetSymbolName(&jswSymbolTables[(slot - 1) >> 8], (slot - 1) & 255);
}

/* The slot holding `name`, or the empty one where it would go. */
static uint16_t *jswNameSlotFor(const char *name) {
  for (uint32_t i = jswNameHash(name);; i++) {
    uint16_t *slot = &jswNameSlots[i % JSW_NAME_SLOTS];
    if (!*slot) return slot;
    const char *held = jswNameOfSlot(*slot);
    if (held[0] == name[0] && !strcmp(held, name)) return slot;
  }
}

/* Kept at most half full, so that a search soon meets an empty slot; with
 * more names than that, every name may be a built-in. */
static void jswMakeNameSlots(void) {
  unsigned int names = 0;
  jswNameSlotsState = JSW_NAMES_MADE;
  for (int t = 0; t < JSW_TABLE_COUNT; t++)
    for (int i = 0; i < jswSymbolTables[t].symbolCount; i++) {
      uint16_t *slot = jswNameSlotFor(jswGetSymbolName(&jswSymbolTables[t], i));
      if (*slot) continue;
      if (++names > JSW_NAME_SLOTS / 2) {
        jswNameSlotsState = JSW_NAMES_TOO_MANY;
        return;
      }
      *slot = (uint16_t)((t << 8 | i) + 1);
    }
}

bool jswMayBeBuiltInMemberName(const char *name) {
  if (jswNameSlotsState == JSW_NAMES_UNMADE) jswMakeNameSlots();
  return jswNameSlotsState == JSW_NAMES_TOO_MANY || *jswNameSlotFor(name) != 0;
}

JsVar *jswFindBuiltInFunction(JsVar *parent, const char *name) {
  if (!parent || jsvIsRoot(parent)) {
    JsVar *v = jswBinarySearch(&jswSymbolTables[JSWT_GLOBAL], parent, name);
    if (v) return v;
    Pin pin = jshGetPinFromString(name);
    return pin != PIN_UNDEFINED ? jsvNewFromPin(pin) : 0;
  }
  const JswSymList *list = jswTableForNative(parent, jswStaticTableById);
  if (list) {
    JsVar *v = jswBinarySearch(list, parent, name);
    if (v) return v;
  }
  list = jswGetSymbolListForKind(parent);
  if (list) {
    JsVar *v = jswBinarySearch(list, parent, name);
    if (v) return v;
  }
  if (!jswMayBeBuiltInMemberName(name)) return 0;
  if (jsvIsObject(parent)) {
    list = jswGetSymbolListForInstance(parent);
    if (list) {
      JsVar *v = jswBinarySearch(list, parent, name);
      if (v) return v;
    }
    // A class's own prototype object (`Array.prototype.slice.call(...)`).
    list = jswGetSymbolListForPrototypeObject(parent);
    if (list) {
      JsVar *v = jswBinarySearch(list, parent, name);
      if (v) return v;
    }
  }
  return jswBinarySearch(&jswSymbolTables[JSWT_OBJECT_PROTO], parent, name);
}

const JswSymList *jswGetSymbolListForObject(JsVar *parent) {
  if (jsvIsRoot(parent)) return &jswSymbolTables[JSWT_GLOBAL];
  return jswTableForNative(parent, jswStaticTableById);
}

const JswSymList *jswGetSymbolListForObjectProto(JsVar *parent) {
  const JswSymList *list = jswTableForNative(parent, jswProtoTableById);
  if (list) return list;
  if (jsvIsObject(parent)) {
    list = jswGetSymbolListForPrototypeObject(parent);
    if (list) return list;
  }
  list = jswGetSymbolListForKind(parent);
  return list ? list : &jswSymbolTables[JSWT_OBJECT_PROTO];
}

const JswSymList *jswGetSymbolListForConstructorProto(JsVar *constructor) {
  return jswTableForNative(constructor, jswConstructorProtoTableById);
}

bool jswIsBuiltInObject(const char *name) {
  int lo = 0, hi = (int)jswBuiltInObjectNameCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) >> 1;
    int cmp = strcmp(name, jswBuiltInObjectNames[mid]);
    if (cmp == 0) return true;
    if (cmp < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return false;
}

static const char *jswGetTypedArrayName(JsVarDataArrayBufferViewType type) {
  switch (type & ~ARRAYBUFFERVIEW_BIG_ENDIAN) {
    case ARRAYBUFFERVIEW_ARRAYBUFFER: return "ArrayBuffer";
    case ARRAYBUFFERVIEW_UINT8: return "Uint8Array";
    case ARRAYBUFFERVIEW_UINT8 | ARRAYBUFFERVIEW_CLAMPED: return "Uint8ClampedArray";
    case ARRAYBUFFERVIEW_INT8: return "Int8Array";
    case ARRAYBUFFERVIEW_UINT16: return "Uint16Array";
    case ARRAYBUFFERVIEW_INT16: return "Int16Array";
    case ARRAYBUFFERVIEW_UINT24: return "Uint24Array";
    case ARRAYBUFFERVIEW_UINT32: return "Uint32Array";
    case ARRAYBUFFERVIEW_INT32: return "Int32Array";
    case ARRAYBUFFERVIEW_FLOAT32: return "Float32Array";
    case ARRAYBUFFERVIEW_FLOAT64: return "Float64Array";
    default: return 0;
  }
}

const char *jswGetBasicObjectName(JsVar *var) {
  if (jsvIsFunction(var)) return "Function";
  if (jsvIsPin(var)) return "Pin";
  if (jsvIsArrayBuffer(var)) return jswGetTypedArrayName(var->varData.arraybuffer.type);
  if (jsvIsObject(var)) return "Object";
  if (jsvIsNumeric(var)) return "Number";
  if (jsvIsArray(var)) return "Array";
  if (jsvIsString(var)) return "String";
  return 0;
}

const char *jswGetBasicObjectPrototypeName(const char *name) {
  if (!name || !strcmp(name, "Object")) return 0;
  static const char *const typedArrays[] = {"Uint8Array",  "Uint8ClampedArray", "Int8Array",    "Uint16Array",
                                            "Int16Array",  "Uint24Array",       "Uint32Array",  "Int32Array",
                                            "Float32Array", "Float64Array"};
  for (const char *t : typedArrays)
    if (!strcmp(name, t)) return "ArrayBufferView";
  return "Object";
}

JsnFunction jswGetBuiltInLibrary(const char *name) {
  for (unsigned int i = 0; i < jswBuiltInLibraryCount; i++)
    if (!strcmp(name, jswBuiltInLibraries[i].name)) return jswBuiltInLibraries[i].maker;
  return 0;
}

const char *jswGetBuiltInLibraryNames(void) { return jswLibraryNamesText; }

const char *jswGetBuiltInJSLibrary(const char *name) {
  NOT_USED(name);
  return 0;
}

void jswInit(void) {
  for (unsigned int i = 0; i < jswInitHookCount; i++) jswInitHooks[i]();
}

void jswKill(void) {
  for (unsigned int i = 0; i < jswKillHookCount; i++) jswKillHooks[i]();
}

bool jswIdle(void) {
  bool busy = false;
  for (unsigned int i = 0; i < jswIdleHookCount; i++)
    if (jswIdleHooks[i]()) busy = true;
  return busy;
}
