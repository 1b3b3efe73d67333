/*
 * The variable store: the pool of 28-byte blocks that holds every value, name
 * and piece of text, its locking and reference counting, strings and the
 * string iterator, names and child lists, conversions, operators, arrays,
 * ArrayBuffer blocks and the collector entry points.
 *
 * Invariants:
 *  - A block is addressed by its number (JsVarRef, 1-based, 0 = none). Blocks
 *    1..jsVarsSize lie contiguously in one reserved virtual range, so
 *    _jsvGetAddressOf and jsvGetRef are pointer arithmetic, addresses stay
 *    put while the pool grows, and the image of blocks 1..N is the memory at
 *    _jsvGetAddressOf(1), N * sizeof(JsVar) bytes.
 *  - Every function returning JsVar* returns it locked (or null = undefined,
 *    also "out of memory" from creating functions); the caller unlocks.
 *    Arguments are borrowed unless the name ends in AndUnLock.
 *  - A block is freed as soon as its lock count and refs are both zero.
 *    Freeing never recurses on the native stack: nested frees are queued.
 *  - Payload fields hold no host pointers: native functions keep a stable
 *    function id (jsnGetIdFromFunction), native strings a region handle
 *    (see jsvNativeRegionRegister), so an image survives a restart.
 *  - Doubles in a block are read and written only through memcpy
 *    (jsvGetFloatData / jsvSetFloatData): the payload is 4-byte aligned.
 */
#pragma once

#include <stdint.h>
#include <stddef.h>
#include <string.h>
#include <atomic>

#include "jsutils.h"

/* ------------------------------------------------------------ block layout */

#define JSVAR_SIZE 28                  /* bytes per block, in memory and in an image */
#define JSVAR_DATA_STRING_NAME_LEN 4   /* characters in the first block of a name */
#define JSVAR_DATA_STRING_LEN 16       /* characters in the first block of a plain string */
#define JSVAR_DATA_STRING_MAX_LEN 20   /* characters in an extension block */
#define JSV_FLAT_STRING_BREAK_EVEN 36  /* longer strings of known length are made flat */
#define JSVAR_BLOCK_TABLE_SIZE 4096    /* blocks per block-table entry; pool size is a multiple */
#define JSVAR_POOL_MAX_BLOCKS (1u << 23) /* blocks the reserved address range can hold */

/* The flags word: bytes 24-27 of a block. The lock count starts at bit 10 and
 * runs up to bit 31, so it cannot wrap in practice; in a saved image (nothing
 * locked) bits 14-31 are zero, which keeps bytes 26-27 zero. */
typedef uint32_t JsVarFlags;

enum : uint32_t {
  JSV_UNUSED = 0,
  JSV_ROOT = 1,
  JSV_NULL = 2,
  JSV_ARRAY = 3,
  JSV_ARRAYBUFFER = 4,
  JSV_OBJECT = 5,
  JSV_GET_SET = 6,
  JSV_FUNCTION = 7,
  JSV_FUNCTION_RETURN = 8,
  JSV_INTEGER = 9,
  _JSV_NUMERIC_START = JSV_INTEGER,
  JSV_FLOAT = 10,
  JSV_BOOLEAN = 11,
  JSV_PIN = 12,
  JSV_ARRAYBUFFERNAME = 13,
  _JSV_NAME_START = JSV_ARRAYBUFFERNAME,
  JSV_NAME_INT = 14,
  _JSV_NAME_INT_START = JSV_NAME_INT,
  JSV_NAME_INT_INT = 15,
  _JSV_NAME_WITH_VALUE_START = JSV_NAME_INT_INT,
  JSV_NAME_INT_BOOL = 16,
  _JSV_NAME_INT_END = JSV_NAME_INT_BOOL,
  _JSV_NUMERIC_END = JSV_NAME_INT_BOOL,
  JSV_NAME_STRING_INT_0 = 17,
  _JSV_STRING_START = JSV_NAME_STRING_INT_0,
  JSV_NAME_STRING_INT_MAX = JSV_NAME_STRING_INT_0 + JSVAR_DATA_STRING_NAME_LEN,
  _JSV_NAME_WITH_VALUE_END = JSV_NAME_STRING_INT_MAX,
  JSV_NAME_STRING_0 = 22,
  JSV_NAME_STRING_MAX = JSV_NAME_STRING_0 + JSVAR_DATA_STRING_NAME_LEN,
  _JSV_NAME_END = JSV_NAME_STRING_MAX,
  JSV_STRING_0 = 27,
  JSV_STRING_MAX = JSV_STRING_0 + JSVAR_DATA_STRING_LEN,
  JSV_FLAT_STRING = 44,
  JSV_NATIVE_STRING = 45,
  _JSV_STRING_END = JSV_NATIVE_STRING,
  JSV_STRING_EXT_0 = 46,
  JSV_STRING_EXT_MAX = JSV_STRING_EXT_0 + JSVAR_DATA_STRING_MAX_LEN,
  _JSV_VAR_END = JSV_STRING_EXT_MAX,

  JSV_VARTYPEMASK = 127,
  JSV_NATIVE = 128,               /* native function; on a string name: function parameter */
  JSV_VARIABLEINFOMASK = 255,     /* type code + JSV_NATIVE: what a copy takes over */
  JSV_GARBAGE_COLLECT = 256,      /* collector mark bit */
  JSV_IS_RECURSING = 512,         /* guard for recursive walks */
  JSV_LOCK_SHIFT = 10,
  JSV_LOCK_ONE = 1u << JSV_LOCK_SHIFT,
  JSV_LOCK_MASK = 0xFFFFFFFFu << JSV_LOCK_SHIFT,
  JSV_LOCK_MAX = JSV_LOCK_MASK >> JSV_LOCK_SHIFT,
};
static_assert(JSV_STRING_MAX == 43 && JSV_STRING_EXT_MAX == 66 && JSV_NAME_STRING_MAX == 26, "type codes");

