/*
 * Member indexes: a long random sequence of changes to large objects and
 * arrays, with every lookup compared against a plain walk of the child list,
 * and the cases where an index must give way (collection, pool reset, sparse
 * arrays, repeated keys). Each test starts from a fresh pool and must leave
 * it as it was.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "jsvar.h"
#include "jsvarindex.h"
#include "jsvariterator.h"
#include "pool_fixture.h"

namespace {

bool isIntName(const JsVar *v) { return jsvIsName(v) && jsvIsInt(v); }
bool isStringName(const JsVar *v) { return jsvIsName(v) && jsvIsString(v); }

/* The first name a walk from the front meets for an integer key. */
JsVarRef walkInt(JsVar *parent, JsVarInt key) {
  for (JsVarRef r = jsvGetFirstChild(parent); r; r = jsvGetNextSibling(_jsvGetAddressOf(r))) {
    JsVar *c = _jsvGetAddressOf(r);
    if (isIntName(c) && c->varData.integer == key) return r;
  }
  return 0;
}

/* The first name a walk from the front meets for a text key. */
JsVarRef walkText(JsVar *parent, const std::string &key) {
  for (JsVarRef r = jsvGetFirstChild(parent); r; r = jsvGetNextSibling(_jsvGetAddressOf(r))) {
    JsVar *c = _jsvGetAddressOf(r);
    if (isStringName(c) && text(c) == key) return r;
  }
  return 0;
}

JsVarRef refAndUnLock(JsVar *v) {
  JsVarRef r = jsvGetRef(v);
  jsvUnLock(v);
  return r;
}

std::string keyText(int k) {
  /* some keys fit a name's first block, some need extension blocks, some
   * are longer than the short-key path takes */
  switch (k % 3) {
    case 0: return "k" + std::to_string(k);
    case 1: return "member_" + std::to_string(k);
    default: return "a rather long member name, past thirty characters " + std::to_string(k);
  }
}

class Index : public BarePoolTest {
 protected:
  std::mt19937 rng{12345};
  int pick(int n) { return (int)(rng() % (unsigned)n); }

  void checkObject(JsVar *obj, int keySpace) {
    for (int i = 0; i < 8; i++) {
      int k = pick(keySpace);
      std::string key = keyText(k);
      JsVarRef expected = walkText(obj, key);
      ASSERT_EQ(refAndUnLock(jsvFindChildFromString(obj, key.c_str(), false)), expected) << key;
      if (expected) {
        ASSERT_TRUE(jsvIsChild(obj, _jsvGetAddressOf(expected))) << key;
      }
      JsVar *keyVar = jsvNewFromString(key.c_str());
      ASSERT_EQ(refAndUnLock(jsvFindChildFromVar(obj, keyVar, false)), expected) << key;
      jsvUnLock(keyVar);
      JsVar *intKey = jsvNewFromInteger(k);
      ASSERT_EQ(refAndUnLock(jsvFindChildFromVar(obj, intKey, false)), walkInt(obj, k)) << k;
      jsvUnLock(intKey);
    }
  }

  void checkArray(JsVar *arr, int indexSpace) {
    for (int i = 0; i < 8; i++) {
      int k = pick(indexSpace + 2) - 1;
      JsVarRef expected = walkInt(arr, k);
      ASSERT_EQ(refAndUnLock(jsvGetArrayIndex(arr, k)), expected) << k;
      if (expected) {
        ASSERT_TRUE(jsvIsChild(arr, _jsvGetAddressOf(expected))) << k;
      }
      JsVar *intKey = jsvNewFromInteger(k);
      ASSERT_EQ(refAndUnLock(jsvFindChildFromVar(arr, intKey, false)), expected) << k;
      jsvUnLock(intKey);
    }
  }

  void setText(JsVar *obj, int k, bool duplicate) {
    JsVar *v = pick(2) ? jsvNewFromInteger(k) : jsvNewFromString("v");
    if (duplicate) jsvUnLock(jsvAddNamedChild(obj, v, keyText(k).c_str()));
    else jsvObjectSetChild(obj, keyText(k).c_str(), v);
    jsvUnLock(v);
  }

  void setInt(JsVar *obj, int k) {
    JsVar *key = jsvNewFromInteger(k), *v = jsvNewFromInteger(-k);
    jsvObjectSetChildVar(obj, key, v);
    jsvUnLock2(key, v);
  }

