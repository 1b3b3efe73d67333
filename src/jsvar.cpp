/*
 * The block pool (reservation, growth, free list, allocation, freeing, locks
 * and references, the root, statistics, pool memory for libraries), native
 * text regions, and names and objects: turning keys into names, reading and
 * writing through names, child lists, member lookup, assignment, getters and
 * setters, function parameters, copying and configuration objects.
 *
 * Invariants:
 *  - The pool is one reserved virtual range; blocks 1..jsVarsSize are
 *    committed read/write and never move. Growth commits more of the range.
 *  - Every free block (type 0) is on the free list exactly once, except
 *    between jsvSoftKill and jsvSoftInit, when the list is empty.
 *  - Freeing is iterative: a block whose counts reach zero is queued on a
 *    pending list threaded through its `refs` field (zero by definition for a
 *    block being freed), and one drain loop releases what each block owned.
 */
#include "jsvar.h"
#include "jsvarindex.h"

#include <sys/mman.h>
#include <unistd.h>

#include "jshardware.h"
#include "jsinteractive.h"
#include "jslextape.h"
#include "jsparse.h"
#include "jspin.h"

JsVar *jsVarPoolBase;
JsVar **jsVarBlocks;
unsigned int jsVarsSize;
JsVarRef jsVarFirstEmpty;
bool touchedFreeList;
MemBusyType isMemoryBusy;
std::atomic<JsErrorFlags> jsErrorFlags;

static size_t poolReservedBlocks; /* blocks the reserved range can hold */
static size_t poolCommittedBytes; /* bytes from jsVarPoolBase that are read/write */
static unsigned int poolLimit;    /* jsvSetMaxVarsUsed limit, 0 for none */
static JsVarRef freePending;      /* blocks waiting to be released, linked through refs */
static bool freeDraining;
static bool poolExhausted; /* the running code was stopped for want of memory */
/* True from jsvInit until the root is made or the pool's contents are handed
 * over (jsvSoftKill, before an image is read in): the pool is known to hold
 * no root, so looking for one needs no walk. */
static bool poolKnownRootless;
/* The block table lives here rather than on the heap: only the entries of
 * committed blocks are ever written, so only their pages are touched. */
static JsVar *poolBlockTable[JSVAR_POOL_MAX_BLOCKS / JSVAR_BLOCK_TABLE_SIZE];

/* ------------------------------------------------------------- the pool */

static size_t poolPageSize(void) {
  static size_t pageSize;
  if (!pageSize) pageSize = (size_t)sysconf(_SC_PAGESIZE);
  return pageSize;
}

/* Makes blocks 1..blocks usable. False if the range or the host refuses. */
static bool poolCommit(size_t blocks) {
  if (blocks > poolReservedBlocks) return false;
  size_t need = blocks * sizeof(JsVar);
  if (need <= poolCommittedBytes) return true;
  size_t page = poolPageSize();
  size_t newBytes = (need + page - 1) / page * page;
  if (mprotect((char *)jsVarPoolBase + poolCommittedBytes, newBytes - poolCommittedBytes, PROT_READ | PROT_WRITE))
    return false;
  poolCommittedBytes = newBytes;
  return true;
}

/* Links blocks from..to in ascending order, the last one to `tail`. Blocks
 * that may have been used are cleared first; pages fresh from the host are
 * zero already, and writing only the link touches less of each block. */
static void poolLinkFreeRange(JsVarRef from, JsVarRef to, JsVarRef tail, bool fresh) {
  for (JsVarRef r = from; r <= to; r++) {
    JsVar *v = _jsvGetAddressOf(r);
    if (!fresh) memset(v, 0, sizeof(JsVar));
    v->varData.ref.nextSibling = r < to ? r + 1 : tail;
  }
}

static void poolFillBlockTable(unsigned int fromBlocks, unsigned int toBlocks) {
  for (unsigned int k = fromBlocks / JSVAR_BLOCK_TABLE_SIZE; k < toBlocks / JSVAR_BLOCK_TABLE_SIZE; k++)
    jsVarBlocks[k] = jsVarPoolBase + (size_t)k * JSVAR_BLOCK_TABLE_SIZE;
}

/* The block after v in a pool walk: flat-string data blocks are stepped over. */
static inline JsVarRef poolNextRef(JsVarRef ref, const JsVar *v) {
  return jsvIsFlatString(v) ? ref + 1 + (JsVarRef)jsvGetFlatStringBlocks(v) : ref + 1;
}

static JsVarRef poolHighestUsedBlock(void) {
  JsVarRef highest = 0;
  for (JsVarRef ref = 1; ref <= jsVarsSize;) {
    JsVar *v = _jsvGetAddressOf(ref);
    JsVarRef next = poolNextRef(ref, v);
    if (jsvGetType(v) != JSV_UNUSED) highest = next - 1;
    ref = next;
  }
  return highest;
}

static void poolApplyLimit(void) {
  unsigned int size = poolLimit;
  JsVarRef highest = poolHighestUsedBlock();
  if (size < highest) size = highest;
  if (size >= jsVarsSize) return;
  jsVarsSize = size;
  jsvCreateEmptyVarList();
}

/* Everything kept outside the pool about blocks in it (array cursors, token
 * tapes, string chain marks) goes when the pool's contents are replaced. */
static void poolForgetCaches(void) {
  jsvStructureEpoch++;
  jsvIndexForgetAll();
  jslTapeForgetAll();
  jsvStringChainsForget();
}

void jsvInit(unsigned int size) {
  poolForgetCaches();
  NOT_USED(size);
  if (jsVarPoolBase) jsvKill();
  for (size_t blocks = JSVAR_POOL_MAX_BLOCKS; blocks >= JSVAR_BLOCK_TABLE_SIZE; blocks /= 2) {
    void *base = mmap(0, blocks * sizeof(JsVar), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base != MAP_FAILED) {
      jsVarPoolBase = (JsVar *)base;
      poolReservedBlocks = blocks;
      break;
    }
  }
  jsAssert(jsVarPoolBase);
  poolCommittedBytes = 0;
  jsAssert(poolCommit(JSVAR_BLOCK_TABLE_SIZE));
  jsVarBlocks = poolBlockTable;
  jsVarsSize = JSVAR_BLOCK_TABLE_SIZE;
  poolFillBlockTable(0, jsVarsSize);
  /* The whole new pool is free: this is the list a pool walk would build. */
  poolLinkFreeRange(1, jsVarsSize, 0, true);
  jsVarFirstEmpty = 1;
  touchedFreeList = true;
  poolKnownRootless = true;
  freePending = 0;
  freeDraining = false;
  poolExhausted = false;
  isMemoryBusy = MEM_NOT_BUSY;
  if (poolLimit) poolApplyLimit();
}

void jsvKill(void) {
  poolForgetCaches();
  if (jsVarPoolBase) munmap(jsVarPoolBase, poolReservedBlocks * sizeof(JsVar));
  size_t filled = (poolCommittedBytes / sizeof(JsVar) + JSVAR_BLOCK_TABLE_SIZE - 1) / JSVAR_BLOCK_TABLE_SIZE;
  memset(poolBlockTable, 0, filled * sizeof(JsVar *));
  jsVarBlocks = 0;
  poolKnownRootless = false;
  jsVarPoolBase = 0;
  poolReservedBlocks = 0;
  poolCommittedBytes = 0;
  jsVarsSize = 0;
  jsVarFirstEmpty = 0;
  freePending = 0;
  freeDraining = false;
}

void jsvClearEmptyVarList(void) {
  isMemoryBusy = MEMBUSY_SYSTEM;
  jsVarFirstEmpty = 0;
  for (JsVarRef ref = 1; ref <= jsVarsSize;) {
    JsVar *v = _jsvGetAddressOf(ref);
    JsVarRef next = poolNextRef(ref, v);
    if (jsvGetType(v) == JSV_UNUSED) memset(v, 0, sizeof(JsVar));
    ref = next;
  }
  touchedFreeList = true;
  isMemoryBusy = MEM_NOT_BUSY;
}

void jsvSoftKill(void) {
  poolForgetCaches();
  poolKnownRootless = false;
  jsvClearEmptyVarList();
}

void jsvCreateEmptyVarList(void) {
  isMemoryBusy = MEMBUSY_SYSTEM;
  jsVarFirstEmpty = 0;
  JsVar *last = 0;
  for (JsVarRef ref = 1; ref <= jsVarsSize;) {
    JsVar *v = _jsvGetAddressOf(ref);
    JsVarRef next = poolNextRef(ref, v);
    if (jsvGetType(v) == JSV_UNUSED) {
      if (last) last->varData.ref.nextSibling = ref;
      else jsVarFirstEmpty = ref;
      last = v;
    }
    ref = next;
  }
  if (last) last->varData.ref.nextSibling = 0;
  touchedFreeList = true;
  isMemoryBusy = MEM_NOT_BUSY;
}

void jsvSoftInit(void) {
  poolForgetCaches();
  jsvCreateEmptyVarList();
}

