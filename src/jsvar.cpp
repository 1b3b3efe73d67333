/*
 * The block pool: reservation, growth, the free list, allocation, native
 * text regions, pool memory for libraries, locks, references and freeing.
 * Names and objects, built on it, are jsvarobject.cpp's.
 *
 * Invariants:
 *  - The pool is one reserved virtual range; blocks 1..jsVarsSize are
 *    committed read/write and never move. Growth commits more of the range,
 *    which joins the fresh end.
 *  - Every free block (type 0) below jsVarFreshFrom is on the free list
 *    exactly once, except between jsvSoftKill and jsvSoftInit, when the list
 *    is empty and there is no fresh end. Blocks from jsVarFreshFrom on are
 *    zero and never written until they leave the fresh end, so pool walks
 *    that write (the free list's rebuilds, the collector's sweep) stop there.
 *  - Freeing is iterative: a block whose counts reach zero is queued on a
 *    pending list threaded through its `refs` field (zero by definition for a
 *    block being freed), and one drain loop releases what each block owned.
 */
#include "jsvar.h"
#include "jsvar_internal.h"
#include "jsvarindex.h"

#include <sys/mman.h>

#include "jsinteractive.h"
#include "jsparse.h"

JsVar *jsVarPoolBase;
JsVar **jsVarBlocks;
unsigned int jsVarsSize;
JsVarRef jsVarFirstEmpty;
JsVarRef jsVarFreshFrom = 1;
bool touchedFreeList;
MemBusyType isMemoryBusy;
std::atomic<JsErrorFlags> jsErrorFlags;

static size_t poolReservedBlocks; /* blocks the reserved range can hold */
static size_t poolCommittedBytes; /* bytes from jsVarPoolBase that are read/write */
static unsigned int poolLimit;    /* jsvSetMaxVarsUsed limit, 0 for none */
static JsVarRef freePending;      /* blocks waiting to be released, linked through refs */
static bool freeDraining;
static bool poolExhausted; /* the running code was stopped for want of memory */
/* Blocks above this one have not been written since the range was reserved,
 * so they are zero; below it, blocks past jsVarsSize may hold old data. */
static JsVarRef poolDirtyEnd;
/* Between jsvSoftKill and jsvSoftInit the pool's contents belong to whoever
 * replaces them (an image being read in): growth then makes no fresh end. */
static bool poolHandedOver;
/* Blocks taken off the fresh end at a time: a few pages' worth. */
#define POOL_FRESH_BATCH 512
/* True from jsvInit until the root is made or the pool's contents are handed
 * over (jsvSoftKill, before an image is read in): the pool is known to hold
 * no root, so looking for one needs no walk. */
static bool poolKnownRootless;
/* The block table lives here rather than on the heap: only the entries of
 * committed blocks are ever written, so only their pages are touched. */
static JsVar *poolBlockTable[JSVAR_POOL_MAX_BLOCKS / JSVAR_BLOCK_TABLE_SIZE];

/* ------------------------------------------------------------- the pool */

/* The pool past its first 8 MB asks for 2 MB pages: reads spread over a big
 * pool then miss the address translation caches far less, while a small pool
 * keeps the 4 KB pages that keep its resident size down. Only advice: where
 * the system gives no huge pages, nothing changes. */
#define POOL_HUGE_PAGES_FROM ((size_t)8 << 20)
#define POOL_HUGE_PAGE ((size_t)2 << 20)

static void poolAdviseHugePages(void *base, size_t bytes) {
  uintptr_t start = ((uintptr_t)base + POOL_HUGE_PAGES_FROM + POOL_HUGE_PAGE - 1) & ~(uintptr_t)(POOL_HUGE_PAGE - 1);
  uintptr_t end = (uintptr_t)base + bytes;
  if (start < end) madvise((void *)start, end - start, MADV_HUGEPAGE);
}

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

/* Links the zero blocks from..to in ascending order, the last one to `tail`. */
static void poolLinkFreeRange(JsVarRef from, JsVarRef to, JsVarRef tail) {
  for (JsVarRef r = from; r <= to; r++) _jsvGetAddressOf(r)->varData.ref.nextSibling = r < to ? r + 1 : tail;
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
  if (jsVarFreshFrom > size + 1) jsVarFreshFrom = size + 1;
  jsvCreateEmptyVarList();
}