  void removeName(JsVar *parent, JsVarRef ref) {
    if (!ref) return;
    JsVar *name = jsvLock(ref);
    jsvRemoveChild(parent, name);
    jsvUnLock(name);
  }

  /* Moves the element names from `start` to the end of the elements by
   * delta, as shift, unshift and splice do. */
  void renumberFrom(JsVar *start, int delta) {
    for (JsVarRef r = jsvGetRef(start); r; r = jsvGetNextSibling(_jsvGetAddressOf(r))) {
      JsVar *c = _jsvGetAddressOf(r);
      if (!isIntName(c)) break;
      jsvSetInteger(c, c->varData.integer + delta);
    }
  }
  /* shift's way: the first element goes and the rest move down by one */
  void shiftDown(JsVar *arr) {
    JsVar *first = jsvGetFirstName(arr);
    if (!first || !isIntName(first)) return jsvUnLock(first);
    JsVarRef next = jsvGetNextSibling(first);
    jsvRemoveChild(arr, first);
    jsvUnLock(first);
    if (next) renumberFrom(_jsvGetAddressOf(next), -1);
    jsvSetArrayLength(arr, jsvGetArrayLength(arr) - 1, false);
  }
};

TEST_F(Index, RandomChangesToAnObjectReadAsTheWalk) {
  const int keySpace = 400;
  JsVar *obj = jsvNewObject();
  for (int k = 0; k < 100; k++) setText(obj, k, false);
  jsvUnLock(jsvFindChildFromString(obj, "not there", false));
  ASSERT_TRUE(jsvIndexHas(jsvGetRef(obj))) << "a missed lookup in a large object builds its index";
  for (int step = 0; step < 4000; step++) {
    int k = pick(keySpace);
    switch (pick(8)) {
      case 0: case 1: setText(obj, k, false); break;
      case 2: setText(obj, k, pick(4) == 0); break;
      case 3: setInt(obj, k); break;
      case 4: removeName(obj, walkText(obj, keyText(k))); break;
      case 5: removeName(obj, walkInt(obj, k)); break;
      case 6: if (pick(50) == 0) jsvGarbageCollect(); break;
      default: jsvUnLock(jsvFindChildFromString(obj, keyText(k).c_str(), true)); break;
    }
    checkObject(obj, keySpace);
    if (HasFatalFailure()) break;
  }
  jsvUnLock(obj);
}

TEST_F(Index, RandomChangesToAnArrayReadAsTheWalk) {
  const int indexSpace = 600;
  JsVar *arr = jsvNewEmptyArray();
  for (int i = 0; i < 300; i++) jsvArrayPushAndUnLock(arr, jsvNewFromInteger(i));
  jsvUnLock(jsvGetArrayIndex(arr, 150));
  ASSERT_TRUE(jsvIndexHas(jsvGetRef(arr))) << "a far read in a large array builds its index";
  for (int step = 0; step < 4000; step++) {
    int k = pick(indexSpace);
    switch (pick(12)) {
      case 0: case 1: {
        JsVar *v = jsvNewFromInteger(k);
        jsvSetArrayItem(arr, k, v);
        jsvUnLock(v);
        break;
      }
      case 2: jsvArrayPushAndUnLock(arr, jsvNewFromInteger(k)); break;
      case 3: jsvUnLock(jsvArrayPop(arr)); break;
      case 4: jsvUnLock(jsvArrayPopFirst(arr)); break;
      case 5: removeName(arr, walkInt(arr, k)); break;
      case 6: {
        /* unshift's way: a new name in front, then everything after renumbered */
        JsVar *before = jsvGetArrayIndex(arr, k);
        if (before) {
          JsVar *v = jsvNewFromInteger(-k);
          jsvArrayInsertBefore(arr, before, v);
          renumberFrom(before, 1);
          jsvSetArrayLength(arr, jsvGetArrayLength(arr) + 1, false);
          jsvUnLock(v);
        }
        jsvUnLock(before);
        break;
      }
      case 7: shiftDown(arr); break;
      case 8: jsvObjectSetChildAndUnLock(arr, keyText(k).c_str(), jsvNewFromInteger(k)); break;
      case 9: if (pick(50) == 0) jsvGarbageCollect(); break;
      case 10: if (pick(400) == 0) jsvRemoveAllChildren(arr); break;
      default: jsvArrayAddToEnd(arr, 0, 0); break;
    }
    checkArray(arr, indexSpace);
    if (HasFatalFailure()) break;
  }
  jsvUnLock(arr);
}