/* ArrayBuffer view types (16 bits). */
typedef uint16_t JsVarDataArrayBufferViewType;
enum : uint16_t {
  ARRAYBUFFERVIEW_UNDEFINED = 0,
  ARRAYBUFFERVIEW_MASK_SIZE = 15,
  ARRAYBUFFERVIEW_SIGNED = 16,
  ARRAYBUFFERVIEW_FLOAT = 32,
  ARRAYBUFFERVIEW_CLAMPED = 64,
  ARRAYBUFFERVIEW_ARRAYBUFFER = 1 | 128,
  ARRAYBUFFERVIEW_BIG_ENDIAN = 256,
  ARRAYBUFFERVIEW_UINT8 = 1,
  ARRAYBUFFERVIEW_INT8 = 1 | ARRAYBUFFERVIEW_SIGNED,
  ARRAYBUFFERVIEW_UINT16 = 2,
  ARRAYBUFFERVIEW_INT16 = 2 | ARRAYBUFFERVIEW_SIGNED,
  ARRAYBUFFERVIEW_UINT24 = 3,
  ARRAYBUFFERVIEW_UINT32 = 4,
  ARRAYBUFFERVIEW_INT32 = 4 | ARRAYBUFFERVIEW_SIGNED,
  ARRAYBUFFERVIEW_FLOAT32 = 4 | ARRAYBUFFERVIEW_FLOAT,
  ARRAYBUFFERVIEW_FLOAT64 = 8 | ARRAYBUFFERVIEW_FLOAT,
};
#define JSV_ARRAYBUFFER_GET_SIZE(T) ((size_t)((T) & ARRAYBUFFERVIEW_MASK_SIZE))
#define JSV_ARRAYBUFFER_IS_SIGNED(T) (((T) & ARRAYBUFFERVIEW_SIGNED) != 0)
#define JSV_ARRAYBUFFER_IS_FLOAT(T) (((T) & ARRAYBUFFERVIEW_FLOAT) != 0)
#define JSV_ARRAYBUFFER_IS_CLAMPED(T) (((T) & ARRAYBUFFERVIEW_CLAMPED) != 0)

typedef struct {
  uint16_t byteOffset;
  uint16_t length;
  JsVarDataArrayBufferViewType type;
} JsVarDataArrayBufferView;

typedef struct {
  uint32_t ptr;       /* stable native function id (jsnGetIdFromFunction) */
  uint16_t argTypes;  /* how arguments and result convert (jsnative) */
} JsVarDataNative;

typedef struct {
  uint32_t ptr;       /* native text handle, see jsvNativeRegionRegister */
  uint32_t len;       /* length, low 16 bits only */
} JsVarDataNativeStr;

typedef struct {
  char pad[JSVAR_DATA_STRING_NAME_LEN]; /* name characters / integer key / array length */
  JsVarRef nextSibling;
  JsVarRef prevSibling;
  JsVarRef firstChild;
  JsVarRefCounter refs;
  JsVarRef lastChild;
} JsVarDataRef;

typedef union {
  char str[JSVAR_DATA_STRING_MAX_LEN];
  JsVarInt integer;
  char floating[sizeof(JsVarFloat)];   /* a double; use jsvGetFloatData/jsvSetFloatData */
  JsVarDataArrayBufferView arraybuffer;
  JsVarDataNative native;
  JsVarDataNativeStr nativeStr;
  JsVarDataRef ref;
} JsVarData;

struct JsVar {
  JsVarData varData; /* bytes 0-23 */
  JsVarFlags flags;  /* bytes 24-27 */
};
static_assert(sizeof(JsVarData) == 24, "JsVarData must be 24 bytes");
static_assert(sizeof(JsVar) == JSVAR_SIZE, "JsVar must be 28 bytes");
static_assert(alignof(JsVar) == 4, "JsVar must be 4-byte aligned");
static_assert(offsetof(JsVarDataRef, refs) == 16 && offsetof(JsVarDataRef, lastChild) == 20, "link layout");

/* ------------------------------------------------------------- pool globals */

typedef enum {
  MEM_NOT_BUSY = 0,
  MEMBUSY_SYSTEM = 1, /* free list being rebuilt or pool growing */
  MEMBUSY_GC = 2,     /* collector running */
} MemBusyType;

typedef uint8_t JsErrorFlags;
enum : uint8_t {
  JSERR_NONE = 0,
  JSERR_RX_FIFO_FULL = 1,
  JSERR_BUFFER_FULL = 2,
  JSERR_CALLBACK = 4,
  JSERR_LOW_MEMORY = 8,
  JSERR_MEMORY = 16,
  JSERR_MEMORY_BUSY = 32,
  JSERR_UART_OVERFLOW = 64,
  JSERR_WARNINGS_MASK = JSERR_LOW_MEMORY,
};

extern JsVar *jsVarPoolBase;          /* address of block 1 */
extern JsVar **jsVarBlocks;           /* entry k: address of block k*4096+1 */
extern unsigned int jsVarsSize;       /* blocks in the pool, multiple of 4096 (unless limited) */
extern JsVarRef jsVarFirstEmpty;      /* head of the free list, 0 when empty */
/* Blocks jsVarFreshFrom..jsVarsSize are free, all zero and on no list: the
 * pool's untouched end, handed out a few pages at a time so that a grown pool
 * costs resident memory only as it fills. jsVarsSize + 1 when there is none. */
extern JsVarRef jsVarFreshFrom;
extern bool touchedFreeList;          /* set by every change of the free list */
/* Bumped by everything that can take a name out of its object or change an
 * element's index: unlinking any child (jsvRemoveChild), renumbering,
 * rewriting a block, a collection, and the pool's bring-up and tear-down.
 * What is kept about names outside the pool (the element cursor of
 * jsvGetArrayIndex) is only trusted while it is unchanged. A name is freed
 * only once out of its object, or with it. */
extern uint32_t jsvStructureEpoch;
/* Bumped with jsvStructureEpoch except when what leaves is a member of an
 * array: what is kept about the names of scopes (the root name an
 * identifier's tape token keeps, the class names the root lacks, a call
 * scope's names) is trusted while this is unchanged. Scopes are never arrays,
 * so a queue popped in a loop leaves those memos standing. */
extern uint32_t jsvNameEpoch;
/* A member left `parent` (or its members were renumbered). */
static inline void jsvStructureChanged(const JsVar *parent) {
  jsvStructureEpoch++;
  if ((parent->flags & JSV_VARTYPEMASK) != JSV_ARRAY) jsvNameEpoch++;
}
/* Anything may have changed: the pool was replaced or collected. */
static inline void jsvEverythingChanged(void) {
  jsvStructureEpoch++;
  jsvNameEpoch++;
}
/* The element cursor forgets an array or element name being freed: a block
 * made later in its place is another (the free of an array's arguments list
 * at every native call would otherwise move the epoch). */
void jsvArrayCursorFreed(JsVarRef ref);
extern MemBusyType isMemoryBusy;
/* Sticky error bits; atomic because the input thread raises some of them. */
extern std::atomic<JsErrorFlags> jsErrorFlags;

/* Block number -> address. ref must be 1..jsVarsSize. */
static ALWAYS_INLINE JsVar *_jsvGetAddressOf(JsVarRef ref) {
  return jsVarPoolBase + (ref - 1);
}
/* Address -> block number; 0 for null or a pointer outside the pool. */
static ALWAYS_INLINE JsVarRef jsvGetRef(const JsVar *v) {
  uintptr_t off = (uintptr_t)v - (uintptr_t)jsVarPoolBase;
  if (!v || off >= (uintptr_t)jsVarsSize * sizeof(JsVar)) return 0;
  return (JsVarRef)(off / sizeof(JsVar)) + 1;
}

