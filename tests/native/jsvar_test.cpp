/*
 * Unit tests of the block pool, locking and freeing, native regions, names,
 * child lists, lookup, assignment, copying and configuration objects.
 * Every test starts from a fresh pool and ends with no block in use, so any
 * reference-count mistake shows up as a leak.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jsparse.h"
#include "jsvar.h"
#include "pool_fixture.h"

namespace {

// Follows nextSibling from the list's head until ref 0, which ends it. The result is in list
// order, head first. Blocks from jsVarFreshFrom up are not linked in, so a caller that counts free
// blocks in a grown pool must add them.
std::vector<JsVarRef> freeList() {
  std::vector<JsVarRef> refs;
  for (JsVarRef r = jsVarFirstEmpty; r; r = _jsvGetAddressOf(r)->varData.ref.nextSibling) refs.push_back(r);
  return refs;
}

class PoolTest : public BarePoolTest {};

/* ------------------------------------------------------------------ pool */

TEST_F(PoolTest, NewBlockIsZeroWithOneLock) {
  for (JsVarFlags type : {JSV_OBJECT, JSV_ARRAY, JSV_INTEGER, JSV_STRING_0, JSV_NULL}) {
    JsVar *v = jsvNewWithFlags(type);
    ASSERT_TRUE(v);
    // An exact comparison, so a stray bit elsewhere in the flags fails too.
    EXPECT_EQ(v->flags, type | JSV_LOCK_ONE);
    EXPECT_EQ(jsvGetLocks(v), 1u);
    // Reads the data as raw bytes, so that leftovers in fields this type does not use, or in
    // padding, are seen as well.
    const unsigned char *bytes = (const unsigned char *)&v->varData;
    for (size_t i = 0; i < sizeof(JsVarData); i++) EXPECT_EQ(bytes[i], 0) << "byte " << i;
    jsvUnLock(v);
  }
}

TEST_F(PoolTest, LayoutIsTwentyEightBytes) {
  EXPECT_EQ(sizeof(JsVar), 28u);
  JsVar *a = jsvNewObject(), *b = jsvNewObject();
  // Refs are indexes: the next ref lies exactly one block further on, with no padding between
  // blocks.
  EXPECT_EQ((char *)_jsvGetAddressOf(jsvGetRef(a) + 1) - (char *)a, 28);
  jsvUnLock2(a, b);
}

TEST_F(PoolTest, UnlockFreesUnreferencedTreeButNotReferencedBlocks) {
  JsVar *obj = jsvNewObject();
  JsVar *inner = jsvNewObject();
  jsvObjectSetChildAndUnLock(inner, "s", jsvNewFromString("a string longer than sixteen chars"));
  jsvObjectSetChild(obj, "in", inner);
  jsvObjectSetChildAndUnLock(obj, "n", jsvNewFromInteger(42));
  // obj, inner and the three names make 5 blocks, and the long string adds at least one. The 42
  // takes none, as it is stored inside its name.
  unsigned int used = jsvGetMemoryUsage();
  EXPECT_GT(used, 5u);
  jsvUnLock(obj);
  /* inner is still locked by us: only obj and its two names went */
  EXPECT_EQ(jsvGetMemoryUsage(), used - 3);
  EXPECT_EQ(jsvGetRefs(inner), 0u);
  // With no references left, dropping the last lock frees inner together with its name and the
  // string.
  jsvUnLock(inner);
}

TEST_F(PoolTest, RefsKeepABlockAliveAfterUnlock) {
  JsVar *v = jsvNewFromInteger(1);
  JsVarRef ref = jsvGetRef(v);
  // A block is freed when both its locks and its references are gone. This reference alone has to
  // carry it past the unlock.
  jsvRef(v);
  jsvUnLock(v);
  EXPECT_EQ(jsvGetType(_jsvGetAddressOf(ref)), (unsigned)JSV_INTEGER);
  // Returns the count that is left. Since no lock is held either, reaching 0 frees the block at
  // once, which the type check below confirms.
  EXPECT_EQ(jsvUnRefRef(ref), 0u);
  EXPECT_EQ(jsvGetType(_jsvGetAddressOf(ref)), (unsigned)JSV_UNUSED);
}

TEST_F(PoolTest, GetRefMapsPointersBothWays) {
  EXPECT_EQ(jsvGetRef(0), 0u);
  int local;
  // An address outside the pool, here one on the stack, gives ref 0 just as a null pointer does.
  EXPECT_EQ(jsvGetRef((JsVar *)&local), 0u);
  JsVar *v = jsvNewObject();
  EXPECT_EQ(_jsvGetAddressOf(jsvGetRef(v)), v);
  // 4096 is the last ref of a pool at its starting size, so this checks the upper edge from inside
  // and the next line from outside.
  EXPECT_EQ(jsvGetRef(_jsvGetAddressOf(4096)), 4096u);
  EXPECT_EQ(jsvGetRef(_jsvGetAddressOf(4096) + 1), 0u) << "one past the pool";
  jsvUnLock(v);
}

TEST_F(PoolTest, FullPoolDoublesAndKeepsAddresses) {
  EXPECT_EQ(jsvGetMemoryTotal(), 4096u);
  std::vector<JsVar *> held;
  while (!jsvIsMemoryFull()) held.push_back(jsvNewFromInteger((JsVarInt)held.size()));
  // Element i holds the integer i, so the first holds 0. The pointer is kept across the growth
  // below to show that it stays valid.
  JsVar *first = held.front();
  // This allocation finds no free block, so the pool doubles from 4096 to 8192. It succeeds, but
  // still raises the low memory flag.
  JsVar *extra = jsvNewFromInteger(-1);
  ASSERT_TRUE(extra);
  EXPECT_EQ(jsvGetMemoryTotal(), 8192u);
  EXPECT_TRUE(jsErrorFlags & JSERR_LOW_MEMORY);
  // The old blocks keep refs 1 to 4096, and the new range starts right after them.
  EXPECT_EQ(jsvGetRef(extra), 4097u);
  EXPECT_EQ(_jsvGetAddressOf(4097), extra);
  EXPECT_EQ(first->varData.integer, 0) << "blocks did not move";
  EXPECT_EQ(jsvGetRef(held.back()), 4096u);
  jsvUnLock(extra);
  for (JsVar *v : held) jsvUnLock(v);
}

/* A grown pool hands its new blocks out a few pages at a time: the rest stay
 * untouched (and out of the process's resident memory) until they are needed,
 * through collections, and for flat strings, which may need them all. */
