/*
 * String values: chained strings (a first block plus 20-character extension
 * blocks linked through lastChild), flat strings (a header followed by
 * contiguous data blocks) and native strings (text outside the pool), the
 * string iterator that hides the block boundaries, and the string builders,
 * readers, comparisons and line/column helpers built on it.
 *
 * Invariants:
 *  - Every block of a chain is full except the last, so only the empty string
 *    has an empty first block.
 *  - Builders only ever append to chained strings; flat strings never grow and
 *    native strings are never written.
 *  - Out of memory while building truncates the text silently (the allocator
 *    sets the low-memory flag); it never fails half-linked.
 */
#include "jsvar.h"
#include "jsvar_internal.h"

#include <stdarg.h>

#include "jshardware.h"

/* ------------------------------------------------------- block capacities */

size_t jsvGetMaxCharactersInVar(const JsVar *v) {
  if (jsvIsStringExt(v)) return JSVAR_DATA_STRING_MAX_LEN;
  if (jsvIsName(v)) return JSVAR_DATA_STRING_NAME_LEN;
  return JSVAR_DATA_STRING_LEN;
}

/* First type code of the chained family a code belongs to, or 0 for none. */
static inline unsigned int jsvStringFamilyBase(unsigned int t) {
  if (t >= JSV_NAME_STRING_INT_0 && t <= JSV_NAME_STRING_INT_MAX) return JSV_NAME_STRING_INT_0;
  if (t >= JSV_NAME_STRING_0 && t <= JSV_NAME_STRING_MAX) return JSV_NAME_STRING_0;
  if (t >= JSV_STRING_0 && t <= JSV_STRING_MAX) return JSV_STRING_0;
  if (t >= JSV_STRING_EXT_0 && t <= JSV_STRING_EXT_MAX) return JSV_STRING_EXT_0;
  return 0;
}

void jsvSetCharactersInVar(JsVar *v, size_t chars) {
  unsigned int base = jsvStringFamilyBase(jsvGetType(v));
  if (base) v->flags = (v->flags & ~JSV_VARTYPEMASK) | (base + (unsigned int)chars);
}

static inline bool jsvIsChainedString(const JsVar *v) {
  return jsvIsString(v) && !jsvIsFlatString(v) && !jsvIsNativeString(v);
}

/* A chained string or name held entirely in its first block: the usual shape
 * of keys, names and short values, whose characters can be used in place. */
static ALWAYS_INLINE bool jsvIsSingleBlockString(const JsVar *v) {
  return jsvTypeIn(v, _JSV_STRING_START, JSV_STRING_MAX) && !v->varData.ref.lastChild;
}

/* Lock-free reading for callers that hold a lock on the string: a stretch of contiguous characters of a string and the block after it. */
typedef struct {
  const char *p;
  size_t n;
  JsVarRef next;
} JsvCharRun;

static inline void jsvCharRunLoad(JsvCharRun *r, const JsVar *v) {
  if (jsvIsFlatString(v)) {
    r->p = (const char *)(v + 1);
    r->n = (uint32_t)v->varData.integer;
    r->next = 0;
  } else if (jsvIsNativeString(v)) {
    r->p = jsvGetNativeStringPtr(v);
    r->n = r->p ? v->varData.nativeStr.len : 0;
    r->next = 0;
  } else {
    r->p = v->varData.str;
    r->n = jsvGetCharactersInVar(v);
    r->next = v->varData.ref.lastChild;
  }
}

/* Skips exhausted runs; false at the end of the string. */
static inline bool jsvCharRunFill(JsvCharRun *r) {
  while (!r->n) {
    if (!r->next) return false;
    jsvCharRunLoad(r, _jsvGetAddressOf(r->next));
  }
  return true;
}

/* ------------------------------------------------------- chain marks */

/* A block of a long chained string and the index of its first character,
 * so that reading at a later index, measuring the string or going to its end
 * walks on from there instead of from the first block. One mark follows the
 * reads and one the ends. Only plain strings whose full first block has a
 * chain are marked. Appending only adds characters after every marked block,
 * so a mark holds until the string is freed (jsvStringChainFreed), its first
 * block changes type (turned into a name, which rebuilds the chain), or
 * blocks change wholesale: a collection, the free list rebuilt on bring-up,
 * load and reset (jsvStringChainsForget). */
typedef struct {
  const JsVar *head;
  JsVar *block;
  size_t index;
} JsvChainMark;
static JsvChainMark chainReadMark, chainEndMark;

