/*
 * Member indexes: lookups in large containers without walking their child
 * lists. A container that a lookup had to walk far gets an index kept in
 * host memory, outside the pool: an array a vector of its element names by
 * index, any other container a hash of its member names by key. Small
 * containers never get one, and the pool's blocks, the saved image and the
 * order of members are untouched by it.
 *
 * Invariants:
 *  - an index answers exactly what a walk of the child list would: every
 *    change to an indexed container's list reaches it through the hooks
 *    below (added, removed, renumbered, container freed or rewritten), and
 *    whatever it cannot follow drops the index, which a later long walk
 *    builds again;
 *  - every index goes whenever the pool's contents may change wholesale
 *    (load, reset, kill), and a collection drops those of the containers it
 *    freed (a surviving container keeps its whole list), so no index
 *    outlives its blocks;
 *  - the index holds no lock and no reference: it names blocks that the
 *    container's list already keeps alive;
 *  - nothing here allocates from the pool, so running out of blocks cannot
 *    leave an index half built; running out of host memory drops it.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "jsvar.h"

/* A walk of more steps than this builds an index for the container. */
#define JSV_INDEX_WALK_LIMIT 32

/* One bit per block: whether the container there has an entry in the table. */
extern const uint64_t *jsvIndexMarks;
extern size_t jsvIndexMarkWords;
/* How many containers have an entry. */
extern size_t jsvIndexCount;

static ALWAYS_INLINE bool jsvIndexHas(JsVarRef container) {
  size_t word = container >> 6;
  return word < jsvIndexMarkWords && ((jsvIndexMarks[word] >> (container & 63)) & 1);
}

/* Whether the container may have an index: the test every lookup makes first. */
static ALWAYS_INLINE bool jsvIndexMayHave(const JsVar *container) {
  return jsvIndexCount && jsvIndexHas(jsvGetRef(container));
}

/* The array whose index answered an element lookup last (its number and
 * its block, whose address stays put), and that index's vector (slot i: the
 * name of element i, 0 for a hole); both are 0 when there is none. The vector
 * lives as long as its index, which only a drop ends, so dropping an index
 * forgets it and nothing else has to. */
struct JsvIndexLastArray {
  JsVarRef ref;
  const JsVar *block;
  const std::vector<JsVarRef> *elements;
};
extern JsvIndexLastArray jsvIndexLastArray;

/* jsvIndexFindElement for the array looked up last, inline: an element read
 * in a loop over one array costs a compare and a load. */
static ALWAYS_INLINE bool jsvIndexFindLastElement(const JsVar *arr, JsVarInt index, JsVarRef *found) {
  if (arr != jsvIndexLastArray.block) return false;
  const std::vector<JsVarRef> &elements = *jsvIndexLastArray.elements;
  *found = (JsVarIntUnsigned)index < elements.size() ? elements[(size_t)index] : 0;
  return true;
}

/* Lookups: true when the container has a usable index, and then *found is
 * the name (not locked) or 0 when there is none. */
bool jsvIndexFindElement(JsVarRef arr, JsVarInt index, JsVarRef *found);
bool jsvIndexFindKey(JsVarRef parent, const JsvNameKey *key, JsVarRef *found);
/* key: an integer, an integer name or a string; anything else is not indexed. */
bool jsvIndexFindVar(JsVarRef parent, const JsVar *key, JsVarRef *found);

/* Whether name is in parent's list, when the index can tell. */
bool jsvIndexIsChild(JsVarRef parent, const JsVar *name, bool *isChild);

/* Builds an index for the container (or notes that an array is too sparse). */
void jsvIndexBuild(const JsVar *parent);
/* A lookup walked `steps` children of parent: build an index if that is far. */
static ALWAYS_INLINE void jsvIndexWalked(const JsVar *parent, unsigned int steps) {
  if (steps > JSV_INDEX_WALK_LIMIT && !jsvIndexHas(jsvGetRef(parent))) jsvIndexBuild(parent);
}

/* Upkeep, called by the functions that change child lists. */
void jsvIndexAdded(JsVar *parent, JsVar *name);
void jsvIndexRemoved(JsVar *parent, JsVar *name);
void jsvIndexDrop(JsVarRef container);
/* An element's index changed in place (array renumbering). */
void jsvIndexRenumbered(void);
void jsvIndexForgetAll(void);
/* Drops the indexes of containers that are no longer in use (after a collection). */
void jsvIndexForgetFreed(void);

/* jsvIndexAdded when parent has an index; out of line, for the hot callers. */
void jsvIndexAddedIfMarked(JsVar *parent, JsVar *name);
static ALWAYS_INLINE void jsvIndexRemovedIfAny(JsVar *parent, JsVar *name) {
  if (jsvIndexCount && jsvIndexHas(jsvGetRef(parent))) jsvIndexRemoved(parent, name);
}
static ALWAYS_INLINE void jsvIndexDropIfAny(JsVarRef container) {
  if (jsvIndexCount && jsvIndexHas(container)) jsvIndexDrop(container);
}