TEST_F(PoolTest, GrownPoolLeavesItsFreshEndUntouched) {
  std::vector<JsVar *> held;
  while (!jsvIsMemoryFull()) held.push_back(jsvNewFromInteger(1));
  held.push_back(jsvNewFromInteger(2));
  ASSERT_EQ(jsvGetMemoryTotal(), 8192u);
  // The first ref not yet put on the free list. 4097 went to the allocation above, so a value over
  // 4098 means at least one spare block was listed, and one under 6145 means less than half of the
  // new range was.
  const JsVarRef fresh = jsVarFreshFrom;
  EXPECT_GT(fresh, 4098u);
  EXPECT_LT(fresh, 4097u + 4096u / 2);
  // A collection rebuilds knowledge of what is free, but must not pull the fresh end into the
  // list, which would touch its pages.
  jsvGarbageCollect();
  EXPECT_EQ(jsVarFreshFrom, fresh);
  // Free blocks are the listed ones plus the fresh end. The latter runs from jsVarFreshFrom to
  // jsVarsSize inclusive, hence the + 1.
  EXPECT_EQ(freeList().size() + (jsVarsSize + 1 - jsVarFreshFrom), jsvGetMemoryTotal() - jsvGetMemoryUsage());
  for (JsVarRef r = fresh; r <= jsVarsSize; r++) {
    const unsigned char *b = (const unsigned char *)_jsvGetAddressOf(r);
    for (size_t i = 0; i < sizeof(JsVar); i++) ASSERT_EQ(b[i], 0) << "fresh block " << r;
  }
  EXPECT_TRUE(jsvMoreFreeVariablesThan(1000));
  // Needs 3000 blocks in a row for its data. At most 2047 of the new blocks are listed and the old
  // ones are held, so the run has to reach into the fresh end.
  JsVar *flat = jsvNewFlatStringOfLength(28 * 3000);
  ASSERT_TRUE(flat);
  EXPECT_EQ(jsvGetMemoryTotal(), 8192u) << "the fresh end had room";
  jsvUnLock(flat);
  for (JsVar *v : held) jsvUnLock(v);
}

TEST_F(PoolTest, AllocationWhileBusyFailsWithFlag) {
  for (MemBusyType busy : {MEMBUSY_GC, MEMBUSY_SYSTEM}) {
    // Cleared on both rounds, so that the flag from the first kind of busy cannot satisfy the
    // check for the second.
    jsErrorFlags = 0;
    isMemoryBusy = busy;
    EXPECT_EQ(jsvNewObject(), nullptr);
    EXPECT_EQ(jsvNewFlatStringOfLength(100), nullptr);
    // Put back before the check, since the state is global and would make later allocations fail
    // too.
    isMemoryBusy = MEM_NOT_BUSY;
    EXPECT_TRUE(jsErrorFlags & JSERR_MEMORY_BUSY);
  }
}

TEST_F(PoolTest, MoreFreeVariablesThan) {
  // Asking for more than 0 gives false even on an empty pool, so 0 cannot be used to ask whether
  // there is room for one block.
  EXPECT_FALSE(jsvMoreFreeVariablesThan(0));
  std::vector<JsVar *> held;
  while (jsvGetMemoryTotal() - jsvGetMemoryUsage() > 33) held.push_back(jsvNewNull());
  // The loop stops with exactly 33 blocks free. That is more than 32 but not more than 33, so the
  // comparison is strict.
  EXPECT_TRUE(jsvMoreFreeVariablesThan(32));
  EXPECT_FALSE(jsvMoreFreeVariablesThan(33));
  EXPECT_FALSE(jsvIsMemoryFull());
  for (JsVar *v : held) jsvUnLock(v);
}

TEST_F(PoolTest, LongIntegerPicksRepresentation) {
  struct {
    long long value;
    // The values on both sides of the 32-bit limits. One step outside, the number becomes a float,
    // which holds these values exactly.
    bool isInt;
  } cases[] = {{2147483647LL, true}, {2147483648LL, false}, {-2147483648LL, true}, {-2147483649LL, false}, {0, true}};
  for (auto &c : cases) {
    JsVar *v = jsvNewFromLongInteger(c.value);
    EXPECT_EQ(jsvIsSimpleInt(v), c.isInt) << c.value;
    if (c.isInt) EXPECT_EQ(v->varData.integer, (JsVarInt)c.value);
    else EXPECT_EQ(jsvGetFloatData(v), (double)c.value);
    jsvUnLock(v);
  }
}

TEST_F(PoolTest, SoftKillAndSoftInitRebuildAscendingFreeList) {
  std::vector<JsVar *> held;
  for (int i = 0; i < 40; i++) held.push_back(jsvNewFromInteger(i));
  // Frees indexes 0, 3, 6 up to 39, which is 14 of the 40 blocks. The gaps let the ascending order
  // below be tested across blocks still in use.
  for (size_t i = 0; i < held.size(); i += 3) jsvUnLock(held[i]);
  jsvSoftKill();
  // The kill drops the list and wipes the links out of the free blocks, so that a free block is
  // zero in every byte. The loop below checks this over the whole pool.
  EXPECT_EQ(jsVarFirstEmpty, 0u);
  for (JsVarRef r = 1; r <= jsVarsSize; r++) {
    JsVar *v = _jsvGetAddressOf(r);
    if (jsvGetType(v) == JSV_UNUSED) {
      const unsigned char *b = (const unsigned char *)v;
      for (size_t i = 0; i < sizeof(JsVar); i++) ASSERT_EQ(b[i], 0) << "free block " << r;
    }
  }
  // Finds the free blocks again by their type and links them from the lowest ref up. With 26
  // blocks in use the list has 4096 - 26 = 4070 entries, with no fresh end left out.
  jsvSoftInit();
  std::vector<JsVarRef> list = freeList();
  EXPECT_EQ(list.size(), jsvGetMemoryTotal() - jsvGetMemoryUsage());
  for (size_t i = 1; i < list.size(); i++) ASSERT_LT(list[i - 1], list[i]);
  for (size_t i = 0; i < held.size(); i++)
    if (i % 3) jsvUnLock(held[i]);
}

TEST_F(PoolTest, RootIsCreatedOnceWithPermanentReference) {
  JsVar *root = jsvFindOrCreateRoot();
  ASSERT_TRUE(jsvIsRoot(root));
  // The one reference belongs to no container. It is what keeps the root in the pool when both
  // locks are dropped.
  EXPECT_EQ(jsvGetRefs(root), 1u);
  JsVar *again = jsvFindOrCreateRoot();
  EXPECT_EQ(again, root);
  jsvUnLock2(root, again);
  EXPECT_TRUE(jsvIsRoot(_jsvGetAddressOf(jsvGetRef(root)))) << "root survives unlocking";
  // Takes the permanent reference away by hand. The lock and unlock that follow make the pool look
  // at the counts again and free the block, which would otherwise count as a leak.
  root->varData.ref.refs = 0;
  jsvUnLock(jsvLockAgain(root));
}

/* A fresh pool is known to have no root, so the first look-up skips the pool
 * walk; a root read in from a saved image after a soft kill must still be
 * found, wherever it lies, and not be made a second time. */
TEST_F(PoolTest, RootReadInAfterSoftKillIsFoundNotRemade) {
  // The first block, one near the start and the last one, so that a search that stops early or
  // skips an edge is caught.
  for (JsVarRef where : {1u, 7u, 4096u}) {
    jsvSoftKill();
    // Writes a root straight into a free block, between kill and init, as loading an image would.
    // The single reference stands for the root's permanent one.
    _jsvGetAddressOf(where)->flags = JSV_ROOT;
    _jsvGetAddressOf(where)->varData.ref.refs = 1;
    jsvSoftInit();
    JsVar *root = jsvFindOrCreateRoot();
    ASSERT_TRUE(root);
    EXPECT_EQ(jsvGetRef(root), where);
    // One block in use means the planted root was taken and no second one was made.
    EXPECT_EQ(jsvGetMemoryUsage(), 1u);
    // Lets the unlock free the root, so that the next round starts without one.
    root->varData.ref.refs = 0;
    jsvUnLock(root);
  }
}