TEST_F(Index, SparseArraysAndRepeatedKeysFallBackToTheWalk) {
  JsVar *sparse = jsvNewEmptyArray();
  for (int i = 0; i < 100; i++) {
    JsVar *v = jsvNewFromInteger(i);
    jsvSetArrayItem(sparse, i * 1000, v);
    jsvUnLock(v);
  }
  for (int i : {0, 500, 50000, 99000, 99001, -1}) {
    ASSERT_EQ(refAndUnLock(jsvGetArrayIndex(sparse, i)), walkInt(sparse, i)) << i;
  }
  /* filled in, it becomes dense enough for a vector and reads the same */
  for (int i = 0; i < 99000; i += 7) {
    JsVar *v = jsvNewFromInteger(i);
    jsvSetArrayItem(sparse, i, v);
    jsvUnLock(v);
  }
  for (int i : {0, 7, 8, 1000, 1001, 49000, 98994, 99000}) {
    ASSERT_EQ(refAndUnLock(jsvGetArrayIndex(sparse, i)), walkInt(sparse, i)) << i;
  }

  /* two members of one key: the first wins while both are there, the
   * second once the first goes */
  JsVar *obj = jsvNewObject();
  for (int k = 0; k < 100; k++) setText(obj, k, false);
  jsvUnLock(jsvFindChildFromString(obj, "none", false));
  setText(obj, 3, true);
  JsVarRef first = walkText(obj, keyText(3));
  EXPECT_EQ(refAndUnLock(jsvFindChildFromString(obj, keyText(3).c_str(), false)), first);
  removeName(obj, first);
  JsVarRef second = walkText(obj, keyText(3));
  EXPECT_NE(second, 0u);
  EXPECT_EQ(refAndUnLock(jsvFindChildFromString(obj, keyText(3).c_str(), false)), second);
  JsVar *stray = jsvNewNameFromString(keyText(5).c_str());
  EXPECT_FALSE(jsvIsChild(obj, stray)) << "a name of the same key that is not a member";
  jsvUnLock(stray);
  jsvUnLock2(sparse, obj);
}

TEST_F(Index, FreedContainersAndResetPoolsLeaveNoIndex) {
  JsVar *obj = jsvNewObject();
  for (int k = 0; k < 100; k++) setText(obj, k, false);
  jsvUnLock(jsvFindChildFromString(obj, "none", false));
  JsVarRef ref = jsvGetRef(obj);
  ASSERT_TRUE(jsvIndexHas(ref));
  jsvUnLock(obj);
  EXPECT_FALSE(jsvIndexHas(ref)) << "a freed object's index goes with it";
  /* a new container in the same block starts without one */
  JsVar *arr = jsvNewEmptyArray();
  for (int i = 0; i < 100; i++) jsvArrayPushAndUnLock(arr, jsvNewFromInteger(i));
  jsvUnLock(jsvGetArrayIndex(arr, 50));
  ASSERT_TRUE(jsvIndexHas(jsvGetRef(arr)));
  /* a cycle the collector frees: an object holding itself */
  JsVar *cycle = jsvNewObject();
  for (int k = 0; k < 100; k++) setText(cycle, k, false);
  jsvObjectSetChild(cycle, "self", cycle);
  jsvUnLock(jsvFindChildFromString(cycle, "none", false));
  JsVarRef cycleRef = jsvGetRef(cycle);
  ASSERT_TRUE(jsvIndexHas(cycleRef));
  jsvUnLock(cycle);
  EXPECT_TRUE(jsvIndexHas(cycleRef)) << "still in use until collected";
  jsvGarbageCollect();
  EXPECT_FALSE(jsvIndexHas(cycleRef)) << "a collected object's index goes with it";
  EXPECT_TRUE(jsvIndexHas(jsvGetRef(arr))) << "a surviving array keeps its index";
  EXPECT_EQ(refAndUnLock(jsvGetArrayIndex(arr, 50)), walkInt(arr, 50));
  jsvUnLock(arr);
  EXPECT_EQ(jsvIndexCount, 0u);
}

}  // namespace