static ALWAYS_INLINE bool jsvIsMarkableString(const JsVar *v) {
  return jsvGetType(v) == JSV_STRING_MAX && v->varData.ref.lastChild;
}

static ALWAYS_INLINE bool jsvChainMarkHolds(const JsvChainMark *m, const JsVar *head) { return m->head == head; }

static ALWAYS_INLINE void jsvChainMarkSet(JsvChainMark *m, const JsVar *head, JsVar *block, size_t index) {
  m->head = head;
  m->block = block;
  m->index = index;
}

/* The marked block of a markable head nearest before idx (in *index), or null. */
static JsVar *jsvChainMarkBefore(const JsVar *head, size_t idx, size_t *index) {
  JsVar *best = 0;
  size_t bestIndex = 0;
  if (jsvChainMarkHolds(&chainReadMark, head) && chainReadMark.index <= idx) {
    best = chainReadMark.block;
    bestIndex = chainReadMark.index;
  }
  if (jsvChainMarkHolds(&chainEndMark, head) && chainEndMark.index <= idx && chainEndMark.index > bestIndex) {
    best = chainEndMark.block;
    bestIndex = chainEndMark.index;
  }
  *index = bestIndex;
  return best;
}

void jsvStringChainFreed(const JsVar *head) {
  if (chainReadMark.head == head) chainReadMark.head = 0;
  if (chainEndMark.head == head) chainEndMark.head = 0;
}

void jsvStringChainsForget(void) {
  chainReadMark.head = 0;
  chainEndMark.head = 0;
}

/* -------------------------------------------------------------- iterator */

/* Points the iterator at the characters of it->var. */
static inline void jsvStringIteratorLoadBlock(JsvStringIterator *it) {
  JsVar *v = it->var;
  if (jsvIsFlatString(v)) {
    it->ptr = (char *)(v + 1);
    it->charsInVar = (uint32_t)v->varData.integer;
  } else if (jsvIsNativeString(v)) {
    it->ptr = jsvGetNativeStringPtr(v);
    it->charsInVar = it->ptr ? v->varData.nativeStr.len : 0;
  } else {
    it->ptr = v->varData.str;
    it->charsInVar = jsvGetCharactersInVar(v);
  }
}

static inline void jsvStringIteratorSetPastEnd(JsvStringIterator *it) {
  jsvUnLock(it->var);
  it->var = 0;
  it->ptr = 0;
  it->charsInVar = 0;
}

/* Moves into the following block of the chain, or past the end. */
static void jsvStringIteratorStep(JsvStringIterator *it) {
  JsVarRef next = jsvIsChainedString(it->var) || jsvIsStringExt(it->var) ? it->var->varData.ref.lastChild : 0;
  it->varIndex += it->charsInVar;
  it->charIdx -= it->charsInVar;
  if (!next) {
    jsvStringIteratorSetPastEnd(it);
    return;
  }
  JsVar *n = jsvLock(next);
  jsvUnLock(it->var);
  it->var = n;
  it->ptr = n->varData.str;
  it->charsInVar = jsvGetCharactersInVar(n);
}

void jsvStringIteratorNew(JsvStringIterator *it, const JsVar *str, size_t startIdx) {
  it->charIdx = startIdx;
  it->varIndex = 0;
  if (!jsvHasCharacterData(str)) {
    it->var = 0;
    it->ptr = 0;
    it->charsInVar = 0;
    return;
  }
  /* The caller's lock on str keeps its whole chain alive: blocks before the
   * start are skipped by address and only the one landed on is locked. */
  it->var = (JsVar *)str;
  jsvStringIteratorLoadBlock(it);
  if (it->charIdx && it->charIdx >= it->charsInVar) {
    JsVar *v = it->var;
    bool markable = jsvIsMarkableString(str);
    size_t markIndex = 0;
    JsVar *mark = markable ? jsvChainMarkBefore(str, startIdx, &markIndex) : 0;
    if (mark) {
      v = mark;
      it->varIndex = markIndex;
      it->charIdx = startIdx - markIndex;
      it->charsInVar = jsvGetCharactersInVar(v);
    }
    if (!mark || (it->charIdx && it->charIdx >= it->charsInVar)) {
      JsVarRef next = (jsvIsChainedString(v) || jsvIsStringExt(v)) ? v->varData.ref.lastChild : 0;
      for (;;) {
        it->varIndex += it->charsInVar;
        it->charIdx -= it->charsInVar;
        if (!next) {
          it->var = 0;
          it->ptr = 0;
          it->charsInVar = 0;
          return;
        }
        v = _jsvGetAddressOf(next);
        it->charsInVar = jsvGetCharactersInVar(v);
        if (!it->charIdx || it->charIdx < it->charsInVar) break;
        next = v->varData.ref.lastChild;
      }
    }
    it->var = v;
    it->ptr = v->varData.str;
    if (markable) jsvChainMarkSet(&chainReadMark, str, v, it->varIndex);
  }
  jsvLockAgain(it->var);
}