/* Stable ids of native functions, owned by jsnative. */
uint32_t jsnGetIdFromFunction(void (*fn)(void));
void (*jsnGetFunctionFromId(uint32_t id))(void);

/* --------------------------------------------------------- classification */

static ALWAYS_INLINE unsigned int jsvGetType(const JsVar *v) { return v->flags & JSV_VARTYPEMASK; }
static ALWAYS_INLINE bool jsvTypeIn(const JsVar *v, unsigned int lo, unsigned int hi) {
  return v && (jsvGetType(v) - lo) <= (hi - lo);
}

static ALWAYS_INLINE bool jsvIsUndefined(const JsVar *v) { return v == 0; }
static ALWAYS_INLINE bool jsvIsRoot(const JsVar *v) { return v && jsvGetType(v) == JSV_ROOT; }
static ALWAYS_INLINE bool jsvIsNull(const JsVar *v) { return v && jsvGetType(v) == JSV_NULL; }
static ALWAYS_INLINE bool jsvIsArray(const JsVar *v) { return v && jsvGetType(v) == JSV_ARRAY; }
static ALWAYS_INLINE bool jsvIsArrayBuffer(const JsVar *v) { return v && jsvGetType(v) == JSV_ARRAYBUFFER; }
static ALWAYS_INLINE bool jsvIsObject(const JsVar *v) {
  return v && (jsvGetType(v) == JSV_OBJECT || jsvGetType(v) == JSV_ROOT);
}
static ALWAYS_INLINE bool jsvIsGetterOrSetter(const JsVar *v) { return v && jsvGetType(v) == JSV_GET_SET; }
static ALWAYS_INLINE bool jsvIsFunction(const JsVar *v) { return jsvTypeIn(v, JSV_FUNCTION, JSV_FUNCTION_RETURN); }
static ALWAYS_INLINE bool jsvIsFunctionReturn(const JsVar *v) { return v && jsvGetType(v) == JSV_FUNCTION_RETURN; }
static ALWAYS_INLINE bool jsvIsNativeFunction(const JsVar *v) {
  return v && (v->flags & JSV_VARIABLEINFOMASK) == (JSV_FUNCTION | JSV_NATIVE);
}
static ALWAYS_INLINE bool jsvIsNative(const JsVar *v) { return v && (v->flags & JSV_NATIVE) != 0; }
static ALWAYS_INLINE bool jsvIsSimpleInt(const JsVar *v) { return v && jsvGetType(v) == JSV_INTEGER; }
static ALWAYS_INLINE bool jsvIsFloat(const JsVar *v) { return v && jsvGetType(v) == JSV_FLOAT; }
static ALWAYS_INLINE bool jsvIsPin(const JsVar *v) { return v && jsvGetType(v) == JSV_PIN; }
static ALWAYS_INLINE bool jsvIsArrayBufferName(const JsVar *v) { return v && jsvGetType(v) == JSV_ARRAYBUFFERNAME; }
static ALWAYS_INLINE bool jsvIsNameIntInt(const JsVar *v) { return v && jsvGetType(v) == JSV_NAME_INT_INT; }
static ALWAYS_INLINE bool jsvIsNameIntBool(const JsVar *v) { return v && jsvGetType(v) == JSV_NAME_INT_BOOL; }
static ALWAYS_INLINE bool jsvIsFlatString(const JsVar *v) { return v && jsvGetType(v) == JSV_FLAT_STRING; }
static ALWAYS_INLINE bool jsvIsNativeString(const JsVar *v) { return v && jsvGetType(v) == JSV_NATIVE_STRING; }
/* Integers, pins and integer-keyed names. */
static ALWAYS_INLINE bool jsvIsInt(const JsVar *v) {
  return v && (jsvGetType(v) == JSV_INTEGER || jsvGetType(v) == JSV_PIN ||
               (jsvGetType(v) >= JSV_NAME_INT && jsvGetType(v) <= JSV_NAME_INT_BOOL));
}
static ALWAYS_INLINE bool jsvIsBoolean(const JsVar *v) {
  return v && (jsvGetType(v) == JSV_BOOLEAN || jsvGetType(v) == JSV_NAME_INT_BOOL);
}
static ALWAYS_INLINE bool jsvIsNumeric(const JsVar *v) { return jsvTypeIn(v, _JSV_NUMERIC_START, _JSV_NUMERIC_END); }
/* Integers, pins, integer names, booleans and null. */
static ALWAYS_INLINE bool jsvIsIntegerish(const JsVar *v) {
  return jsvIsInt(v) || (v && (jsvGetType(v) == JSV_BOOLEAN || jsvGetType(v) == JSV_NULL));
}
static ALWAYS_INLINE bool jsvIsString(const JsVar *v) { return jsvTypeIn(v, _JSV_STRING_START, _JSV_STRING_END); }
static ALWAYS_INLINE bool jsvIsBasicString(const JsVar *v) { return jsvTypeIn(v, JSV_STRING_0, JSV_STRING_MAX); }
static ALWAYS_INLINE bool jsvIsStringExt(const JsVar *v) { return jsvTypeIn(v, JSV_STRING_EXT_0, JSV_STRING_EXT_MAX); }
static ALWAYS_INLINE bool jsvHasCharacterData(const JsVar *v) { return jsvTypeIn(v, _JSV_STRING_START, JSV_STRING_EXT_MAX); }
static ALWAYS_INLINE bool jsvHasStringExt(const JsVar *v) { return jsvTypeIn(v, _JSV_STRING_START, JSV_STRING_EXT_MAX); }
static ALWAYS_INLINE bool jsvIsBasic(const JsVar *v) { return jsvTypeIn(v, _JSV_NUMERIC_START, _JSV_STRING_END); }
static ALWAYS_INLINE bool jsvIsName(const JsVar *v) { return jsvTypeIn(v, _JSV_NAME_START, _JSV_NAME_END); }
static ALWAYS_INLINE bool jsvIsBasicName(const JsVar *v) { return jsvTypeIn(v, JSV_NAME_STRING_0, JSV_NAME_STRING_MAX); }
/* Names holding their value inline in firstChild. */
static ALWAYS_INLINE bool jsvIsNameWithValue(const JsVar *v) {
  return jsvTypeIn(v, _JSV_NAME_WITH_VALUE_START, _JSV_NAME_WITH_VALUE_END);
}
/* Names whose inline value is an integer. */
static ALWAYS_INLINE bool jsvIsNameInt(const JsVar *v) {
  return v && (jsvGetType(v) == JSV_NAME_INT_INT ||
               (jsvGetType(v) >= JSV_NAME_STRING_INT_0 && jsvGetType(v) <= JSV_NAME_STRING_INT_MAX));
}
static ALWAYS_INLINE bool jsvIsFunctionParameter(const JsVar *v) {
  return v && (v->flags & JSV_NATIVE) && jsvIsString(v);
}
/* A name made for a member not yet in its parent: both sibling links hold the parent. */
static ALWAYS_INLINE bool jsvIsNewChild(const JsVar *v) {
  return jsvIsName(v) && v->varData.ref.nextSibling && v->varData.ref.nextSibling == v->varData.ref.prevSibling;
}
static ALWAYS_INLINE bool jsvHasChildren(const JsVar *v) {
  if (!v) return false;
  unsigned int t = jsvGetType(v);
  return t == JSV_FUNCTION || t == JSV_FUNCTION_RETURN || t == JSV_OBJECT || t == JSV_ROOT || t == JSV_ARRAY ||
         t == JSV_GET_SET;
}
/* firstChild references exactly one value block. */
static ALWAYS_INLINE bool jsvHasSingleChild(const JsVar *v) {
  if (!v) return false;
  unsigned int t = jsvGetType(v);
  return t == JSV_ARRAYBUFFER || t == JSV_ARRAYBUFFERNAME || t == JSV_NAME_INT ||
         (t >= JSV_NAME_STRING_0 && t <= JSV_NAME_STRING_MAX);
}
static ALWAYS_INLINE bool jsvIsIterable(const JsVar *v) {
  return jsvIsArray(v) || jsvIsObject(v) || jsvIsFunction(v) || jsvIsString(v) || jsvIsArrayBuffer(v);
}
/* The sibling fields carry data rather than links. */
static ALWAYS_INLINE bool jsvIsRefUsedForData(const JsVar *v) {
  return jsvIsStringExt(v) || (jsvIsString(v) && !jsvIsName(v)) || jsvIsFloat(v) || jsvIsNativeFunction(v) ||
         jsvIsArrayBuffer(v) || jsvIsArrayBufferName(v);
}

