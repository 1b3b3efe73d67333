/*
 * Arrays and ArrayBuffer blocks: element order and lookup from both ends,
 * holes, push/pop/insert, search, join, and ArrayBuffer and typed-array
 * creation. Each test starts from a fresh pool and must leave it as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jsparse.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "pool_fixture.h"

namespace {

/* The keys of the child list in order: integers as digits, strings as text. */
std::string keys(JsVar *arr) {
  // Each key handed out by the iterator carries its own lock, so it is released before the walk
  // moves on; a key left locked would stay in the pool after the test.
  std::string out;
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, arr);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *k = jsvObjectIteratorGetKey(&it);
    if (!out.empty()) out += ' ';
    out += jsvIsInt(k) ? std::to_string(k->varData.integer) : text(k);
    jsvUnLock(k);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  return out;
}

class Arr : public ExecutorPoolTest {
 protected:
  /* An array of the integers 0..n-1 (element i holds i * 10). */
  JsVar *range(int n) {
    JsVar *arr = jsvNewEmptyArray();
    // The push takes over the lock on each new integer, so the lock on the array is the only one
    // the caller has to release.
    for (int i = 0; i < n; i++) jsvArrayPushAndUnLock(arr, jsvNewFromInteger(i * 10));
    return arr;
  }
};

}  // namespace

TEST_F(Arr, SparseElementAndJoin) {
  JsVar *arr = jsvNewEmptyArray();
  JsVar *x = jsvNewFromString("x");
  // Setting index 3 of an empty array creates one child and a length of 4: length follows the
  // highest index plus one, not the number of children.
  jsvSetArrayItem(arr, 3, x);
  EXPECT_EQ(jsvGetArrayLength(arr), 4);
  EXPECT_EQ(jsvGetChildren(arr), 1);
  // A hole has no name in the child list, so the lookup gives null and there is no lock to
  // release.
  for (int i = 0; i < 3; i++) EXPECT_EQ(jsvGetArrayIndex(arr, i), nullptr) << i;
  JsVar *comma = jsvNewFromString(",");
  JsVar *joined = jsvArrayJoin(arr, comma);
  // The three holes join as empty text but still get their separators, hence three commas before
  // the x.
  EXPECT_EQ(text(joined), ",,,x");
  jsvUnLock(joined);
  joined = jsvArrayJoin(arr, nullptr);
  EXPECT_EQ(text(joined), "x");
  jsvUnLock4(joined, comma, x, arr);
}

TEST_F(Arr, IntegerNamesStaySortedBeforeProperties) {
  JsVar *arr = jsvNewEmptyArray();
  // The string key goes in first so that the integers must be placed ahead of an existing child.
  // The order 5, 1, 3 then needs an insert at the front and one in the middle.
  jsvObjectSetChildAndUnLock(arr, "p", jsvNewFromInteger(1));
  for (int i : {5, 1, 3}) {
    JsVar *v = jsvNewFromInteger(i);
    jsvSetArrayItem(arr, i, v);
    jsvUnLock(v);
  }
  EXPECT_EQ(keys(arr), "1 3 5 p");
  // The length is 5 + 1; the child named p does not count towards it.
  EXPECT_EQ(jsvGetArrayLength(arr), 6);
  JsVar *v = jsvGetArrayItem(arr, 3);
  EXPECT_EQ(jsvGetInteger(v), 3);
  jsvUnLock(v);
  /* overwriting keeps a single name */
  v = jsvNewFromString("three");
  jsvSetArrayItem(arr, 3, v);
  jsvUnLock(v);
  EXPECT_EQ(keys(arr), "1 3 5 p");
  EXPECT_EQ(jsvGetLength(arr), 6);
  jsvUnLock(arr);
}

