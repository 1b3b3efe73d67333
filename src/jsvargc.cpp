/*
 * Garbage collection and memory diagnostics: the mark-and-sweep collector that
 * reclaims cycles and rebuilds the free list in ascending order, the tree dump
 * of a value (jsvTrace), the listing of blocks still in use, block counting
 * and the path from a root to a value.
 *
 * Invariants:
 *  - No walk here recurses on the native stack in proportion to the data:
 *    marking, counting and tracing use explicit work lists on the host heap
 *    (the pool itself refuses allocation while the collector runs).
 *  - Every pool scan steps over the data blocks of flat strings, which carry
 *    no type code of their own.
 *  - After a collection no surviving block refers to a freed one: references
 *    that freed blocks held on survivors are dropped, and a surviving name
 *    that sat in a freed container leaves it with its links cleared.
 *  - Every JSV_IS_RECURSING mark set by counting is cleared again before
 *    returning.
 */
#include "jsvar.h"
#include "jsvarindex.h"
#include "jsvariterator.h"
#include "jsutils.h"
#include "jsparse.h"
#include "jshardware.h"
#include "jsinteractive.h"
#include "jslextape.h"
#include "jswrapper.h"

#include <unordered_map>
#include <vector>

/* Blocks to visit; kept between collections so its storage is reused. */
static std::vector<JsVarRef> gcWorkList;

static ALWAYS_INLINE JsVar *gc_peek(JsVarRef ref) { return _jsvGetAddressOf(ref); }

/* Blocks a pool scan must step over after this one (flat-string data). */
static ALWAYS_INLINE JsVarRef gc_skipAfter(const JsVar *v) {
  return jsvIsFlatString(v) ? (JsVarRef)jsvGetFlatStringBlocks(v) : 0;
}

static ALWAYS_INLINE bool gc_isMarked(const JsVar *v) { return (v->flags & JSV_GARBAGE_COLLECT) != 0; }

/* A block still in use that marking found reachable. */
static ALWAYS_INLINE bool gc_isSurvivor(JsVarRef ref) {
  JsVar *v = gc_peek(ref);
  return jsvGetType(v) != JSV_UNUSED && !gc_isMarked(v);
}

/* A single-value reference that the block owns (names with inline values hold none). */
static ALWAYS_INLINE JsVarRef gc_valueRef(const JsVar *v) {
  return jsvHasSingleChild(v) ? jsvGetFirstChild(v) : 0;
}

/* Clears the marks of a chained string's extension blocks. */
static ALWAYS_INLINE void gc_markExtensions(const JsVar *v) {
  for (JsVarRef ext = jsvGetLastChild(v); ext; ext = jsvGetLastChild(gc_peek(ext)))
    gc_peek(ext)->flags &= ~(JsVarFlags)JSV_GARBAGE_COLLECT;
}

/* Whether a string block owns an extension chain (flat and native ones do not). */
static ALWAYS_INLINE bool gc_hasExtensions(const JsVar *v) {
  return jsvHasCharacterData(v) && !jsvIsFlatString(v) && !jsvIsNativeString(v);
}

/* Unmarks a block reached from a live one. Leaves (numbers, plain strings)
 * are finished at once; anything that refers onwards goes on the work list,
 * so this never recurses. */
static ALWAYS_INLINE void gc_visit(JsVarRef ref) {
  if (!ref) return;
  JsVar *v = gc_peek(ref);
  if (!gc_isMarked(v)) return;
  v->flags &= ~(JsVarFlags)JSV_GARBAGE_COLLECT;
  if (jsvHasChildren(v) || jsvIsName(v) || jsvHasSingleChild(v)) {
    gcWorkList.push_back(ref);
  } else if (gc_hasExtensions(v)) {
    gc_markExtensions(v);
  }
}

/* Everything a live, already unmarked block refers to. */
static ALWAYS_INLINE void gc_markReferences(JsVar *v) {
  if (gc_hasExtensions(v)) gc_markExtensions(v);
  gc_visit(gc_valueRef(v));
  /* a name waiting to join its parent keeps that parent alive */
  if (jsvIsNewChild(v)) gc_visit(jsvGetNextSibling(v));
}

/* Clears the mark on everything reachable from the blocks on the work list.
 * The member names of a container are handled in place rather than queued:
 * they are most of the blocks, and each refers to one value at most. */