void jsvSetMemoryTotal(unsigned int newSize) {
  if (newSize <= jsVarsSize || poolLimit || !jsVarPoolBase) return;
  size_t size = ((size_t)newSize + JSVAR_BLOCK_TABLE_SIZE - 1) / JSVAR_BLOCK_TABLE_SIZE * JSVAR_BLOCK_TABLE_SIZE;
  if (size > poolReservedBlocks) size = poolReservedBlocks;
  if (size <= jsVarsSize) return;
  isMemoryBusy = MEMBUSY_SYSTEM;
  if (poolCommit(size)) {
    unsigned int oldSize = jsVarsSize;
    jsVarsSize = (unsigned int)size;
    poolFillBlockTable(oldSize, jsVarsSize);
    /* The new blocks are normally the whole free list; keep any old entries behind them. */
    poolLinkFreeRange(oldSize + 1, jsVarsSize, jsVarFirstEmpty, false);
    jsVarFirstEmpty = oldSize + 1;
    touchedFreeList = true;
  }
  isMemoryBusy = MEM_NOT_BUSY;
}

void jsvSetMaxVarsUsed(unsigned int size) {
  poolLimit = size;
  if (jsVarPoolBase && size) poolApplyLimit();
}

unsigned int jsvGetMemoryTotal(void) { return jsVarsSize; }

unsigned int jsvGetMemoryUsage(void) {
  unsigned int used = 0;
  for (JsVarRef ref = 1; ref <= jsVarsSize;) {
    JsVar *v = _jsvGetAddressOf(ref);
    JsVarRef next = poolNextRef(ref, v);
    if (jsvGetType(v) != JSV_UNUSED) used += next - ref;
    ref = next;
  }
  return used;
}

bool jsvIsMemoryFull(void) { return jsVarFirstEmpty == 0; }

bool jsvMoreFreeVariablesThan(unsigned int count) {
  if (!count) return false;
  unsigned int seen = 0;
  for (JsVarRef r = jsVarFirstEmpty; r; r = _jsvGetAddressOf(r)->varData.ref.nextSibling)
    if (++seen > count) return true;
  return false;
}

/* --------------------------------------------------------- allocation */

/* Takes the head of the free list as a block with flags and one lock. */
static ALWAYS_INLINE JsVar *jsvTakeFreeBlock(JsVarRef ref, JsVarFlags flags) {
  JsVar *v = _jsvGetAddressOf(ref);
  jsVarFirstEmpty = v->varData.ref.nextSibling;
  touchedFreeList = true;
  jshInterruptOn();
  memset(&v->varData, 0, sizeof(v->varData));
  v->flags = (flags & ~JSV_LOCK_MASK) | JSV_LOCK_ONE;
  return v;
}

/* A collection at the pool's cap that wins back less than this share of the
 * pool means the program's live data fills it. */
#define POOL_EXHAUSTED_SHARE 64

static bool poolAtCap(void) { return poolLimit || jsVarsSize >= poolReservedBlocks; }

/* Collecting again for every block of a full pool would walk the whole pool
 * per allocation, and the program would crawl on with its data cut short.
 * Instead the running code is stopped with the memory error, which the event
 * loop reports; until that error is cleared, allocation fails at once. */
static void poolRaiseExhausted(void) {
  poolExhausted = true;
  jsErrorFlags |= JSERR_LOW_MEMORY | JSERR_MEMORY;
  jspSetError(false);
}

/* The free list is empty or the pool is busy: collect, ask for memory back,
 * or grow the pool before giving up. */
static __attribute__((noinline)) JsVar *jsvNewWithFlagsSlow(JsVarFlags flags) {
  while (isMemoryBusy == MEM_NOT_BUSY) {
    jshInterruptOff();
    JsVarRef ref = jsVarFirstEmpty;
    if (ref) return jsvTakeFreeBlock(ref, flags);
    jshInterruptOn();
    jsErrorFlags |= JSERR_LOW_MEMORY;
    if (jshIsInInterrupt()) return 0;
    if (poolExhausted && jspHasError()) return 0;
    poolExhausted = false;
    int freed = jsvGarbageCollect();
    if (freed > 0) {
      if (poolAtCap() && (unsigned int)freed < jsVarsSize / POOL_EXHAUSTED_SHARE) poolRaiseExhausted();
      continue;
    }
    if (jsiFreeMoreMemory()) continue;
    jsvSetMemoryTotal(jsVarsSize * 2);
    if (!jsVarFirstEmpty) {
      poolRaiseExhausted();
      return 0;
    }
  }
  jsErrorFlags |= JSERR_MEMORY_BUSY;
  return 0;
}

/* The allocator's fast path, inlined into the constructors of plain values. */
static ALWAYS_INLINE JsVar *jsvNewBlock(JsVarFlags flags) {
  if (__builtin_expect(isMemoryBusy == MEM_NOT_BUSY, 1)) {
    jshInterruptOff();
    JsVarRef ref = jsVarFirstEmpty;
    if (__builtin_expect(ref != 0, 1)) return jsvTakeFreeBlock(ref, flags);
    jshInterruptOn();
  }
  return jsvNewWithFlagsSlow(flags);
}

JsVar *jsvNewWithFlags(JsVarFlags flags) { return jsvNewBlock(flags); }

JsVar *jsvNewFromInteger(JsVarInt value) {
  JsVar *v = jsvNewBlock(JSV_INTEGER);
  if (v) v->varData.integer = value;
  return v;
}

JsVar *jsvNewFromBool(bool value) {
  JsVar *v = jsvNewBlock(JSV_BOOLEAN);
  if (v) v->varData.integer = value ? 1 : 0;
  return v;
}

JsVar *jsvNewFromFloat(JsVarFloat value) {
  JsVar *v = jsvNewBlock(JSV_FLOAT);
  if (v) jsvSetFloatData(v, value);
  return v;
}

JsVar *jsvNewFromLongInteger(long long value) {
  if (value >= JSVARINT_MIN && value <= JSVARINT_MAX) return jsvNewFromInteger((JsVarInt)value);
  return jsvNewFromFloat((JsVarFloat)value);
}

JsVar *jsvNewFromPin(int pin) {
  JsVar *v = jsvNewWithFlags(JSV_PIN);
  if (v) v->varData.integer = pin;
  return v;
}

JsVar *jsvNewObject(void) { return jsvNewWithFlags(JSV_OBJECT); }
JsVar *jsvNewEmptyArray(void) { return jsvNewWithFlags(JSV_ARRAY); }
JsVar *jsvNewNull(void) { return jsvNewWithFlags(JSV_NULL); }

JsVar *jsvNewNativeFunction(void (*ptr)(void), unsigned short argTypes) {
  JsVar *v = jsvNewWithFlags(JSV_FUNCTION | JSV_NATIVE);
  if (!v) return 0;
  v->varData.native.ptr = jsnGetIdFromFunction(ptr);
  v->varData.native.argTypes = argTypes;
  return v;
}

void (*jsvGetNativeFunctionPtr(const JsVar *function))(void) {
  return jsnGetFunctionFromId(function->varData.native.ptr);
}

void jsvSetInteger(JsVar *v, JsVarInt value) {
  jsvStructureEpoch++;
  if (jsvIndexCount && jsvIsName(v)) jsvIndexRenumbered();
  v->varData.integer = value;
}

void jsvResetVariable(JsVar *v, JsVarFlags flags) {
  jsvStructureEpoch++;
  jsvIndexDropIfAny(jsvGetRef(v));
  memset(v, 0, sizeof(JsVar));
  v->flags = (flags & ~JSV_LOCK_MASK) | JSV_LOCK_ONE;
}

JsVar *jsvFindOrCreateRoot(void) {
  for (JsVarRef ref = 1; !poolKnownRootless && ref <= jsVarsSize;) {
    JsVar *v = _jsvGetAddressOf(ref);
    if (jsvGetType(v) == JSV_ROOT) return jsvLockAgain(v);
    ref = poolNextRef(ref, v);
  }
  JsVar *root = jsvNewWithFlags(JSV_ROOT);
  if (root) {
    root->varData.ref.refs = 1;
    poolKnownRootless = false;
  }
  return root;
}

/* ------------------------------------------------ native text regions */

extern "C" char __executable_start[], _end[];

#define NATIVE_REGION_COUNT 16
#define NATIVE_REGION_SHIFT 28
#define NATIVE_REGION_OFFSET_MASK ((1u << NATIVE_REGION_SHIFT) - 1)

typedef struct {
  const char *base;
  size_t size;
} NativeRegion;

static NativeRegion nativeRegions[NATIVE_REGION_COUNT];

int jsvNativeRegionRegister(const char *base, size_t size) {
  if (!base || size > NATIVE_REGION_OFFSET_MASK) return 0;
  int freeSlot = 0;
  for (int i = 1; i < NATIVE_REGION_COUNT; i++) {
    if (nativeRegions[i].base == base) {
      if (size > nativeRegions[i].size) nativeRegions[i].size = size;
      return i;
    }
    if (!nativeRegions[i].base && !freeSlot) freeSlot = i;
  }
  if (freeSlot) nativeRegions[freeSlot] = {base, size};
  return freeSlot;
}

void jsvNativeRegionUnregister(const char *base) {
  for (int i = 1; i < NATIVE_REGION_COUNT; i++)
    if (nativeRegions[i].base == base) nativeRegions[i] = {0, 0};
}