TEST_F(PoolTest, ManyLocksOnOneBlockDoNotWrap) {
  JsVar *v = jsvNewObject();
  // Locks are counted in the same flags word as the type, so a count that ran over its bits could
  // change the type. Hence the type is checked at the peak and again on the way down.
  for (int i = 0; i < 1000; i++) jsvLockAgain(v);
  EXPECT_EQ(jsvGetLocks(v), 1001u);
  EXPECT_EQ(jsvGetType(v), (unsigned)JSV_OBJECT);
  for (int i = 0; i < 1000; i++) jsvUnLock(v);
  EXPECT_EQ(jsvGetLocks(v), 1u);
  EXPECT_EQ(jsvGetType(v), (unsigned)JSV_OBJECT);
  jsvUnLock(v);
}

TEST_F(PoolTest, FreeingALongListDoesNotRecurse) {
  const int count = 300000;
  JsVar *prev = 0;
  for (int i = 0; i < count; i++) {
    JsVar *node = jsvNewObject();
    ASSERT_TRUE(node) << i;
    // The new node points at the older one, so after the loop the last node made owns the whole
    // chain.
    if (prev) jsvObjectSetChild(node, "next", prev);
    // The member now keeps the older node alive, so our lock can go. On the first pass prev is 0,
    // which jsvUnLock accepts.
    jsvUnLock(prev);
    prev = node;
  }
  // One object per node, and a name for each but the first, which has no "next": 2 * 300000 - 1 =
  // 599999.
  EXPECT_EQ(jsvGetMemoryUsage(), 2u * count - 1);
  // This single call frees the whole chain. One level of recursion per node would run the stack
  // out.
  jsvUnLock(prev);
}

TEST_F(PoolTest, FreeingADeepArrayNestDoesNotRecurse) {
  jsvUnLock(nestedArrays(200000));
}

TEST_F(PoolTest, MaxVarsLimitStopsGrowthAndFailsCleanly) {
  // Shrinks the empty pool from 4096 blocks to 50. Allocation 51 must then return null and set the
  // low memory flag, without growing the pool.
  jsvSetMaxVarsUsed(50);
  EXPECT_EQ(jsvGetMemoryTotal(), 50u);
  std::vector<JsVar *> held;
  JsVar *v;
  while ((v = jsvNewObject())) held.push_back(v);
  EXPECT_EQ(held.size(), 50u);
  EXPECT_EQ(jsvGetMemoryTotal(), 50u);
  EXPECT_TRUE(jsErrorFlags & JSERR_LOW_MEMORY);
  for (JsVar *h : held) jsvUnLock(h);
  jsvSetMaxVarsUsed(0);
}

TEST_F(PoolTest, MaxVarsLimitNeverHidesBlocksInUse) {
  JsVar *s = jsvNewStringOfLength(200, 0);
  unsigned int used = jsvGetMemoryUsage();
  jsvSetMaxVarsUsed(3);
  // The requested 3 is below what the string takes, so the limit stops at the blocks in use.
  EXPECT_EQ(jsvGetMemoryTotal(), used);
  // The string starts at ref 1, so a pool cut to the used count still covers it. Blocks further up
  // would make the count alone a poor test.
  EXPECT_EQ(jsvGetRef(s), 1u);
  jsvUnLock(s);
  jsvSetMaxVarsUsed(0);
}

TEST_F(PoolTest, MallocGivesZeroedAlignedPoolMemory) {
  std::vector<void *> blocks;
  // Sizes below one block, exactly one block of 28 bytes, and several blocks.
  for (size_t size : {1, 7, 28, 100, 1000}) {
    unsigned char *p = (unsigned char *)jsvMalloc(size);
    ASSERT_TRUE(p);
    // Blocks lie 28 bytes apart, so 16-byte alignment does not come by itself; the allocator has
    // to place the buffer for it.
    EXPECT_EQ((uintptr_t)p % 16, 0u) << size;
    for (size_t i = 0; i < size; i++) ASSERT_EQ(p[i], 0);
    // Uses the full size asked for. The buffer's own bookkeeping must survive this, as jsvFree
    // below starts from nothing but the pointer.
    memset(p, 0xAA, size);
    blocks.push_back(p);
  }
  // The sizes add up to 1136 bytes, which is more than 40 blocks of 28, so the buffers are really
  // counted as pool usage.
  EXPECT_GT(jsvGetMemoryUsage(), 40u);
  for (void *p : blocks) jsvFree(p);
  // Freeing null is allowed and does nothing.
  jsvFree(0);
  // 200000 bytes need over 7142 blocks, more than the 4096 the pool starts with.
  void *big = jsvMalloc(200000);
  ASSERT_TRUE(big) << "a buffer larger than the pool grows the pool";
  EXPECT_GE(jsvGetMemoryTotal(), 200000u / 28);
  jsvFree(big);
}

TEST_F(PoolTest, FreedFlatStringSitsAtHeadOfFreeListInOrder) {
  JsVar *flat = jsvNewFlatStringOfLength(100);
  ASSERT_TRUE(jsvIsFlatString(flat));
  JsVarRef ref = jsvGetRef(flat);
  jsvUnLock(flat);
  std::vector<JsVarRef> list = freeList();
  // 100 bytes fill 4 blocks of 28, and one more heads the string, making 5. They return as one
  // ascending run, starting with the head block.
  for (JsVarRef i = 0; i < 5; i++) EXPECT_EQ(list[i], ref + i);
}

/* Freeing a tree hands its blocks back in one fixed order, which decides the
 * blocks later allocations get: the container first, then its members from
 * the last one back, each followed by what it alone held (a number before
 * its name, as the name drops it). */