static void jsvGarbageCollectMarkUsed(void) {
  while (!gcWorkList.empty()) {
    JsVar *v = gc_peek(gcWorkList.back());
    gcWorkList.pop_back();
    gc_markReferences(v);
    if (!jsvHasChildren(v)) continue;
    for (JsVarRef child = jsvGetFirstChild(v); child;) {
      JsVar *name = gc_peek(child);
      if (gc_isMarked(name)) {
        name->flags &= ~(JsVarFlags)JSV_GARBAGE_COLLECT;
        gc_markReferences(name);
      }
      child = jsvGetNextSibling(name);
    }
  }
}

/* Drops what an unreachable block holds on survivors, while every link is
 * still intact (the sweep overwrites links of freed blocks). */
static void gc_releaseSurvivors(JsVar *v) {
  JsVarRef value = gc_valueRef(v);
  if (value && gc_isSurvivor(value)) jsvUnRef(gc_peek(value));
  if (jsvIsNewChild(v)) {
    JsVarRef parent = jsvGetNextSibling(v);
    if (gc_isSurvivor(parent)) {
      JsVar *p = gc_peek(parent);
      jsvUnRef(p);
      jsvUnRef(p);
    }
  }
  if (jsvHasChildren(v)) {
    JsVarRef child = jsvGetFirstChild(v);
    while (child) {
      JsVar *c = gc_peek(child);
      JsVarRef next = jsvGetNextSibling(c);
      if (gc_isSurvivor(child)) {
        jsvSetNextSibling(c, 0);
        jsvSetPrevSibling(c, 0);
        jsvUnRef(c);
      }
      child = next;
    }
  }
}

int jsvGarbageCollect(void) {
  if (isMemoryBusy != MEM_NOT_BUSY) return 0;
  jsvEverythingChanged();
  jsvStringChainsForget();
  isMemoryBusy = MEMBUSY_GC;
  /* the fresh end holds nothing to mark and must stay unwritten */
  const JsVarRef size = jsVarFreshFrom - 1;

  /* mark everything; the locked blocks are the roots */
  gcWorkList.clear();
  for (JsVarRef ref = 1; ref <= size; ref++) {
    JsVar *v = gc_peek(ref);
    if (jsvGetType(v) == JSV_UNUSED) continue;
    if (jsvGetLocks(v)) gcWorkList.push_back(ref);
    else v->flags |= JSV_GARBAGE_COLLECT;
    ref += gc_skipAfter(v);
  }
  jsvGarbageCollectMarkUsed();

  for (JsVarRef ref = 1; ref <= size; ref++) {
    JsVar *v = gc_peek(ref);
    if (jsvGetType(v) != JSV_UNUSED && gc_isMarked(v)) gc_releaseSurvivors(v);
    if (jsvGetType(v) != JSV_UNUSED) ref += gc_skipAfter(v);
  }

  int freed = 0;
  JsVarRef lastFree = 0;
  jshInterruptOff();
  jsVarFirstEmpty = 0;
  for (JsVarRef ref = 1; ref <= size; ref++) {
    JsVar *v = gc_peek(ref);
    JsVarRef blocks = 1;
    bool isFree = jsvGetType(v) == JSV_UNUSED;
    if (!isFree) {
      blocks += gc_skipAfter(v);
      if (!gc_isMarked(v)) {
        ref += blocks - 1;
        continue;
      }
      jslTapeOnFree(ref);
      freed += (int)blocks;
    }
    for (JsVarRef i = 0; i < blocks; i++) {
      JsVar *b = gc_peek(ref + i);
      b->flags = 0;
      if (lastFree) jsvSetNextSibling(gc_peek(lastFree), ref + i);
      else jsVarFirstEmpty = ref + i;
      lastFree = ref + i;
    }
    ref += blocks - 1;
  }
  if (lastFree) jsvSetNextSibling(gc_peek(lastFree), 0);
  touchedFreeList = true;
  jshInterruptOn();
  /* a container that survives keeps its list, and so its index */
  jsvIndexForgetFreed();

  if (gcWorkList.capacity() > 65536) std::vector<JsVarRef>().swap(gcWorkList);
  isMemoryBusy = MEM_NOT_BUSY;
  return freed;
}

/* ------------------------------------------------------------------ counting */

