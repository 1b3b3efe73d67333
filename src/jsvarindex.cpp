/*
 * Member indexes (see jsvarindex.h for the invariants).
 *
 * An array's index is a vector whose slot i holds the element name with
 * index i (0 for a hole); it is made only while the array is dense enough
 * for the vector to stay within a small multiple of the elements present.
 * Any other container's index is an open-addressed hash of its member names:
 * integer keys by value, string keys by text, in separate key spaces just as
 * a walk never lets an integer key match a string name. When a container
 * holds two members of one key, the first in list order is the one a walk
 * finds: the hash keeps that one, and dropping it drops the whole index.
 */
#include "jsvarindex.h"

#include <new>
#include <unordered_map>
#include <vector>

#include "jsvariterator.h"

namespace {

struct Slot {
  uint32_t hash;
  JsVarRef ref; /* 0: empty */
};

struct Index {
  bool isArray = false;
  bool usable = true;     /* false: an array too sparse for a vector */
  bool duplicates = false;
  size_t retryAfter = 0;  /* additions before a sparse array is looked at again */
  size_t count = 0;       /* element names in the vector, or names in the hash */
  std::vector<JsVarRef> elements;
  std::vector<Slot> slots;
};

std::unordered_map<JsVarRef, Index> indexes;
std::vector<uint64_t> marks;

}  // namespace

JsvIndexLastArray jsvIndexLastArray;
const uint64_t *jsvIndexMarks;
size_t jsvIndexMarkWords;
size_t jsvIndexCount;

static void idx_setMark(JsVarRef ref, bool on) {
  size_t word = ref >> 6;
  if (word >= marks.size()) {
    if (!on) return;
    marks.resize(word + 1 + marks.size() / 2, 0);
    jsvIndexMarks = marks.data();
    jsvIndexMarkWords = marks.size();
  }
  uint64_t bit = (uint64_t)1 << (ref & 63);
  marks[word] = on ? marks[word] | bit : marks[word] & ~bit;
}

/* The container looked up last: loops tend to stay on one (elements of a
 * table stay put while the map grows, so only its removal forgets it). */
static JsVarRef lastRef;
static Index *lastIndex;

static Index *idx_get(JsVarRef ref) {
  if (ref == lastRef) return lastIndex;
  auto it = indexes.find(ref);
  if (it == indexes.end()) return nullptr;
  lastRef = ref;
  lastIndex = &it->second;
  return lastIndex;
}

void jsvIndexDrop(JsVarRef container) {
  if (container == lastRef) lastRef = 0;
  if (container == jsvIndexLastArray.ref) jsvIndexLastArray = {};
  if (indexes.erase(container)) idx_setMark(container, false);
  jsvIndexCount = indexes.size();
}

void jsvIndexForgetAll(void) {
  lastRef = 0;
  jsvIndexLastArray = {};
  indexes.clear();
  marks.clear();
  marks.shrink_to_fit();
  jsvIndexMarks = nullptr;
  jsvIndexMarkWords = 0;
  jsvIndexCount = 0;
}

void jsvIndexRenumbered(void) { jsvIndexForgetAll(); }

void jsvIndexForgetFreed(void) {
  std::vector<JsVarRef> freed;
  for (const auto &entry : indexes)
    if (entry.first > jsVarsSize || !jsvHasChildren(_jsvGetAddressOf(entry.first))) freed.push_back(entry.first);
  for (JsVarRef ref : freed) jsvIndexDrop(ref);
}

/* ------------------------------------------------------------------ keys */

static ALWAYS_INLINE JsVar *idx_peek(JsVarRef ref) { return _jsvGetAddressOf(ref); }
static ALWAYS_INLINE bool idx_isIntName(const JsVar *v) { return jsvTypeIn(v, JSV_NAME_INT, JSV_NAME_INT_BOOL); }
static ALWAYS_INLINE bool idx_isStringName(const JsVar *v) {
  return jsvTypeIn(v, JSV_NAME_STRING_INT_0, JSV_NAME_STRING_MAX);
}

static const uint32_t HASH_START = 2166136261u;
static ALWAYS_INLINE uint32_t idx_hashStep(uint32_t h, unsigned char c) { return (h ^ c) * 16777619u; }
/* Integer keys live apart from texts: a different mix, and every compare checks the kind. */
static ALWAYS_INLINE uint32_t idx_hashInt(JsVarInt i) {
  uint32_t h = (uint32_t)i * 0x9E3779B1u;
  return h ^ (h >> 15) ^ 0x5bd1e995u;
}