TEST_F(Arr, IndexLookupFromBothEnds) {
  JsVar *arr = range(1000);
  // The named child sits at the tail, so a search that starts from the end has to get past it
  // before it meets index 999.
  jsvObjectSetChildAndUnLock(arr, "named", jsvNewFromInteger(1));
  // The picks cover both ends and the two sides of the midpoint at 500, where the nearer end
  // changes.
  for (int i : {0, 1, 2, 249, 499, 500, 501, 750, 998, 999}) {
    JsVar *name = jsvGetArrayIndex(arr, i);
    ASSERT_NE(name, nullptr) << i;
    EXPECT_EQ(name->varData.integer, i);
    // This line releases the name and then the value, so the index held in the name has to be
    // checked before it.
    EXPECT_EQ(jsvGetIntegerAndUnLock(jsvSkipNameAndUnLock(name)), i * 10);
  }
  for (int i : {-1, 1000, 5000}) EXPECT_EQ(jsvGetArrayIndex(arr, i), nullptr) << i;
  /* with holes: missing indices on either side of the middle */
  JsVar *sparse = jsvNewEmptyArray();
  // The highest index makes the length 103, so 50 lies just under the middle and 101 above it. Of
  // the absent indices, 0 comes before the first child and the rest fall between two present ones.
  for (int i : {2, 4, 100, 102}) {
    JsVar *v = jsvNewFromInteger(i);
    jsvSetArrayItem(sparse, i, v);
    jsvUnLock(v);
  }
  for (int i : {0, 3, 50, 101}) EXPECT_EQ(jsvGetArrayIndex(sparse, i), nullptr) << i;
  for (int i : {2, 4, 100, 102}) {
    JsVar *v = jsvGetArrayItem(sparse, i);
    EXPECT_EQ(jsvGetInteger(v), i);
    jsvUnLock(v);
  }
  jsvUnLock2(arr, sparse);
}

/* The element read last is where a read near it starts. A new array made in
 * the block of a freed one that was read last, with that read's element
 * block now something else, must be read from its own elements. */
TEST_F(Arr, ReadsStayRightInAnArrayMadeWhereTheLastReadOneWas) {
  JsVar *old = range(8);
  jsvUnLock(jsvGetArrayIndex(old, 2));
  // The reference must be noted while the array is still locked, since the next unlock frees its
  // block.
  JsVarRef oldRef = jsvGetRef(old);
  jsvUnLock(old);
  // Every block received on the way is kept locked, so the allocator cannot hand it out twice and
  // must in the end reach the old array's block. The loop also stops when the pool is full, which
  // leaves block null.
  std::vector<JsVar *> held;
  JsVar *block = 0;
  while ((block = jsvNewFromInteger(0)) && jsvGetRef(block) != oldRef) held.push_back(block);
  ASSERT_NE(block, nullptr) << "the freed array's block never came back";
  // Freeing the block just before making the array lets the array land in it; the assertion on the
  // reference confirms that it did.
  jsvUnLock(block);
  JsVar *arr = jsvNewEmptyArray();
  ASSERT_EQ(jsvGetRef(arr), oldRef);
  // The values are strings where the old array held integers, so a read that strayed to the old
  // contents could not yield the expected d at index 3.
  for (const char *s : {"a", "b", "c", "d", "e", "f", "g", "h"}) jsvArrayPushAndUnLock(arr, jsvNewFromString(s));
  JsVar *name = jsvGetArrayIndex(arr, 3);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->varData.integer, 3);
  JsVar *value = jsvSkipNameAndUnLock(name);
  EXPECT_EQ(text(value), "d");
  jsvUnLock(value);
  jsvUnLock(arr);
  for (JsVar *v : held) jsvUnLock(v);
}