unsigned int jsvCountJsVarsUsed(JsVar *v) {
  if (!v) return 0;
  std::vector<JsVarRef> visited;
  std::vector<JsVarRef> pending;
  auto enter = [&](JsVarRef ref) {
    if (!ref) return;
    JsVar *b = gc_peek(ref);
    if (b->flags & JSV_IS_RECURSING) return;
    b->flags |= JSV_IS_RECURSING;
    visited.push_back(ref);
    pending.push_back(ref);
  };
  enter(jsvGetRef(v));
  unsigned int count = 0;
  while (!pending.empty()) {
    JsVar *b = gc_peek(pending.back());
    pending.pop_back();
    count += 1 + (unsigned int)gc_skipAfter(b);
    if (jsvHasCharacterData(b) && !jsvIsFlatString(b) && !jsvIsNativeString(b)) {
      for (JsVarRef ext = jsvGetLastChild(b); ext; ext = jsvGetLastChild(gc_peek(ext))) count++;
    }
    enter(gc_valueRef(b));
    if (jsvHasChildren(b)) {
      for (JsVarRef child = jsvGetFirstChild(b); child; child = jsvGetNextSibling(gc_peek(child))) enter(child);
    }
  }
  for (JsVarRef ref : visited) gc_peek(ref)->flags &= ~(JsVarFlags)JSV_IS_RECURSING;
  return count;
}

/* ------------------------------------------------------------------- tracing */

void jsvTraceLockInfo(JsVar *v) {
  jsiConsolePrintf("#%d[r%d,l%d] ", jsvGetRef(v), jsvGetRefs(v), jsvGetLocks(v));
}

static void trace_indent(int indent) {
  static const char spaces[] = "                                ";
  while (indent > 0) {
    int n = indent < (int)sizeof(spaces) - 1 ? indent : (int)sizeof(spaces) - 1;
    jsiConsolePrintString(&spaces[sizeof(spaces) - 1 - n]);
    indent -= n;
  }
}

/* Depth of the first occurrence of every block below base, breadth first, over
 * the same edges the tree follows (a name's value, a container's members). */
static std::unordered_map<JsVarRef, int> trace_levels(JsVar *base) {
  std::unordered_map<JsVarRef, int> levels;
  std::vector<JsVarRef> current, next;
  JsVarRef baseRef = jsvGetRef(base);
  if (!baseRef) return levels;
  levels[baseRef] = 0;
  current.push_back(baseRef);
  for (int level = 1; !current.empty(); level++) {
    next.clear();
    for (JsVarRef ref : current) {
      JsVar *v = gc_peek(ref);
      auto reach = [&](JsVarRef target) {
        if (target && levels.emplace(target, level).second) next.push_back(target);
      };
      if (jsvIsName(v)) reach(gc_valueRef(v));
      if (jsvHasChildren(v)) {
        for (JsVarRef child = jsvGetFirstChild(v); child; child = jsvGetNextSibling(gc_peek(child))) reach(child);
      }
    }
    current.swap(next);
  }
  return levels;
}

static unsigned int trace_stringBlocks(JsVar *v) {
  if (jsvIsFlatString(v)) return 1 + (unsigned int)jsvGetFlatStringBlocks(v);
  unsigned int blocks = 1;
  if (!jsvIsNativeString(v))
    for (JsVarRef ext = jsvGetLastChild(v); ext; ext = jsvGetLastChild(gc_peek(ext))) blocks++;
  return blocks;
}