void jsvStringIteratorNextBlock(JsvStringIterator *it) {
  while (it->var && it->charIdx >= it->charsInVar) jsvStringIteratorStep(it);
}

void jsvStringIteratorClone(JsvStringIterator *dstit, JsvStringIterator *it) {
  *dstit = *it;
  jsvLockAgainSafe(dstit->var);
}

void jsvStringIteratorSetChar(JsvStringIterator *it, char c) {
  if (jsvStringIteratorHasChar(it) && !jsvIsNativeString(it->var)) it->ptr[it->charIdx] = c;
}

void jsvStringIteratorGotoEnd(JsvStringIterator *it) {
  if (!it->var) return;
  if ((jsvIsChainedString(it->var) || jsvIsStringExt(it->var)) && it->var->varData.ref.lastChild) {
    /* The lock held on the current block keeps the rest of the chain alive. */
    JsVar *v = it->var;
    const JsVar *head = jsvIsMarkableString(v) ? v : 0;
    if (head && jsvChainMarkHolds(&chainEndMark, head)) {
      v = chainEndMark.block;
      it->varIndex = chainEndMark.index;
      it->charsInVar = jsvGetCharactersInVar(v);
    }
    while (v->varData.ref.lastChild) {
      it->varIndex += it->charsInVar;
      v = _jsvGetAddressOf(v->varData.ref.lastChild);
      it->charsInVar = jsvGetCharactersInVar(v);
    }
    if (head) jsvChainMarkSet(&chainEndMark, head, v, it->varIndex);
    jsvLockAgain(v);
    jsvUnLock(it->var);
    it->var = v;
    it->ptr = v->varData.str;
  }
  it->charIdx = it->charsInVar ? it->charsInVar - 1 : 0;
}

/* Appends len bytes after the iterator's position (the end of a chained string). */
static void jsvStringIteratorAppendBuf(JsvStringIterator *it, const char *buf, size_t len) {
  while (len) {
    if (!it->var || jsvIsFlatString(it->var) || jsvIsNativeString(it->var)) return;
    size_t pos = it->charsInVar ? it->charIdx + 1 : 0;
    size_t max = jsvGetMaxCharactersInVar(it->var);
    if (pos >= max) {
      JsVar *ext = jsvNewWithFlags(JSV_STRING_EXT_0);
      if (!ext) {
        jsvStringIteratorSetPastEnd(it);
        return;
      }
      it->var->varData.ref.lastChild = jsvGetRef(ext);
      jsvUnLock(it->var);
      it->var = ext;
      it->ptr = ext->varData.str;
      it->varIndex += pos;
      pos = 0;
      max = JSVAR_DATA_STRING_MAX_LEN;
    }
    size_t n = max - pos < len ? max - pos : len;
    memcpy(it->ptr + pos, buf, n);
    buf += n;
    len -= n;
    it->charsInVar = pos + n;
    it->charIdx = it->charsInVar - 1;
    jsvSetCharactersInVar(it->var, it->charsInVar);
  }
}

void jsvStringIteratorAppend(JsvStringIterator *it, char ch) { jsvStringIteratorAppendBuf(it, &ch, 1); }

/* Appends up to count characters of str from startIdx, block by block. The
 * count is fixed before the first write, so str may be the destination. */
static void jsvStringIteratorAppendFrom(JsvStringIterator *it, const JsVar *str, size_t startIdx, size_t count) {
  JsvStringIterator src;
  jsvStringIteratorNew(&src, str, startIdx);
  while (count && jsvStringIteratorHasChar(&src)) {
    size_t n = src.charsInVar - src.charIdx;
    if (n > count) n = count;
    jsvStringIteratorAppendBuf(it, src.ptr + src.charIdx, n);
    count -= n;
    src.charIdx += n;
    jsvStringIteratorNextBlock(&src);
  }
  jsvStringIteratorFree(&src);
}