static bool nativeHandleFromPtr(const char *ptr, size_t len, uint32_t *handle) {
  uintptr_t p = (uintptr_t)ptr;
  for (uint32_t i = 1; i < NATIVE_REGION_COUNT; i++) {
    uintptr_t base = (uintptr_t)nativeRegions[i].base;
    if (base && p >= base && p - base <= nativeRegions[i].size && len <= nativeRegions[i].size - (p - base)) {
      *handle = (i << NATIVE_REGION_SHIFT) | (uint32_t)(p - base);
      return true;
    }
  }
  uintptr_t start = (uintptr_t)__executable_start, end = (uintptr_t)_end;
  if (p >= start && p <= end && len <= end - p && p - start <= NATIVE_REGION_OFFSET_MASK) {
    *handle = (uint32_t)(p - start);
    return true;
  }
  return false;
}

char *jsvGetNativeStringPtr(const JsVar *v) {
  uint32_t handle = v->varData.nativeStr.ptr;
  uint32_t region = handle >> NATIVE_REGION_SHIFT, offset = handle & NATIVE_REGION_OFFSET_MASK;
  if (!region) return __executable_start + offset;
  if (!nativeRegions[region].base || offset > nativeRegions[region].size) return 0;
  return (char *)nativeRegions[region].base + offset;
}

JsVar *jsvNewNativeString(char *ptr, size_t len) {
  uint32_t handle;
  if (!nativeHandleFromPtr(ptr, len & 0xFFFF, &handle)) return jsvNewStringOfLength((unsigned int)len, ptr);
  JsVar *v = jsvNewWithFlags(JSV_NATIVE_STRING);
  if (!v) return 0;
  v->varData.nativeStr.ptr = handle;
  v->varData.nativeStr.len = (uint32_t)(len & 0xFFFF);
  return v;
}

/* ------------------------------------------------- pool memory for libraries */

void *jsvMalloc(size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  if (!size) size = 1;
  JsVar *flat = _jsvNewFlatStringOfLength((unsigned int)size, true);
  if (!flat) {
    jsErrorFlags |= JSERR_LOW_MEMORY;
    while (jsiFreeMoreMemory()) {}
    flat = _jsvNewFlatStringOfLength((unsigned int)size, true);
  }
  return flat ? jsvGetFlatStringPointer(flat) : 0;
}

void jsvFree(void *ptr) {
  if (ptr) jsvUnLock(jsvGetFlatStringFromPointer((char *)ptr));
}

/* ---------------------------------------------------------- locks and freeing */

void jsvLockOverflow(JsVar *v) {
  NOT_USED(v);
  jsAssertFail(__FILE__, __LINE__, "lock count overflow");
}

void jsvUnLockMany(unsigned int count, JsVar **vars) {
  while (count) jsvUnLock(vars[--count]);
}

JsVarRef jsvRefRef(JsVarRef ref) {
  JsVar *v = jsvLock(ref);
  jsvRef(v);
  jsvUnLock(v);
  return ref;
}

/* The number of a block known to be in the pool (jsvGetRef without its range check). */
static ALWAYS_INLINE JsVarRef jsvPoolRef(const JsVar *v) { return (JsVarRef)(v - jsVarPoolBase) + 1; }

/* Drops a reference; a block left with neither locks nor references is freed
 * as unlocking it would, without taking and releasing a lock first. */
static ALWAYS_INLINE void jsvUnRefAndFreeIfNeeded(JsVar *v) {
  jsvUnRef(v);
  if (!(v->flags & JSV_LOCK_MASK) && !v->varData.ref.refs) jsvUnLockFreeIfNeeded(v);
}

JsVarRef jsvUnRefRef(JsVarRef ref) {
  jsvUnRefAndFreeIfNeeded(_jsvGetAddressOf(ref));
  return 0;
}

/* Puts block `ref` (at v) back at the head of the free list. */
static ALWAYS_INLINE void jsvFreeBlock(JsVar *v, JsVarRef ref) {
  v->flags = 0;
  jshInterruptOff();
  v->varData.ref.nextSibling = jsVarFirstEmpty;
  jsVarFirstEmpty = ref;
  touchedFreeList = true;
  jshInterruptOn();
}

static void jsvFreePtrInternal(JsVar *v) { jsvFreeBlock(v, jsvPoolRef(v)); }

void jsvUnLockFreeIfNeeded(JsVar *v) {
  if (v->varData.ref.refs) return;
  unsigned int t = jsvGetType(v);
  /* Temporary numbers, booleans and pins own nothing: straight back to the free list. */
  if (t >= _JSV_NUMERIC_START && t < _JSV_NAME_START) {
    jsvFreePtrInternal(v);
    return;
  }
  if (!jsvIsStringExt(v) && t != JSV_UNUSED) jsvFreePtr(v);
}

/* Drops a reference that a block being freed held on child. Freeing is
 * already draining its queue, so a child left with neither locks nor
 * references joins the queue here (or, owning nothing, goes straight back
 * to the free list), just as jsvUnLockFreeIfNeeded would send it. */
static ALWAYS_INLINE void jsvFreeDropRef(JsVarRef childRef) {
  JsVar *child = _jsvGetAddressOf(childRef);
  jsvUnRef(child);
  if ((child->flags & JSV_LOCK_MASK) || child->varData.ref.refs) return;
  unsigned int t = jsvGetType(child);
  if (t >= _JSV_NUMERIC_START && t < _JSV_NAME_START) {
    jsvFreeBlock(child, childRef);
  } else if (t != JSV_UNUSED && !(t >= JSV_STRING_EXT_0 && t <= JSV_STRING_EXT_MAX)) {
    child->varData.ref.refs = freePending;
    freePending = childRef;
  }
}

/* What freeing a block of each type involves, read from the type predicates
 * once at start-up so that freeing tests one table entry instead of each
 * predicate in turn. */
enum : uint8_t {
  FREE_OWNS_NOTHING = 1,  /* numbers, booleans and pins */
  FREE_ARRAY_EPOCH = 2,   /* element names and arrays: the element cursor must move */
  FREE_SINGLE_CHILD = 4,
  FREE_FLAT = 8,
  FREE_CHAIN = 16,
  FREE_CHILDREN = 32,
  FREE_NAME = 64,
};
typedef struct {
  uint8_t v[JSV_VARTYPEMASK + 1];
} JsvFreeKinds;
static JsvFreeKinds jsvMakeFreeKinds(void) {
  JsvFreeKinds k{}; /* codes past the last type own nothing */
  for (unsigned int t = 0; t <= _JSV_VAR_END; t++) {
    JsVar probe{};
    probe.flags = t;
    uint8_t kind = 0;
    if (t >= _JSV_NUMERIC_START && t < _JSV_NAME_START) kind |= FREE_OWNS_NOTHING;
    if ((t >= JSV_NAME_INT && t <= JSV_NAME_INT_BOOL) || t == JSV_ARRAY) kind |= FREE_ARRAY_EPOCH;
    if (jsvHasSingleChild(&probe)) kind |= FREE_SINGLE_CHILD;
    if (t == JSV_FLAT_STRING) kind |= FREE_FLAT;
    else if (t >= _JSV_STRING_START && t <= JSV_STRING_EXT_MAX) kind |= FREE_CHAIN;
    if (jsvHasChildren(&probe)) kind |= FREE_CHILDREN;
    if (jsvIsName(&probe)) kind |= FREE_NAME;
    k.v[t] = kind;
  }
  return k;
}
static const JsvFreeKinds jsvFreeKinds = jsvMakeFreeKinds();

/* The last steps of freeing block `ref` (at v): the block itself, and any
 * token tape kept for it. */
static ALWAYS_INLINE void jsvFreeLast(JsVar *v, JsVarRef ref) {
  jsvFreeBlock(v, ref);
  jslTapeOnFree(ref);
}

/* The last steps for a string with an extension chain: the chain goes back
 * to the free list before the string's own block. Out of line, so that the
 * common frees make no call that needs registers kept across it. */
static __attribute__((noinline)) void jsvFreeChainAndLast(JsVar *v, JsVarRef ref) {
  jsvStringChainFreed(v);
  JsVarRef ext = v->varData.ref.lastChild;
  while (ext) {
    JsVar *e = _jsvGetAddressOf(ext);
    JsVarRef next = e->varData.ref.lastChild;
    jsvFreeBlock(e, ext);
    ext = next;
  }
  jsvFreeLast(v, ref);
}

/* Releases everything block `ref` (at v) owns, queueing blocks that become
 * free, then the block itself. A name's sibling links lead to names or
 * containers, never to numbers, so dropping them only queues: the chain may
 * be freed after them without changing the order blocks are freed in. */
static ALWAYS_INLINE void jsvFreeOne(JsVar *v, JsVarRef ref) {
  unsigned int kind = jsvFreeKinds.v[jsvGetType(v)];
  if (kind & FREE_OWNS_NOTHING) {
    jsvFreeBlock(v, ref);
    return;
  }
  if (kind & FREE_ARRAY_EPOCH) jsvStructureEpoch++;
  if ((kind & FREE_SINGLE_CHILD) && v->varData.ref.firstChild) jsvFreeDropRef(v->varData.ref.firstChild);
  if (kind & FREE_FLAT) {
    for (JsVarRef i = (JsVarRef)jsvGetFlatStringBlocks(v); i > 0; i--) jsvFreeBlock(_jsvGetAddressOf(ref + i), ref + i);
  }
  if (kind & FREE_CHILDREN) {
    jsvIndexDropIfAny(ref);
    JsVarRef childRef = v->varData.ref.firstChild;
    while (childRef) {
      JsVar *child = _jsvGetAddressOf(childRef);
      JsVarRef next = child->varData.ref.nextSibling;
      child->varData.ref.nextSibling = 0;
      child->varData.ref.prevSibling = 0;
      jsvFreeDropRef(childRef);
      childRef = next;
    }
  } else if ((kind & FREE_NAME) && v->varData.ref.nextSibling) {
    JsVarRef next = v->varData.ref.nextSibling, prev = v->varData.ref.prevSibling;
    jsvFreeDropRef(next);
    if (prev) jsvFreeDropRef(prev);
  }
  if ((kind & FREE_CHAIN) && v->varData.ref.lastChild) jsvFreeChainAndLast(v, ref);
  else jsvFreeLast(v, ref);
}