static uint32_t idx_hashNameText(const JsVar *name) {
  uint32_t h = HASH_START;
  size_t n = jsvGetCharactersInVar(name);
  for (size_t i = 0; i < n; i++) h = idx_hashStep(h, (unsigned char)name->varData.str[i]);
  for (JsVarRef ext = name->varData.ref.lastChild; ext;) {
    const JsVar *e = idx_peek(ext);
    n = jsvGetCharactersInVar(e);
    for (size_t i = 0; i < n; i++) h = idx_hashStep(h, (unsigned char)e->varData.str[i]);
    ext = e->varData.ref.lastChild;
  }
  return h;
}

static uint32_t idx_hashText(const char *p) {
  uint32_t h = HASH_START;
  while (*p) h = idx_hashStep(h, (unsigned char)*p++);
  return h;
}

static uint32_t idx_hashStringVar(const JsVar *s) {
  if (idx_isStringName(s)) return idx_hashNameText(s);
  uint32_t h = HASH_START;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, (JsVar *)s, 0);
  while (jsvStringIteratorHasChar(&it)) {
    h = idx_hashStep(h, (unsigned char)jsvStringIteratorGetChar(&it));
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  return h;
}

/* The hash of a member name; false for names no indexed lookup can match. */
static bool idx_hashName(const JsVar *name, uint32_t *hash) {
  if (idx_isIntName(name)) {
    *hash = idx_hashInt(name->varData.integer);
    return true;
  }
  if (idx_isStringName(name)) {
    *hash = idx_hashNameText(name);
    return true;
  }
  return false;
}

static bool idx_nameEqualsText(const JsVar *name, const char *p) {
  if (!idx_isStringName(name)) return false;
  size_t n = jsvGetCharactersInVar(name);
  for (size_t i = 0; i < n; i++)
    if (!p[i] || p[i] != name->varData.str[i]) return false;
  p += n;
  for (JsVarRef ext = name->varData.ref.lastChild; ext;) {
    const JsVar *e = idx_peek(ext);
    n = jsvGetCharactersInVar(e);
    for (size_t i = 0; i < n; i++)
      if (!p[i] || p[i] != e->varData.str[i]) return false;
    p += n;
    ext = e->varData.ref.lastChild;
  }
  return *p == 0;
}

static bool idx_namesEqual(const JsVar *a, const JsVar *b) {
  if (idx_isIntName(a)) return idx_isIntName(b) && a->varData.integer == b->varData.integer;
  return idx_isStringName(b) && jsvIsStringCharsEqual(a, b);
}

/* ------------------------------------------------------------------ hash */

static size_t idx_slotFor(const Index &ix, uint32_t hash, const JsVar *name) {
  size_t mask = ix.slots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot &s = ix.slots[i];
    if (!s.ref || (s.hash == hash && idx_namesEqual(idx_peek(s.ref), name))) return i;
  }
}

static void idx_rehash(Index &ix, size_t capacity) {
  std::vector<Slot> old;
  old.swap(ix.slots);
  ix.slots.assign(capacity, Slot{0, 0});
  size_t mask = capacity - 1;
  for (const Slot &s : old) {
    if (!s.ref) continue;
    size_t i = s.hash & mask;
    while (ix.slots[i].ref) i = (i + 1) & mask;
    ix.slots[i] = s;
  }
}

/* Adds a name unless its key is there already (then the earlier one stays). */
static void idx_hashInsert(Index &ix, JsVarRef ref) {
  const JsVar *name = idx_peek(ref);
  uint32_t hash;
  if (!idx_hashName(name, &hash)) return;
  if ((ix.count + 1) * 2 > ix.slots.size()) idx_rehash(ix, ix.slots.size() * 2);
  size_t i = idx_slotFor(ix, hash, name);
  if (ix.slots[i].ref) {
    ix.duplicates = true;
    return;
  }
  ix.slots[i] = Slot{hash, ref};
  ix.count++;
}