void jsvStringIteratorAppendString(JsvStringIterator *it, JsVar *str, size_t startIdx) {
  size_t len = jsvGetStringLength(str);
  if (startIdx < len) jsvStringIteratorAppendFrom(it, str, startIdx, len - startIdx);
}

void jsvStringIteratorPrintfCallback(const char *str, void *user_data) {
  jsvStringIteratorAppendBuf((JsvStringIterator *)user_data, str, strlen(str));
}

/* ------------------------------------------------------------- creation */

/* A chain holding len bytes of data (zeros when data is null). */
static JsVar *jsvNewChainedString(const char *data, size_t len) {
  if (len <= JSVAR_DATA_STRING_LEN) {
    JsVar *res = jsvNewWithFlags(JSV_STRING_0 + (JsVarFlags)len);
    if (res && data) memcpy(res->varData.str, data, len);
    return res;
  }
  JsVar *first = jsvNewWithFlags(JSV_STRING_0);
  if (!first) return 0;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, first, 0);
  if (data) {
    jsvStringIteratorAppendBuf(&it, data, len);
  } else {
    static const char zeros[JSVAR_DATA_STRING_MAX_LEN] = {0};
    while (len && it.var) {
      size_t n = len < sizeof(zeros) ? len : sizeof(zeros);
      jsvStringIteratorAppendBuf(&it, zeros, n);
      len -= n;
    }
  }
  jsvStringIteratorFree(&it);
  return first;
}

JsVar *jsvNewFromString(const char *str) { return jsvNewChainedString(str, strlen(str)); }

JsVar *jsvNewStringOfLength(unsigned int byteLength, const char *initialData) {
  if (byteLength > JSV_FLAT_STRING_BREAK_EVEN) {
    JsVar *flat = jsvNewFlatStringOfLength(byteLength);
    if (flat) {
      if (initialData) memcpy(jsvGetFlatStringPointer(flat), initialData, byteLength);
      return flat;
    }
  }
  return jsvNewChainedString(initialData, byteLength);
}

/* Takes the run of free blocks start..end off the free list as a flat string. */
static JsVar *jsvTakeFlatRun(JsVarRef prevOfStart, JsVarRef start, JsVarRef end, unsigned int byteLength) {
  jshInterruptOff();
  if (touchedFreeList) {
    jshInterruptOn();
    return 0;
  }
  JsVarRef after = _jsvGetAddressOf(end)->varData.ref.nextSibling;
  if (prevOfStart) _jsvGetAddressOf(prevOfStart)->varData.ref.nextSibling = after;
  else jsVarFirstEmpty = after;
  JsVar *header = _jsvGetAddressOf(start);
  memset(header, 0, sizeof(JsVar));
  header->flags = JSV_FLAT_STRING | JSV_LOCK_ONE;
  header->varData.integer = (JsVarInt)byteLength;
  touchedFreeList = true;
  jshInterruptOn();
  memset(header + 1, 0, (size_t)(end - start) * sizeof(JsVar));
  return header;
}

JsVar *_jsvNewFlatStringOfLength(unsigned int byteLength, bool align16) {
  size_t needed = ((size_t)byteLength + sizeof(JsVar) - 1) / sizeof(JsVar) + 1;
  /* Without a run long enough: collect once (which also sorts the free list,
   * so freed neighbours join up), then grow the pool, before failing. */
  bool collected = false;
  for (;;) {
    if (isMemoryBusy != MEM_NOT_BUSY) {
      jsErrorFlags |= JSERR_MEMORY_BUSY;
      return 0;
    }
    bool restart = true;
    while (restart) {
      restart = false;
      touchedFreeList = false;
      JsVarRef prev = 0, start = 0, prevOfStart = 0;
      size_t run = 0;
      for (JsVarRef cur = jsVarFirstEmpty; cur; cur = _jsvGetAddressOf(cur)->varData.ref.nextSibling) {
        if (run && cur == prev + 1) {
          run++;
        } else if (!align16 || !(cur & 3)) {
          start = cur;
          prevOfStart = prev;
          run = 1;
        } else {
          run = 0;
        }
        if (run >= needed) {
          JsVar *flat = jsvTakeFlatRun(prevOfStart, start, cur, byteLength);
          if (flat) return flat;
          restart = true;
          break;
        }
        prev = cur;
      }
      if (!restart && touchedFreeList) restart = true;
      /* A run may need any of the free blocks: the whole fresh end joins the
       * list, in front, as a grown pool's new blocks always did. */
      if (!restart && jsvLinkFresh(jsVarsSize)) restart = true;
    }
    if (isMemoryBusy != MEM_NOT_BUSY) return 0;
    if (!collected) {
      collected = true;
      jsvGarbageCollect();
      continue;
    }
    /* No run that long even after collecting: grow the pool, as taking a
     * single block would, unless it could never hold the run. */
    unsigned int blocksBefore = jsvGetMemoryTotal();
    if (needed >= JSVAR_POOL_MAX_BLOCKS) return 0;
    jsvSetMemoryTotal((unsigned int)(blocksBefore * 2 > blocksBefore + needed ? blocksBefore * 2 : blocksBefore + needed));
    if (jsvGetMemoryTotal() == blocksBefore) return 0;
  }
}

