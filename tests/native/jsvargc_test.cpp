/*
 * Garbage collection and memory diagnostics: cycles reclaimed, locked roots
 * kept, the free list rebuilt in ascending order, no stale links after a
 * sweep, very long chains without native recursion, and the output of the
 * tree dump, the leak listing, block counting and path search.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <vector>

#include "jsparse.h"
#include "jsvar.h"
#include "pool_fixture.h"

namespace {

/* Console output of fn, without the carriage returns. */
template <typename Fn> std::string captured(Fn fn) {
  testing::internal::CaptureStdout();
  fn();
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  std::string clean;
  for (char c : out)
    if (c != '\r') clean += c;
  return clean;
}

size_t occurrences(const std::string &haystack, const std::string &needle) {
  size_t n = 0;
  for (size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) n++;
  return n;
}

bool freeListAscending() {
  JsVarRef prev = 0;
  for (JsVarRef ref = jsVarFirstEmpty; ref; ref = jsvGetNextSibling(_jsvGetAddressOf(ref))) {
    if (ref <= prev) return false;
    if (jsvGetType(_jsvGetAddressOf(ref)) != JSV_UNUSED) return false;
    prev = ref;
  }
  return true;
}

/* Free blocks: those on the list and those of the pool's untouched end. */
unsigned int freeBlockCount() {
  unsigned int n = jsVarsSize + 1 - jsVarFreshFrom;
  for (JsVarRef ref = jsVarFirstEmpty; ref; ref = jsvGetNextSibling(_jsvGetAddressOf(ref))) n++;
  return n;
}

class Gc : public ExecutorPoolTest {
 protected:
  Gc() { checkCycles = true; }
  /* Two objects referring to each other through members a and b. */
  void makeCycle(JsVar **pa, JsVar **pb) {
    JsVar *a = jsvNewObject(), *b = jsvNewObject();
    jsvObjectSetChild(a, "b", b);
    jsvObjectSetChild(b, "a", a);
    *pa = a;
    *pb = b;
  }
};

}  // namespace

TEST_F(Gc, CyclesNeedTheCollector) {
  JsVar *a, *b;
  makeCycle(&a, &b);
  jsvUnLock2(a, b);
  EXPECT_EQ(jsvGetMemoryUsage(), usedBefore + 4);  // two objects and two names survive counting
  EXPECT_EQ(jsvGarbageCollect(), 4);
  EXPECT_EQ(jsvGetMemoryUsage(), usedBefore);
  EXPECT_TRUE(freeListAscending());
  EXPECT_EQ(freeBlockCount(), jsvGetMemoryTotal() - usedBefore);
}

TEST_F(Gc, FreedCountIncludesFlatStringsAndValues) {
  JsVar *a, *b;
  makeCycle(&a, &b);
  JsVar *flat = jsvNewFlatStringOfLength(100);  // header + 4 data blocks
  jsvObjectSetChildAndUnLock(a, "data", flat);
  jsvObjectSetChildAndUnLock(b, "text", jsvNewFromString("a string of two blocks"));
  jsvUnLock2(a, b);
  EXPECT_EQ(jsvGarbageCollect(), 4 + 1 + 5 + 1 + 2);
  EXPECT_EQ(jsvGetMemoryUsage(), usedBefore);
  EXPECT_TRUE(freeListAscending());
  /* the rebuilt list lets a large flat string find contiguous room */
  JsVar *big = jsvNewFlatStringOfLength(28 * 100);
  EXPECT_TRUE(jsvIsFlatString(big));
  jsvUnLock(big);
}