/* Removes the slot of block ref; false when it is not in the hash. */
static bool idx_hashErase(Index &ix, JsVarRef ref) {
  uint32_t hash;
  if (!idx_hashName(idx_peek(ref), &hash)) return true;
  size_t mask = ix.slots.size() - 1;
  size_t i = hash & mask;
  while (ix.slots[i].ref != ref) {
    if (!ix.slots[i].ref) return false;
    i = (i + 1) & mask;
  }
  /* close the gap so that no probe sequence breaks at it */
  for (size_t j = (i + 1) & mask; ix.slots[j].ref; j = (j + 1) & mask) {
    size_t home = ix.slots[j].hash & mask;
    bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
    if (movable) {
      ix.slots[i] = ix.slots[j];
      i = j;
    }
  }
  ix.slots[i] = Slot{0, 0};
  ix.count--;
  return true;
}

/* --------------------------------------------------------------- building */

static bool idx_denseEnough(size_t slots, size_t elements) { return slots <= 2 * elements + 64; }

static void idx_buildArray(Index &ix, const JsVar *arr) {
  ix.isArray = true;
  JsVarInt last = -1;
  size_t count = 0;
  for (JsVarRef r = jsvGetFirstChild(arr); r; r = jsvGetNextSibling(idx_peek(r))) {
    const JsVar *child = idx_peek(r);
    if (!idx_isIntName(child)) break;
    if (child->varData.integer <= last) {
      ix.usable = false; /* a negative or repeated index: only a walk knows which wins */
      break;
    }
    last = child->varData.integer;
    count++;
  }
  if (ix.usable && !idx_denseEnough((size_t)(last + 1), count)) ix.usable = false;
  if (!ix.usable) {
    ix.retryAfter = count > 64 ? count : 64;
    return;
  }
  ix.elements.assign((size_t)(last + 1), 0);
  for (JsVarRef r = jsvGetFirstChild(arr); r; r = jsvGetNextSibling(idx_peek(r))) {
    const JsVar *child = idx_peek(r);
    if (!idx_isIntName(child)) break;
    ix.elements[(size_t)child->varData.integer] = r;
  }
  ix.count = count;
}

static void idx_buildHash(Index &ix, const JsVar *parent) {
  size_t n = 0;
  for (JsVarRef r = jsvGetFirstChild(parent); r; r = jsvGetNextSibling(idx_peek(r))) n++;
  size_t capacity = 64;
  while (capacity < 2 * n) capacity *= 2;
  ix.slots.assign(capacity, Slot{0, 0});
  for (JsVarRef r = jsvGetFirstChild(parent); r; r = jsvGetNextSibling(idx_peek(r))) idx_hashInsert(ix, r);
}

void jsvIndexBuild(const JsVar *parent) {
  JsVarRef ref = jsvGetRef(parent);
  if (!ref || !jsvHasChildren(parent)) return;
  try {
    Index ix;
    if (jsvIsArray(parent)) idx_buildArray(ix, parent);
    else idx_buildHash(ix, parent);
    indexes[ref] = std::move(ix);
    idx_setMark(ref, true);
  } catch (const std::bad_alloc &) {
    jsvIndexDrop(ref);
  }
  jsvIndexCount = indexes.size();
}

/* ---------------------------------------------------------------- upkeep */

static void idx_arrayAdded(JsVarRef arrRef, Index &ix, JsVarRef ref) {
  const JsVar *name = idx_peek(ref);
  if (!idx_isIntName(name)) return;
  JsVarInt index = name->varData.integer;
  if (!ix.usable) {
    if (--ix.retryAfter == 0) jsvIndexDrop(arrRef);
    return;
  }
  if (index < 0) return jsvIndexDrop(arrRef);
  size_t i = (size_t)index;
  if (i >= ix.elements.size()) {
    if (!idx_denseEnough(i + 1, ix.count + 1)) return jsvIndexDrop(arrRef);
    ix.elements.resize(i + 1, 0);
  } else if (ix.elements[i]) {
    return jsvIndexDrop(arrRef); /* two names for one index */
  }
  ix.elements[i] = ref;
  ix.count++;
}

void jsvIndexAdded(JsVar *parent, JsVar *name) {
  JsVarRef parentRef = jsvGetRef(parent);
  Index *ix = idx_get(parentRef);
  if (!ix) return;
  try {
    if (ix->isArray) idx_arrayAdded(parentRef, *ix, jsvGetRef(name));
    else idx_hashInsert(*ix, jsvGetRef(name));
  } catch (const std::bad_alloc &) {
    jsvIndexDrop(parentRef);
  }
}