/* ------------------------------------------------------- plain field access */

static ALWAYS_INLINE JsVarRef jsvGetFirstChild(const JsVar *v) { return v->varData.ref.firstChild; }
static ALWAYS_INLINE JsVarRef jsvGetLastChild(const JsVar *v) { return v->varData.ref.lastChild; }
static ALWAYS_INLINE JsVarRef jsvGetNextSibling(const JsVar *v) { return v->varData.ref.nextSibling; }
static ALWAYS_INLINE JsVarRef jsvGetPrevSibling(const JsVar *v) { return v->varData.ref.prevSibling; }
static ALWAYS_INLINE void jsvSetFirstChild(JsVar *v, JsVarRef r) { v->varData.ref.firstChild = r; }
static ALWAYS_INLINE void jsvSetLastChild(JsVar *v, JsVarRef r) { v->varData.ref.lastChild = r; }
static ALWAYS_INLINE void jsvSetNextSibling(JsVar *v, JsVarRef r) { v->varData.ref.nextSibling = r; }
static ALWAYS_INLINE void jsvSetPrevSibling(JsVar *v, JsVarRef r) { v->varData.ref.prevSibling = r; }
static ALWAYS_INLINE JsVarRefCounter jsvGetRefs(const JsVar *v) { return v->varData.ref.refs; }
static ALWAYS_INLINE void jsvSetRefs(JsVar *v, JsVarRefCounter refs) { v->varData.ref.refs = refs; }
static ALWAYS_INLINE unsigned int jsvGetLocks(const JsVar *v) { return (v->flags & JSV_LOCK_MASK) >> JSV_LOCK_SHIFT; }

static ALWAYS_INLINE JsVarFloat jsvGetFloatData(const JsVar *v) {
  JsVarFloat f;
  memcpy(&f, v->varData.floating, sizeof(f));
  return f;
}
static ALWAYS_INLINE void jsvSetFloatData(JsVar *v, JsVarFloat f) { memcpy(v->varData.floating, &f, sizeof(f)); }

/* ---------------------------------------------------- locks and references */

/* Out of line: the lock count would pass its maximum (an internal error). */
[[noreturn]] void jsvLockOverflow(JsVar *v);
/* Frees v if it is neither locked nor referenced. */
void jsvUnLockFreeIfNeeded(JsVar *v);
/* Frees a block and queues what it alone owned. */
void jsvFreePtr(JsVar *var);
/* The first block of a string with a chain is being freed: forgets where
 * reads of it had got to (jsvarstring). */
void jsvStringChainFreed(const JsVar *head);
/* Blocks are about to change wholesale (a collection, the free list rebuilt):
 * forgets where reads of every string had got to. */
void jsvStringChainsForget(void);

static ALWAYS_INLINE JsVar *jsvLockAgain(JsVar *v) {
  if (__builtin_expect((v->flags & JSV_LOCK_MASK) == JSV_LOCK_MASK, 0)) jsvLockOverflow(v);
  v->flags += JSV_LOCK_ONE;
  return v;
}
static ALWAYS_INLINE JsVar *jsvLockAgainSafe(JsVar *v) { return v ? jsvLockAgain(v) : 0; }
static ALWAYS_INLINE JsVar *jsvLock(JsVarRef ref) { return jsvLockAgain(_jsvGetAddressOf(ref)); }
static ALWAYS_INLINE JsVar *jsvLockSafe(JsVarRef ref) { return ref ? jsvLock(ref) : 0; }
static ALWAYS_INLINE void jsvUnLock(JsVar *v) {
  if (!v) return;
  v->flags -= JSV_LOCK_ONE;
  /* Referenced blocks stay: only a block with neither locks nor references needs the call. */
  if ((v->flags & JSV_LOCK_MASK) == 0 && v->varData.ref.refs == 0) jsvUnLockFreeIfNeeded(v);
}
static ALWAYS_INLINE void jsvUnLock2(JsVar *a, JsVar *b) { jsvUnLock(a); jsvUnLock(b); }
static ALWAYS_INLINE void jsvUnLock3(JsVar *a, JsVar *b, JsVar *c) { jsvUnLock(a); jsvUnLock(b); jsvUnLock(c); }
static ALWAYS_INLINE void jsvUnLock4(JsVar *a, JsVar *b, JsVar *c, JsVar *d) {
  jsvUnLock(a); jsvUnLock(b); jsvUnLock(c); jsvUnLock(d);
}
/* Unlocks vars[count-1] down to vars[0]. */
void jsvUnLockMany(unsigned int count, JsVar **vars);
static ALWAYS_INLINE JsVar *jsvRef(JsVar *v) { v->varData.ref.refs++; return v; }
static ALWAYS_INLINE void jsvUnRef(JsVar *v) { v->varData.ref.refs--; }
JsVarRef jsvRefRef(JsVarRef ref);
JsVarRef jsvUnRefRef(JsVarRef ref);

/* ------------------------------------------------------------ pool lifetime */

void jsvInit(unsigned int size);
void jsvKill(void);
/* Empties the free list and zeroes every free block (before an image is written or read). */
void jsvSoftKill(void);
void jsvClearEmptyVarList(void);
/* Rebuilds the free list in ascending block order. */
void jsvSoftInit(void);
void jsvCreateEmptyVarList(void);
/* Grows the pool to at least `newSize` blocks (rounded up to 4096); never shrinks.
 * The new blocks become the whole free list. Does nothing when the limit set by
 * jsvSetMaxVarsUsed holds or the host refuses the memory. */