void jsvFreePtr(JsVar *var) {
  if (freeDraining) {
    var->varData.ref.refs = freePending;
    freePending = jsvPoolRef(var);
    return;
  }
  /* The queue is empty when nothing is draining it: free var before queueing anything. */
  freeDraining = true;
  var->varData.ref.refs = 0;
  jsvFreeOne(var, jsvPoolRef(var));
  while (freePending) {
    JsVarRef ref = freePending;
    JsVar *v = _jsvGetAddressOf(ref);
    freePending = v->varData.ref.refs;
    v->varData.ref.refs = 0;
    jsvFreeOne(v, ref);
  }
  freeDraining = false;
}

/* ---------------------------------------------------- turning keys into names */

/* First character of a string-like block is the hidden-member marker. */
static bool jsvIsHiddenKey(JsVar *v) {
  if (!jsvIsString(v)) return false;
  if (jsvGetType(v) >= _JSV_STRING_START && jsvGetType(v) <= JSV_STRING_MAX)
    return jsvGetCharactersInVar(v) > 0 && v->varData.str[0] == (char)0xFF;
  return jsvGetCharInString(v, 0) == (char)0xFF;
}

static inline void jsvSetType(JsVar *v, unsigned int type) { v->flags = (v->flags & ~JSV_VARTYPEMASK) | type; }

/* Builds a new extension chain holding str's characters from `from` on.
 * Returns the first block, locked, or null (for nothing, or no memory). */
static JsVar *jsvNewExtensionChainFrom(JsVar *str, size_t from) {
  JsvStringIterator it;
  jsvStringIteratorNew(&it, str, from);
  JsVar *first = 0, *last = 0;
  while (jsvStringIteratorHasChar(&it)) {
    JsVar *ext = jsvNewWithFlags(JSV_STRING_EXT_0);
    if (!ext) break;
    size_t n = 0;
    while (n < JSVAR_DATA_STRING_MAX_LEN && jsvStringIteratorHasChar(&it)) {
      ext->varData.str[n++] = jsvStringIteratorGetChar(&it);
      jsvStringIteratorNext(&it);
    }
    jsvSetCharactersInVar(ext, n);
    if (last) {
      last->varData.ref.lastChild = jsvGetRef(ext);
      if (last != first) jsvUnLock(last);
    } else first = ext;
    last = ext;
  }
  if (last && last != first) jsvUnLock(last);
  jsvStringIteratorFree(&it);
  return first;
}

static void jsvFreeCharacterStorage(JsVar *v) {
  if (jsvIsFlatString(v)) {
    JsVarRef ref = jsvGetRef(v);
    for (JsVarRef i = (JsVarRef)jsvGetFlatStringBlocks(v); i > 0; i--) jsvFreePtrInternal(_jsvGetAddressOf(ref + i));
    return;
  }
  if (jsvIsNativeString(v)) return;
  JsVarRef ext = v->varData.ref.lastChild;
  while (ext) {
    JsVar *e = _jsvGetAddressOf(ext);
    ext = e->varData.ref.lastChild;
    jsvFreePtrInternal(e);
  }
  v->varData.ref.lastChild = 0;
}

JsVar *jsvMakeIntoVariableName(JsVar *var, JsVar *valueOrZero) {
  if (!var) return 0;
  unsigned int t = jsvGetType(var);
  if (t == JSV_INTEGER || (t >= JSV_NAME_INT && t <= JSV_NAME_INT_BOOL)) {
    memset(var->varData.ref.pad + sizeof(JsVarInt), 0, offsetof(JsVarDataRef, refs) - sizeof(JsVarInt));
    if (valueOrZero && jsvIsSimpleInt(valueOrZero)) {
      jsvSetType(var, JSV_NAME_INT_INT);
      var->varData.ref.firstChild = (JsVarRef)valueOrZero->varData.integer;
    } else if (valueOrZero && jsvGetType(valueOrZero) == JSV_BOOLEAN) {
      jsvSetType(var, JSV_NAME_INT_BOOL);
      var->varData.ref.firstChild = valueOrZero->varData.integer ? 1 : 0;
    } else {
      jsvSetType(var, JSV_NAME_INT);
      if (valueOrZero) var->varData.ref.firstChild = jsvGetRef(jsvRef(valueOrZero));
    }
    return var;
  }
  if (!jsvIsString(var)) return var;

  size_t firstChars = jsvGetCharactersInVar(var);
  bool elsewhere = jsvIsFlatString(var) || jsvIsNativeString(var);
  char head[JSVAR_DATA_STRING_NAME_LEN + 1] = {0, 0, 0, 0, 0};
  size_t headChars = 0;
  if (firstChars > JSVAR_DATA_STRING_NAME_LEN || elsewhere) {
    headChars = jsvGetStringChars(var, 0, head, JSVAR_DATA_STRING_NAME_LEN);
    JsVar *chain = jsvNewExtensionChainFrom(var, JSVAR_DATA_STRING_NAME_LEN);
    jsvFreeCharacterStorage(var);
    var->varData.ref.lastChild = jsvGetRef(chain);
    jsvUnLock(chain);
  } else {
    headChars = firstChars;
    memcpy(head, var->varData.str, headChars);
  }
  memcpy(var->varData.ref.pad, head, JSVAR_DATA_STRING_NAME_LEN);
  memset(&var->varData.ref.nextSibling, 0, offsetof(JsVarDataRef, refs) - offsetof(JsVarDataRef, nextSibling));
  if (valueOrZero && jsvIsSimpleInt(valueOrZero)) {
    jsvSetType(var, JSV_NAME_STRING_INT_0 + (unsigned int)headChars);
    var->varData.ref.firstChild = (JsVarRef)valueOrZero->varData.integer;
  } else {
    jsvSetType(var, JSV_NAME_STRING_0 + (unsigned int)headChars);
    if (valueOrZero) var->varData.ref.firstChild = jsvGetRef(jsvRef(valueOrZero));
  }
  return var;
}

JsVar *jsvNewNameFromString(const char *str) {
  size_t len = strlen(str);
  size_t headChars = len < JSVAR_DATA_STRING_NAME_LEN ? len : JSVAR_DATA_STRING_NAME_LEN;
  JsVar *name = jsvNewWithFlags(JSV_NAME_STRING_0 + (JsVarFlags)headChars);
  if (!name) return 0;
  memcpy(name->varData.str, str, headChars);
  JsVar *last = name;
  for (size_t at = headChars; at < len;) {
    size_t n = len - at < JSVAR_DATA_STRING_MAX_LEN ? len - at : JSVAR_DATA_STRING_MAX_LEN;
    JsVar *ext = jsvNewWithFlags(JSV_STRING_EXT_0 + (JsVarFlags)n);
    if (!ext) break;
    memcpy(ext->varData.str, str + at, n);
    last->varData.ref.lastChild = jsvGetRef(ext);
    if (last != name) jsvUnLock(last);
    last = ext;
    at += n;
  }
  if (last != name) jsvUnLock(last);
  return name;
}

void jsvMakeFunctionParameter(JsVar *v) {
  if (!jsvIsName(v)) jsvMakeIntoVariableName(v, 0);
  v->flags |= JSV_NATIVE;
}

JsVar *jsvAsName(JsVar *var) {
  if (!var) return 0;
  if (jsvGetRefs(var) == 0) {
    if (!jsvIsName(var)) jsvMakeIntoVariableName(var, 0);
    return jsvLockAgain(var);
  }
  return jsvMakeIntoVariableName(jsvCopy(var, false), 0);
}

JsVar *jsvCreateNewChild(JsVar *parent, JsVar *index, JsVar *child) {
  JsVar *newChild = jsvAsName(index);
  if (!newChild) return 0;
  if (child) jsvSetValueOfName(newChild, child);
  JsVarRef parentRef = jsvGetRef(parent);
  newChild->varData.ref.nextSibling = parentRef;
  newChild->varData.ref.prevSibling = parentRef;
  parent->varData.ref.refs += 2;
  return newChild;
}

/* ------------------------------------------------ reading and writing names */

JsVar *jsvGetValueOfName(JsVar *name) {
  if (!name) return 0;
  if (jsvIsArrayBufferName(name)) return jsvArrayBufferGetFromName(name);
  if (jsvIsNameInt(name)) return jsvNewFromInteger((JsVarInt)name->varData.ref.firstChild);
  if (jsvIsNameIntBool(name)) return jsvNewFromBool(name->varData.ref.firstChild != 0);
  if (jsvIsName(name)) return jsvLockSafe(name->varData.ref.firstChild);
  return 0;
}