JsVar *jsvNewFlatStringOfLength(unsigned int byteLength) { return _jsvNewFlatStringOfLength(byteLength, false); }

/* Copies up to len characters from startChar, without a terminator; returns the count. */
static size_t jsvCopyChars(const JsVar *v, size_t startChar, char *buf, size_t len) {
  if (!jsvHasCharacterData(v)) return 0;
  JsvCharRun r;
  jsvCharRunLoad(&r, v);
  while (startChar) {
    if (!jsvCharRunFill(&r)) return 0;
    size_t m = r.n < startChar ? r.n : startChar;
    r.p += m;
    r.n -= m;
    startChar -= m;
  }
  size_t copied = 0;
  while (copied < len && jsvCharRunFill(&r)) {
    size_t m = r.n < len - copied ? r.n : len - copied;
    memcpy(buf + copied, r.p, m);
    copied += m;
    r.p += m;
    r.n -= m;
  }
  return copied;
}

JsVar *jsvNewFromStringVar(const JsVar *str, size_t stridx, size_t maxLength) {
  if (jsvIsSingleBlockString(str)) {
    size_t chars = jsvCharsInBlock.v[jsvGetType(str)];
    size_t count = stridx < chars ? chars - stridx : 0;
    if (count > maxLength) count = maxLength;
    JsVar *res = jsvNewWithFlags(JSV_STRING_0 + (JsVarFlags)count);
    if (res) memcpy(res->varData.str, str->varData.str + stridx, count);
    return res;
  }
  size_t len = jsvGetStringLength(str);
  size_t count = stridx < len ? len - stridx : 0;
  if (count > maxLength) count = maxLength;
  if (count <= JSVAR_DATA_STRING_LEN) {
    /* Names and short keys: one block, filled directly. */
    JsVar *res = jsvNewWithFlags(JSV_STRING_0 + (JsVarFlags)count);
    if (res && count) jsvCopyChars(str, stridx, res->varData.str, count);
    return res;
  }
  JsVar *res = jsvNewFromEmptyString();
  if (res) jsvAppendStringVar(res, str, stridx, maxLength);
  return res;
}

JsVar *jsvAsFlatString(JsVar *var) {
  if (jsvIsFlatString(var)) return jsvLockAgain(var);
  JsVar *str = jsvAsString(var);
  if (!str) return 0;
  size_t len = jsvGetStringLength(str);
  JsVar *flat = jsvNewFlatStringOfLength((unsigned int)len);
  if (flat) jsvCopyChars(str, 0, jsvGetFlatStringPointer(flat), len);
  jsvUnLock(str);
  return flat;
}

/* ------------------------------------------------------------- appending */

/* An iterator at the end of var, or false when var cannot be appended to. */
static bool jsvAppendIteratorNew(JsvStringIterator *it, JsVar *var) {
  if (!jsvIsChainedString(var)) return false;
  jsvStringIteratorNew(it, var, 0);
  jsvStringIteratorGotoEnd(it);
  return true;
}

void jsvAppendStringBuf(JsVar *var, const char *str, size_t length) {
  JsvStringIterator it;
  if (!jsvAppendIteratorNew(&it, var)) return;
  jsvStringIteratorAppendBuf(&it, str, length);
  jsvStringIteratorFree(&it);
}

void jsvAppendString(JsVar *var, const char *str) { jsvAppendStringBuf(var, str, strlen(str)); }

void jsvAppendCharacter(JsVar *var, char ch) { jsvAppendStringBuf(var, &ch, 1); }