void jsvSetMemoryTotal(unsigned int newSize);
/* Limits the pool to `size` blocks (never below the highest block in use) and
 * stops it growing; 0 lifts the limit. May be called before jsvInit: the next
 * jsvInit applies it. For the memory-exhaustion test mode. */
void jsvSetMaxVarsUsed(unsigned int size);

unsigned int jsvGetMemoryTotal(void);
unsigned int jsvGetMemoryUsage(void);
bool jsvIsMemoryFull(void);
bool jsvMoreFreeVariablesThan(unsigned int count);

/* Pool memory for the cryptography library: a zeroed, 16-byte aligned data
 * area of a locked flat string; jsvFree unlocks it. */
void *jsvMalloc(size_t size);
void jsvFree(void *ptr);

/* ----------------------------------------------------------- construction */

JsVar *jsvNewWithFlags(JsVarFlags flags);
JsVar *jsvNewFromInteger(JsVarInt value);
JsVar *jsvNewFromBool(bool value);
JsVar *jsvNewFromFloat(JsVarFloat value);
JsVar *jsvNewFromLongInteger(long long value);
JsVar *jsvNewFromPin(int pin);
JsVar *jsvNewObject(void);
JsVar *jsvNewEmptyArray(void);
JsVar *jsvNewNull(void);
JsVar *jsvNewNativeFunction(void (*ptr)(void), unsigned short argTypes);
/* A string over characters outside the pool (at most 65535 bytes). The
 * characters must lie in a registered native region or in the program's own
 * static data; anything else is copied into an ordinary pool string. */
JsVar *jsvNewNativeString(char *ptr, size_t len);
void jsvSetInteger(JsVar *v, JsVarInt value);
/* The root scope (found by scanning, or made with one permanent reference), locked. */
JsVar *jsvFindOrCreateRoot(void);

/* Native text regions. A native string stores (region << 28 | offset) instead
 * of a pointer. Region 0 is the program's static image (stable within one
 * build under ASLR); regions 1..15 are registered at start-up, in a fixed
 * order, by the code that owns a fixed block of memory (for example the
 * emulated flash's memory copy). Registering the same base again returns the
 * same region, with the larger size. Returns 0 when the table is full or the
 * region exceeds 256 MiB. */
int jsvNativeRegionRegister(const char *base, size_t size);
void jsvNativeRegionUnregister(const char *base);
/* The characters of a native string (null if its region has gone). */
char *jsvGetNativeStringPtr(const JsVar *v);

/* ---------------------------------------------------------------- strings */

size_t jsvGetMaxCharactersInVar(const JsVar *v);
/* Characters held by one block of a chained string, by type code (0 for
 * every other type); flat and native strings keep their length in the payload. */
static constexpr auto jsvMakeCharsInBlockTable() {
  struct { uint8_t v[JSV_VARTYPEMASK + 1]; } t{};
  for (unsigned int c = 0; c <= JSV_VARTYPEMASK; c++) {
    if (c >= JSV_NAME_STRING_INT_0 && c <= JSV_NAME_STRING_INT_MAX) t.v[c] = (uint8_t)(c - JSV_NAME_STRING_INT_0);
    if (c >= JSV_NAME_STRING_0 && c <= JSV_NAME_STRING_MAX) t.v[c] = (uint8_t)(c - JSV_NAME_STRING_0);
    if (c >= JSV_STRING_0 && c <= JSV_STRING_MAX) t.v[c] = (uint8_t)(c - JSV_STRING_0);
    if (c >= JSV_STRING_EXT_0 && c <= JSV_STRING_EXT_MAX) t.v[c] = (uint8_t)(c - JSV_STRING_EXT_0);
  }
  return t;
}
inline constexpr auto jsvCharsInBlock = jsvMakeCharsInBlockTable();
static ALWAYS_INLINE size_t jsvGetCharactersInVar(const JsVar *v) {
  unsigned int t = jsvGetType(v);
  if (__builtin_expect(t == JSV_FLAT_STRING, 0)) return (uint32_t)v->varData.integer;
  if (__builtin_expect(t == JSV_NATIVE_STRING, 0)) return v->varData.nativeStr.len;
  return jsvCharsInBlock.v[t];
}
void jsvSetCharactersInVar(JsVar *v, size_t chars);
static inline size_t jsvGetFlatStringBlocks(const JsVar *v) {
  return ((size_t)(uint32_t)v->varData.integer + sizeof(JsVar) - 1) / sizeof(JsVar);
}
static inline char *jsvGetFlatStringPointer(JsVar *v) {
  return jsvIsFlatString(v) ? (char *)(v + 1) : 0;
}
static inline JsVar *jsvGetFlatStringFromPointer(char *data) { return ((JsVar *)data) - 1; }

typedef struct JsvStringIterator {
  size_t charIdx;    /* index within the current block */
  size_t charsInVar; /* characters in the current block (0 past the end) */
  size_t varIndex;   /* string index of the current block's first character */
  JsVar *var;        /* current block, locked; null past the end */
  char *ptr;         /* the current block's characters; null past the end */
} JsvStringIterator;

void jsvStringIteratorNew(JsvStringIterator *it, const JsVar *str, size_t startIdx);
void jsvStringIteratorClone(JsvStringIterator *dstit, JsvStringIterator *it);
/* Steps into the next block (the slow half of jsvStringIteratorNext). */
void jsvStringIteratorNextBlock(JsvStringIterator *it);
static ALWAYS_INLINE bool jsvStringIteratorHasChar(JsvStringIterator *it) { return it->charIdx < it->charsInVar; }
static ALWAYS_INLINE char jsvStringIteratorGetChar(JsvStringIterator *it) {
  return jsvStringIteratorHasChar(it) ? it->ptr[it->charIdx] : 0;
}
static ALWAYS_INLINE int jsvStringIteratorGetCharOrMinusOne(JsvStringIterator *it) {
  return jsvStringIteratorHasChar(it) ? (int)(unsigned char)it->ptr[it->charIdx] : -1;
}
static ALWAYS_INLINE size_t jsvStringIteratorGetIndex(JsvStringIterator *it) { return it->varIndex + it->charIdx; }
static ALWAYS_INLINE void jsvStringIteratorNext(JsvStringIterator *it) {
  it->charIdx++;
  if (it->charIdx >= it->charsInVar) jsvStringIteratorNextBlock(it);
}
/* Overwrites the current character; ignored past the end and on native strings. */
void jsvStringIteratorSetChar(JsvStringIterator *it, char c);
static inline void jsvStringIteratorSetCharAndNext(JsvStringIterator *it, char c) {
  jsvStringIteratorSetChar(it, c);
  jsvStringIteratorNext(it);
}
/* Onto the last character of a chained string, ready for Append. */
void jsvStringIteratorGotoEnd(JsvStringIterator *it);
void jsvStringIteratorAppend(JsvStringIterator *it, char ch);
void jsvStringIteratorAppendString(JsvStringIterator *it, JsVar *str, size_t startIdx);
static ALWAYS_INLINE void jsvStringIteratorFree(JsvStringIterator *it) { jsvUnLock(it->var); }
/* vcbprintf sink: user_data is a JsvStringIterator at the end of a chained string. */
void jsvStringIteratorPrintfCallback(const char *str, void *user_data);