TEST_F(PoolTest, FreedTreeReturnsBlocksInFixedOrder) {
  JsVar *obj = jsvNewObject();
  jsvObjectSetChildAndUnLock(obj, "a", jsvNewFromInteger(7));
  JsVar *str = jsvNewFromString("text");
  jsvObjectSetChild(obj, "b", str);
  JsVar *inner = jsvNewObject();
  JsVar *num = jsvNewFromFloat(1.5);
  jsvObjectSetChild(inner, "x", num);
  jsvObjectSetChild(obj, "c", inner);
  // These names are looked up just to learn their refs. There is no ref for the 7, because it sits
  // inside the name "a".
  JsVar *a = jsvFindChildFromString(obj, "a", false);
  JsVar *b = jsvFindChildFromString(obj, "b", false);
  JsVar *c = jsvFindChildFromString(obj, "c", false);
  JsVar *x = jsvFindChildFromString(inner, "x", false);
  // Freed blocks are pushed on the front of the list, so this is the freeing order read backwards:
  // obj went first and ends up last, "a" went last and is at the head.
  std::vector<JsVarRef> expected = {jsvGetRef(a), jsvGetRef(str),   jsvGetRef(b), jsvGetRef(x),
                                    jsvGetRef(num), jsvGetRef(inner), jsvGetRef(c), jsvGetRef(obj)};
  // These locks must go before obj does. A block still locked would outlive the tree and be
  // missing from the list.
  jsvUnLock4(a, b, c, x);
  jsvUnLock3(str, num, inner);
  jsvUnLock(obj);
  std::vector<JsVarRef> list = freeList();
  ASSERT_GE(list.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(list[i], expected[i]) << "free list position " << i;
}

/* A member with a long name: its number goes first, then the blocks of the
 * name's text in chain order, then the name itself. */
TEST_F(PoolTest, FreedLongNameReturnsValueThenTextThenName) {
  JsVar *obj = jsvNewObject();
  JsVar *num = jsvNewFromFloat(2.5);
  jsvObjectSetChild(obj, "a member name long enough to need a chain", num);
  JsVar *name = jsvFindChildFromString(obj, "a member name long enough to need a chain", false);
  ASSERT_TRUE(name);
  std::vector<JsVarRef> chain;
  // A name's further text hangs off its last child, and each extension block links to the next in
  // the same way. The 41 characters here are 4 in the name and 37 in two extensions.
  for (JsVarRef ext = jsvGetLastChild(name); ext; ext = jsvGetLastChild(_jsvGetAddressOf(ext))) chain.push_back(ext);
  ASSERT_GE(chain.size(), 2u);
  // Built from the head of the list, so it is the reverse of the order in the comment above: name,
  // text blocks from last to first, number, then the object.
  std::vector<JsVarRef> expected = {jsvGetRef(name)};
  for (size_t i = chain.size(); i > 0; i--) expected.push_back(chain[i - 1]);
  expected.push_back(jsvGetRef(num));
  expected.push_back(jsvGetRef(obj));
  jsvUnLock2(name, num);
  jsvUnLock(obj);
  std::vector<JsVarRef> list = freeList();
  ASSERT_GE(list.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(list[i], expected[i]) << "free list position " << i;
}

/* --------------------------------------------------------------- natives */

static char staticText[70000] = "static text";

TEST_F(PoolTest, NativeStringsPointIntoStaticDataAndRefuseWrites) {
  JsVar *s = jsvNewNativeString(staticText, 11);
  ASSERT_TRUE(jsvIsNativeString(s));
  EXPECT_EQ(text(s), "static text");
  EXPECT_EQ(jsvGetNativeStringPtr(s), staticText);
  JsvStringIterator it;
  jsvStringIteratorNew(&it, s, 0);
  // Three ways to write follow: through an iterator, one character by index, and a run of text.
  // The string must ignore them without failing.
  jsvStringIteratorSetChar(&it, 'X');
  jsvStringIteratorFree(&it);
  jsvSetCharInString(s, 1, 'Y', false);
  jsvSetString(s, "ZZZ", 3);
  EXPECT_EQ(text(s), "static text");
  jsvUnLock(s);

  // 65542 keeps 6 in its low 16 bits. The static array is larger than that, so the requested range
  // itself is valid.
  JsVar *cut = jsvNewNativeString(staticText, 65536 + 6);
  EXPECT_EQ(jsvGetStringLength(cut), 6u) << "only the low 16 bits of the length";
  jsvUnLock(cut);

  JsVar *lit = jsvNewNativeString((char *)"literal", 7);
  EXPECT_TRUE(jsvIsNativeString(lit));
  EXPECT_EQ(text(lit), "literal");
  jsvUnLock(lit);
}

TEST_F(PoolTest, NativeStringsOutsideKnownRegionsBecomeCopies) {
  std::vector<char> heap(50, 'h');
  // A vector's memory is not in a known region, so the text is copied into the pool and does not
  // depend on the vector afterwards.
  JsVar *s = jsvNewNativeString(heap.data(), heap.size());
  EXPECT_FALSE(jsvIsNativeString(s));
  EXPECT_EQ(text(s), std::string(50, 'h'));
  jsvUnLock(s);

  int region = jsvNativeRegionRegister(heap.data(), heap.size());
  ASSERT_GT(region, 0);
  // The same start address gives the region it already has, even though another size is passed.
  EXPECT_EQ(jsvNativeRegionRegister(heap.data(), 10), region);
  JsVar *n = jsvNewNativeString(heap.data() + 10, 5);
  ASSERT_TRUE(jsvIsNativeString(n));
  // The top 4 bits of the stored 32-bit value carry the region's number, so a full machine address
  // is not kept in the block.
  EXPECT_EQ(n->varData.nativeStr.ptr >> 28, (uint32_t)region);
  // The change shows through the string, which proves that it points at the memory and holds no
  // copy.
  heap[10] = 'X';
  EXPECT_EQ(text(n), "Xhhhh");
  jsvNativeRegionUnregister(heap.data());
  EXPECT_EQ(jsvGetNativeStringPtr(n), nullptr);
  EXPECT_EQ(text(n), "") << "a string whose region went reads as empty";
  jsvUnLock(n);
}

static void nativeProbe(void) {}

TEST_F(PoolTest, NativeFunctionsStoreStableIds) {
  JsVar *f = jsvNewNativeFunction(nativeProbe, 0);
  ASSERT_TRUE(jsvIsNativeFunction(f));
  EXPECT_EQ(f->varData.native.argTypes, 0);
  EXPECT_EQ(jsvGetNativeFunctionPtr(f), nativeProbe);
  JsVar *g = jsvNewNativeFunction(nativeProbe, 0);
  // Registering the same function again reuses its id, so variables made at different times hold
  // equal values for it.
  EXPECT_EQ(g->varData.native.ptr, f->varData.native.ptr);
  jsvUnLock2(f, g);
}

/* ---------------------------------------------------------------- names */

TEST_F(PoolTest, SmallIntegerMemberLivesInsideItsName) {
  JsVar *obj = jsvNewObject();
  jsvObjectSetChildAndUnLock(obj, "a", jsvNewFromInteger(5));
  // The object and the name; the 5 has no block of its own.
  EXPECT_EQ(jsvGetMemoryUsage(), 2u);
  JsVar *name = jsvFindChildFromString(obj, "a", false);
  // The type carries the length of the key held in the block, so a one-character key is the base
  // type + 1.
  EXPECT_EQ(jsvGetType(name), (unsigned)JSV_NAME_STRING_INT_0 + 1);
  JsVar *value = jsvSkipName(name);
  ASSERT_TRUE(jsvIsSimpleInt(value));
  EXPECT_EQ(value->varData.integer, 5);
  jsvUnLock(value);
  // A string cannot live inside the name, so the same name block changes its type and links to the
  // value instead. The pointer taken earlier stays valid.
  jsvObjectSetChildAndUnLock(obj, "a", jsvNewFromString("str"));
  EXPECT_EQ(jsvGetType(name), (unsigned)JSV_NAME_STRING_0 + 1);
  value = jsvSkipName(name);
  EXPECT_EQ(text(value), "str");
  EXPECT_EQ(jsvGetRefs(value), 1u);
  jsvUnLock3(value, name, obj);
}

TEST_F(PoolTest, IntegerKeysChooseTheirNameKind) {
  struct {
    JsVar *(*make)();
    unsigned int type;
  } cases[] = {
      {[]() { return jsvNewFromInteger(7); }, JSV_NAME_INT_INT},
      {[]() { return jsvNewFromBool(true); }, JSV_NAME_INT_BOOL},
      {[]() { return jsvNewFromFloat(1.5); }, JSV_NAME_INT},
      {[]() { return jsvNewFromPin(3); }, JSV_NAME_INT},
      {[]() { return (JsVar *)0; }, JSV_NAME_INT},
  };
  for (auto &c : cases) {
    JsVar *value = c.make();
    // The key's own block becomes the name, and its lock passes to the result, so the integer
    // needs no unlock. Small integers and booleans are packed in; the other values are linked.
    JsVar *name = jsvMakeIntoVariableName(jsvNewFromInteger(12), value);
    EXPECT_EQ(jsvGetType(name), c.type);
    EXPECT_EQ(name->varData.integer, 12);
    JsVar *back = value ? jsvSkipName(name) : 0;
    if (value) EXPECT_EQ(jsvGetType(back), jsvGetType(value));
    else EXPECT_EQ(jsvGetFirstChild(name), 0u);
    jsvUnLock3(back, name, value);
  }
}

TEST_F(PoolTest, LongStringKeysAreRechunkedIntoNames) {
  // Lengths around 4, which is what a name block holds itself, then others that need from one to
  // five extension blocks.
  for (unsigned int len : {3u, 4u, 5u, 16u, 17u, 36u, 40u, 90u}) {
    std::string key;
    for (unsigned int i = 0; i < len; i++) key += (char)('a' + i % 26);
    for (bool flat : {false, true}) {
      JsVar *k = flat ? jsvNewFlatStringOfLength(len) : jsvNewFromString(key.c_str());
      if (flat) memcpy(jsvGetFlatStringPointer(k), key.data(), len);
      JsVar *name = jsvMakeIntoVariableName(k, 0);
      ASSERT_TRUE(jsvIsBasicName(name)) << len;
      EXPECT_EQ(jsvGetCharactersInVar(name), len < 4 ? len : 4u);
      EXPECT_EQ(text(name), key);
      size_t blocks = 1;
      for (JsVarRef r = jsvGetLastChild(name); r; r = jsvGetLastChild(_jsvGetAddressOf(r))) blocks++;
      // Rounds up to extensions of 20 characters. A key of 90 gives (86 + 19) / 20 = 5, so 6
      // blocks with the name; a key of 4 needs none.
      EXPECT_EQ(blocks, 1 + (len > 4 ? (len - 4 + 19) / 20 : 0)) << len;
      EXPECT_EQ(jsvGetMemoryUsage(), blocks) << "old storage released, len " << len << (flat ? " flat" : "");
      jsvUnLock(name);
    }
  }
}

/* Everything a name's blocks hold but its links and locks: type and flags,
 * then the characters of each block in turn. */
std::string nameBlocks(JsVar *name) {
  std::string out = std::to_string(name->flags & JSV_VARIABLEINFOMASK) + ":";
  // Takes the full 4 bytes even for a shorter key, so that garbage after its end makes two names
  // differ.
  out.append(name->varData.str, 4);
  out += "|" + std::to_string(jsvGetFirstChild(name));
  for (JsVarRef r = jsvGetLastChild(name); r; r = jsvGetLastChild(_jsvGetAddressOf(r))) {
    JsVar *ext = _jsvGetAddressOf(r);
    out += "|" + std::to_string(jsvGetType(ext)) + ":";
    out.append(ext->varData.str, jsvGetCharactersInVar(ext));
  }
  return out;
}

TEST_F(PoolTest, NamesMadeFromTextMatchNamesMadeFromStrings) {
  // 4, 24 and 44 exactly fill the name and its extensions; the next length up starts a new block.
  for (unsigned int len : {0u, 1u, 3u, 4u, 5u, 16u, 17u, 24u, 25u, 44u, 45u, 90u}) {
    std::string key;
    for (unsigned int i = 0; i < len; i++) key += (char)('a' + i % 26);
    JsVar *direct = jsvNewNameFromString(key.c_str());
    JsVar *made = jsvMakeIntoVariableName(jsvNewFromString(key.c_str()), 0);
    ASSERT_TRUE(direct && made);
    EXPECT_EQ(nameBlocks(direct), nameBlocks(made)) << len;
    EXPECT_EQ(text(direct), key);
    unsigned int used = jsvGetMemoryUsage();
    jsvUnLock(direct);
    // Both names take the same number of blocks, so freeing one must halve the usage. For 45
    // characters that is from 8 blocks to 4.
    EXPECT_EQ(jsvGetMemoryUsage(), used / 2) << "all of the name's blocks freed, len " << len;
    jsvUnLock(made);
  }
}

TEST_F(PoolTest, CallParametersMatchParametersMadeFromStrings) {
  /* Declared parameters carry a one-character prefix that the call scope's
   * names leave out, whatever the length and the value. */
  for (unsigned int len : {0u, 1u, 3u, 4u, 5u, 8u, 23u, 24u, 30u, 62u, 63u, 64u, 80u}) {
    std::string key = "\xFF";
    for (unsigned int i = 0; i < len; i++) key += (char)('a' + i % 26);
    JsVar *declared = jsvMakeIntoVariableName(jsvNewFromString(key.c_str()), 0);
    // No value, one stored inside the name, one linked by reference, and a boolean, so that the
    // different ways a name keeps its value are covered.
    JsVar *values[] = {0, jsvNewFromInteger(7), jsvNewFromString("seven"), jsvNewFromBool(true)};
    for (JsVar *value : values) {
      JsVar *direct = jsvNewWithFlags(JSV_FUNCTION), *made = jsvNewWithFlags(JSV_FUNCTION);
      // Copies straight from the declared name, starting at character 1 to leave the prefix out.
      ASSERT_TRUE(jsvAddFunctionParameterFrom(direct, declared, 1, value));
      // The longer way to the same result: cut the tail into a string of its own, then add it as a
      // parameter. The outcome must match block for block.
      JsVar *tail = jsvNewFromStringVar(declared, 1, JSVAPPENDSTRINGVAR_MAXLENGTH);
      jsvAddFunctionParameter(made, tail, value);
      jsvUnLock(tail);
      JsVar *a = jsvGetFirstName(direct), *b = jsvGetFirstName(made);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(nameBlocks(a), nameBlocks(b)) << len;
      EXPECT_TRUE(jsvIsFunctionParameter(a));
      EXPECT_EQ(jsvGetRefs(a), 1u);
      EXPECT_EQ(text(a), key.substr(1));
      jsvUnLock4(a, b, direct, made);
    }
    for (JsVar *value : values) jsvUnLock(value);
    jsvUnLock(declared);
  }
}

TEST_F(PoolTest, ReferencedValueGetsOneRefPerName) {
  JsVar *obj = jsvNewObject();
  JsVar *shared = jsvNewFromString("shared");
  jsvObjectSetChild(obj, "x", shared);
  jsvObjectSetChild(obj, "y", shared);
  // References come from the two names. Our own lock is counted separately and does not show here.
  EXPECT_EQ(jsvGetRefs(shared), 2u);
  jsvObjectRemoveChild(obj, "x");
  EXPECT_EQ(jsvGetRefs(shared), 1u);
  jsvUnLock2(shared, obj);
}

TEST_F(PoolTest, NewChildHoldsParentUntilAssignedOrFreed) {
  JsVar *obj = jsvNewObject();
  JsVar *key = jsvNewFromString("later");
  JsVar *child = jsvCreateNewChild(obj, key, 0);
  EXPECT_TRUE(jsvIsNewChild(child));
  // A new child is not in obj's list yet. It remembers obj instead, and the two references keep
  // obj alive until the child is assigned or freed.
  EXPECT_EQ(jsvGetRefs(obj), 2u);
  EXPECT_FALSE(jsvIsVariableDefined(child));
  jsvUnLock2(child, key);
  EXPECT_EQ(jsvGetRefs(obj), 0u) << "an unassigned new child gives its parent references back";

  key = jsvNewFromString("now");
  child = jsvCreateNewChild(obj, key, 0);
  JsVar *value = jsvNewFromInteger(3);
  // Assigning moves the name into obj's list and gives both references back, as a list member does
  // not hold a reference on its parent.
  jsvReplaceWith(child, value);
  EXPECT_FALSE(jsvIsNewChild(child));
  EXPECT_EQ(jsvGetRefs(obj), 0u);
  EXPECT_EQ(jsvGetChildren(obj), 1);
  EXPECT_TRUE(jsvIsChild(obj, child));
  jsvUnLock4(value, child, key, obj);
}

TEST_F(PoolTest, NewChildOfStringVanishesOnAssignment) {
  JsVar *str = jsvNewFromString("host");
  JsVar *key = jsvNewFromString("prop");
  JsVar *child = jsvCreateNewChild(str, key, 0);
  JsVar *value = jsvNewFromInteger(1);
  // A string cannot take members, so the value is dropped, the text is untouched and the child
  // stays unattached. The same on a number raises an exception when the executor runs.
  jsvReplaceWith(child, value);
  EXPECT_EQ(text(str), "host");
  EXPECT_TRUE(jsvIsNewChild(child));
  jsvUnLock4(value, child, key, str);
}

TEST_F(PoolTest, ArrayNamesStayInIndexOrderBeforeProperties) {
  JsVar *arr = jsvNewEmptyArray();
  jsvObjectSetChildAndUnLock(arr, "prop", jsvNewFromInteger(0));
  for (int index : {5, 1, 3, 3}) {
    JsVar *name = jsvMakeIntoVariableName(jsvNewFromInteger(index), 0);
    // Inserts by index and does not replace an equal one, so 3 appears twice. Indexes go before
    // string keys, even though "prop" was there first.
    jsvAddName(arr, name);
    jsvUnLock(name);
  }
  // The length is the highest index plus one, 5 + 1, and has nothing to do with the number of
  // names.
  EXPECT_EQ(jsvGetArrayLength(arr), 6);
  std::vector<std::string> order;
  for (JsVarRef r = jsvGetFirstChild(arr); r; r = jsvGetNextSibling(_jsvGetAddressOf(r))) {
    JsVar *n = _jsvGetAddressOf(r);
    order.push_back(jsvIsString(n) ? text(n) : std::to_string(n->varData.integer));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"1", "3", "3", "5", "prop"}));
  jsvUnLock(arr);
}