void jsvAppendPrintf(JsVar *var, const char *fmt, ...) {
  JsvStringIterator it;
  if (!jsvAppendIteratorNew(&it, var)) return;
  va_list argp;
  va_start(argp, fmt);
  vcbprintf(jsvStringIteratorPrintfCallback, &it, fmt, argp);
  va_end(argp);
  jsvStringIteratorFree(&it);
}

JsVar *jsvVarPrintf(const char *fmt, ...) {
  JsVar *str = jsvNewFromEmptyString();
  if (!str) return 0;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, str, 0);
  va_list argp;
  va_start(argp, fmt);
  vcbprintf(jsvStringIteratorPrintfCallback, &it, fmt, argp);
  va_end(argp);
  jsvStringIteratorFree(&it);
  return str;
}

void jsvAppendStringVar(JsVar *var, const JsVar *str, size_t stridx, size_t maxLength) {
  size_t len = jsvGetStringLength(str);
  if (stridx >= len || !maxLength) return;
  JsvStringIterator it;
  if (!jsvAppendIteratorNew(&it, var)) return;
  jsvStringIteratorAppendFrom(&it, str, stridx, len - stridx < maxLength ? len - stridx : maxLength);
  jsvStringIteratorFree(&it);
}

void jsvAppendStringVarComplete(JsVar *var, const JsVar *str) {
  jsvAppendStringVar(var, str, 0, JSVAPPENDSTRINGVAR_MAXLENGTH);
}

/* --------------------------------------------------------------- reading */

size_t jsvGetStringLength(const JsVar *v) {
  if (!jsvHasCharacterData(v)) return 0;
  if (jsvIsFlatString(v) || jsvIsNativeString(v)) return jsvGetCharactersInVar(v);
  if (!jsvIsMarkableString(v)) {
    size_t length = jsvGetCharactersInVar(v);
    for (JsVarRef next = v->varData.ref.lastChild; next; next = v->varData.ref.lastChild) {
      v = _jsvGetAddressOf(next);
      length += jsvGetType(v) - JSV_STRING_EXT_0;
    }
    return length;
  }
  const JsVar *head = v;
  size_t index = 0;
  if (jsvChainMarkHolds(&chainEndMark, head)) {
    v = chainEndMark.block;
    index = chainEndMark.index;
  }
  for (JsVarRef next = v->varData.ref.lastChild; next; next = v->varData.ref.lastChild) {
    index += jsvGetCharactersInVar(v);
    v = _jsvGetAddressOf(next);
  }
  jsvChainMarkSet(&chainEndMark, head, (JsVar *)v, index);
  return index + jsvGetCharactersInVar(v);
}

bool jsvIsEmptyString(const JsVar *v) { return !jsvHasCharacterData(v) || jsvGetCharactersInVar(v) == 0; }

size_t jsvGetStringChars(const JsVar *v, size_t startChar, char *str, size_t len) {
  if (jsvIsSingleBlockString(v)) {
    size_t chars = jsvCharsInBlock.v[jsvGetType(v)];
    size_t avail = startChar < chars ? chars - startChar : 0;
    if (avail > len) return (memcpy(str, v->varData.str + startChar, len), len);
    memcpy(str, v->varData.str + startChar, avail);
    str[avail] = 0;
    return avail;
  }
  size_t copied = jsvCopyChars(v, startChar, str, len);
  if (copied == len && startChar + len < jsvGetStringLength(v)) return len;
  str[copied] = 0;
  return copied;
}

void jsvSetString(JsVar *v, const char *str, size_t len) {
  if (jsvIsNativeString(v)) return;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, v, 0);
  for (size_t i = 0; i < len && jsvStringIteratorHasChar(&it); i++) jsvStringIteratorSetCharAndNext(&it, str[i]);
  jsvStringIteratorFree(&it);
}

char jsvGetCharInString(JsVar *v, size_t idx) {
  if (!jsvIsString(v)) return 0;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, v, idx);
  char ch = jsvStringIteratorGetChar(&it);
  jsvStringIteratorFree(&it);
  return ch;
}

void jsvSetCharInString(JsVar *v, size_t idx, char ch, bool bitwiseOR) {
  if (!jsvIsString(v)) return;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, v, idx);
  if (bitwiseOR) ch = (char)(ch | jsvStringIteratorGetChar(&it));
  jsvStringIteratorSetChar(&it, ch);
  jsvStringIteratorFree(&it);
}