static void trace_printType(JsVar *var) {
  if (jsvIsObject(var)) jsiConsolePrintString("Object { ");
  else if (jsvIsGetterOrSetter(var)) jsiConsolePrintString("Getter/Setter { ");
  else if (jsvIsArray(var)) jsiConsolePrintf("Array(%d) [ ", jsvGetArrayLength(var));
  else if (jsvIsNativeFunction(var))
    jsiConsolePrintf("NativeFunction 0x%x (%d) { ", var->varData.native.ptr, var->varData.native.argTypes);
  else if (jsvIsFunction(var)) {
    jsiConsolePrintString("Function { ");
    if (jsvIsFunctionReturn(var)) jsiConsolePrintString("return ");
  } else if (jsvIsPin(var)) jsiConsolePrintf("Pin %d", jsvGetInteger(var));
  else if (jsvIsInt(var)) jsiConsolePrintf("Integer %d", var->varData.integer);
  else if (jsvIsBoolean(var)) jsiConsolePrintf("Bool %s", var->varData.integer ? "true" : "false");
  else if (jsvIsFloat(var)) jsiConsolePrintf("Double %f", jsvGetFloatData(var));
  else if (jsvIsFunctionParameter(var)) jsiConsolePrintf("Param %q ", var);
  else if (jsvIsArrayBufferName(var)) jsiConsolePrintf("ArrayBufferName[%d] ", var->varData.integer);
  else if (jsvIsArrayBuffer(var)) {
    const char *name = jswGetBasicObjectName(var);
    jsiConsolePrintf("%s ", name ? name : "unknown ArrayBuffer");
  } else if (jsvIsString(var)) {
    const char *prefix = jsvIsFlatString(var) ? "Flat" : (jsvIsNativeString(var) ? "Native" : "");
    jsiConsolePrintf("%sString [%d blocks] %q", prefix, trace_stringBlocks(var), var);
  } else jsiConsolePrintf("Unknown %d", var->flags & ~(JsVarFlags)JSV_LOCK_MASK);
}

typedef enum { TRACE_START, TRACE_AFTER_PARENT, TRACE_BODY, TRACE_MEMBERS, TRACE_CLOSE } TracePhase;

typedef struct {
  JsVar *var;      /* the value printed by this frame */
  bool owned;      /* this frame holds a lock on var */
  int indent;
  int level;
  TracePhase phase;
  JsVar *member;   /* next member of a container, locked */
} TraceFrame;

static char trace_closingChar(JsVar *var) {
  if (jsvIsObject(var) || jsvIsGetterOrSetter(var) || jsvIsFunction(var)) return '}';
  if (jsvIsArray(var)) return ']';
  return ' ';
}

/* Prints the tree of var; the base of the "..." test is base. Iterative: the
 * frames live on the host heap, so deep structures cost no native stack. */
static void _jsvTrace(JsVar *var, int indent, JsVar *base) {
  std::unordered_map<JsVarRef, int> levels = trace_levels(base);
  std::vector<TraceFrame> frames;
  frames.push_back(TraceFrame{var, false, indent, 0, TRACE_START, 0});
  while (!frames.empty()) {
    TraceFrame *f = &frames.back();
    JsVar *v = f->var;
    switch (f->phase) {
    case TRACE_START: {
      trace_indent(f->indent);
      if (!v) {
        jsiConsolePrintString("undefined");
        frames.pop_back();
        break;
      }
      jsvTraceLockInfo(v);
      auto found = levels.find(jsvGetRef(v));
      if (found != levels.end() && found->second < f->level) {
        jsiConsolePrintString("...\n");
        if (f->owned) jsvUnLock(v);
        frames.pop_back();
        break;
      }
      if (jsvIsNewChild(v)) {
        jsiConsolePrintString("NewChild PARENT:");
        f->phase = TRACE_AFTER_PARENT;
        TraceFrame parent{jsvLock(jsvGetNextSibling(v)), true, f->indent + 2, f->level + 1, TRACE_START, 0};
        frames.push_back(parent);
        break;
      }
      if (jsvIsName(v)) jsiConsolePrintString("Name ");
      f->phase = TRACE_BODY;
      break;
    }
    case TRACE_AFTER_PARENT:
      jsiConsolePrintString("CHILD: ");
      f->phase = TRACE_BODY;
      break;
    case TRACE_BODY:
      trace_printType(v);
      f->phase = TRACE_CLOSE;
      if (jsvIsName(v)) {
        if (jsvIsNameInt(v)) {
          jsiConsolePrintf("= int %d\n", (JsVarInt)jsvGetFirstChild(v));
        } else if (jsvIsNameIntBool(v)) {
          jsiConsolePrintf("= bool %s\n", jsvGetFirstChild(v) ? "true" : "false");
        } else if (gc_valueRef(v)) {
          TraceFrame value{jsvLock(gc_valueRef(v)), true, f->indent + 2, f->level + 1, TRACE_START, 0};
          frames.push_back(value);
        }
      } else if (jsvHasChildren(v)) {
        f->member = jsvLockSafe(jsvGetFirstChild(v));
        f->phase = TRACE_MEMBERS;
      }
      break;
    case TRACE_MEMBERS:
      if (f->member && jspIsInterrupted()) {
        jsvUnLock(f->member);
        f->member = 0;
      }
      if (f->member) {
        JsVar *member = f->member;
        f->member = jsvLockSafe(jsvGetNextSibling(member));
        jsiConsolePrintString("\n");
        TraceFrame child{member, true, f->indent + 2, f->level + 1, TRACE_START, 0};
        frames.push_back(child);
      } else {
        jsiConsolePrintString("\n");
        trace_indent(f->indent);
        f->phase = TRACE_CLOSE;
      }
      break;
    case TRACE_CLOSE:
      jsiConsolePrintf("%c", trace_closingChar(v));
      if (f->owned) jsvUnLock(v);
      frames.pop_back();
      break;
    }
  }
}