TEST_F(Arr, PushPopAndPopFirst) {
  JsVar *arr = jsvNewEmptyArray();
  EXPECT_EQ(jsvArrayPop(arr), nullptr);
  EXPECT_EQ(jsvGetArrayLength(arr), 0);
  // A push returns the new length, so the element's index is one less than the result.
  EXPECT_EQ(jsvArrayPushAndUnLock(arr, jsvNewFromInteger(7)), 1);
  EXPECT_EQ(jsvArrayPushAndUnLock(arr, jsvNewFromString("s")), 2);
  EXPECT_EQ(jsvArrayPushAndUnLock(arr, jsvNewFromInteger(9)), 3);

  // Both kinds of pop return the name, not the value. The name is already unlinked from the list,
  // so its sibling reference is 0, and the caller holds its lock.
  JsVar *first = jsvArrayPopFirst(arr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->varData.integer, 0);
  EXPECT_EQ(jsvGetNextSibling(first), 0u);
  EXPECT_EQ(jsvGetArrayLength(arr), 3);  // a queue pop leaves indices and length alone
  EXPECT_EQ(keys(arr), "1 2");
  jsvUnLock(first);

  JsVar *last = jsvArrayPop(arr);
  // Skipping the name here leaves its lock in place, so the name is released separately below.
  EXPECT_EQ(jsvGetIntegerAndUnLock(jsvSkipName(last)), 9);
  EXPECT_EQ(jsvGetArrayLength(arr), 2);
  jsvUnLock(last);

  /* popping a hole shortens the array and returns nothing */
  jsvSetArrayLength(arr, 5, false);
  // With length 5 the pop looks at index 4, which is a hole. Only the length drops, to 4, and the
  // element at index 1 is untouched.
  EXPECT_EQ(jsvArrayPop(arr), nullptr);
  EXPECT_EQ(jsvGetArrayLength(arr), 4);
  EXPECT_EQ(keys(arr), "1");
  jsvUnLock(arr);
}

TEST_F(Arr, AddToEndAndInsertBefore) {
  JsVar *arr = jsvNewEmptyArray();
  JsVar *v = jsvNewFromInteger(1);
  // The last argument is a lowest index for the new element: the empty array uses 5 and returns
  // length 6. The second call asks for 0, but the length is already 6, so the element gets index 6
  // and the length becomes 7.
  EXPECT_EQ(jsvArrayAddToEnd(arr, v, 5), 6);
  EXPECT_EQ(jsvArrayAddToEnd(arr, v, 0), 7);
  EXPECT_EQ(keys(arr), "5 6");
  jsvUnLock2(v, arr);

  arr = range(3);
  JsVar *second = jsvGetArrayIndex(arr, 1);
  JsVar *s = jsvNewFromString("new");
  // The new element takes the index of the one it is put before, and no existing name is changed,
  // so index 1 now appears twice.
  jsvArrayInsertBefore(arr, second, s);
  EXPECT_EQ(keys(arr), "0 1 1 2");  // later indices are the caller's to renumber
  /* until then a walk over every index takes the first name of each index */
  JsVar *comma = jsvNewFromString(",");
  JsVar *joined = jsvArrayJoin(arr, comma);
  // The length is still 3, so the join asks for three indices; at index 1 it finds the new element
  // first and the old 10 is passed over.
  EXPECT_EQ(text(joined), "0,new,20");
  JsVar *firstName = jsvGetArrayIndex(arr, 0);
  jsvArrayInsertBefore(arr, firstName, s);
  EXPECT_EQ(keys(arr), "0 0 1 1 2");
  jsvArrayInsertBefore(arr, nullptr, s);  // no position: a push
  EXPECT_EQ(jsvGetArrayLength(arr), 4);
  jsvUnLock4(joined, comma, firstName, second);
  jsvUnLock2(s, arr);
}