TEST_F(Gc, LockedAndReachableBlocksSurvive) {
  JsVar *a, *b;
  makeCycle(&a, &b);
  jsvObjectSetChildAndUnLock(b, "v", jsvNewFromString("kept"));
  jsvUnLock(b);  // b is now reachable only through a, which stays locked
  EXPECT_EQ(jsvGarbageCollect(), 0);
  JsVar *bb = jsvObjectGetChild(a, "b", 0);
  JsVar *v = jsvObjectGetChild(bb, "v", 0);
  EXPECT_EQ(text(v), "kept");
  jsvUnLock3(v, bb, a);
  EXPECT_GT(jsvGarbageCollect(), 0);

  /* members of the root are reachable through the executor's lock on it */
  JsVar *g = jsvNewFromString("global");
  jsvObjectSetChild(execInfo.root, "g", g);
  jsvUnLock(g);
  EXPECT_EQ(jsvGarbageCollect(), 0);
  jsvObjectRemoveChild(execInfo.root, "g");
}

TEST_F(Gc, BusyPoolIsLeftAlone) {
  JsVar *a, *b;
  makeCycle(&a, &b);
  jsvUnLock2(a, b);
  for (MemBusyType busy : {MEMBUSY_SYSTEM, MEMBUSY_GC}) {
    isMemoryBusy = busy;
    EXPECT_EQ(jsvGarbageCollect(), 0);
    isMemoryBusy = MEM_NOT_BUSY;
    EXPECT_EQ(jsvGetMemoryUsage(), usedBefore + 4);
  }
  EXPECT_EQ(jsvGarbageCollect(), 4);
}

TEST_F(Gc, SurvivingNameOfSweptContainerKeepsNoStaleLinks) {
  JsVar *a, *b;
  makeCycle(&a, &b);
  jsvObjectSetChildAndUnLock(a, "x", jsvNewFromString("value"));
  jsvObjectSetChildAndUnLock(a, "y", jsvNewFromString("other"));
  JsVar *x = jsvFindChildFromString(a, "x", false);
  jsvUnLock2(a, b);
  EXPECT_GT(jsvGarbageCollect(), 0);
  /* x outlived its container: it must not point into freed blocks */
  EXPECT_EQ(jsvGetNextSibling(x), 0u);
  EXPECT_EQ(jsvGetPrevSibling(x), 0u);
  EXPECT_EQ(jsvGetRefs(x), 0u);
  JsVar *value = jsvSkipName(x);
  EXPECT_EQ(text(value), "value");
  jsvUnLock2(value, x);  // frees x and its value: nothing leaks
}

TEST_F(Gc, NewChildKeepsItsParentAlive) {
  JsVar *a, *b;
  makeCycle(&a, &b);
  JsVar *key = jsvNewFromString("pending");
  JsVar *child = jsvCreateNewChild(a, key, nullptr);
  jsvUnLock3(key, a, b);
  EXPECT_EQ(jsvGarbageCollect(), 0);
  ASSERT_TRUE(jsvIsNewChild(child));
  JsVar *parent = jsvLock(jsvGetNextSibling(child));
  EXPECT_TRUE(jsvIsObject(parent));
  EXPECT_EQ(jsvGetChildren(parent), 1);
  jsvUnLock2(parent, child);
  EXPECT_EQ(jsvGarbageCollect(), 4);
}

TEST_F(Gc, LongChainsNeedNoNativeRecursion) {
  const int n = 300000;
  JsVar *head = jsvNewObject();
  JsVar *cur = jsvLockAgain(head);
  for (int i = 0; i < n; i++) {
    JsVar *next = jsvNewObject();
    jsvObjectSetChild(cur, "next", next);
    jsvUnLock(cur);
    cur = next;
  }
  jsvObjectSetChild(cur, "next", head);  // close the ring
  jsvUnLock(cur);
  EXPECT_EQ(jsvGarbageCollect(), 0);  // all reachable from the locked head
  EXPECT_EQ(jsvCountJsVarsUsed(head), (unsigned int)(2 * (n + 1)));
  jsvUnLock(head);
  EXPECT_EQ(jsvGarbageCollect(), 2 * (n + 1));
  EXPECT_TRUE(freeListAscending());
}