/* Out of line: the buffer element write would otherwise give every plain
 * name assignment its stack frame. */
static __attribute__((noinline)) void jsvSetArrayBufferNameValue(JsVar *name, JsVar *src) {
  JsVar *ab = jsvLockSafe(name->varData.ref.firstChild);
  if (ab) jsvArrayBufferSet(ab, (size_t)(JsVarIntUnsigned)name->varData.integer, src);
  jsvUnLock(ab);
}

JsVar *jsvSetValueOfName(JsVar *name, JsVar *src) {
  if (!name) return 0;
  if (jsvIsArrayBufferName(name)) {
    jsvSetArrayBufferNameValue(name, src);
    return name;
  }
  if (!jsvIsName(name)) return name;
  unsigned int t = jsvGetType(name);
  if (jsvIsNameWithValue(name)) {
    jsvSetType(name, t <= JSV_NAME_INT_BOOL ? JSV_NAME_INT : JSV_NAME_STRING_0 + (t - JSV_NAME_STRING_INT_0));
  } else if (name->varData.ref.firstChild) {
    jsvUnRefAndFreeIfNeeded(_jsvGetAddressOf(name->varData.ref.firstChild));
  }
  name->varData.ref.firstChild = 0;
  if (!src) return name;
  bool stringKey = jsvIsBasicName(name);
  if (jsvIsSimpleInt(src)) {
    jsvSetType(name, stringKey ? JSV_NAME_STRING_INT_0 + (jsvGetType(name) - JSV_NAME_STRING_0) : JSV_NAME_INT_INT);
    name->varData.ref.firstChild = (JsVarRef)src->varData.integer;
  } else if (!stringKey && jsvGetType(src) == JSV_BOOLEAN) {
    jsvSetType(name, JSV_NAME_INT_BOOL);
    name->varData.ref.firstChild = src->varData.integer ? 1 : 0;
  } else {
    name->varData.ref.firstChild = jsvPoolRef(jsvRef(src));
  }
  return name;
}

JsVar *jsvSkipNameWithParentSlow(JsVar *a, bool repeat, JsVar *parent) {
  if (!a) return 0;
  if (jsvIsArrayBufferName(a) || jsvIsNameWithValue(a)) return jsvGetValueOfName(a);
  JsVar *pa = jsvLockAgain(a);
  while (jsvIsName(pa)) {
    if (jsvIsArrayBufferName(pa) || jsvIsNameWithValue(pa)) {
      JsVar *v = jsvGetValueOfName(pa);
      jsvUnLock(pa);
      return v;
    }
    JsVarRef n = pa->varData.ref.firstChild;
    if (!n) {
      if (pa == a) jsvCheckReferenceError(pa);
      jsvUnLock(pa);
      return 0;
    }
    JsVar *v = jsvLock(n);
    jsvUnLock(pa);
    pa = v;
    if (!repeat) break;
  }
  if (jsvIsGetterOrSetter(pa)) {
    JsVar *owner = jsvIsNewChild(a) ? jsvLock(a->varData.ref.nextSibling) : 0;
    JsVar *v = jsvExecuteGetter(owner ? owner : parent, pa);
    jsvUnLock2(owner, pa);
    pa = v;
  }
  return pa;
}

JsVar *jsvSkipOneName(JsVar *a) { return jsvSkipNameWithParent(a, false, 0); }

JsVar *jsvSkipNameAndUnLockSlow(JsVar *a) {
  JsVar *b = jsvSkipNameWithParentSlow(a, true, 0);
  jsvUnLock(a);
  return b;
}

JsVar *jsvSkipOneNameAndUnLock(JsVar *a) {
  JsVar *b = jsvSkipOneName(a);
  jsvUnLock(a);
  return b;
}

JsVar *jsvSkipToLastName(JsVar *a) {
  if (!a) return 0;
  a = jsvLockAgain(a);
  while (jsvIsName(a) && !jsvIsNameWithValue(a) && !jsvIsArrayBufferName(a) && a->varData.ref.firstChild) {
    JsVar *child = jsvLock(a->varData.ref.firstChild);
    if (!jsvIsName(child)) {
      jsvUnLock(child);
      break;
    }
    jsvUnLock(a);
    a = child;
  }
  return a;
}

void jsvCheckReferenceError(JsVar *a) {
  if (jsvIsReferencingName(a) && !jsvIsArrayBufferName(a) && jsvGetRefs(a) == 0 && !jsvIsNewChild(a) &&
      !a->varData.ref.firstChild)
    jsExceptionHere(JSET_REFERENCEERROR, "%q is not defined", a);
}

/* ------------------------------------------------------------ child lists */

static inline bool jsvIsIntegerName(const JsVar *v) { return jsvTypeIn(v, JSV_NAME_INT, JSV_NAME_INT_BOOL); }

void jsvAddName(JsVar *parent, JsVar *namedChild) {
  namedChild = jsvRef(namedChild);
  JsVarRef childRef = jsvGetRef(namedChild);
  if (jsvIsArray(parent) && jsvIsIntegerName(namedChild)) {
    JsVarInt index = namedChild->varData.integer;
    if (index >= parent->varData.integer) parent->varData.integer = index < JSVARINT_MAX ? index + 1 : JSVARINT_MAX;
    JsVarRef cur = parent->varData.ref.lastChild;
    while (cur) {
      JsVar *c = _jsvGetAddressOf(cur);
      if (jsvIsIntegerName(c) && c->varData.integer <= index) break;
      cur = c->varData.ref.prevSibling;
    }
    if (cur) {
      JsVar *after = _jsvGetAddressOf(cur);
      JsVarRef next = after->varData.ref.nextSibling;
      namedChild->varData.ref.prevSibling = cur;
      namedChild->varData.ref.nextSibling = next;
      if (next) _jsvGetAddressOf(next)->varData.ref.prevSibling = childRef;
      else parent->varData.ref.lastChild = childRef;
      after->varData.ref.nextSibling = childRef;
    } else {
      JsVarRef first = parent->varData.ref.firstChild;
      namedChild->varData.ref.prevSibling = 0;
      namedChild->varData.ref.nextSibling = first;
      if (first) _jsvGetAddressOf(first)->varData.ref.prevSibling = childRef;
      else parent->varData.ref.lastChild = childRef;
      parent->varData.ref.firstChild = childRef;
    }
  } else {
    JsVarRef last = parent->varData.ref.lastChild;
    namedChild->varData.ref.prevSibling = last;
    namedChild->varData.ref.nextSibling = 0;
    if (last) _jsvGetAddressOf(last)->varData.ref.nextSibling = childRef;
    else parent->varData.ref.firstChild = childRef;
    parent->varData.ref.lastChild = childRef;
  }
  if (jsvIndexCount) [[unlikely]]
    jsvIndexAddedIfMarked(parent, namedChild);
}

JsVar *jsvAddNamedChild(JsVar *parent, JsVar *value, const char *name) {
  JsVar *namedChild = jsvSetValueOfName(jsvNewNameFromString(name), value);
  if (namedChild) jsvAddName(parent, namedChild);
  return namedChild;
}

JsVar *jsvSetNamedChild(JsVar *parent, JsVar *value, const char *name) {
  JsVar *namedChild = jsvFindChildFromString(parent, name, false);
  if (namedChild) return jsvSetValueOfName(namedChild, value);
  return jsvAddNamedChild(parent, value, name);
}

void jsvRemoveChild(JsVar *parent, JsVar *child) {
  if (jsvIsNewChild(child)) return;
  jsvStructureEpoch++;
  jsvIndexRemovedIfAny(parent, child);
  JsVarRef childRef = jsvGetRef(child);
  JsVarRef next = child->varData.ref.nextSibling, prev = child->varData.ref.prevSibling;
  bool wasChild = false;
  if (parent->varData.ref.firstChild == childRef) {
    parent->varData.ref.firstChild = next;
    wasChild = true;
  }
  if (parent->varData.ref.lastChild == childRef) {
    parent->varData.ref.lastChild = prev;
    wasChild = true;
    if (jsvIsArray(parent)) {
      JsVarInt length = 0;
      for (JsVarRef r = prev; r; r = _jsvGetAddressOf(r)->varData.ref.prevSibling) {
        JsVar *p = _jsvGetAddressOf(r);
        if (jsvIsIntegerName(p)) {
          length = p->varData.integer < JSVARINT_MAX ? p->varData.integer + 1 : JSVARINT_MAX;
          break;
        }
      }
      parent->varData.integer = length;
    }
  }
  if (prev) {
    _jsvGetAddressOf(prev)->varData.ref.nextSibling = next;
    wasChild = true;
  }
  if (next) {
    _jsvGetAddressOf(next)->varData.ref.prevSibling = prev;
    wasChild = true;
  }
  child->varData.ref.nextSibling = 0;
  child->varData.ref.prevSibling = 0;
  if (wasChild) jsvUnRef(child);
}

void jsvRemoveAllChildren(JsVar *parent) {
  while (parent->varData.ref.firstChild) {
    JsVar *child = jsvLock(parent->varData.ref.firstChild);
    jsvRemoveChild(parent, child);
    jsvUnLock(child);
  }
}