#define JSVAPPENDSTRINGVAR_MAXLENGTH ((size_t)0x7FFFFFFF)

JsVar *jsvNewFromString(const char *str);
static inline JsVar *jsvNewFromEmptyString(void) { return jsvNewWithFlags(JSV_STRING_0); }
/* Exactly byteLength characters from initialData (zeros when null); flat above 36. */
JsVar *jsvNewStringOfLength(unsigned int byteLength, const char *initialData);
JsVar *jsvNewFlatStringOfLength(unsigned int byteLength);
/* align16: the data area starts on a 16-byte boundary (for jsvMalloc). Block
 * n's data lies n * 28 bytes past the page-aligned pool base, so that is a
 * header at a block number divisible by 4. */
JsVar *_jsvNewFlatStringOfLength(unsigned int byteLength, bool align16);
JsVar *jsvNewFromStringVar(const JsVar *str, size_t stridx, size_t maxLength);
JsVar *jsvAsFlatString(JsVar *var);

void jsvAppendString(JsVar *var, const char *str);
void jsvAppendStringBuf(JsVar *var, const char *str, size_t length);
void jsvAppendCharacter(JsVar *var, char ch);
void jsvAppendPrintf(JsVar *var, const char *fmt, ...);
void jsvAppendStringVar(JsVar *var, const JsVar *str, size_t stridx, size_t maxLength);
void jsvAppendStringVarComplete(JsVar *var, const JsVar *str);
JsVar *jsvVarPrintf(const char *fmt, ...);

size_t jsvGetStringLength(const JsVar *v);
bool jsvIsEmptyString(const JsVar *v);
/* Copies from startChar; returns len without a terminator when len characters
 * were copied, else NUL-terminates (buf needs len + 1 bytes). */
size_t jsvGetStringChars(const JsVar *v, size_t startChar, char *str, size_t len);
void jsvSetString(JsVar *v, const char *str, size_t len);
char jsvGetCharInString(JsVar *v, size_t idx);
void jsvSetCharInString(JsVar *v, size_t idx, char ch, bool bitwiseOR);
int jsvGetStringIndexOf(JsVar *str, char ch);
/* Contiguous data of a native or flat string or an ArrayBuffer view; null otherwise. */
char *jsvGetDataPointer(JsVar *v, size_t *len);

bool jsvIsStringEqual(const JsVar *var, const char *str);
bool jsvIsStringEqualOrStartsWith(const JsVar *var, const char *str, bool isStartsWith);
bool jsvIsStringEqualOrStartsWithOffset(const JsVar *var, const char *str, bool isStartsWith, size_t startIdx,
                                        bool ignoreCase);
bool jsvIsStringIEqualAndUnLock(JsVar *var, const char *str);
int jsvCompareString(JsVar *va, JsVar *vb, size_t starta, size_t startb, bool equalAtEndOfString);
/* Whether two strings (of any storage) hold the same characters; reads the
 * blocks of both chains without locking them. */
bool jsvIsStringCharsEqual(const JsVar *a, const JsVar *b);
JsVar *jsvGetCommonCharacters(JsVar *va, JsVar *vb);
static inline char jsvStringCharToLower(char ch) { return (ch >= 'A' && ch <= 'Z') ? (char)(ch + 'a' - 'A') : ch; }
static inline char jsvStringCharToUpper(char ch) { return (ch >= 'a' && ch <= 'z') ? (char)(ch + 'A' - 'a') : ch; }

size_t jsvGetLinesInString(JsVar *v);
size_t jsvGetCharsOnLine(JsVar *v, size_t line);
void jsvGetLineAndCol(JsVar *v, size_t charIdx, size_t *line, size_t *col);
/* Moves *line and *col (1-based, at character fromIdx) on to toIdx, or to
 * the end of the string if that comes first; returns the index reached. */
size_t jsvCountLineAndCol(JsVar *v, size_t fromIdx, size_t toIdx, size_t *line, size_t *col);
size_t jsvGetIndexFromLineAndCol(JsVar *v, size_t line, size_t col);
JsVar *jsvStringTrimRight(JsVar *str);

/* ------------------------------------------------------ names and objects */

JsVar *jsvMakeIntoVariableName(JsVar *var, JsVar *valueOrZero);
/* A new name with the text str and no value: what jsvMakeIntoVariableName
 * makes of jsvNewFromString(str). */
JsVar *jsvNewNameFromString(const char *str);
void jsvMakeFunctionParameter(JsVar *v);
JsVar *jsvAsName(JsVar *var);
JsVar *jsvCreateNewChild(JsVar *parent, JsVar *index, JsVar *child);

JsVar *jsvGetValueOfName(JsVar *name);
JsVar *jsvSetValueOfName(JsVar *name, JsVar *src);
JsVar *jsvSkipNameWithParentSlow(JsVar *a, bool repeat, JsVar *parent);
/* Most values handed to these are plain values already (no name, no
 * accessor), which skip to themselves without a call. */
static ALWAYS_INLINE JsVar *jsvSkipNameWithParent(JsVar *a, bool repeat, JsVar *parent) {
  if (a && !jsvIsName(a) && !jsvIsGetterOrSetter(a)) return jsvLockAgain(a);
  return jsvSkipNameWithParentSlow(a, repeat, parent);
}
static ALWAYS_INLINE JsVar *jsvSkipName(JsVar *a) { return jsvSkipNameWithParent(a, true, 0); }
JsVar *jsvSkipOneName(JsVar *a);
JsVar *jsvSkipNameAndUnLockSlow(JsVar *a);
static ALWAYS_INLINE JsVar *jsvSkipNameAndUnLock(JsVar *a) {
  if (!a || (!jsvIsName(a) && !jsvIsGetterOrSetter(a))) return a;
  return jsvSkipNameAndUnLockSlow(a);
}
/* Names that reference their value (and so can be without one). */
static ALWAYS_INLINE bool jsvIsReferencingName(const JsVar *a) { return jsvIsName(a) && !jsvIsNameWithValue(a); }
static ALWAYS_INLINE bool jsvIsVariableDefined(JsVar *a) {
  return !jsvIsReferencingName(a) || a->varData.ref.firstChild != 0;
}
void jsvCheckReferenceError(JsVar *a);