TEST_F(Arr, IndexOfAndUniquePushes) {
  JsVar *obj = jsvNewObject();
  JsVar *arr = jsvNewEmptyArray();
  jsvArrayPushAndUnLock(arr, jsvNewFromInteger(1));
  jsvArrayPushAndUnLock(arr, jsvNewFromString("a"));
  jsvArrayPushAndUnLock(arr, jsvNewFromFloat(2.5));
  jsvArrayPush(arr, obj);
  jsvArrayPushAndUnLock(arr, jsvNewFromInteger(1));
  // Each row owns a lock on its value, which the loop releases. That is why the object is locked
  // again for its row: the test still needs its own lock afterwards.
  const struct {
    JsVar *value;
    bool exact;
    int expectedIndex;  // -1: not found
  } cases[] = {
    {jsvNewFromFloat(1.0), false, 0},   /* strictly equal to the inline 1 */
    {jsvNewFromString("a"), false, 1},
    {jsvNewFromString("a"), true, -1},  /* exact means the same block */
    {jsvNewFromFloat(2.5), false, 2},
    {jsvLockAgain(obj), true, 3},
    {jsvNewObject(), false, -1},
    {jsvNewFromBool(true), false, -1},
    {jsvNewFromString("1"), false, -1},
  };
  for (auto &c : cases) {
    JsVar *key = jsvGetIndexOf(arr, c.value, c.exact);
    // The result is the name of the matching element, so its integer is the index; null stands for
    // no match.
    EXPECT_EQ(key ? key->varData.integer : -1, c.expectedIndex) << jsvGetTypeOf(c.value);
    jsvUnLock2(key, c.value);
  }
  JsVar *one = jsvNewFromInteger(1);
  // Starting at index 1 passes over the match at index 0 and finds the second 1, at index 4.
  JsVar *key = jsvGetIndexOfFull(arr, one, false, true, 1);
  EXPECT_EQ(key ? key->varData.integer : -1, 4);
  jsvUnLock(key);
  /* strings are searched by character */
  JsVar *str = jsvNewFromString("xyz"), *z = jsvNewFromString("z");
  key = jsvGetIndexOf(str, z, false);
  EXPECT_EQ(key ? key->varData.integer : -1, 2);
  jsvUnLock3(key, str, z);

  JsVar *target = jsvNewEmptyArray();
  jsvArrayAddUnique(target, one);
  jsvArrayAddUnique(target, one);
  // The target already holds 1, so both of the source's 1s are dropped and three elements are
  // added.
  jsvArrayPushAll(target, arr, true);
  EXPECT_EQ(jsvGetArrayLength(target), 4);  // 1, "a", 2.5, obj
  // Without the uniqueness check all five elements are appended, 4 + 5 = 9, so index 4 begins the
  // second copy with a 1.
  jsvArrayPushAll(target, arr, false);
  EXPECT_EQ(jsvGetArrayLength(target), 9);
  JsVar *items[6];
  jsvGetArrayItems(target, 6, items);
  EXPECT_EQ(jsvGetInteger(items[0]), 1);
  EXPECT_EQ(items[3], obj);
  EXPECT_EQ(jsvGetInteger(items[4]), 1);
  jsvUnLockMany(6, items);
  JsVar *few[3];
  JsVar *pair = range(2);
  // Asking for three items from an array of two must still write the third slot, as null, because
  // the array of pointers starts uninitialised and all three are unlocked afterwards.
  jsvGetArrayItems(pair, 3, few);
  EXPECT_EQ(few[2], nullptr);
  jsvUnLockMany(3, few);
  jsvUnLock4(pair, target, one, arr);
  jsvUnLock(obj);
}

TEST_F(Arr, LengthOfEveryKind) {
  JsVar *obj = jsvNewObject();
  jsvObjectSetChildAndUnLock(obj, "a", jsvNewFromInteger(1));
  jsvObjectSetChildAndUnLock(obj, "b", jsvNewFromInteger(2));
  JsVar *str = jsvNewFromString("a string of more than one block");
  JsVar *buf = jsvNewArrayBufferWithData(5, (unsigned char *)"abcde");
  JsVar *num = jsvNewFromInteger(42);
  JsVar *arr = range(3);
  jsvSetArrayLength(arr, 10, false);
  // Objects count their children, strings their characters and buffers their elements, while an
  // array reports its set length of 10 although it has three children. A plain number and null
  // both count as 1.
  EXPECT_EQ(jsvGetLength(obj), 2);
  EXPECT_EQ(jsvGetLength(str), 31);
  EXPECT_EQ(jsvGetLength(buf), 5);
  EXPECT_EQ(jsvGetLength(num), 1);
  EXPECT_EQ(jsvGetLength(nullptr), 1);
  EXPECT_EQ(jsvGetLength(arr), 10);
  jsvUnLock4(obj, str, buf, num);
  jsvUnLock(arr);
}

