/*
 * Shared bring-up for the unit tests that work on a live block pool: the text
 * of a string value, the message of a pending exception, a deep nest of
 * arrays, and two fixtures
 * that start every test from a fresh pool (with or without the executor)
 * and check that every test ends with no block in use, so any
 * reference-count mistake shows up as a leak.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "jsparse.h"
#include "jsvar.h"
#include "jsvariterator.h"

/* The characters of a string value ("" for null). */
inline std::string text(JsVar *v) {
  std::string s;
  if (!v) return s;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, v, 0);
  while (jsvStringIteratorHasChar(&it)) {
    s += jsvStringIteratorGetChar(&it);
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  return s;
}

/* The message of the pending exception (or the thrown string), "" for none
 * or for a thrown value without a text. The exception is cleared and
 * execution turned back on; *raised is set when there was one. */
inline std::string takeExceptionMessage(bool *raised = nullptr) {
  JsVar *e = jspGetException();
  jspExecuteClearBits(EXEC_ERROR_MASK | EXEC_ERROR_LINE_REPORTED);
  jspExecuteSetBits(EXEC_YES);
  if (!e) return "";
  if (raised) *raised = true;
  JsVar *m = jsvIsObject(e) ? jsvObjectGetChild(e, "message", 0) : jsvLockAgain(e);
  std::string msg = jsvIsString(m) ? text(m) : "";
  jsvUnLock2(m, e);
  return msg;
}

/* An array holding an array holding ... depth arrays deep, built without
 * native recursion; returns the outermost, locked. With innermost, the
 * deepest array is handed back there, locked too. */
inline JsVar *nestedArrays(int depth, JsVar **innermost = nullptr) {
  JsVar *outer = jsvNewEmptyArray();
  JsVar *cur = jsvLockAgain(outer);
  for (int i = 0; i < depth; i++) {
    JsVar *next = jsvNewEmptyArray();
    jsvArrayPush(cur, next);
    jsvUnLock(cur);
    cur = next;
  }
  if (innermost) {
    *innermost = cur;
  } else {
    jsvUnLock(cur);
  }
  return outer;
}

/* The variable store alone: nothing may be in use at the end. */
class BarePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jsvInit(0);
    jsErrorFlags = 0;
  }
  void TearDown() override {
    EXPECT_EQ(jsvGetMemoryUsage(), 0u) << "blocks leaked";
    jsvSetMaxVarsUsed(0);
    jsvKill();
  }
};

/* The store with the executor running. Without errors the pool must be as
 * it was (and, where checkCycles is set, stopping the executor must leave no
 * cycles for the collector); raising an error may create built-in objects for
 * good, and a fixture whose scripts define globals sets keepsGlobals, so then
 * only the final check (everything gone after the executor stops and a
 * collection) applies. A fixture whose tests make classes global sets
 * collectFirst: those hold reference cycles, so the pool is collected before
 * it is compared. */
class ExecutorPoolTest : public ::testing::Test {
 protected:
  unsigned int usedBefore = 0;
  bool raised = false;
  bool keepsGlobals = false;
  bool checkCycles = false;
  bool collectFirst = false;
  void SetUp() override {
    jsvInit(0);
    jspInit();
    usedBefore = jsvGetMemoryUsage();
  }
  void TearDown() override {
    EXPECT_FALSE(jspHasError()) << "unexpected pending error: " << takeException();
    if (collectFirst) jsvGarbageCollect();
    bool poolAsBefore = !raised && !keepsGlobals;
    if (poolAsBefore) {
      EXPECT_EQ(usedBefore, jsvGetMemoryUsage()) << "blocks leaked";
    }
    jspKill();
    int collected = jsvGarbageCollect();
    if (poolAsBefore && checkCycles) {
      EXPECT_EQ(collected, 0) << "reference cycles left after the executor stopped";
    }
    EXPECT_EQ(jsvGetMemoryUsage(), 0u) << "blocks left after the executor stopped";
    jsvKill();
  }
  /* The message of the pending exception (cleared, execution back on), or "". */
  std::string takeException() { return takeExceptionMessage(&raised); }
};