TEST_F(Gc, CountingBlocks) {
  JsVar *flat = jsvNewFlatStringOfLength(40);
  EXPECT_EQ(jsvCountJsVarsUsed(flat), 3u);
  JsVar *obj = jsvNewObject();
  jsvObjectSetChildAndUnLock(obj, "a", jsvNewFromInteger(1));
  EXPECT_EQ(jsvCountJsVarsUsed(obj), 2u);
  EXPECT_EQ(jsvCountJsVarsUsed(obj), 2u);  // the guard bits were cleared
  jsvObjectSetChildAndUnLock(obj, "longer name", jsvNewFromString("text of 22 characters"));
  EXPECT_EQ(jsvCountJsVarsUsed(obj), 2u + 2 + 2);  // name with extension, string with extension
  jsvObjectSetChild(obj, "self", obj);
  jsvObjectSetChild(obj, "flat", flat);
  jsvObjectSetChild(obj, "flat2", flat);  // shared: counted once
  EXPECT_EQ(jsvCountJsVarsUsed(obj), 6u + 1 + 1 + 3 + 2);  // names self, flat, flat2 (two blocks), the flat string
  JsVar *buf = jsvNewTypedArray(ARRAYBUFFERVIEW_UINT8, 100);
  EXPECT_EQ(jsvCountJsVarsUsed(buf), 2u + 5);  // view, buffer, flat backing string of 1 + 4 blocks
  EXPECT_EQ(jsvCountJsVarsUsed(nullptr), 0u);
  jsvRemoveAllChildren(obj);
  jsvUnLock3(flat, obj, buf);
}

TEST_F(Gc, TraceTree) {
  JsVar *obj = jsvNewObject();
  jsvObjectSetChildAndUnLock(obj, "n", jsvNewFromInteger(5));
  jsvObjectSetChildAndUnLock(obj, "f", jsvNewFromFloat(1.5));
  JsVar *arr = jsvNewEmptyArray();
  jsvArrayPushAndUnLock(arr, jsvNewFromBool(true));
  jsvObjectSetChildAndUnLock(obj, "arr", arr);
  jsvObjectSetChild(obj, "me", obj);
  std::string out = captured([&] { jsvTrace(obj, 0); });
  EXPECT_EQ(out.rfind("#", 0), 0u) << out;
  for (const char *piece : {"Object { ", "Name String [1 blocks] \"n\"= int 5\n", "Double 1.5", "Array(1) [ ",
                            "Name Integer 0= bool true\n", "String [1 blocks] \"me\"", "]", "}\n"})
    EXPECT_NE(out.find(piece), std::string::npos) << piece << " in\n" << out;
  /* the object inside itself is printed once, the inner occurrence as "..." */
  EXPECT_EQ(occurrences(out, "Object { "), 1u) << out;
  EXPECT_EQ(occurrences(out, "...\n"), 1u) << out;
  jsvRemoveAllChildren(obj);
  jsvUnLock(obj);

  EXPECT_EQ(captured([] { jsvTrace(nullptr, 2); }), "  undefined\n");
  JsVar *key = jsvNewFromString("k");
  JsVar *child = jsvCreateNewChild(execInfo.root, key, nullptr);
  out = captured([&] { jsvTrace(child, 0); });
  EXPECT_NE(out.find("NewChild PARENT:"), std::string::npos) << out;
  EXPECT_NE(out.find("CHILD: String [1 blocks] \"k\""), std::string::npos) << out;
  jsvUnLock2(child, key);
}