TEST_F(Arr, ArrayBufferBlocks) {
  unsigned char data[] = {1, 2, 3, 250};
  JsVar *buf = jsvNewArrayBufferWithData(4, data);
  ASSERT_TRUE(jsvIsArrayBuffer(buf));
  EXPECT_EQ(buf->varData.arraybuffer.type, ARRAYBUFFERVIEW_ARRAYBUFFER);
  EXPECT_EQ(jsvGetArrayBufferLength(buf), 4u);
  JsVar *backing = jsvGetArrayBufferBackingString(buf);
  EXPECT_TRUE(jsvIsFlatString(backing));
  size_t len = 0;
  char *ptr = jsvGetDataPointer(buf, &len);
  // The data pointer leads straight into the flat string that backs the buffer, not to a copy.
  EXPECT_EQ(ptr, jsvGetFlatStringPointer(backing));
  EXPECT_EQ(len, 4u);
  jsvUnLock(backing);

  JsVar *v = jsvArrayBufferGet(buf, 3);
  EXPECT_EQ(jsvGetInteger(v), 250);
  jsvUnLock(v);
  v = jsvNewFromInteger(300);
  jsvArrayBufferSet(buf, 0, v);  // a plain buffer keeps the low byte
  jsvUnLock(v);
  v = jsvArrayBufferGet(buf, 0);
  // 300 is 256 + 44, so the byte reads back as 44.
  EXPECT_EQ(jsvGetInteger(v), 44);
  jsvUnLock(v);
  EXPECT_EQ(jsvArrayBufferGet(buf, 4), nullptr);  // past the end

  JsVar *name = jsvMakeIntoVariableName(jsvNewFromInteger(2), buf);
  // Only the type bits are replaced and the other flags are kept. The name then refers to element
  // 2 of the buffer, and reading through it gives 3.
  name->flags = (name->flags & ~(JsVarFlags)JSV_VARTYPEMASK) | JSV_ARRAYBUFFERNAME;
  v = jsvArrayBufferGetFromName(name);
  EXPECT_EQ(jsvGetInteger(v), 3);
  jsvUnLock2(v, name);

  JsVar *str = jsvNewFromString("hello");
  // A length of 0 here means the whole string, so the buffer covers all 5 characters.
  JsVar *over = jsvNewArrayBufferFromString(str, 0);
  EXPECT_EQ(jsvGetArrayBufferLength(over), 5u);
  v = jsvArrayBufferGet(over, 1);
  EXPECT_EQ(jsvGetInteger(v), 'e');
  jsvUnLock4(v, over, str, buf);
}