bool jsvIsChild(JsVar *parent, JsVar *child) {
  bool indexed;
  if (jsvIndexMayHave(parent) && jsvIndexIsChild(jsvGetRef(parent), child, &indexed)) return indexed;
  JsVarRef childRef = jsvGetRef(child);
  for (JsVarRef r = parent->varData.ref.firstChild; r; r = _jsvGetAddressOf(r)->varData.ref.nextSibling)
    if (r == childRef) return true;
  return false;
}

int jsvGetChildren(const JsVar *v) {
  int children = 0;
  for (JsVarRef r = v->varData.ref.firstChild; r; r = _jsvGetAddressOf(r)->varData.ref.nextSibling) children++;
  return children;
}

JsVar *jsvGetFirstName(JsVar *v) { return jsvLockSafe(v->varData.ref.firstChild); }

/* ---------------------------------------------------------------- lookup */

static inline bool jsvIsStringName(const JsVar *v) { return jsvTypeIn(v, JSV_NAME_STRING_INT_0, JSV_NAME_STRING_MAX); }

/* Whether the extension chain starting at ext holds exactly the text p. */
static bool jsvNameTailEquals(JsVarRef ext, const char *p) {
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

/* Whether a string name whose first word equals name's first four characters
 * (zero padded, headLen of them set) holds exactly `name`. */
static ALWAYS_INLINE bool jsvIsNameRestEqual(const JsVar *child, size_t headLen, const char *name) {
  return jsvGetCharactersInVar(child) == headLen &&
         (headLen < 4 ? !child->varData.ref.lastChild : jsvNameTailEquals(child->varData.ref.lastChild, name + 4));
}

/* The slow ends of the lookups, out of line so that a walk of a small
 * container keeps no registers for them. */
static ALWAYS_INLINE JsVarRef jsvWalkToKey(const JsVar *parent, const JsvNameKey *key, unsigned int *steps) {
  uint32_t keyWord = key->word;
  unsigned int n = 0;
  JsVarRef r = parent->varData.ref.firstChild;
  for (; r; n++) {
    JsVar *child = _jsvGetAddressOf(r);
    uint32_t word;
    memcpy(&word, child->varData.str, sizeof(word));
    if (word == keyWord && jsvIsStringName(child) && jsvIsNameRestEqual(child, key->headLen, key->name)) break;
    r = child->varData.ref.nextSibling;
  }
  *steps = n;
  return r;
}

static __attribute__((noinline)) JsVar *jsvFindChildFromKeyIndexed(JsVar *parent, const JsvNameKey *key) {
  JsVarRef found;
  unsigned int steps;
  if (!jsvIndexFindKey(jsvGetRef(parent), key, &found)) found = jsvWalkToKey(parent, key, &steps);
  return jsvLockSafe(found);
}
static __attribute__((noinline)) JsVar *jsvFoundAfterLongWalk(JsVar *parent, JsVarRef found) {
  jsvIndexWalked(parent, JSV_INDEX_WALK_LIMIT + 1);
  return jsvLockSafe(found);
}

JsVar *jsvFindChildFromKey(JsVar *parent, const JsvNameKey *key) {
  uint32_t keyWord = key->word;
  if (jsvIsArray(parent)) {
    /* An array's elements come first, in index order, and its other members
     * after them (jsvAddName keeps it so): a member by name is searched from
     * the end, and the first element ends the search. */
    for (JsVarRef r = parent->varData.ref.lastChild; r;) {
      JsVar *child = _jsvGetAddressOf(r);
      if (jsvIsIntegerName(child)) break;
      uint32_t word;
      memcpy(&word, child->varData.str, sizeof(word));
      if (word == keyWord && jsvIsStringName(child) && jsvIsNameRestEqual(child, key->headLen, key->name))
        return jsvLockAgain(child);
      r = child->varData.ref.prevSibling;
    }
  } else {
    if (jsvIndexMayHave(parent)) [[unlikely]]
      return jsvFindChildFromKeyIndexed(parent, key);
    unsigned int steps;
    JsVarRef r = jsvWalkToKey(parent, key, &steps);
    if (steps > JSV_INDEX_WALK_LIMIT) [[unlikely]]
      return jsvFoundAfterLongWalk(parent, r);
    return r ? jsvLockAgain(_jsvGetAddressOf(r)) : 0;
  }
  return 0;
}

JsVar *jsvFindChildFromString(JsVar *parent, const char *name, bool addIfNotFound) {
  JsvNameKey key;
  jsvNameKeyInit(&key, name);
  JsVar *child = jsvFindChildFromKey(parent, &key);
  if (child || !addIfNotFound) return child;
  child = jsvNewNameFromString(name);
  if (child) jsvAddName(parent, child);
  return child;
}

JsVar *jsvFindChildFromStringI(JsVar *parent, const char *name) {
  for (JsVarRef r = parent->varData.ref.firstChild; r;) {
    JsVar *child = _jsvGetAddressOf(r);
    if (jsvIsStringName(child) && jsvIsStringEqualOrStartsWithOffset(child, name, false, 0, true))
      return jsvLockAgain(child);
    r = child->varData.ref.nextSibling;
  }
  return 0;
}

/* Whether a member name carries the key `key` (an integer or a string value or name). */
static bool jsvIsKeyEqual(JsVar *name, JsVar *key) {
  if (name == key) return true;
  if (jsvIsSimpleInt(key) || jsvIsIntegerName(key))
    return jsvIsIntegerName(name) && name->varData.integer == key->varData.integer;
  if (jsvIsString(key))
    return jsvIsStringName(name) && jsvIsStringCharsEqual(name, key);
  return jsvIsBasicVarEqual(name, key);
}

/* A member named by a short string, searched by its first word as a name
 * from C text is; false when the text does not fit or holds a NUL, which a
 * C string cannot carry, so the caller compares block by block. */
static bool jsvFindChildFromShortString(JsVar *parent, JsVar *childName, JsVar **found) {
  char buf[32];
  size_t n = jsvGetString(childName, buf, sizeof(buf));
  if (n >= sizeof(buf) - 1 || strlen(buf) != n) return false;
  JsvNameKey key;
  jsvNameKeyInit(&key, buf);
  *found = jsvFindChildFromKey(parent, &key);
  return true;
}

JsVar *jsvFindChildFromVar(JsVar *parent, JsVar *childName, bool addIfNotFound) {
  JsVar *found;
  if (jsvIsString(childName) && jsvFindChildFromShortString(parent, childName, &found)) {
    if (found || !addIfNotFound) return found;
    JsVar *child = jsvAsName(childName);
    if (child) jsvAddName(parent, child);
    return child;
  }
  if (jsvIsArray(parent) && jsvIsString(childName)) {
    /* A string key never names an element: search the members after them. */
    for (JsVarRef r = parent->varData.ref.lastChild; r;) {
      JsVar *child = _jsvGetAddressOf(r);
      if (jsvIsIntegerName(child)) break;
      if (jsvIsKeyEqual(child, childName)) return jsvLockAgain(child);
      r = child->varData.ref.prevSibling;
    }
    if (!addIfNotFound) return 0;
    JsVar *child = jsvAsName(childName);
    if (child) jsvAddName(parent, child);
    return child;
  }
  JsVarRef indexed;
  if (jsvIndexMayHave(parent) && jsvIndexFindVar(jsvGetRef(parent), childName, &indexed)) {
    if (indexed || !addIfNotFound) return jsvLockSafe(indexed);
  } else {
    unsigned int steps = 0;
    for (JsVarRef r = parent->varData.ref.firstChild; r; steps++) {
      JsVar *child = _jsvGetAddressOf(r);
      if (jsvIsKeyEqual(child, childName)) {
        jsvIndexWalked(parent, steps);
        return jsvLockAgain(child);
      }
      r = child->varData.ref.nextSibling;
    }
    jsvIndexWalked(parent, steps);
  }
  if (!addIfNotFound) return 0;
  JsVar *child = jsvAsName(childName);
  if (child) jsvAddName(parent, child);
  return child;
}

JsVar *jsvObjectGetChild(JsVar *obj, const char *name, JsVarFlags createChild) {
  if (!obj || !jsvHasChildren(obj)) return 0;
  JsVar *childName = jsvFindChildFromString(obj, name, createChild != 0);
  JsVar *child = jsvSkipNameWithParent(childName, true, obj);
  if (!child && createChild && childName) {
    child = jsvNewWithFlags(createChild);
    jsvSetValueOfName(childName, child);
  }
  jsvUnLock(childName);
  return child;
}

JsVar *jsvObjectGetChildI(JsVar *obj, const char *name) {
  if (!obj || !jsvHasChildren(obj)) return 0;
  JsVar *childName = jsvFindChildFromStringI(obj, name);
  JsVar *child = jsvSkipNameWithParent(childName, true, obj);
  jsvUnLock(childName);
  return child;
}

JsVar *jsvObjectSetChild(JsVar *obj, const char *name, JsVar *child) {
  if (!jsvHasChildren(obj)) return 0;
  JsVar *childName = jsvFindChildFromString(obj, name, true);
  if (!childName) return 0;
  jsvSetValueOfName(childName, child);
  jsvUnLock(childName);
  return child;
}

void jsvObjectSetChildAndUnLock(JsVar *obj, const char *name, JsVar *child) {
  jsvObjectSetChild(obj, name, child);
  jsvUnLock(child);
}

JsVar *jsvObjectSetChildVar(JsVar *obj, JsVar *name, JsVar *child) {
  if (!jsvHasChildren(obj) || !name) return 0;
  JsVar *childName = jsvFindChildFromVar(obj, name, true);
  if (!childName) return 0;
  jsvSetValueOfName(childName, child);
  jsvUnLock(childName);
  return child;
}

void jsvObjectRemoveChild(JsVar *obj, const char *name) {
  if (!jsvHasChildren(obj)) return;
  JsVar *childName = jsvFindChildFromString(obj, name, false);
  if (!childName) return;
  jsvRemoveChild(obj, childName);
  jsvUnLock(childName);
}

JsVar *jsvObjectSetOrRemoveChild(JsVar *obj, const char *name, JsVar *child) {
  if (child) jsvObjectSetChild(obj, name, child);
  else jsvObjectRemoveChild(obj, name);
  return child;
}

void jsvObjectAppendAll(JsVar *target, JsVar *source) {
  if (!jsvHasChildren(target) || !jsvHasChildren(source)) return;
  JsVar *key = jsvLockSafe(source->varData.ref.firstChild);
  while (key) {
    if (!jsvIsInternalObjectKey(key)) {
      JsVar *value = jsvSkipName(key);
      jsvObjectSetChildVar(target, key, value);
      jsvUnLock(value);
    }
    JsVar *next = jsvLockSafe(key->varData.ref.nextSibling);
    jsvUnLock(key);
    key = next;
  }
}

/* ------------------------------------------------------------ assignment */

/* The key text of a name, for messages. */
static void jsvGetNameText(JsVar *name, char *buf, size_t len) {
  if (jsvIsString(name)) {
    size_t n = jsvGetStringChars(name, 0, buf, len - 1);
    buf[n] = 0;
  } else {
    itostr(name->varData.integer, buf, 10);
  }
}

/* `arr.length = n` resizes the array instead of giving it an own member
 * called length: elements at or past the new length are removed. Returns
 * false when dst is not an array's length. */
static bool jsvAssignArrayLength(JsVar *dst, JsVar *src) {
  if (!jsvIsNewChild(dst) || !jsvIsStringEqual(dst, "length")) return false;
  JsVar *arr = jsvLock(jsvGetNextSibling(dst));
  if (!jsvIsArray(arr)) {
    jsvUnLock(arr);
    return false;
  }
  JsVarFloat wanted = jsvGetFloat(src);
  if (!(wanted >= 0 && wanted <= 2147483647.0) || wanted != (JsVarFloat)(JsVarInt)wanted) {
    jsExceptionHere(JSET_ERROR, "Invalid array length");
    jsvUnLock(arr);
    return true;
  }
  JsVarInt length = (JsVarInt)wanted;
  JsVarRef ref = jsvGetLastChild(arr);
  while (ref) {
    JsVar *child = jsvLock(ref);
    ref = jsvGetPrevSibling(child);
    /* indices are sorted and come before named members */
    bool keptIndex = jsvIsInt(child) && child->varData.integer < length;
    if (jsvIsInt(child) && !keptIndex) jsvRemoveChild(arr, child);
    jsvUnLock(child);
    if (keptIndex) break;
  }
  jsvSetArrayLength(arr, length, false);
  jsvUnLock(arr);
  return true;
}

void jsvReplaceWith(JsVar *dst, JsVar *src) {
  if (jsvIsArrayBufferName(dst)) {
    jsvSetValueOfName(dst, src);
    return;
  }
  if (!jsvIsName(dst)) {
    jsExceptionHere(JSET_ERROR, "Unable to assign value to non-reference %t", dst);
    return;
  }
  if (!jsvIsNameWithValue(dst) && dst->varData.ref.firstChild) {
    JsVar *value = jsvLock(dst->varData.ref.firstChild);
    if (jsvIsGetterOrSetter(value)) {
      JsVar *owner = jsvIsNewChild(dst) ? jsvLock(dst->varData.ref.nextSibling) : 0;
      jsvExecuteSetter(owner, value, src);
      jsvUnLock2(owner, value);
      return;
    }
    jsvUnLock(value);
  }
  if (jsvAssignArrayLength(dst, src)) return;
  jsvSetValueOfName(dst, src);
  if (!jsvIsNewChild(dst)) return;
  JsVar *parent = jsvLock(dst->varData.ref.nextSibling);
  if (jsvIsString(parent)) {
    /* properties assigned to strings vanish */
  } else if (jsvHasChildren(parent)) {
    jsvUnRef(parent);
    jsvUnRef(parent);
    dst->varData.ref.nextSibling = 0;
    dst->varData.ref.prevSibling = 0;
    jsvAddName(parent, dst);
  } else {
    char nameText[64];
    jsvGetNameText(dst, nameText, sizeof(nameText));
    jsExceptionHere(JSET_ERROR, "Field or method \"%s\" does not already exist, and can't create it on %t", nameText,
                    parent);
  }
  jsvUnLock(parent);
}

void jsvReplaceWithOrAddToRoot(JsVar *dst, JsVar *src) {
  if (jsvIsName(dst) && !jsvIsArrayBufferName(dst) && jsvGetRefs(dst) == 0 && !jsvIsNewChild(dst) && execInfo.root)
    jsvAddName(execInfo.root, dst);
  jsvReplaceWith(dst, src);
}

/* --------------------------------------------------- getters and setters */

void jsvAddGetterOrSetter(JsVar *obj, JsVar *varName, bool isGetter, JsVar *method) {
  JsVar *name = jsvFindChildFromVar(obj, varName, true);
  if (!name) return;
  JsVar *getset = jsvIsNameWithValue(name) ? 0 : jsvLockSafe(name->varData.ref.firstChild);
  if (!jsvIsGetterOrSetter(getset)) {
    jsvUnLock(getset);
    getset = jsvNewWithFlags(JSV_GET_SET);
    if (getset) jsvSetValueOfName(name, getset);
  }
  if (getset) jsvObjectSetChild(getset, isGetter ? "get" : "set", method);
  jsvUnLock2(getset, name);
}

JsVar *jsvExecuteGetter(JsVar *parent, JsVar *getset) {
  if (!jsvIsGetterOrSetter(getset)) return 0;
  JsVar *fn = jsvObjectGetChild(getset, "get", 0);
  JsVar *result = jsvIsFunction(fn) ? jspExecuteFunction(fn, parent, 0, 0) : 0;
  jsvUnLock(fn);
  return result;
}

void jsvExecuteSetter(JsVar *parent, JsVar *getset, JsVar *value) {
  if (!jsvIsGetterOrSetter(getset)) return;
  JsVar *fn = jsvObjectGetChild(getset, "set", 0);
  if (jsvIsFunction(fn)) jsvUnLock(jspExecuteFunction(fn, parent, 1, &value));
  jsvUnLock(fn);
}

/* ------------------------------------------------------------- functions */

void jsvAddFunctionParameter(JsVar *fn, JsVar *name, JsVar *value) {
  JsVar *param = name ? jsvLockAgain(name) : jsvNewFromEmptyString();
  if (!param) return;
  jsvMakeFunctionParameter(param);
  jsvSetValueOfName(param, value);
  jsvAddName(fn, param);
  jsvUnLock(param);
}

/* The characters of a string name from `from` on, when at most `room`. */
static ALWAYS_INLINE bool jsvGetNameTail(const JsVar *name, size_t from, char *head, size_t room, size_t *len) {
  if (!jsvIsStringName(name)) return false;
  size_t chars = jsvGetCharactersInVar(name);
  if (!name->varData.ref.lastChild) {
    if (from > chars) from = chars;
    if (chars - from > room) return false;
    memcpy(head, name->varData.str + from, chars - from);
    *len = chars - from;
    return true;
  }
  size_t n = 0;
  const JsVar *b = name;
  for (;;) {
    size_t i = from < chars ? from : chars;
    from -= i;
    for (; i < chars; i++) {
      if (n == room) return false;
      head[n++] = b->varData.str[i];
    }
    if (!b->varData.ref.lastChild) break;
    b = _jsvGetAddressOf(b->varData.ref.lastChild);
    chars = jsvGetCharactersInVar(b);
  }
  *len = n;
  return true;
}

/* Longest parameter name made from its text without an intermediate string. */
#define JSVAR_NAME_TAIL_ROOM 63

/* A parameter whose name needs extension blocks, made from its text directly
 * where it can be: the same blocks as the string made into a name, without
 * the string. */
static NO_INLINE bool jsvAddLongFunctionParameterFrom(JsVar *fn, const JsVar *name, size_t from, JsVar *value) {
  char text[JSVAR_NAME_TAIL_ROOM + 1];
  size_t n;
  JsVar *param;
  if (jsvGetNameTail(name, from, text, JSVAR_NAME_TAIL_ROOM, &n) && !memchr(text, 0, n)) {
    text[n] = 0;
    param = jsvNewNameFromString(text);
    if (!param) return false;
    param->flags |= JSV_NATIVE;
    jsvSetValueOfName(param, value);
    jsvAddName(fn, param);
  } else {
    param = jsvNewFromStringVar(name, from, JSVAPPENDSTRINGVAR_MAXLENGTH);
    if (!param) return false;
    jsvAddFunctionParameter(fn, param, value);
  }
  jsvUnLock(param);
  return true;
}

/* No name stands for an argument past the declared parameters, which gets
 * an empty one. */
bool jsvAddFunctionParameterFrom(JsVar *fn, const JsVar *name, size_t from, JsVar *value) {
  /* A call names its parameters afresh each time, and nearly every such name
   * fits in one block: it is made there directly. */
  char head[JSVAR_DATA_STRING_NAME_LEN];
  size_t n;
  if (!name) {
    n = 0;
    memset(head, 0, sizeof(head));
  } else if (jsvIsStringName(name) && !name->varData.ref.lastChild) {
    /* One block: its text moves as a word, shifted down past `from` and cut
     * to length, so the unused characters stay zero as in any new name. */
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a name's text is read as a word in memory order");
    size_t chars = jsvGetCharactersInVar(name);
    if (from > chars) from = chars;
    n = chars - from;
    uint32_t word;
    memcpy(&word, name->varData.str, sizeof(word));
    word = n ? word >> (8 * from) : 0;
    if (n < sizeof(word)) word &= (1u << (8 * n)) - 1;
    memcpy(head, &word, sizeof(word));
  } else if (!jsvGetNameTail(name, from, head, JSVAR_DATA_STRING_NAME_LEN, &n)) {
    return jsvAddLongFunctionParameterFrom(fn, name, from, value);
  } else {
    memset(head + n, 0, sizeof(head) - n);
  }
  JsVar *param = jsvNewWithFlags((JSV_NAME_STRING_0 + (JsVarFlags)n) | JSV_NATIVE);
  if (!param) return false;
  memcpy(param->varData.str, head, sizeof(head));
  if (jsvIsSimpleInt(value)) {
    jsvSetType(param, JSV_NAME_STRING_INT_0 + (unsigned int)n);
    param->varData.ref.firstChild = (JsVarRef)value->varData.integer;
  } else if (value) {
    param->varData.ref.firstChild = jsvGetRef(jsvRef(value));
  }
  jsvAddName(fn, param);
  jsvUnLock(param);
  return true;
}

JsVar *jsvGetFunctionArgumentLength(JsVar *functionScope) {
  JsVar *args = jsvNewEmptyArray();
  if (!args) return 0;
  JsVar *child = jsvLockSafe(functionScope->varData.ref.firstChild);
  while (child) {
    if (jsvIsFunctionParameter(child)) jsvArrayPushAndUnLock(args, jsvSkipName(child));
    JsVar *next = jsvLockSafe(child->varData.ref.nextSibling);
    jsvUnLock(child);
    child = next;
  }
  return args;
}

bool jsvIsInternalFunctionKey(JsVar *v) { return jsvIsHiddenKey(v) || jsvIsFunctionParameter(v); }

bool jsvIsInternalObjectKey(JsVar *v) {
  return jsvIsHiddenKey(v) || jsvIsStringEqual(v, "__proto__") || jsvIsStringEqual(v, "constructor");
}

JsvIsInternalChecker jsvGetInternalFunctionCheckerFor(JsVar *v) {
  if (jsvIsFunction(v)) return jsvIsInternalFunctionKey;
  if (jsvIsObject(v)) return jsvIsInternalObjectKey;
  return 0;
}

/* ---------------------------------------------------------------- copying */

/* Appends copies of src's extension blocks to dst (which has none). */
static void jsvCopyExtensions(JsVar *dst, const JsVar *src) {
  JsVar *last = dst;
  for (JsVarRef r = src->varData.ref.lastChild; r;) {
    JsVar *ext = jsvNewWithFlags(_jsvGetAddressOf(r)->flags & JSV_VARIABLEINFOMASK);
    if (!ext) break;
    const JsVar *srcExt = _jsvGetAddressOf(r);
    memcpy(ext->varData.str, srcExt->varData.str, JSVAR_DATA_STRING_MAX_LEN);
    last->varData.ref.lastChild = jsvGetRef(ext);
    if (last != dst) jsvUnLock(last);
    last = ext;
    r = srcExt->varData.ref.lastChild;
  }
  if (last != dst) jsvUnLock(last);
}

JsVar *jsvCopy(JsVar *src, bool copyChildren) {
  if (!src) return 0;
  if (jsvIsFlatString(src)) return jsvNewFromStringVar(src, 0, JSVAPPENDSTRINGVAR_MAXLENGTH);
  JsVar *dst = jsvNewWithFlags(src->flags & JSV_VARIABLEINFOMASK);
  if (!dst) return 0;
  if (jsvIsBasicString(src) || jsvIsNativeString(src)) {
    memcpy(dst->varData.str, src->varData.str, JSVAR_DATA_STRING_LEN);
  } else if (jsvIsStringExt(src)) {
    memcpy(dst->varData.str, src->varData.str, JSVAR_DATA_STRING_MAX_LEN);
  } else if (jsvIsFloat(src)) {
    memcpy(dst->varData.floating, src->varData.floating, sizeof(JsVarFloat));
  } else if (jsvIsNativeFunction(src)) {
    dst->varData.native = src->varData.native;
  } else if (jsvIsArrayBuffer(src)) {
    /* a copied view shares its backing store */
    dst->varData.arraybuffer = src->varData.arraybuffer;
    if (src->varData.ref.firstChild) dst->varData.ref.firstChild = jsvRefRef(src->varData.ref.firstChild);
  } else {
    memcpy(dst->varData.ref.pad, src->varData.ref.pad, sizeof(dst->varData.ref.pad));
  }
  if (copyChildren && jsvIsName(src)) {
    if (jsvIsNameWithValue(src)) {
      dst->varData.ref.firstChild = src->varData.ref.firstChild;
    } else if (jsvIsArrayBufferName(src)) {
      if (src->varData.ref.firstChild) dst->varData.ref.firstChild = jsvRefRef(src->varData.ref.firstChild);
    } else if (src->varData.ref.firstChild) {
      JsVar *value = jsvLock(src->varData.ref.firstChild);
      JsVar *copied = jsvCopy(value, true);
      jsvUnLock(value);
      if (copied) dst->varData.ref.firstChild = jsvGetRef(jsvRef(copied));
      jsvUnLock(copied);
    }
  }
  if (jsvHasStringExt(src) && !jsvIsNativeString(src) && src->varData.ref.lastChild) jsvCopyExtensions(dst, src);
  if (copyChildren && jsvHasChildren(src)) {
    JsVar *child = jsvLockSafe(src->varData.ref.firstChild);
    while (child) {
      JsVar *copied = jsvCopyNameOnly(child, true, true);
      if (copied) {
        jsvAddName(dst, copied);
        jsvUnLock(copied);
      }
      JsVar *next = jsvLockSafe(child->varData.ref.nextSibling);
      jsvUnLock(child);
      child = next;
    }
  }
  return dst;
}

JsVar *jsvCopyNameOnly(JsVar *src, bool linkChildren, bool keepAsName) {
  if (!src) return 0;
  if (!keepAsName) {
    if (jsvIsString(src)) return jsvNewFromStringVar(src, 0, JSVAPPENDSTRINGVAR_MAXLENGTH);
    return jsvNewFromInteger(src->varData.integer);
  }
  JsVar *dst = jsvNewWithFlags(src->flags & JSV_VARIABLEINFOMASK);
  if (!dst) return 0;
  memcpy(dst->varData.ref.pad, src->varData.ref.pad, sizeof(dst->varData.ref.pad));
  if (jsvHasStringExt(src) && src->varData.ref.lastChild) jsvCopyExtensions(dst, src);
  if (linkChildren && jsvIsName(src)) {
    if (jsvIsNameWithValue(src)) dst->varData.ref.firstChild = src->varData.ref.firstChild;
    else if (src->varData.ref.firstChild) dst->varData.ref.firstChild = jsvRefRef(src->varData.ref.firstChild);
  }
  return dst;
}

/* -------------------------------------------------- configuration objects */

bool jsvReadConfigObject(JsVar *object, jsvConfigObject *configs, int nConfigs) {
  if (!object) return true;
  if (!jsvIsObject(object)) {
    jsExceptionHere(JSET_ERROR, "Expecting an Object, or undefined");
    return false;
  }
  JsVar *key = jsvLockSafe(object->varData.ref.firstChild);
  while (key) {
    int found = -1;
    for (int i = 0; i < nConfigs && found < 0; i++)
      if (jsvIsStringEqual(key, configs[i].name)) found = i;
    if (found < 0) {
      jsExceptionHere(JSET_ERROR, "Unknown option %q", key);
      jsvUnLock(key);
      return false;
    }
    void *ptr = configs[found].ptr;
    if (ptr) {
      JsVar *value = jsvSkipName(key);
      switch (configs[found].type) {
      case JSV_ARRAY:
      case JSV_OBJECT:
      case JSV_FUNCTION:
      case JSV_STRING_0:
        *(JsVar **)ptr = value;
        value = 0;
        break;
      case JSV_INTEGER: *(JsVarInt *)ptr = jsvGetInteger(value); break;
      case JSV_FLOAT: *(JsVarFloat *)ptr = jsvGetFloat(value); break;
      case JSV_BOOLEAN: *(bool *)ptr = jsvGetBool(value); break;
      case JSV_PIN: *(Pin *)ptr = jshGetPinFromVar(value); break;
      default: break;
      }
      jsvUnLock(value);
    }
    JsVar *next = jsvLockSafe(key->varData.ref.nextSibling);
    jsvUnLock(key);
    key = next;
  }
  return true;
}