TEST_F(PoolTest, RemovingLastArrayChildShortensLength) {
  JsVar *arr = jsvNewEmptyArray();
  JsVar *names[3];
  int indices[3] = {0, 4, 9};
  for (int i = 0; i < 3; i++) {
    names[i] = jsvMakeIntoVariableName(jsvNewFromInteger(indices[i]), 0);
    jsvAddName(arr, names[i]);
  }
  EXPECT_EQ(jsvGetArrayLength(arr), 10);
  jsvRemoveChild(arr, names[2]);
  // Index 9 was last, so the length falls to that of the new last index, 4 + 1 = 5, and not to 9.
  EXPECT_EQ(jsvGetArrayLength(arr), 5);
  jsvRemoveChild(arr, names[0]);
  EXPECT_EQ(jsvGetArrayLength(arr), 5) << "removing a middle child keeps the length";
  jsvRemoveChild(arr, names[1]);
  // With no index left the length goes to 0.
  EXPECT_EQ(jsvGetArrayLength(arr), 0);
  EXPECT_EQ(jsvGetFirstChild(arr), 0u);
  EXPECT_EQ(jsvGetLastChild(arr), 0u);
  // The array gave its references back, but our locks kept the names alive, so they can still be
  // inspected here.
  for (JsVar *n : names) EXPECT_EQ(jsvGetRefs(n), 0u);
  jsvUnLockMany(3, names);
  jsvUnLock(arr);
}

