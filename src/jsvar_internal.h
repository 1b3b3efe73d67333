/*
 * What the block pool (jsvar.cpp) shares with the names, objects and strings
 * built on it (jsvarobject.cpp, jsvarstring.cpp): the cheap forms of taking a
 * block's number, dropping a reference and returning a block to the free
 * list, inlined where they are used, and the linking of the pool's fresh end.
 */
#pragma once

#include "jshardware.h"
#include "jsvar.h"

/* The number of a block known to be in the pool (jsvGetRef without its range check). */
static ALWAYS_INLINE JsVarRef jsvPoolRef(const JsVar *v) { return (JsVarRef)(v - jsVarPoolBase) + 1; }

/* Drops a reference; a block left with neither locks nor references is freed
 * as unlocking it would, without taking and releasing a lock first. */
static ALWAYS_INLINE void jsvUnRefAndFreeIfNeeded(JsVar *v) {
  jsvUnRef(v);
  if (!(v->flags & JSV_LOCK_MASK) && !v->varData.ref.refs) jsvUnLockFreeIfNeeded(v);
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

static ALWAYS_INLINE void jsvFreePtrInternal(JsVar *v) { jsvFreeBlock(v, jsvPoolRef(v)); }

/* Puts the extension blocks of string v back on the free list (v stays):
 * a chain belongs to its string alone. */
static ALWAYS_INLINE void jsvFreeStringChain(JsVar *v) {
  jsvStringChainFreed(v);
  for (JsVarRef ext = v->varData.ref.lastChild; ext;) {
    JsVar *e = _jsvGetAddressOf(ext);
    JsVarRef next = e->varData.ref.lastChild;
    jsvFreeBlock(e, ext);
    ext = next;
  }
}

/* Moves `count` blocks (a few pages' worth at the least, fewer if the end is
 * shorter) from the pool's fresh end to the front of the free list, in
 * ascending order. False when the fresh end is used up. */
bool jsvLinkFresh(size_t count);
