/*
 * Variable pool benchmark: blocks used by typical values, block allocate/free
 * rate, string appending and member lookup by name. Prints one table; every
 * figure is measured in-process on a fresh pool with no executor running.
 *
 *     build/bench/pool_bench [--quick]
 */
#include <chrono>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include "jsvar.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The cost is the difference between two pool readings, so the value has to stay locked until the
// second one. Unlocking it afterwards gives the blocks back before the next case is built.
unsigned int blocksFor(JsVar *(*build)()) {
  unsigned int before = jsvGetMemoryUsage();
  JsVar *v = build();
  unsigned int used = jsvGetMemoryUsage() - before;
  jsvUnLock(v);
  return used;
}

JsVar *emptyObject() { return jsvNewObject(); }

// Same shape as objectWithString, so the gap between their two rows is what a one-character string
// costs over a small integer.
JsVar *objectWithInt() {
  JsVar *o = jsvNewObject();
  jsvObjectSetChildAndUnLock(o, "a", jsvNewFromInteger(1));
  return o;
}

JsVar *objectWithString() {
  JsVar *o = jsvNewObject();
  jsvObjectSetChildAndUnLock(o, "a", jsvNewFromString("x"));
  return o;
}

JsVar *smallArray() {
  JsVar *a = jsvNewEmptyArray();
  for (int i = 1; i <= 3; i++) jsvArrayPushAndUnLock(a, jsvNewFromInteger(i));
  return a;
}

// Also serves as the timed workload in benchStrings. Each append gets only the string and no
// position, unlike the iterator variant there. The modulo keeps the characters within a to z.
JsVar *appendedString() {
  JsVar *s = jsvNewFromEmptyString();
  for (int i = 0; i < 5000; i++) jsvAppendCharacter(s, (char)('a' + i % 26));
  return s;
}

void report(const char *what, double value, const char *unit) { printf("%-52s %14.1f %s\n", what, value, unit); }

void benchBlocks() {
  printf("%-52s %14s\n", "blocks per value", "blocks");
  struct {
    const char *name;
    JsVar *(*build)();
  } cases[] = {{"{}", emptyObject},
               {"{a:1}", objectWithInt},
               {"{a:\"x\"}", objectWithString},
               {"[1,2,3]", smallArray},
               {"5000-character string built by appending", appendedString}};
  for (auto &c : cases) printf("  %-50s %14u\n", c.name, blocksFor(c.build));
}

void benchAllocFree(int rounds) {
  // The whole batch is held before any of it is released, so 4000 integers are live at once.
  const int batch = 4000;
  std::vector<JsVar *> held(batch);
  auto start = Clock::now();
  for (int r = 0; r < rounds; r++) {
    for (int i = 0; i < batch; i++) held[i] = jsvNewFromInteger(i);
    for (int i = 0; i < batch; i++) jsvUnLock(held[i]);
  }
  double t = secondsSince(start);
  report("allocate + free one block", (double)rounds * batch / t / 1e6, "M pairs/s");

  start = Clock::now();
  // The callers' 200 or 2000 rounds give 20 or 200 lists; fewer than 10 rounds would give none.
  for (int r = 0; r < rounds / 10; r++) {
    JsVar *prev = 0;
    for (int i = 0; i < batch / 2; i++) {
      JsVar *node = jsvNewObject();
      // Each new node points at the one before, so the list grows at its head and only the newest
      // node needs a lock from here.
      if (prev) jsvObjectSetChild(node, "n", prev);
      jsvUnLock(prev);
      prev = node;
    }
    // Drops the last lock held on the list, so the cost of freeing it falls inside the timed
    // section.
    jsvUnLock(prev);
  }
  t = secondsSince(start);
  report("build + free a 2000-object linked list", (double)(rounds / 10) / t, "lists/s");
}