/* Runs fn on a thread with a small native stack. */
template <typename Fn> void onSmallStack(size_t stackBytes, Fn fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackBytes);
  pthread_t thread;
  auto trampoline = [](void *arg) -> void * {
    (*static_cast<Fn *>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &fn), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST_F(Gc, TraceOfDeepNestingUsesNoNativeStack) {
  /* deep enough that a walk recursing per level would overflow the small
   * stack, shallow enough that the ever-growing indentation stays printable */
  const int depth = 1000;
  JsVar *outer = nestedArrays(depth);
  std::string out = captured([&] { onSmallStack(64 * 1024, [&] { jsvTrace(outer, 0); }); });
  EXPECT_EQ(occurrences(out, "Array("), (size_t)depth + 1);
  jsvUnLock(outer);
}

TEST_F(Gc, ShowAllocatedListsOnlyBlocksInUse) {
  JsVar *leak = jsvNewFromString("leaked");
  std::string out = captured([] { jsvShowAllocated(); });
  char expected[64];
  snprintf(expected, sizeof(expected), "USED VAR #%u:", jsvGetRef(leak));
  EXPECT_NE(out.find(expected), std::string::npos) << out;
  EXPECT_NE(out.find("String [1 blocks] \"leaked\""), std::string::npos) << out;
  /* the listing shows the block as it is (one lock, held here) */
  EXPECT_NE(out.find("[r0,l1] String"), std::string::npos) << out;
  jsvUnLock(leak);

  JsVar *flat = jsvNewFlatStringOfLength(56);  // its data blocks are not listed
  out = captured([] { jsvShowAllocated(); });
  EXPECT_EQ(occurrences(out, "USED VAR"), usedBefore + 1) << out;
  jsvUnLock(flat);
}

TEST_F(Gc, ShowAllocatedPrintsNothingForAnEmptyPool) {
  jspKill();
  jsvGarbageCollect();
  EXPECT_EQ(captured([] { jsvShowAllocated(); }), "");
  jspInit();
}

TEST_F(Gc, PathFromRoot) {
  JsVar *element = jsvNewObject();
  JsVar *a = jsvNewObject();
  jsvObjectSetChild(a, "b", element);
  jsvObjectSetChildAndUnLock(execInfo.root, "a", a);
  JsVar *arr = jsvNewEmptyArray();
  JsVar *holder = jsvNewObject();
  jsvObjectSetChild(holder, "y", element);
  jsvArrayPushAndUnLock(arr, jsvNewFromInteger(0));
  jsvArrayPushAndUnLock(arr, holder);
  jsvObjectSetChildAndUnLock(execInfo.root, "list", arr);
  JsVar *deep = jsvNewObject();
  jsvObjectSetChild(deep, "z", element);
  jsvObjectSetChildAndUnLock(execInfo.root, "\xFFhidden", deep);

  const struct {
    JsVar *root;
    int maxDepth;
    JsVar *ignoreParent;
    const char *expected;  // null: not found
  } cases[] = {
    {execInfo.root, 4, nullptr, "a.b"},
    {execInfo.root, 1, nullptr, nullptr},
    {execInfo.root, 0, nullptr, nullptr},
    {execInfo.root, -3, nullptr, nullptr},
    {arr, 2, nullptr, "1.y"},
    {a, 1, nullptr, "b"},
    {a, 1, a, nullptr},
    {execInfo.root, 4, a, "list[\"1\"].y"},  /* through an array: a valid accessor chain */
  };
  for (auto &c : cases) {
    JsVar *path = jsvGetPathTo(c.root, element, c.maxDepth, c.ignoreParent);
    if (c.expected) {
      ASSERT_NE(path, nullptr) << c.expected;
      EXPECT_EQ(text(path), c.expected);
    } else {
      EXPECT_EQ(path, nullptr) << text(path);
    }
    jsvUnLock(path);
  }
  /* the shortest of several routes */
  jsvObjectSetChild(execInfo.root, "direct", element);
  JsVar *path = jsvGetPathTo(execInfo.root, element, 4, nullptr);
  EXPECT_EQ(text(path), "direct");
  jsvUnLock(path);
  for (const char *k : {"a", "list", "direct", "\xFFhidden"}) jsvObjectRemoveChild(execInfo.root, k);
  jsvUnLock(element);
}

TEST_F(Gc, TraceLockInfo) {
  JsVar *s = jsvNewFromString("s");
  jsvRef(s);
  char expected[64];
  snprintf(expected, sizeof(expected), "#%u[r1,l1] ", jsvGetRef(s));
  EXPECT_EQ(captured([&] { jsvTraceLockInfo(s); }), expected);
  jsvUnRef(s);
  jsvUnLock(s);
}
