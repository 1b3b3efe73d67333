// Collector pause: the time one jsvGarbageCollect() takes with 10^5 and 10^6
// live blocks, for a wide structure (one array of small objects) and a deep
// one (a linked list of objects), once with nothing to free and once with as
// many unreachable blocks (rings of objects) beside the live ones.
//
//   gc_bench [repeats]
//
// Each row gives the median pause over the repeats and the cost per block of
// the pool that the collector had to scan.
#include "jsparse.h"
#include "jsvar.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

/* One small object: itself, names "n" (inline integer) and "s", and the string. */
static JsVar *newItem(int i) {
  JsVar *obj = jsvNewObject();
  jsvObjectSetChildAndUnLock(obj, "n", jsvNewFromInteger(i));
  jsvObjectSetChildAndUnLock(obj, "s", jsvNewFromString("item"));
  return obj;
}

/* Wide: an array holding objects; 5 blocks per element. */
static void buildWide(JsVar *holder, unsigned int blocks) {
  JsVar *arr = jsvNewEmptyArray();
  for (unsigned int i = 0; i * 5 < blocks; i++) jsvArrayPushAndUnLock(arr, newItem((int)i));
  jsvObjectSetChildAndUnLock(holder, "wide", arr);
}

/* Deep: each object's "next" is the following one; 5 blocks per object. */
static void buildDeep(JsVar *holder, unsigned int blocks) {
  JsVar *head = newItem(0);
  JsVar *cur = jsvLockAgain(head);
  for (unsigned int i = 1; i * 5 < blocks; i++) {
    JsVar *next = newItem((int)i);
    jsvObjectSetChild(cur, "next", next);
    jsvUnLock(cur);
    cur = next;
  }
  jsvUnLock(cur);
  jsvObjectSetChildAndUnLock(holder, "deep", head);
}

/* Unreachable rings of 100 objects, about `blocks` blocks in all. */
static void buildGarbage(unsigned int blocks) {
  for (unsigned int done = 0; done < blocks; done += 500) {
    JsVar *first = newItem(0);
    JsVar *cur = jsvLockAgain(first);
    for (int i = 1; i < 100; i++) {
      JsVar *next = newItem(i);
      jsvObjectSetChild(cur, "next", next);
      jsvUnLock(cur);
      cur = next;
    }
    jsvObjectSetChild(cur, "next", first);
    jsvUnLock2(cur, first);
  }
}

static double pauseMs(bool withGarbage, unsigned int garbageBlocks, int *freed) {
  if (withGarbage) buildGarbage(garbageBlocks);
  auto t0 = std::chrono::steady_clock::now();
  *freed = jsvGarbageCollect();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

int main(int argc, char **argv) {
  int repeats = argc > 1 ? atoi(argv[1]) : 7;
  if (repeats < 1) repeats = 1;
  printf("%-6s %9s %-8s %9s %9s %10s %9s\n", "shape", "live", "garbage", "pool", "freed", "pause ms", "ns/block");
  for (unsigned int live : {100000u, 1000000u}) {
    for (int deep = 0; deep < 2; deep++) {
      for (int withGarbage = 0; withGarbage < 2; withGarbage++) {
        jsvInit(0);
        jsvSetMemoryTotal(live * 2 + 65536);  // room for the garbage beside the live blocks
        jspInit();
        JsVar *holder = jsvNewObject();
        jsvObjectSetChild(execInfo.root, "holder", holder);
        if (deep) buildDeep(holder, live);
        else buildWide(holder, live);
        jsvGarbageCollect();
        unsigned int liveBlocks = jsvGetMemoryUsage();
        std::vector<double> pauses;
        int freed = 0;
        for (int r = 0; r < repeats; r++) pauses.push_back(pauseMs(withGarbage, live, &freed));
        std::sort(pauses.begin(), pauses.end());
        double median = pauses[pauses.size() / 2];
        unsigned int pool = jsvGetMemoryTotal();
        printf("%-6s %9u %-8s %9u %9d %10.3f %9.2f\n", deep ? "deep" : "wide", liveBlocks,
               withGarbage ? "as much" : "none", pool, freed, median, median * 1e6 / pool);
        jsvUnLock(holder);
        jspKill();
        jsvGarbageCollect();
        jsvKill();
      }
    }
  }
  return 0;
}