int jsvGetStringIndexOf(JsVar *str, char ch) {
  JsvStringIterator it;
  jsvStringIteratorNew(&it, str, 0);
  while (jsvStringIteratorHasChar(&it)) {
    if (jsvStringIteratorGetChar(&it) == ch) {
      int idx = (int)jsvStringIteratorGetIndex(&it);
      jsvStringIteratorFree(&it);
      return idx;
    }
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  return -1;
}

char *jsvGetDataPointer(JsVar *v, size_t *len) {
  if (jsvIsNativeString(v)) {
    *len = v->varData.nativeStr.len;
    return jsvGetNativeStringPtr(v);
  }
  if (jsvIsFlatString(v)) {
    *len = (uint32_t)v->varData.integer;
    return jsvGetFlatStringPointer(v);
  }
  if (!jsvIsArrayBuffer(v)) return 0;
  JsVar *backing = jsvGetArrayBufferBackingString(v);
  size_t backingLen = 0;
  char *data = (jsvIsFlatString(backing) || jsvIsNativeString(backing)) ? jsvGetDataPointer(backing, &backingLen) : 0;
  jsvUnLock(backing);
  size_t offset = v->varData.arraybuffer.byteOffset;
  if (!data || offset > backingLen) return 0;
  size_t bytes = (size_t)v->varData.arraybuffer.length * JSV_ARRAYBUFFER_GET_SIZE(v->varData.arraybuffer.type);
  *len = bytes < backingLen - offset ? bytes : backingLen - offset;
  return data + offset;
}

/* ------------------------------------------------------------ comparison */

bool jsvIsStringEqualOrStartsWithOffset(const JsVar *var, const char *str, bool isStartsWith, size_t startIdx,
                                        bool ignoreCase) {
  if (!ignoreCase && jsvIsSingleBlockString(var)) {
    size_t n = jsvCharsInBlock.v[jsvGetType(var)];
    size_t i = startIdx < n ? startIdx : n;
    for (; *str && i < n; str++, i++)
      if (var->varData.str[i] != *str) return false;
    return !*str && (isStartsWith || i >= n);
  }
  if (!jsvHasCharacterData(var)) return false;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, var, startIdx);
  bool equal = true;
  while (*str && jsvStringIteratorHasChar(&it)) {
    char a = jsvStringIteratorGetChar(&it), b = *str;
    if (ignoreCase) {
      a = jsvStringCharToLower(a);
      b = jsvStringCharToLower(b);
    }
    if (a != b) {
      equal = false;
      break;
    }
    str++;
    jsvStringIteratorNext(&it);
  }
  if (equal) equal = !*str && (isStartsWith || !jsvStringIteratorHasChar(&it));
  jsvStringIteratorFree(&it);
  return equal;
}

bool jsvIsStringEqualOrStartsWith(const JsVar *var, const char *str, bool isStartsWith) {
  return jsvIsStringEqualOrStartsWithOffset(var, str, isStartsWith, 0, false);
}

bool jsvIsStringEqual(const JsVar *var, const char *str) {
  return jsvIsStringEqualOrStartsWithOffset(var, str, false, 0, false);
}

bool jsvIsStringIEqualAndUnLock(JsVar *var, const char *str) {
  bool equal = jsvIsStringEqualOrStartsWithOffset(var, str, false, 0, true);
  jsvUnLock(var);
  return equal;
}

bool jsvIsStringCharsEqual(const JsVar *a, const JsVar *b) {
  if (jsvIsSingleBlockString(a) && jsvIsSingleBlockString(b)) {
    size_t n = jsvCharsInBlock.v[jsvGetType(a)];
    if (n != jsvCharsInBlock.v[jsvGetType(b)]) return false;
    for (size_t i = 0; i < n; i++)
      if (a->varData.str[i] != b->varData.str[i]) return false;
    return true;
  }
  JsvCharRun ra, rb;
  jsvCharRunLoad(&ra, a);
  jsvCharRunLoad(&rb, b);
  for (;;) {
    bool hasA = jsvCharRunFill(&ra), hasB = jsvCharRunFill(&rb);
    if (!hasA || !hasB) return hasA == hasB;
    size_t m = ra.n < rb.n ? ra.n : rb.n;
    for (size_t i = 0; i < m; i++)
      if (ra.p[i] != rb.p[i]) return false;
    ra.p += m;
    ra.n -= m;
    rb.p += m;
    rb.n -= m;
  }
}