TEST_F(Arr, TypedArraysAreZeroFilledViews) {
  const struct {
    JsVarDataArrayBufferViewType type;
    int length;
    // Of the sizes in the table, only the 64 bytes of eight doubles get a flat backing string; 10,
    // 6 and 0 bytes do not.
    bool expectFlat;
  } cases[] = {
    {ARRAYBUFFERVIEW_UINT8, 10, false},
    {ARRAYBUFFERVIEW_UINT16, 3, false},
    {ARRAYBUFFERVIEW_FLOAT64, 8, true},
    {ARRAYBUFFERVIEW_INT32, 0, false},
    {ARRAYBUFFERVIEW_UINT24, 2, false},
  };
  for (auto &c : cases) {
    JsVar *view = jsvNewTypedArray(c.type, c.length);
    ASSERT_TRUE(jsvIsArrayBuffer(view));
    EXPECT_EQ(view->varData.arraybuffer.type, c.type);
    EXPECT_EQ(jsvGetArrayBufferLength(view), (size_t)c.length);
    JsVar *backing = jsvGetArrayBufferBackingString(view);
    // The size bits of the view type give the bytes per element, so three 16-bit elements need 3 *
    // 2 = 6 bytes of backing.
    EXPECT_EQ(jsvGetStringLength(backing), (size_t)c.length * (c.type & ARRAYBUFFERVIEW_MASK_SIZE));
    EXPECT_EQ(jsvIsFlatString(backing), c.expectFlat);
    JsvArrayBufferIterator it;
    jsvArrayBufferIteratorNew(&it, view, 0);
    int n = 0;
    while (jsvArrayBufferIteratorHasElement(&it)) {
      EXPECT_EQ(jsvArrayBufferIteratorGetFloatValue(&it), 0.0);
      jsvArrayBufferIteratorNext(&it);
      n++;
    }
    jsvArrayBufferIteratorFree(&it);
    // Counting the steps checks that the iterator stops exactly at the length, including no step
    // at all for the empty view.
    EXPECT_EQ(n, c.length);
    jsvUnLock2(backing, view);
  }
  // The element count alone would fit in 16 bits, but 40000 * 2 is 80000 bytes, which does not.
  EXPECT_EQ(jsvNewTypedArray(ARRAYBUFFERVIEW_UINT16, 40000), nullptr);
  EXPECT_EQ(takeException(), "Invalid length for ArrayBuffer\n");
  EXPECT_EQ(jsvNewTypedArray(ARRAYBUFFERVIEW_UINT8, -1), nullptr);
  EXPECT_EQ(takeException(), "Invalid length for ArrayBuffer\n");
}

TEST_F(Arr, BuffersBeyondSixteenBitsAreRefused) {
  // The pointer starts as a non-null dummy, so finding null afterwards proves that the refused
  // call wrote to it.
  char *ptr = (char *)1;
  EXPECT_EQ(jsvNewArrayBufferWithPtr(70000, &ptr), nullptr);
  EXPECT_EQ(ptr, nullptr);
  EXPECT_EQ(takeException(), "Invalid length for ArrayBuffer\n");
  JsVar *buf = jsvNewArrayBufferWithPtr(65535, &ptr);
  // 65535 is the largest length that fits in 16 bits. The pool may still lack room for it, so a
  // null result is accepted here.
  if (buf) {
    EXPECT_NE(ptr, nullptr);
    EXPECT_EQ(jsvGetArrayBufferLength(buf), 65535u);
    jsvUnLock(buf);
  }
  JsVar *text = jsvNewStringOfLength(70000, 0);
  if (!text) GTEST_SKIP() << "the pool cannot hold a 70000-byte string";
  EXPECT_EQ(jsvNewArrayBufferFromString(text, 0), nullptr);
  EXPECT_EQ(takeException(), "Invalid length for ArrayBuffer\n");
  jsvUnLock(text);
}

TEST_F(Arr, DataViewOverCopiedBytes) {
  unsigned char data[] = {9, 8, 7};
  JsVar *dv = jsvNewDataViewWithData(3, data);
  ASSERT_TRUE(jsvIsObject(dv));
  // The view is an ordinary object that keeps its buffer as a child; the lookup returns it with a
  // lock, released at the end.
  JsVar *buf = jsvObjectGetChild(dv, "buffer", 0);
  ASSERT_TRUE(jsvIsArrayBuffer(buf));
  EXPECT_EQ(jsvGetArrayBufferLength(buf), 3u);
  JsVar *v = jsvArrayBufferGet(buf, 2);
  EXPECT_EQ(jsvGetInteger(v), 7);
  EXPECT_EQ(jsvGetIntegerAndUnLock(jsvObjectGetChild(dv, "byteLength", 0)), 3);
  jsvUnLock3(v, buf, dv);
  raised = true;  // the DataView class may be set up for good on first use
}