void jsvAddName(JsVar *parent, JsVar *nameChild);
JsVar *jsvAddNamedChild(JsVar *parent, JsVar *value, const char *name);
void jsvRemoveChild(JsVar *parent, JsVar *child);
void jsvRemoveAllChildren(JsVar *parent);
bool jsvIsChild(JsVar *parent, JsVar *child);
int jsvGetChildren(const JsVar *v);
JsVar *jsvGetFirstName(JsVar *v);

JsVar *jsvFindChildFromString(JsVar *parent, const char *name, bool addIfNotFound);
/* A name's first block holds up to four characters, zero padded: that word
 * rejects almost every other member with one compare. A key made once serves
 * the search of several objects for the same name. */
typedef struct {
  uint32_t word;    /* the first four characters, zero padded, in memory order */
  size_t headLen;   /* how many of them the name has */
  const char *name; /* the whole name, borrowed */
} JsvNameKey;
static inline void jsvNameKeyInit(JsvNameKey *key, const char *name) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the key is built in memory order");
  const unsigned char *p = (const unsigned char *)name;
  uint32_t word = 0;
  size_t headLen = 0;
  if (p[0]) {
    word = p[0];
    headLen = 1;
    if (p[1]) {
      word |= (uint32_t)p[1] << 8;
      headLen = 2;
      if (p[2]) {
        word |= (uint32_t)p[2] << 16;
        headLen = 3;
        if (p[3]) {
          word |= (uint32_t)p[3] << 24;
          headLen = 4;
        }
      }
    }
  }
  key->word = word;
  key->headLen = headLen;
  key->name = name;
}
/* jsvFindChildFromString without adding. */
JsVar *jsvFindChildFromKey(JsVar *parent, const JsvNameKey *key);
/* Whether a member's name is the key's text. */
bool jsvIsNameOfKey(const JsVar *name, const JsvNameKey *key);
/* Whether the extension chain starting at ext holds exactly the text p. */
static inline bool jsvNameTailEquals(JsVarRef ext, const char *p) {
  while (ext) {
    const JsVar *e = _jsvGetAddressOf(ext);
    size_t chars = jsvGetCharactersInVar(e);
    for (size_t i = 0; i < chars; i++)
      if (!p[i] || p[i] != e->varData.str[i]) return false;
    p += chars;
    ext = e->varData.ref.lastChild;
  }
  return *p == 0;
}
/* The walk of jsvFindChildFromKey over an object's members in order, here
 * so that the parser's member reads, the commonest search, run it in their
 * own frame: the member (not locked) or 0, and in *steps how many members
 * were passed, for the index's upkeep (jsvIndexWalked). */
static ALWAYS_INLINE JsVarRef jsvWalkToKey(const JsVar *parent, const JsvNameKey *key, unsigned int *steps) {
  uint32_t keyWord = key->word;
  unsigned int n = 0;
  JsVarRef r = parent->varData.ref.firstChild;
  for (; r; n++) {
    const JsVar *child = _jsvGetAddressOf(r);
    uint32_t word;
    memcpy(&word, child->varData.str, sizeof(word));
    if (word == keyWord && jsvTypeIn(child, JSV_NAME_STRING_INT_0, JSV_NAME_STRING_MAX) &&
        jsvGetCharactersInVar(child) == key->headLen &&
        (!child->varData.ref.lastChild ? key->headLen < 4 || !key->name[4]
                                       : key->headLen == 4 && jsvNameTailEquals(child->varData.ref.lastChild, key->name + 4)))
      break;
    r = child->varData.ref.nextSibling;
  }
  *steps = n;
  return r;
}
JsVar *jsvFindChildFromStringI(JsVar *parent, const char *name);
JsVar *jsvFindChildFromVar(JsVar *parent, JsVar *childName, bool addIfNotFound);
/* The member's value (a getter runs with obj as `this`). createChild: 0, or
 * the type code of a block to create for a missing member. */
JsVar *jsvObjectGetChild(JsVar *obj, const char *name, JsVarFlags createChild);
JsVar *jsvObjectGetChildI(JsVar *obj, const char *name);
/* Returns child (no extra lock) or null. */
JsVar *jsvObjectSetChild(JsVar *obj, const char *name, JsVar *child);
void jsvObjectSetChildAndUnLock(JsVar *obj, const char *name, JsVar *child);
JsVar *jsvObjectSetChildVar(JsVar *obj, JsVar *name, JsVar *child);
void jsvObjectRemoveChild(JsVar *obj, const char *name);
JsVar *jsvObjectSetOrRemoveChild(JsVar *obj, const char *name, JsVar *child);
void jsvObjectAppendAll(JsVar *target, JsVar *source);

void jsvReplaceWith(JsVar *dst, JsVar *src);
void jsvReplaceWithOrAddToRoot(JsVar *dst, JsVar *src);
bool jsvReplaceWithInlineIntSlow(JsVar *dst, JsVarInt value);
/* jsvReplaceWith(dst, an integer) for a name already in its object and
 * holding no getter, stored inline without a number block; false (nothing
 * done) when dst needs the general path. */
static ALWAYS_INLINE bool jsvReplaceWithInlineInt(JsVar *dst, JsVarInt value) {
  /* Nearly always a name holding an integer already: only the value changes. */
  if (jsvIsNameInt(dst) && !jsvIsNewChild(dst) && jsvGetRefs(dst)) {
    dst->varData.ref.firstChild = (JsVarRef)value;
    return true;
  }
  return jsvReplaceWithInlineIntSlow(dst, value);
}

void jsvAddGetterOrSetter(JsVar *obj, JsVar *varName, bool isGetter, JsVar *method);
JsVar *jsvExecuteGetter(JsVar *parent, JsVar *getset);
void jsvExecuteSetter(JsVar *parent, JsVar *getset, JsVar *value);

void jsvAddFunctionParameter(JsVar *fn, JsVar *name, JsVar *value);
/* As jsvAddFunctionParameter with a new string of name's characters from
 * `from` on; false when out of memory. The value may also be a name holding
 * its integer inline: the parameter takes the integer. */
bool jsvAddFunctionParameterFrom(JsVar *fn, const JsVar *name, size_t from, JsVar *value);
JsVar *jsvGetFunctionArgumentLength(JsVar *functionScope);
void (*jsvGetNativeFunctionPtr(const JsVar *function))(void);

typedef bool (*JsvIsInternalChecker)(JsVar *);
bool jsvIsInternalFunctionKey(JsVar *v);
bool jsvIsInternalObjectKey(JsVar *v);
JsvIsInternalChecker jsvGetInternalFunctionCheckerFor(JsVar *v);

JsVar *jsvCopy(JsVar *src, bool copyChildren);
JsVar *jsvCopyNameOnly(JsVar *src, bool linkChildren, bool keepAsName);