void jsvTrace(JsVar *var, int indent) {
  MemBusyType wasBusy = isMemoryBusy;
  isMemoryBusy = MEM_NOT_BUSY;
  _jsvTrace(var, indent, var);
  isMemoryBusy = wasBusy;
  jsiConsolePrintString("\n");
}

void jsvShowAllocated(void) {
  for (JsVarRef ref = 1; ref <= jsVarsSize; ref++) {
    JsVar *v = gc_peek(ref);
    if (jsvGetType(v) == JSV_UNUSED) continue;
    jsiConsolePrintf("USED VAR #%d:", ref);
    jsvTrace(v, 2);
    ref += gc_skipAfter(v);
  }
}

/* ---------------------------------------------------------------- path search */

/* A path found below some container: its text and the length of its first
 * segment (the key inside that container). */
typedef struct {
  JsVar *text;
  size_t firstLength;
} PathFound;

static bool path_isHiddenKey(JsVar *key) {
  return jsvIsString(key) && (unsigned char)jsvGetCharInString(key, 0) == 0xFF;
}

/* Joins the key of a member with the path found inside its value. */
static PathFound path_join(JsVar *key, JsVar *value, PathFound sub) {
  PathFound r;
  JsVar *keyText = jsvAsString(key);
  r.firstLength = jsvGetStringLength(keyText);
  if (jsvIsObject(value)) {
    r.text = jsvVarPrintf("%v.%v", keyText, sub.text);
  } else {
    JsVar *first = jsvNewFromStringVar(sub.text, 0, sub.firstLength);
    r.text = jsvVarPrintf("%v[%q]", keyText, first);
    if (r.text) jsvAppendStringVar(r.text, sub.text, sub.firstLength, JSVAPPENDSTRINGVAR_MAXLENGTH);
    jsvUnLock(first);
  }
  jsvUnLock2(keyText, sub.text);
  return r;
}

/* Depth-first search of at most maxDepth levels. */
static PathFound path_search(JsVar *root, JsVar *element, int maxDepth, JsVar *ignoreParent) {
  PathFound none = {0, 0};
  if (maxDepth <= 0 || !jsvIsIterable(root)) return none;
  JsvIterator it;
  jsvIteratorNew(&it, root, JSIF_DEFINED_ARRAY_ElEMENTS);
  while (jsvIteratorHasElement(&it)) {
    JsVar *key = jsvIteratorGetKey(&it);
    if (path_isHiddenKey(key)) {
      jsvUnLock(key);
      jsvIteratorNext(&it);
      continue;
    }
    JsVar *value = jsvIteratorGetValue(&it);
    PathFound found = none;
    if (value == element && root != ignoreParent) {
      found.text = jsvAsString(key);
      found.firstLength = jsvGetStringLength(found.text);
    } else if (value && value != root &&
               (jsvIsObject(value) || jsvIsArray(value) || jsvIsFunction(value))) {
      PathFound sub = path_search(value, element, maxDepth - 1, ignoreParent);
      if (sub.text) found = path_join(key, value, sub);
    }
    jsvUnLock2(key, value);
    if (found.text) {
      jsvIteratorFree(&it);
      return found;
    }
    jsvIteratorNext(&it);
  }
  jsvIteratorFree(&it);
  return none;
}

JsVar *jsvGetPathTo(JsVar *root, JsVar *element, int maxDepth, JsVar *ignoreParent) {
  /* deepen one level at a time, so the shortest route wins */
  for (int depth = 1; depth <= maxDepth; depth++) {
    PathFound found = path_search(root, element, depth, ignoreParent);
    if (found.text) return found.text;
  }
  return 0;
}