TEST_F(PoolTest, FindChildFromStringComparesWholeKeys) {
  JsVar *obj = jsvNewObject();
  // The keys share prefixes and differ beyond the 4 characters in the name block, as "abcdX" and
  // "abcdY" do. "\xFF" is a separate literal because the c after it would be read as another hex
  // digit.
  const char *keys[] = {"ab", "abc", "abcdX", "abcdY", "abcdefghijklmnopqrstuvwxyz0123", "", "\xFF" "cod"};
  for (int i = 0; i < 7; i++) jsvObjectSetChildAndUnLock(obj, keys[i], jsvNewFromInteger(i));
  for (int i = 0; i < 7; i++) {
    JsVar *v = jsvObjectGetChild(obj, keys[i], 0);
    ASSERT_TRUE(v) << keys[i];
    EXPECT_EQ(v->varData.integer, i) << keys[i];
    jsvUnLock(v);
  }
  for (const char *missing : {"a", "abcd", "abcdZ", "ABC", "abcdefghijklmnopqrstuvwxyz012"})
    EXPECT_EQ(jsvFindChildFromString(obj, missing, false), nullptr) << missing;
  JsVar *nulKey = jsvNewFromEmptyString();
  // The length of 3 takes the NUL in as part of the key, which a C string could not express.
  jsvAppendStringBuf(nulKey, "ab\0", 3);
  JsVar *nulValue = jsvNewFromInteger(99);
  jsvObjectSetChildVar(obj, nulKey, nulValue);
  JsVar *ab = jsvObjectGetChild(obj, "ab", 0);
  EXPECT_EQ(jsvGetInteger(ab), 0) << "a key holding a NUL is not a shorter key";
  jsvUnLock3(ab, nulKey, nulValue);
  // This lookup ignores case, yet must still compare the whole key: "ABCDy" matches "abcdY",
  // number 3, and not "abcdX".
  JsVar *upper = jsvObjectGetChildI(obj, "ABCDy");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->varData.integer, 3);
  jsvUnLock(upper);
  EXPECT_EQ(jsvGetChildren(obj), 8);
  // With true, a missing key is added to the object at once, as a name that has no value yet.
  JsVar *added = jsvFindChildFromString(obj, "new", true);
  EXPECT_EQ(jsvGetChildren(obj), 9);
  EXPECT_FALSE(jsvIsVariableDefined(added));
  jsvUnLock2(added, obj);
}

TEST_F(PoolTest, IntegerKeyNeverMatchesStringKey) {
  JsVar *obj = jsvNewObject();
  JsVar *ten = jsvNewFromInteger(10), *twenty = jsvNewFromInteger(20);
  JsVar *key = jsvNewFromInteger(1);
  jsvObjectSetChildVar(obj, key, ten);
  jsvUnLock(key);
  JsVar *probeInt = jsvNewFromInteger(1), *probeStr = jsvNewFromString("1");
  // The object has the integer key 1 at this point, and text "1" must not find it. A caller has to
  // look up with the same kind of key it stored with.
  EXPECT_EQ(jsvFindChildFromVar(obj, probeStr, false), nullptr);
  key = jsvNewFromString("1");
  jsvObjectSetChildVar(obj, key, twenty);
  jsvUnLock(key);
  EXPECT_EQ(jsvGetChildren(obj), 2);
  JsVar *a = jsvSkipNameAndUnLock(jsvFindChildFromVar(obj, probeInt, false));
  JsVar *b = jsvSkipNameAndUnLock(jsvFindChildFromVar(obj, probeStr, false));
  EXPECT_EQ(jsvGetInteger(a), 10);
  EXPECT_EQ(jsvGetInteger(b), 20);
  // Stored through a string variable and found through a C string: the two lookups must agree on
  // keys that run into extension blocks.
  key = jsvNewFromString("a key that is long enough to need extensions");
  jsvObjectSetChildVar(obj, key, ten);
  jsvUnLock(key);
  JsVar *found = jsvFindChildFromString(obj, "a key that is long enough to need extensions", false);
  EXPECT_TRUE(found);
  jsvUnLock4(a, b, found, probeInt);
  jsvUnLock4(probeStr, ten, twenty, obj);
}