void benchStrings(int rounds) {
  auto start = Clock::now();
  // Creating and freeing the string are timed along with the 5000 appends.
  for (int r = 0; r < rounds; r++) jsvUnLock(appendedString());
  double t = secondsSince(start);
  report("5000 x jsvAppendCharacter", t / rounds * 1e3, "ms");

  start = Clock::now();
  for (int r = 0; r < rounds; r++) {
    JsVar *s = jsvNewFromEmptyString();
    JsvStringIterator it;
    jsvStringIteratorNew(&it, s, 0);
    // The iterator carries the append position from one character to the next; this is the
    // contrast with the test above.
    for (int i = 0; i < 5000; i++) jsvStringIteratorAppend(&it, (char)('a' + i % 26));
    jsvStringIteratorFree(&it);
    jsvUnLock(s);
  }
  t = secondsSince(start);
  report("5000 x jsvStringIteratorAppend (one iterator)", t / rounds * 1e6, "us");

  JsVar *s = appendedString();
  start = Clock::now();
  unsigned long sum = 0;
  for (int r = 0; r < rounds * 10; r++) {
    JsvStringIterator it;
    jsvStringIteratorNew(&it, s, 0);
    while (jsvStringIteratorHasChar(&it)) {
      sum += (unsigned char)jsvStringIteratorGetChar(&it);
      jsvStringIteratorNext(&it);
    }
    jsvStringIteratorFree(&it);
  }
  t = secondsSince(start);
  report("iterate a 5000-character chained string", (double)rounds * 10 * 5000 / t / 1e6, "M chars/s");
  // Using the sum keeps the compiler from dropping the reads. The text is all letters, so the sum
  // is not zero and nothing extra is printed.
  if (!sum) printf("?\n");
  jsvUnLock(s);
}

void benchLookup(int members, int rounds) {
  JsVar *obj = jsvNewObject();
  std::vector<std::string> names;
  for (int i = 0; i < members; i++) {
    names.push_back("member" + std::to_string(i));
    jsvObjectSetChildAndUnLock(obj, names.back().c_str(), jsvNewFromInteger(i));
  }
  auto start = Clock::now();
  long found = 0;
  for (int r = 0; r < rounds; r++)
    for (const std::string &n : names) {
      JsVar *child = jsvFindChildFromString(obj, n.c_str(), false);
      // Only hits are counted, and the rate below is computed from this count, so a failed lookup
      // would lower the figure.
      found += child != 0;
      jsvUnLock(child);
    }
  double t = secondsSince(start);
  char what[80];
  snprintf(what, sizeof(what), "jsvFindChildFromString, %d members (hits)", members);
  report(what, (double)found / t / 1e6, "M lookups/s");

  start = Clock::now();
  // Does as many lookups as the hit loop. Every name starts with "member", so "absent" matches
  // none of them.
  for (int r = 0; r < rounds * members; r++) jsvUnLock(jsvFindChildFromString(obj, "absent", false));
  t = secondsSince(start);
  snprintf(what, sizeof(what), "jsvFindChildFromString, %d members (miss)", members);
  report(what, (double)rounds * members / t / 1e6, "M lookups/s");
  jsvUnLock(obj);
}

}  // namespace

int main(int argc, char **argv) {
  bool quick = argc > 1 && !strcmp(argv[1], "--quick");
  int scale = quick ? 1 : 10;
  jsvInit(0);
  benchBlocks();
  printf("\n");
  benchAllocFree(200 * scale);
  benchStrings(20 * scale);
  benchLookup(10, 20000 * scale);
  // A tenth of the rounds for ten times the members keeps the lookup count equal: 10 x 20000 = 100
  // x 2000.
  benchLookup(100, 2000 * scale);
  // Read before jsvKill, while the pool still exists. The benchmarks unlock what they build, so a
  // remaining block counts as a leak and makes the exit code 1.
  unsigned int leaked = jsvGetMemoryUsage();
  jsvKill();
  if (leaked) {
    printf("LEAK: %u blocks still in use\n", leaked);
    return 1;
  }
  return 0;
}