void jsvIndexAddedIfMarked(JsVar *parent, JsVar *name) {
  if (jsvIndexHas(jsvGetRef(parent))) jsvIndexAdded(parent, name);
}

void jsvIndexRemoved(JsVar *parent, JsVar *name) {
  JsVarRef parentRef = jsvGetRef(parent), ref = jsvGetRef(name);
  Index *ix = idx_get(parentRef);
  if (!ix) return;
  if (!ix->usable || ix->duplicates) return jsvIndexDrop(parentRef);
  if (!ix->isArray) {
    if (!idx_hashErase(*ix, ref)) jsvIndexDrop(parentRef);
    return;
  }
  if (!idx_isIntName(name)) return;
  JsVarInt index = name->varData.integer;
  if (index < 0 || (size_t)index >= ix->elements.size() || ix->elements[(size_t)index] != ref)
    return jsvIndexDrop(parentRef);
  ix->elements[(size_t)index] = 0;
  ix->count--;
  while (!ix->elements.empty() && !ix->elements.back()) ix->elements.pop_back();
}

/* --------------------------------------------------------------- lookups */

static Index *idx_usable(JsVarRef ref, bool wantArray) {
  Index *ix = idx_get(ref);
  return ix && ix->usable && ix->isArray == wantArray ? ix : nullptr;
}

static JsVarRef idx_element(const Index &ix, JsVarInt index) {
  if (index < 0 || (size_t)index >= ix.elements.size()) return 0;
  return ix.elements[(size_t)index];
}

bool jsvIndexFindElement(JsVarRef arr, JsVarInt index, JsVarRef *found) {
  Index *ix = idx_usable(arr, true);
  if (!ix) return false;
  jsvIndexLastArray = {arr, _jsvGetAddressOf(arr), &ix->elements};
  *found = idx_element(*ix, index);
  return true;
}

bool jsvIndexFindKey(JsVarRef parent, const JsvNameKey *key, JsVarRef *found) {
  Index *ix = idx_usable(parent, false);
  if (!ix) return false;
  uint32_t hash = idx_hashText(key->name);
  size_t mask = ix->slots.size() - 1;
  for (size_t i = hash & mask; ix->slots[i].ref; i = (i + 1) & mask) {
    const Slot &s = ix->slots[i];
    if (s.hash == hash && idx_nameEqualsText(idx_peek(s.ref), key->name)) {
      *found = s.ref;
      return true;
    }
  }
  *found = 0;
  return true;
}

bool jsvIndexFindVar(JsVarRef parent, const JsVar *key, JsVarRef *found) {
  bool isInt = jsvIsSimpleInt(key) || idx_isIntName(key);
  if (!isInt && !jsvIsString(key)) return false;
  Index *ix = idx_get(parent);
  if (!ix || !ix->usable) return false;
  if (ix->isArray) {
    if (!isInt) return false;
    *found = idx_element(*ix, key->varData.integer);
    return true;
  }
  uint32_t hash = isInt ? idx_hashInt(key->varData.integer) : idx_hashStringVar(key);
  size_t mask = ix->slots.size() - 1;
  for (size_t i = hash & mask; ix->slots[i].ref; i = (i + 1) & mask) {
    const Slot &s = ix->slots[i];
    if (s.hash != hash) continue;
    const JsVar *name = idx_peek(s.ref);
    bool equal = isInt ? idx_isIntName(name) && name->varData.integer == key->varData.integer
                       : idx_isStringName(name) && jsvIsStringCharsEqual(name, key);
    if (equal) {
      *found = s.ref;
      return true;
    }
  }
  *found = 0;
  return true;
}

bool jsvIndexIsChild(JsVarRef parent, const JsVar *name, bool *isChild) {
  Index *ix = idx_get(parent);
  if (!ix || !ix->usable || ix->duplicates) return false;
  JsVarRef ref = jsvGetRef(name);
  if (ix->isArray) {
    if (!idx_isIntName(name)) return false; /* named members are not in the vector */
    *isChild = idx_element(*ix, name->varData.integer) == ref;
    return true;
  }
  uint32_t hash;
  if (!idx_hashName(name, &hash)) return false;
  size_t mask = ix->slots.size() - 1;
  *isChild = false;
  for (size_t i = hash & mask; ix->slots[i].ref; i = (i + 1) & mask)
    if (ix->slots[i].ref == ref) {
      *isChild = true;
      break;
    }
  return true;
}