TEST_F(PoolTest, ObjectGetChildCanCreateTypedMembers) {
  JsVar *obj = jsvNewObject();
  // A type of 0 means look up without creating. With JSV_ARRAY the next call makes an empty array
  // and attaches it, and a repeated call returns that same one.
  EXPECT_EQ(jsvObjectGetChild(obj, "list", 0), nullptr);
  JsVar *list = jsvObjectGetChild(obj, "list", JSV_ARRAY);
  EXPECT_TRUE(jsvIsArray(list));
  JsVar *again = jsvObjectGetChild(obj, "list", JSV_ARRAY);
  EXPECT_EQ(again, list);
  EXPECT_EQ(jsvObjectGetChild(0, "x", JSV_OBJECT), nullptr);
  JsVar *num = jsvNewFromInteger(1);
  EXPECT_EQ(jsvObjectGetChild(num, "x", JSV_OBJECT), nullptr) << "no members on a number";
  EXPECT_EQ(jsvObjectSetChild(num, "x", obj), nullptr);
  // A null value removes the member, where a plain set would keep the key.
  jsvObjectSetOrRemoveChild(obj, "list", 0);
  EXPECT_EQ(jsvGetChildren(obj), 0);
  jsvUnLock4(list, again, num, obj);
}

TEST_F(PoolTest, AppendAllSkipsInternalKeys) {
  JsVar *src = jsvNewObject(), *dst = jsvNewObject();
  for (const char *k : {"a", "__proto__", "constructor", "\xFF" "hid", "b"})
    jsvObjectSetChildAndUnLock(src, k, jsvNewFromInteger(1));
  jsvObjectAppendAll(dst, src);
  // Of the five keys just "a" and "b" are copied. Hidden keys, which start with \xFF, and the two
  // prototype keys stay behind.
  EXPECT_EQ(jsvGetChildren(dst), 2);
  JsVar *a = jsvFindChildFromString(dst, "a", false);
  EXPECT_TRUE(a);
  jsvUnLock(a);
  jsvUnLock2(src, dst);
}

TEST_F(PoolTest, InternalKeyCheckers) {
  JsVar *fn = jsvNewWithFlags(JSV_FUNCTION), *obj = jsvNewObject(), *num = jsvNewFromInteger(1);
  JsVar *hidden = jsvNewFromString("\xFF" "cod"), *proto = jsvNewFromString("__proto__");
  JsVar *param = jsvNewFromString("x");
  jsvMakeFunctionParameter(param);
  EXPECT_TRUE(jsvIsFunctionParameter(param));
  // Returns the check that suits the variable's kind, or null when it has no keys to hide.
  EXPECT_EQ(jsvGetInternalFunctionCheckerFor(fn), jsvIsInternalFunctionKey);
  EXPECT_EQ(jsvGetInternalFunctionCheckerFor(obj), jsvIsInternalObjectKey);
  EXPECT_EQ(jsvGetInternalFunctionCheckerFor(num), nullptr);
  EXPECT_TRUE(jsvIsInternalFunctionKey(hidden));
  EXPECT_TRUE(jsvIsInternalFunctionKey(param));
  // The two checks differ here: "__proto__" is internal on an object but not on a function, while
  // a parameter is internal on a function but not on an object. Hidden keys count for both.
  EXPECT_FALSE(jsvIsInternalFunctionKey(proto));
  EXPECT_TRUE(jsvIsInternalObjectKey(proto));
  EXPECT_TRUE(jsvIsInternalObjectKey(hidden));
  EXPECT_FALSE(jsvIsInternalObjectKey(param));
  jsvUnLock3(fn, obj, num);
  jsvUnLock3(hidden, proto, param);
}

TEST_F(PoolTest, FunctionParametersAreCollectedInOrder) {
  JsVar *fn = jsvNewWithFlags(JSV_FUNCTION);
  JsVar *a = jsvNewFromString("a");
  JsVar *one = jsvNewFromInteger(1), *two = jsvNewFromString("two");
  jsvAddFunctionParameter(fn, a, one);
  // A hidden member between the two parameters, which the collection must step over.
  jsvObjectSetChildAndUnLock(fn, "\xFF" "cod", jsvNewFromString("body"));
  // A null name adds an unnamed parameter, and its value is still collected.
  jsvAddFunctionParameter(fn, 0, two);
  // Returns an array of the parameters' values, not a number, so the caller has to unlock it.
  JsVar *args = jsvGetFunctionArgumentLength(fn);
  EXPECT_EQ(jsvGetArrayLength(args), 2);
  JsVar *first = jsvGetArrayItem(args, 0), *second = jsvGetArrayItem(args, 1);
  EXPECT_EQ(jsvGetInteger(first), 1);
  EXPECT_EQ(text(second), "two");
  jsvUnLock4(first, second, args, a);
  jsvUnLock3(one, two, fn);
}

/* -------------------------------------------------------------- copying */

TEST_F(PoolTest, CopyKeepsValues) {
  JsVar *f = jsvNewFromFloat(3.25);
  JsVar *fc = jsvCopy(f, true);
  EXPECT_TRUE(jsvIsFloat(fc));
  EXPECT_EQ(jsvGetFloatData(fc), 3.25);

  JsVar *s = jsvNewFromString("a chained string with extension blocks in it");
  JsVar *sc = jsvCopy(s, false);
  EXPECT_EQ(text(sc), text(s));
  // Shared extensions would be freed twice, or change under the other string.
  EXPECT_NE(jsvGetLastChild(sc), jsvGetLastChild(s)) << "extensions are copied, not shared";

  // The literal has 52 characters; the length cuts it to 50.
  JsVar *flat = jsvNewStringOfLength(50, "0123456789012345678901234567890123456789012345678901");
  JsVar *flatCopy = jsvCopy(flat, true);
  EXPECT_TRUE(jsvIsBasicString(flatCopy));
  EXPECT_EQ(text(flatCopy), text(flat));
  jsvUnLock4(f, fc, s, sc);
  jsvUnLock2(flat, flatCopy);
}

TEST_F(PoolTest, CopiedObjectSharesMemberValues) {
  JsVar *obj = jsvNewObject();
  JsVar *member = jsvNewObject();
  jsvObjectSetChild(obj, "m", member);
  jsvObjectSetChildAndUnLock(obj, "i", jsvNewFromInteger(9));
  JsVar *copy = jsvCopy(obj, true);
  EXPECT_EQ(jsvGetChildren(copy), 2);
  JsVar *m2 = jsvObjectGetChild(copy, "m", 0);
  // The copy has names of its own but links to the very same member object, which then has two
  // references. A change to the member shows in both objects.
  EXPECT_EQ(m2, member);
  EXPECT_EQ(jsvGetRefs(member), 2u);
  JsVar *i2 = jsvObjectGetChild(copy, "i", 0);
  EXPECT_EQ(jsvGetInteger(i2), 9);
  jsvUnLock4(i2, m2, copy, member);
  jsvUnLock(obj);
}

TEST_F(PoolTest, CopyNameOnlyToKeyValues) {
  JsVar *obj = jsvNewObject();
  JsVar *value = jsvNewFromString("v");
  jsvObjectSetChild(obj, "a long member name here", value);
  JsVar *name = jsvFindChildFromString(obj, "a long member name here", false);
  // With false for both, the result is a plain string without the value. With true for both it is
  // a name again and links to the same value, giving that a second reference.
  JsVar *asString = jsvCopyNameOnly(name, false, false);
  EXPECT_TRUE(jsvIsBasicString(asString));
  EXPECT_EQ(text(asString), "a long member name here");
  JsVar *asName = jsvCopyNameOnly(name, true, true);
  EXPECT_TRUE(jsvIsBasicName(asName));
  EXPECT_EQ(text(asName), "a long member name here");
  EXPECT_EQ(jsvGetRefs(value), 2u);
  JsVar *intName = jsvMakeIntoVariableName(jsvNewFromInteger(8), 0);
  // An integer key comes back as a plain integer and is not turned into text.
  JsVar *intKey = jsvCopyNameOnly(intName, false, false);
  EXPECT_TRUE(jsvIsSimpleInt(intKey));
  EXPECT_EQ(intKey->varData.integer, 8);
  jsvUnLock4(asString, asName, intName, intKey);
  jsvUnLock3(name, value, obj);
}