typedef struct {
  const char *name;
  JsVarFlags type; /* JSV_ARRAY/OBJECT/FUNCTION/STRING_0 (JsVar*), INTEGER, FLOAT, BOOLEAN, PIN */
  void *ptr;
} jsvConfigObject;
bool jsvReadConfigObject(JsVar *object, jsvConfigObject *configs, int nConfigs);

/* ------------------------------------------------ conversion and operators */

const char *jsvGetConstString(const JsVar *v);
JsVar *jsvAsString(JsVar *v);
JsVar *jsvAsStringAndUnLock(JsVar *v);
size_t jsvGetString(const JsVar *v, char *str, size_t len);
JsVarInt jsvGetInteger(const JsVar *v);
JsVarFloat jsvGetFloat(const JsVar *v);
long long jsvGetLongInteger(const JsVar *v);
bool jsvGetBool(const JsVar *v);
JsVarInt jsvGetIntegerAndUnLock(JsVar *v);
JsVarFloat jsvGetFloatAndUnLock(JsVar *v);
bool jsvGetBoolAndUnLock(JsVar *v);
long long jsvGetLongIntegerAndUnLock(JsVar *v);
JsVar *jsvAsNumber(JsVar *v);
static inline JsVar *jsvAsNumberAndUnLock(JsVar *v) {
  JsVar *n = jsvAsNumber(v);
  jsvUnLock(v);
  return n;
}
bool jsvIsStringNumericInt(const JsVar *var, bool allowDecimalPoint);
bool jsvIsStringNumericStrict(const JsVar *var);
JsVar *jsvAsArrayIndex(JsVar *index);
JsVar *jsvAsArrayIndexAndUnLock(JsVar *index);
const char *jsvGetTypeOf(const JsVar *v);
JsVar *jsvGetValueOf(JsVar *v);
bool jsvIsInstanceOf(JsVar *var, const char *constructorName);
bool jsvIsBasicVarEqual(JsVar *a, JsVar *b);
bool jsvIsEqual(JsVar *a, JsVar *b);
int jsvCompareInteger(JsVar *va, JsVar *vb);
/* op: a lexer token code (a character for single-character operators). */
JsVar *jsvMathsOp(JsVar *a, JsVar *b, int op);
JsVar *jsvMathsOpSkipNames(JsVar *a, JsVar *b, int op);
/* jsvMathsOpSkipNames, taking over both locks: a number block only the caller
 * held may come back holding the result. */
JsVar *jsvMathsOpSkipNamesAndUnLock(JsVar *a, JsVar *b, int op);
/* The same for an integer b, made into a block only for the general path. */
JsVar *jsvMathsOpWithIntAndUnLock(JsVar *a, JsVarInt b, int op);
/* The truth of a comparison (== != === !== < <= > >=) between two plain
 * numbers read in place (values or names holding them), as jsvMathsOpSkipNames
 * would give it: 0 or 1, or -1 when an operand is no plain number or op no
 * comparison. */
int jsvCompareNumbers(const JsVar *a, const JsVar *b, int op);
int jsvCompareNumberWithInt(const JsVar *a, JsVarInt b, int op);
bool jsvMathsOpTypeEqual(JsVar *a, JsVar *b);
JsVar *jsvNegateAndUnLock(JsVar *v);
JsVar *jsvMathsOpError(int op, const char *datatype);

/* ------------------------------------------------------------------ arrays */

JsVar *jsvNewArray(JsVar **elements, int elementCount);
JsVarInt jsvGetArrayLength(const JsVar *arr);
JsVarInt jsvSetArrayLength(JsVar *arr, JsVarInt length, bool truncate);
static inline bool jsvArrayIsEmpty(JsVar *arr) { return !jsvGetFirstChild(arr); }
JsVarInt jsvGetLength(const JsVar *src);
JsVar *jsvGetArrayIndex(const JsVar *arr, JsVarInt index);
JsVar *jsvGetArrayItem(const JsVar *arr, JsVarInt index);
void jsvSetArrayItem(JsVar *arr, JsVarInt index, JsVar *item);
void jsvGetArrayItems(JsVar *arr, unsigned int itemCount, JsVar **itemPtr);
JsVarInt jsvArrayPush(JsVar *arr, JsVar *value);
JsVarInt jsvArrayPushAndUnLock(JsVar *arr, JsVar *value);
JsVarInt jsvArrayAddToEnd(JsVar *arr, JsVar *value, JsVarInt initialValue);
JsVar *jsvArrayPop(JsVar *arr);
JsVar *jsvArrayPopFirst(JsVar *arr);
void jsvArrayInsertBefore(JsVar *arr, JsVar *beforeIndex, JsVar *element);
void jsvArrayPushAll(JsVar *target, JsVar *source, bool checkDuplicates);
void jsvArrayAddUnique(JsVar *arr, JsVar *v);
JsVar *jsvGetIndexOf(JsVar *arr, JsVar *value, bool matchExact);
JsVar *jsvGetIndexOfFull(JsVar *arr, JsVar *value, bool matchExact, bool matchIntegerIndices, JsVarInt startIdx);
/* filler: a separator value (usually a string), or null for none. */
JsVar *jsvArrayJoin(JsVar *arr, JsVar *filler);

/* ------------------------------------------------------- ArrayBuffer blocks */

size_t jsvGetArrayBufferLength(const JsVar *arrayBuffer);
JsVar *jsvGetArrayBufferBackingString(JsVar *arrayBuffer);
JsVar *jsvArrayBufferGet(JsVar *arrayBuffer, size_t index);
void jsvArrayBufferSet(JsVar *arrayBuffer, size_t index, JsVar *value);
JsVar *jsvArrayBufferGetFromName(JsVar *name);
JsVar *jsvNewArrayBufferFromString(JsVar *str, unsigned int lengthOrZero);
JsVar *jsvNewArrayBufferWithPtr(unsigned int length, char **ptr);
JsVar *jsvNewArrayBufferWithData(JsVarInt length, unsigned char *data);
JsVar *jsvNewTypedArray(JsVarDataArrayBufferViewType type, JsVarInt length);
/* A new view of type over backing (a string or an ArrayBuffer); an offset or
 * length beyond its 16-bit field raises "Invalid length for ArrayBuffer". */
JsVar *jsvNewArrayBufferView(JsVar *backing, JsVarDataArrayBufferViewType type, unsigned int byteOffset,
                             unsigned int length);
JsVar *jsvNewDataViewWithData(JsVarInt length, unsigned char *data);

/* ---------------------------------------------------- collector, diagnostics */

/* Mark and sweep; returns the number of blocks freed (0 when the pool is busy). */
int jsvGarbageCollect(void);
void jsvTrace(JsVar *var, int indent);
void jsvShowAllocated(void);
void jsvTraceLockInfo(JsVar *v);
unsigned int jsvCountJsVarsUsed(JsVar *v);
JsVar *jsvGetPathTo(JsVar *root, JsVar *element, int maxDepth, JsVar *ignoreParent);