int jsvCompareString(JsVar *va, JsVar *vb, size_t starta, size_t startb, bool equalAtEndOfString) {
  JsvStringIterator ita, itb;
  jsvStringIteratorNew(&ita, va, starta);
  jsvStringIteratorNew(&itb, vb, startb);
  int result = 0;
  for (;;) {
    int ca = jsvStringIteratorGetCharOrMinusOne(&ita), cb = jsvStringIteratorGetCharOrMinusOne(&itb);
    if (ca != cb) {
      result = (equalAtEndOfString && (ca < 0 || cb < 0)) ? 0 : ca - cb;
      break;
    }
    if (ca < 0) break;
    jsvStringIteratorNext(&ita);
    jsvStringIteratorNext(&itb);
  }
  jsvStringIteratorFree(&ita);
  jsvStringIteratorFree(&itb);
  return result;
}

JsVar *jsvGetCommonCharacters(JsVar *va, JsVar *vb) {
  JsVar *v = jsvNewFromEmptyString();
  if (!v) return 0;
  JsvStringIterator ita, itb, itv;
  jsvStringIteratorNew(&ita, va, 0);
  jsvStringIteratorNew(&itb, vb, 0);
  jsvStringIteratorNew(&itv, v, 0);
  while (jsvStringIteratorHasChar(&ita) && jsvStringIteratorHasChar(&itb)) {
    char ch = jsvStringIteratorGetChar(&ita);
    if (!ch || ch != jsvStringIteratorGetChar(&itb)) break;
    jsvStringIteratorAppend(&itv, ch);
    jsvStringIteratorNext(&ita);
    jsvStringIteratorNext(&itb);
  }
  jsvStringIteratorFree(&ita);
  jsvStringIteratorFree(&itb);
  jsvStringIteratorFree(&itv);
  return v;
}

/* ------------------------------------------------------ lines and columns */

size_t jsvGetLinesInString(JsVar *v) {
  size_t lines = 1;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, v, 0);
  while (jsvStringIteratorHasChar(&it)) {
    if (jsvStringIteratorGetChar(&it) == '\n') lines++;
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  return lines;
}

size_t jsvGetCharsOnLine(JsVar *v, size_t line) {
  size_t currentLine = 1, chars = 0;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, v, 0);
  while (jsvStringIteratorHasChar(&it)) {
    if (jsvStringIteratorGetChar(&it) == '\n') {
      if (++currentLine > line) break;
    } else if (currentLine == line) {
      chars++;
    }
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  return chars;
}

void jsvGetLineAndCol(JsVar *v, size_t charIdx, size_t *line, size_t *col) {
  *line = *col = 1;
  jsvCountLineAndCol(v, 0, charIdx, line, col);
}

size_t jsvCountLineAndCol(JsVar *v, size_t fromIdx, size_t toIdx, size_t *line, size_t *col) {
  size_t x = *col, y = *line, n = fromIdx;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, v, fromIdx);
  while (jsvStringIteratorHasChar(&it) && n < toIdx) {
    if (jsvStringIteratorGetChar(&it) == '\n') {
      y++;
      x = 1;
    } else {
      x++;
    }
    n++;
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  *line = y;
  *col = x;
  return n;
}

size_t jsvGetIndexFromLineAndCol(JsVar *v, size_t line, size_t col) {
  size_t x = 1, y = 1, n = 0;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, v, 0);
  while (jsvStringIteratorHasChar(&it)) {
    if ((y == line && x >= col) || y > line) {
      jsvStringIteratorFree(&it);
      return (y > line && n) ? n - 1 : n;
    }
    if (jsvStringIteratorGetChar(&it) == '\n') {
      y++;
      x = 1;
    } else {
      x++;
    }
    n++;
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  return n;
}

JsVar *jsvStringTrimRight(JsVar *str) {
  JsVar *v = jsvNewFromEmptyString();
  if (!v) return 0;
  JsvStringIterator src, dst;
  jsvStringIteratorNew(&src, str, 0);
  jsvStringIteratorNew(&dst, v, 0);
  size_t spaces = 0;
  while (jsvStringIteratorHasChar(&src)) {
    char ch = jsvStringIteratorGetChar(&src);
    if (ch == ' ') {
      spaces++;
    } else {
      if (ch != '\n')
        for (; spaces; spaces--) jsvStringIteratorAppend(&dst, ' ');
      spaces = 0;
      jsvStringIteratorAppend(&dst, ch);
    }
    jsvStringIteratorNext(&src);
  }
  jsvStringIteratorFree(&src);
  jsvStringIteratorFree(&dst);
  return v;
}