static void poolMarkWritten(JsVarRef last) {
  if (last > poolDirtyEnd) poolDirtyEnd = last;
}

bool jsvLinkFresh(size_t count) {
  jshInterruptOff();
  JsVarRef from = jsVarFreshFrom;
  if (from > jsVarsSize) {
    jshInterruptOn();
    return false;
  }
  if (count < POOL_FRESH_BATCH) count = POOL_FRESH_BATCH;
  JsVarRef to = jsVarsSize - from + 1 > count ? (JsVarRef)(from + count - 1) : jsVarsSize;
  poolLinkFreeRange(from, to, jsVarFirstEmpty);
  jsVarFirstEmpty = from;
  jsVarFreshFrom = to + 1;
  poolMarkWritten(to);
  touchedFreeList = true;
  jshInterruptOn();
  return true;
}

/* Everything kept outside the pool about blocks in it (array cursors, token
 * tapes, string chain marks) goes when the pool's contents are replaced. */
static void poolForgetCaches(void) {
  jsvEverythingChanged();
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
      poolAdviseHugePages(base, blocks * sizeof(JsVar));
      break;
    }
  }
  jsAssert(jsVarPoolBase);
  poolCommittedBytes = 0;
  jsAssert(poolCommit(JSVAR_BLOCK_TABLE_SIZE));
  jsVarBlocks = poolBlockTable;
  jsVarsSize = JSVAR_BLOCK_TABLE_SIZE;
  poolFillBlockTable(0, jsVarsSize);
  jsVarFreshFrom = 1;
  jsVarFirstEmpty = 0;
  poolDirtyEnd = 0;
  poolHandedOver = false;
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
  jsVarFreshFrom = 1;
  poolDirtyEnd = 0;
  poolHandedOver = false;
  freePending = 0;
  freeDraining = false;
}

void jsvClearEmptyVarList(void) {
  isMemoryBusy = MEMBUSY_SYSTEM;
  jsVarFirstEmpty = 0;
  for (JsVarRef ref = 1; ref < jsVarFreshFrom;) {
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
  jsVarFreshFrom = jsVarsSize + 1;
  poolMarkWritten(jsVarsSize);
  poolHandedOver = true;
}

void jsvCreateEmptyVarList(void) {
  isMemoryBusy = MEMBUSY_SYSTEM;
  jsVarFirstEmpty = 0;
  JsVar *last = 0;
  for (JsVarRef ref = 1; ref < jsVarFreshFrom;) {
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
  poolHandedOver = false;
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
    /* Blocks a limit once cut off may still hold their old contents. */
    JsVarRef dirtyTo = poolDirtyEnd < jsVarsSize ? poolDirtyEnd : jsVarsSize;
    if (dirtyTo > oldSize) memset(_jsvGetAddressOf(oldSize + 1), 0, (size_t)(dirtyTo - oldSize) * sizeof(JsVar));
    if (poolHandedOver) jsVarFreshFrom = jsVarsSize + 1;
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

bool jsvIsMemoryFull(void) { return jsVarFirstEmpty == 0 && jsVarFreshFrom > jsVarsSize; }

bool jsvMoreFreeVariablesThan(unsigned int count) {
  if (!count) return false;
  unsigned int seen = jsVarsSize + 1 - jsVarFreshFrom;
  if (seen > count) return true;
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
    if (jsvLinkFresh(POOL_FRESH_BATCH)) continue;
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
    if (jsvIsMemoryFull()) {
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
  jsvEverythingChanged();
  if (jsvIndexCount && jsvIsName(v)) jsvIndexRenumbered();
  v->varData.integer = value;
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

JsVarRef jsvUnRefRef(JsVarRef ref) {
  jsvUnRefAndFreeIfNeeded(_jsvGetAddressOf(ref));
  return 0;
}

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
  FREE_ARRAY_CURSOR = 2,  /* element names and arrays: the element cursor may hold them */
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
    if ((t >= JSV_NAME_INT && t <= JSV_NAME_INT_BOOL) || t == JSV_ARRAY) kind |= FREE_ARRAY_CURSOR;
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
  jsvFreeStringChain(v);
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
  if (kind & FREE_ARRAY_CURSOR) jsvArrayCursorFreed(ref);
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

/* Kept out of line: the temporary numbers jsvUnLockFreeIfNeeded frees
 * itself, its commonest case, then need no registers saved. */
NO_INLINE void jsvFreePtr(JsVar *var) {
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