/* --------------------------------------------- with the executor running */

/* Scripts here define globals that live until the executor stops. */
class ExecTest : public ExecutorPoolTest {
 protected:
  // Set in the constructor, which googletest runs before SetUp.
  ExecTest() { keepsGlobals = true; }
};

TEST_F(ExecTest, AssigningToMembersOfANumberRaises) {
  JsVar *num = jsvNewFromInteger(5), *key = jsvNewFromString("field");
  // Making the child succeeds even on a number; the exception comes with the assignment.
  JsVar *child = jsvCreateNewChild(num, key, 0);
  JsVar *value = jsvNewFromInteger(1);
  jsvReplaceWith(child, value);
  EXPECT_EQ(takeException(), "Field or method \"field\" does not already exist, and can't create it on Number");
  jsvUnLock4(num, key, child, value);
}

TEST_F(ExecTest, AssigningToANonNameRaises) {
  JsVar *num = jsvNewFromInteger(5), *value = jsvNewFromInteger(1);
  jsvReplaceWith(num, value);
  EXPECT_EQ(takeException(), "Unable to assign value to non-reference Number");
  jsvUnLock2(num, value);
}

TEST_F(ExecTest, UnattachedNameBecomesGlobal) {
  JsVar *name = jsvMakeIntoVariableName(jsvNewFromString("undeclaredGlobal"), 0);
  JsVar *value = jsvNewFromInteger(77);
  // The name belongs to no object, so there is nothing to assign into. It is added to the root
  // with the value and becomes a global.
  jsvReplaceWithOrAddToRoot(name, value);
  JsVar *got = jsvObjectGetChild(execInfo.root, "undeclaredGlobal", 0);
  EXPECT_EQ(jsvGetInteger(got), 77);
  jsvUnLock3(got, name, value);
}

TEST_F(ExecTest, ReferenceErrorForUnknownName) {
  JsVar *name = jsvMakeIntoVariableName(jsvNewFromString("nowhere"), 0);
  // The name has no value, so reading it raises a reference error and returns null.
  EXPECT_EQ(jsvSkipName(name), nullptr);
  EXPECT_EQ(takeException(), "\"nowhere\" is not defined");
  jsvUnLock(name);
}

TEST_F(ExecTest, ReadConfigObject) {
  JsVarInt speed = -1;
  JsVarFloat ratio = 0;
  bool flag = false;
  JsVar *list = 0;
  // Entries give the option's name, its type and where to store it. A null target accepts the
  // option but drops the value.
  jsvConfigObject configs[] = {
      {"speed", JSV_INTEGER, &speed}, {"ratio", JSV_FLOAT, &ratio}, {"flag", JSV_BOOLEAN, &flag},
      {"list", JSV_ARRAY, &list},     {"ignored", JSV_INTEGER, 0},
  };
  // No options object at all counts as success and leaves the targets as they were.
  EXPECT_TRUE(jsvReadConfigObject(0, configs, 5));
  EXPECT_EQ(speed, -1);

  JsVar *opts = jsvNewObject();
  jsvObjectSetChildAndUnLock(opts, "speed", jsvNewFromInteger(9600));
  jsvObjectSetChildAndUnLock(opts, "ratio", jsvNewFromFloat(0.5));
  jsvObjectSetChildAndUnLock(opts, "flag", jsvNewFromBool(true));
  jsvObjectSetChildAndUnLock(opts, "list", jsvNewEmptyArray());
  jsvObjectSetChildAndUnLock(opts, "ignored", jsvNewFromInteger(1));
  EXPECT_TRUE(jsvReadConfigObject(opts, configs, 5));
  EXPECT_EQ(speed, 9600);
  EXPECT_EQ(ratio, 0.5);
  EXPECT_TRUE(flag);
  EXPECT_TRUE(jsvIsArray(list));
  // An array option is handed out with a lock that the caller has to release.
  jsvUnLock(list);
  EXPECT_EQ(takeException(), "");

  jsvObjectSetChildAndUnLock(opts, "bogus", jsvNewFromInteger(1));
  speed = 0;
  // Passing 4 leaves the "ignored" entry out, so that option is now unknown. It was added before
  // "bogus" and reading stops there, hence the name in the message.
  EXPECT_FALSE(jsvReadConfigObject(opts, configs, 4));
  EXPECT_EQ(takeException(), "Unknown option \"ignored\"");
  EXPECT_EQ(speed, 9600) << "options before the unknown one are kept";
  // The failed call had already stored the array again, with a new lock.
  jsvUnLock(list);
  list = 0;
  JsVar *num = jsvNewFromInteger(1);
  EXPECT_FALSE(jsvReadConfigObject(num, configs, 4));
  EXPECT_EQ(takeException(), "Expecting an Object, or undefined");
  jsvUnLock2(num, opts);
}

TEST_F(ExecTest, GettersAndSettersRunThroughNames) {
  JsVar *obj = jspEvaluate("({base:21})", false);
  JsVar *getter = jspEvaluate("(function(){return this.base*2})", false);
  JsVar *setter = jspEvaluate("(function(v){setterSaw=v})", false);
  ASSERT_TRUE(jsvIsObject(obj) && jsvIsFunction(getter) && jsvIsFunction(setter));
  JsVar *key = jsvNewFromString("twice");
  // Both calls use one key, so getter and setter end up as a pair under a single name.
  jsvAddGetterOrSetter(obj, key, true, getter);
  jsvAddGetterOrSetter(obj, key, false, setter);
  JsVar *value = jsvObjectGetChild(obj, "twice", 0);
  // The getter runs with obj as this: 21 * 2 = 42.
  EXPECT_EQ(jsvGetInteger(value), 42);
  jsvUnLock(value);
  JsVar *name = jsvFindChildFromString(obj, "twice", false);
  JsVar *five = jsvNewFromInteger(5);
  // Assigning through the name calls the setter with 5. It writes an undeclared variable, which
  // lands in the root, where the next line looks for it.
  jsvReplaceWith(name, five);
  value = jsvObjectGetChild(execInfo.root, "setterSaw", 0);
  EXPECT_EQ(jsvGetInteger(value), 5);
  jsvUnLock(value);
  value = jsvObjectGetChild(obj, "twice", 0);
  EXPECT_EQ(jsvGetInteger(value), 42) << "the setter did not replace the accessor pair";
  EXPECT_EQ(takeException(), "");
  jsvUnLock4(value, name, five, key);
  jsvUnLock3(obj, getter, setter);
}

TEST_F(ExecTest, ScriptDropsALongListWithoutDeepRecursion) {
  // Each pass wraps the list so far in a new object, so l=null drops 100000 nested levels at once
  // while the script is still running.
  JsVar *r = jspEvaluate("var l=null; for (var i=0;i<100000;i++) l={n:l}; l=null; i", false);
  EXPECT_EQ(jsvGetInteger(r), 100000);
  jsvUnLock(r);
  // The list would take at least one block per level, so a count this low shows it is gone, with
  // room left for what the executor itself holds.
  EXPECT_LT(jsvGetMemoryUsage(), 2000u);
}

}  // namespace
