/*
 * Names and objects on the block pool: turning keys into names, reading and
 * writing through names, child lists, member lookup (through the index of
 * large containers), assignment, getters and setters, function parameters,
 * copying and configuration objects. This half calls up into the executor
 * for getters and setters.
 */
#include "jsvar.h"
#include "jsvar_internal.h"
#include "jsvarindex.h"


#include "jsparse.h"
#include "jspin.h"

/* ---------------------------------------------------- turning keys into names */

/* First character of a string-like block is the hidden-member marker. */
static bool jsvIsHiddenKey(JsVar *v) {
  if (!jsvIsString(v)) return false;
  // A string with its text in its own block is tested without a call. The count comes first
  // because the first byte of an empty string is not text; other kinds of string go through the
  // general reader.
  if (jsvGetType(v) >= _JSV_STRING_START && jsvGetType(v) <= JSV_STRING_MAX)
    return jsvGetCharactersInVar(v) > 0 && v->varData.str[0] == (char)0xFF;
  return jsvGetCharInString(v, 0) == (char)0xFF;
}

// Swaps the type bits alone, so the lock count and flags such as JSV_NATIVE survive a change of
// type. The data is not converted: callers set firstChild to suit the new type themselves.
static inline void jsvSetType(JsVar *v, unsigned int type) { v->flags = (v->flags & ~JSV_VARTYPEMASK) | type; }

/* Builds a new extension chain holding str's characters from `from` on.
 * Returns the first block, locked, or null (for nothing, or no memory). */
static JsVar *jsvNewExtensionChainFrom(JsVar *str, size_t from) {
  JsvStringIterator it;
  jsvStringIteratorNew(&it, str, from);
  JsVar *first = 0, *last = 0;
  while (jsvStringIteratorHasChar(&it)) {
    JsVar *ext = jsvNewWithFlags(JSV_STRING_EXT_0);
    // Running out of blocks ends the chain early, so the caller gets the characters copied so far.
    if (!ext) break;
    size_t n = 0;
    while (n < JSVAR_DATA_STRING_MAX_LEN && jsvStringIteratorHasChar(&it)) {
      ext->varData.str[n++] = jsvStringIteratorGetChar(&it);
      jsvStringIteratorNext(&it);
    }
    jsvSetCharactersInVar(ext, n);
    // A block keeps its lock until its successor hangs from it. The first one stays locked
    // throughout, because that lock is what the caller receives.
    if (last) {
      last->varData.ref.lastChild = jsvGetRef(ext);
      if (last != first) jsvUnLock(last);
    } else first = ext;
    last = ext;
  }
  if (last && last != first) jsvUnLock(last);
  jsvStringIteratorFree(&it);
  return first;
}

// Releases the text of a string but not its head block, which jsvMakeIntoVariableName is about to
// reuse. A native string returns untouched, as it has no character blocks here to release.
static void jsvFreeCharacterStorage(JsVar *v) {
  if (jsvIsFlatString(v)) {
    JsVarRef ref = jsvGetRef(v);
    // The text of a flat string fills the blocks right behind its head: with 3 of them and a head
    // at 10, blocks 13, 12 and 11 go and 10 stays.
    for (JsVarRef i = (JsVarRef)jsvGetFlatStringBlocks(v); i > 0; i--) jsvFreePtrInternal(_jsvGetAddressOf(ref + i));
    return;
  }
  if (jsvIsNativeString(v)) return;
  JsVarRef ext = v->varData.ref.lastChild;
  while (ext) {
    JsVar *e = _jsvGetAddressOf(ext);
    // The link has to be read before the block that holds it is freed.
    ext = e->varData.ref.lastChild;
    jsvFreePtrInternal(e);
  }
  v->varData.ref.lastChild = 0;
}

// Converts in place and returns the same pointer without a further lock. A value that is a small
// integer, or a boolean under an integer key, is stored in firstChild itself; any other value is
// referenced there. A var that is neither an integer, an integer name nor a string comes back
// unchanged.
JsVar *jsvMakeIntoVariableName(JsVar *var, JsVar *valueOrZero) {
  if (!var) return 0;
  unsigned int t = jsvGetType(var);
  if (t == JSV_INTEGER || (t >= JSV_NAME_INT && t <= JSV_NAME_INT_BOOL)) {
    // The key integer stays where it is at the start of pad. Everything after it up to refs is
    // zeroed, so the new name begins with no siblings and no value, while its reference count is
    // kept.
    memset(var->varData.ref.pad + sizeof(JsVarInt), 0, offsetof(JsVarDataRef, refs) - sizeof(JsVarInt));
    if (valueOrZero && jsvIsSimpleInt(valueOrZero)) {
      jsvSetType(var, JSV_NAME_INT_INT);
      var->varData.ref.firstChild = (JsVarRef)valueOrZero->varData.integer;
    } else if (valueOrZero && jsvGetType(valueOrZero) == JSV_BOOLEAN) {
      jsvSetType(var, JSV_NAME_INT_BOOL);
      var->varData.ref.firstChild = valueOrZero->varData.integer ? 1 : 0;
    } else {
      jsvSetType(var, JSV_NAME_INT);
      if (valueOrZero) var->varData.ref.firstChild = jsvGetRef(jsvRef(valueOrZero));
    }
    return var;
  }
  if (!jsvIsString(var)) return var;

  size_t firstChars = jsvGetCharactersInVar(var);
  bool elsewhere = jsvIsFlatString(var) || jsvIsNativeString(var);
  char head[JSVAR_DATA_STRING_NAME_LEN + 1] = {0, 0, 0, 0, 0};
  size_t headChars = 0;
  // A name keeps just four characters in its head block, since its links need the rest of the
  // space. Longer text, or text held elsewhere, is split: "abcdefg" becomes the head "abcd" and a
  // chain holding "efg".
  if (firstChars > JSVAR_DATA_STRING_NAME_LEN || elsewhere) {
    headChars = jsvGetStringChars(var, 0, head, JSVAR_DATA_STRING_NAME_LEN);
    // The chain is copied out of the old storage, so it must be complete before that storage is
    // freed. For the same reason the head went into a local buffer first.
    JsVar *chain = jsvNewExtensionChainFrom(var, JSVAR_DATA_STRING_NAME_LEN);
    jsvFreeCharacterStorage(var);
    var->varData.ref.lastChild = jsvGetRef(chain);
    jsvUnLock(chain);
  } else {
    headChars = firstChars;
    memcpy(head, var->varData.str, headChars);
  }
  memcpy(var->varData.ref.pad, head, JSVAR_DATA_STRING_NAME_LEN);
  // Text of the former string may have lain where the links are now, and would be read as block
  // numbers if it stayed. Clearing stops short of refs, so existing references still count.
  memset(&var->varData.ref.nextSibling, 0, offsetof(JsVarDataRef, refs) - offsetof(JsVarDataRef, nextSibling));
  if (valueOrZero && jsvIsSimpleInt(valueOrZero)) {
    // The head length is part of the type: a three character name with an inline integer gets
    // JSV_NAME_STRING_INT_0 + 3.
    jsvSetType(var, JSV_NAME_STRING_INT_0 + (unsigned int)headChars);
    var->varData.ref.firstChild = (JsVarRef)valueOrZero->varData.integer;
  } else {
    jsvSetType(var, JSV_NAME_STRING_0 + (unsigned int)headChars);
    if (valueOrZero) var->varData.ref.firstChild = jsvGetRef(jsvRef(valueOrZero));
  }
  return var;
}

/* A name of the n characters at text, its head block's unused characters
 * zero as in any new name; 0 when the pool runs out, rather than a name cut
 * short. Extension blocks go only with their chain, so each is let go of
 * without the unlock's test for freeing. */
static JsVar *jsvNewNameFromText(const char *text, size_t n, JsVarFlags flags) {
  size_t headChars = n < JSVAR_DATA_STRING_NAME_LEN ? n : JSVAR_DATA_STRING_NAME_LEN;
  JsVar *name = jsvNewWithFlags((JSV_NAME_STRING_0 + (JsVarFlags)headChars) | flags);
  if (!name) return 0;
  uint32_t head = 0;
  static_assert(sizeof(head) == JSVAR_DATA_STRING_NAME_LEN, "a name's head is one word");
  // Packs the characters lowest byte first, so "ab" gives 0x6261 and the two unused bytes stay
  // zero. Lookups compare this word whole and rely on that padding.
  for (size_t i = 0; i < headChars; i++) head |= (uint32_t)(unsigned char)text[i] << (8 * i);
  memcpy(name->varData.str, &head, sizeof(head));
  JsVar *last = name;
  // Ten characters put four in the head and leave six for extension blocks. The length of each
  // block goes into its type, so no terminator is stored.
  for (size_t at = headChars; at < n;) {
    size_t chars = n - at < JSVAR_DATA_STRING_MAX_LEN ? n - at : JSVAR_DATA_STRING_MAX_LEN;
    JsVar *ext = jsvNewWithFlags(JSV_STRING_EXT_0 + (JsVarFlags)chars);
    // Blocks made so far already hang from the name, so letting go of the name releases them too.
    if (!ext) {
      jsvUnLock(name);
      return 0;
    }
    ext->flags -= JSV_LOCK_ONE;
    memcpy(ext->varData.str, text + at, chars);
    last->varData.ref.lastChild = jsvPoolRef(ext);
    last = ext;
    at += chars;
  }
  return name;
}

JsVar *jsvNewNameFromString(const char *str) { return jsvNewNameFromText(str, strlen(str), 0); }

// JSV_NATIVE on a name is what marks it as a parameter; jsvAddFunctionParameterFrom sets the same
// flag when it allocates. A plain value is turned into a name in place, so the caller's own
// variable changes.
void jsvMakeFunctionParameter(JsVar *v) {
  if (!jsvIsName(v)) jsvMakeIntoVariableName(v, 0);
  v->flags |= JSV_NATIVE;
}

// Returns a name with a lock of its own, to be unlocked separately from var. An unreferenced var
// is itself used, and converted if need be; a name among these keeps its value.
JsVar *jsvAsName(JsVar *var) {
  if (!var) return 0;
  if (jsvGetRefs(var) == 0) {
    if (!jsvIsName(var)) jsvMakeIntoVariableName(var, 0);
    return jsvLockAgain(var);
  }
  // Something else holds this var, perhaps a list it is linked in, so changing it would show
  // there. A copy is made instead, and it carries the key but no value.
  return jsvMakeIntoVariableName(jsvCopy(var, false), 0);
}

// Makes a member that is not yet in the parent's list, as for a field that is read or assigned
// before it exists. Both sibling fields hold the parent's number, and jsvReplaceWith links the
// name properly when a value is assigned.
JsVar *jsvCreateNewChild(JsVar *parent, JsVar *index, JsVar *child) {
  JsVar *newChild = jsvAsName(index);
  if (!newChild) return 0;
  if (child) jsvSetValueOfName(newChild, child);
  JsVarRef parentRef = jsvGetRef(parent);
  newChild->varData.ref.nextSibling = parentRef;
  newChild->varData.ref.prevSibling = parentRef;
  // One reference for each sibling field, so the parent outlives the pending name. Whoever clears
  // the fields has to give back both, as jsvReplaceWith does.
  parent->varData.ref.refs += 2;
  return newChild;
}

/* ------------------------------------------------ reading and writing names */

JsVar *jsvGetValueOfName(JsVar *name) {
  if (!name) return 0;
  if (jsvIsArrayBufferName(name)) return jsvArrayBufferGetFromName(name);
  // An inline value has no block of its own, so each read makes a new one. Changing the result
  // does not change the member.
  if (jsvIsNameInt(name)) return jsvNewFromInteger((JsVarInt)name->varData.ref.firstChild);
  if (jsvIsNameIntBool(name)) return jsvNewFromBool(name->varData.ref.firstChild != 0);
  // Here the caller gets the very block the name refers to, with one more lock, or 0 when the name
  // has no value.
  if (jsvIsName(name)) return jsvLockSafe(name->varData.ref.firstChild);
  return 0;
}

/* Out of line: the buffer element write would otherwise give every plain
 * name assignment its stack frame. */
static __attribute__((noinline)) void jsvSetArrayBufferNameValue(JsVar *name, JsVar *src) {
  // In a buffer element name, integer is the position of the element and firstChild the buffer, so
  // assignment writes into the buffer and leaves the name as it was.
  JsVar *ab = jsvLockSafe(name->varData.ref.firstChild);
  if (ab) jsvArrayBufferSet(ab, (size_t)(JsVarIntUnsigned)name->varData.integer, src);
  jsvUnLock(ab);
}

// Drops the old value, then stores src inline or by reference; a null src leaves the name without
// a value. It never touches the list the name is in. The old value is let go before src is
// referenced, so the caller must hold src when the two may be the same block.
JsVar *jsvSetValueOfName(JsVar *name, JsVar *src) {
  if (!name) return 0;
  if (jsvIsArrayBufferName(name)) {
    jsvSetArrayBufferNameValue(name, src);
    return name;
  }
  if (!jsvIsName(name)) return name;
  unsigned int t = jsvGetType(name);
  if (jsvIsNameWithValue(name)) {
    // With an inline value firstChild is a number and must not be unreferenced as a block. Going
    // back to the plain type keeps the head length: JSV_NAME_STRING_INT_0 + 2 becomes
    // JSV_NAME_STRING_0 + 2.
    jsvSetType(name, t <= JSV_NAME_INT_BOOL ? JSV_NAME_INT : JSV_NAME_STRING_0 + (t - JSV_NAME_STRING_INT_0));
  } else if (name->varData.ref.firstChild) {
    jsvUnRefAndFreeIfNeeded(_jsvGetAddressOf(name->varData.ref.firstChild));
  }
  name->varData.ref.firstChild = 0;
  if (!src) return name;
  // Tested after the step above, when a string name is back in the plain range, so the subtraction
  // below yields its head length.
  bool stringKey = jsvIsBasicName(name);
  if (jsvIsSimpleInt(src)) {
    jsvSetType(name, stringKey ? JSV_NAME_STRING_INT_0 + (jsvGetType(name) - JSV_NAME_STRING_0) : JSV_NAME_INT_INT);
    // A boolean is stored inline for integer keys only; under a string key it goes the last way,
    // as a referenced block.
    name->varData.ref.firstChild = (JsVarRef)src->varData.integer;
  } else if (!stringKey && jsvGetType(src) == JSV_BOOLEAN) {
    jsvSetType(name, JSV_NAME_INT_BOOL);
    name->varData.ref.firstChild = src->varData.integer ? 1 : 0;
  } else {
    name->varData.ref.firstChild = jsvPoolRef(jsvRef(src));
  }
  return name;
}

JsVar *jsvSkipNameWithParentSlow(JsVar *a, bool repeat, JsVar *parent) {
  if (!a) return 0;
  // These names keep no referenced value to follow, so the read ends here with a value made or
  // fetched for the caller.
  if (jsvIsArrayBufferName(a) || jsvIsNameWithValue(a)) return jsvGetValueOfName(a);
  /* Nearly always a name of the value itself (no name of a name, no getter). */
  if (jsvIsName(a) && a->varData.ref.firstChild) {
    JsVar *value = _jsvGetAddressOf(a->varData.ref.firstChild);
    if (!jsvIsName(value) && !jsvIsGetterOrSetter(value)) return jsvLockAgain(value);
  }
  // From here pa carries one lock, passed along from name to value, so that every way out either
  // returns that lock or releases it.
  JsVar *pa = jsvLockAgain(a);
  while (jsvIsName(pa)) {
    if (jsvIsArrayBufferName(pa) || jsvIsNameWithValue(pa)) {
      JsVar *v = jsvGetValueOfName(pa);
      jsvUnLock(pa);
      return v;
    }
    JsVarRef n = pa->varData.ref.firstChild;
    if (!n) {
      // Only the name asked for can raise the error. A name without a value further along the
      // chain just reads as undefined, which is 0 here.
      if (pa == a) jsvCheckReferenceError(pa);
      jsvUnLock(pa);
      return 0;
    }
    JsVar *v = jsvLock(n);
    jsvUnLock(pa);
    pa = v;
    // Without repeat one level is removed, and the result may still be a name. A getter found at
    // that level runs all the same.
    if (!repeat) break;
  }
  if (jsvIsGetterOrSetter(pa)) {
    // A pending member knows its parent through nextSibling, and that parent takes precedence over
    // the one passed in as the object the getter runs on.
    JsVar *owner = jsvIsNewChild(a) ? jsvLock(a->varData.ref.nextSibling) : 0;
    JsVar *v = jsvExecuteGetter(owner ? owner : parent, pa);
    jsvUnLock2(owner, pa);
    pa = v;
  }
  return pa;
}

JsVar *jsvSkipOneName(JsVar *a) { return jsvSkipNameWithParent(a, false, 0); }

JsVar *jsvSkipNameAndUnLockSlow(JsVar *a) {
  /* A variable holding an integer inline, what `return x` and an argument
   * most often read: its number is made here, without the general walk. */
  if (jsvIsNameInt(a)) {
    JsVar *b = jsvNewFromInteger((JsVarInt)a->varData.ref.firstChild);
    jsvUnLock(a);
    return b;
  }
  // The value is locked before the name is released, because the name may be all that keeps it
  // alive.
  JsVar *b = jsvSkipNameWithParentSlow(a, true, 0);
  jsvUnLock(a);
  return b;
}

// Raises the error for a name that belongs to no list, is not pending on a parent and has no
// value, which is an undeclared variable. A missing field of an object is pending on it, so
// reading that gives undefined without an error.
void jsvCheckReferenceError(JsVar *a) {
  if (jsvIsReferencingName(a) && !jsvIsArrayBufferName(a) && jsvGetRefs(a) == 0 && !jsvIsNewChild(a) &&
      !a->varData.ref.firstChild)
    jsExceptionHere(JSET_REFERENCEERROR, "%q is not defined", a);
}

/* ------------------------------------------------------------ child lists */

static inline bool jsvIsIntegerName(const JsVar *v) { return jsvTypeIn(v, JSV_NAME_INT, JSV_NAME_INT_BOOL); }

/* Links namedChild (block childRef, already referenced) after parent's last child. */
static ALWAYS_INLINE void jsvLinkLastChild(JsVar *parent, JsVar *namedChild, JsVarRef childRef) {
  // Neither the order of array elements nor the array length is looked after here, so a caller
  // with an integer name and an array must find the place itself.
  JsVarRef last = parent->varData.ref.lastChild;
  namedChild->varData.ref.prevSibling = last;
  namedChild->varData.ref.nextSibling = 0;
  if (last) _jsvGetAddressOf(last)->varData.ref.nextSibling = childRef;
  else parent->varData.ref.firstChild = childRef;
  parent->varData.ref.lastChild = childRef;
}

// Links the name into the list, which takes its own reference; the caller's lock stays with the
// caller. The name must not be in another list, as its sibling fields are overwritten. Arrays keep
// elements sorted by index ahead of all other members, and the searches and the resizing below
// depend on that order.
void jsvAddName(JsVar *parent, JsVar *namedChild) {
  namedChild = jsvRef(namedChild);
  JsVarRef childRef = jsvGetRef(namedChild);
  if (jsvIsArray(parent) && jsvIsIntegerName(namedChild)) {
    JsVarInt index = namedChild->varData.integer;
    // The length is one past the highest index: adding index 7 to an array of length 3 makes it 8.
    // At the largest integer it stays put instead of overflowing.
    if (index >= parent->varData.integer) parent->varData.integer = index < JSVARINT_MAX ? index + 1 : JSVARINT_MAX;
    // Searching from the end makes appending cheap, since only named members are passed over.
    // Adding 1 to the list 0, 2, foo passes foo and 2 and stops at 0, so the new element lands
    // between 0 and 2.
    JsVarRef cur = parent->varData.ref.lastChild;
    while (cur) {
      JsVar *c = _jsvGetAddressOf(cur);
      if (jsvIsIntegerName(c) && c->varData.integer <= index) break;
      cur = c->varData.ref.prevSibling;
    }
    if (cur) {
      JsVar *after = _jsvGetAddressOf(cur);
      JsVarRef next = after->varData.ref.nextSibling;
      namedChild->varData.ref.prevSibling = cur;
      namedChild->varData.ref.nextSibling = next;
      if (next) _jsvGetAddressOf(next)->varData.ref.prevSibling = childRef;
      else parent->varData.ref.lastChild = childRef;
      after->varData.ref.nextSibling = childRef;
    } else {
      // No element has an index this low, so the name becomes the first child, ahead of named
      // members as well.
      JsVarRef first = parent->varData.ref.firstChild;
      namedChild->varData.ref.prevSibling = 0;
      namedChild->varData.ref.nextSibling = first;
      if (first) _jsvGetAddressOf(first)->varData.ref.prevSibling = childRef;
      else parent->varData.ref.lastChild = childRef;
      parent->varData.ref.firstChild = childRef;
    }
  } else {
    jsvLinkLastChild(parent, namedChild, childRef);
  }
  // The hook comes last, when the links around the name are final.
  if (jsvIndexCount) [[unlikely]]
    jsvIndexAddedIfMarked(parent, namedChild);
}

// The value goes in before the name is linked. The name is returned locked, so the caller must
// unlock it, or 0 comes back when no name could be made.
JsVar *jsvAddNamedChild(JsVar *parent, JsVar *value, const char *name) {
  JsVar *namedChild = jsvSetValueOfName(jsvNewNameFromString(name), value);
  if (namedChild) jsvAddName(parent, namedChild);
  return namedChild;
}

// Takes the name out of the list and gives up the list's reference without freeing the block. The
// caller must hold a lock on child, and it is the later unlock that lets the block go. The child
// must be in this parent's list or in none, because its neighbours are relinked without asking
// whose they are.
void jsvRemoveChild(JsVar *parent, JsVar *child) {
  // The sibling fields of a pending member name its parent, not neighbours, and relinking through
  // them would damage the parent.
  if (jsvIsNewChild(child)) return;
  jsvStructureChanged(parent);
  // Told while the child is still linked, before any field of the list changes.
  jsvIndexRemovedIfAny(parent, child);
  JsVarRef childRef = jsvGetRef(child);
  JsVarRef next = child->varData.ref.nextSibling, prev = child->varData.ref.prevSibling;
  bool wasChild = false;
  if (parent->varData.ref.firstChild == childRef) {
    parent->varData.ref.firstChild = next;
    wasChild = true;
  }
  if (parent->varData.ref.lastChild == childRef) {
    parent->varData.ref.lastChild = prev;
    wasChild = true;
    // Losing its last child makes an array measure itself again. The walk back passes named
    // members and stops at the highest element left: taking 5 from 0, 1, 5 gives length 2, and
    // with no element left the length is 0.
    if (jsvIsArray(parent)) {
      JsVarInt length = 0;
      for (JsVarRef r = prev; r; r = _jsvGetAddressOf(r)->varData.ref.prevSibling) {
        JsVar *p = _jsvGetAddressOf(r);
        if (jsvIsIntegerName(p)) {
          length = p->varData.integer < JSVARINT_MAX ? p->varData.integer + 1 : JSVARINT_MAX;
          break;
        }
      }
      parent->varData.integer = length;
    }
  }
  if (prev) {
    _jsvGetAddressOf(prev)->varData.ref.nextSibling = next;
    wasChild = true;
  }
  if (next) {
    _jsvGetAddressOf(next)->varData.ref.prevSibling = prev;
    wasChild = true;
  }
  child->varData.ref.nextSibling = 0;
  child->varData.ref.prevSibling = 0;
  // The reference is given back only if the name really was linked. A second removal finds zero
  // siblings and no match at either end, and so cannot drop a reference twice.
  if (wasChild) jsvUnRef(child);
}

void jsvRemoveAllChildren(JsVar *parent) {
  while (parent->varData.ref.firstChild) {
    // The list may hold the only reference, so the lock keeps the child valid while it is
    // unlinked, and the unlock then frees it. Going from the front, an array works out its length
    // just once, for the final child.
    JsVar *child = jsvLock(parent->varData.ref.firstChild);
    jsvRemoveChild(parent, child);
    jsvUnLock(child);
  }
}

// Compares block numbers and not keys: another name with the same key is not a child. The index
// answers first if it can, otherwise the list is walked.
bool jsvIsChild(JsVar *parent, JsVar *child) {
  bool indexed;
  if (jsvIndexMayHave(parent) && jsvIndexIsChild(jsvGetRef(parent), child, &indexed)) return indexed;
  JsVarRef childRef = jsvGetRef(child);
  for (JsVarRef r = parent->varData.ref.firstChild; r; r = _jsvGetAddressOf(r)->varData.ref.nextSibling)
    if (r == childRef) return true;
  return false;
}

// Counts by walking the list, so the cost grows with its size. For an array this is the number of
// names, holes left out and named members included, not the length.
int jsvGetChildren(const JsVar *v) {
  int children = 0;
  for (JsVarRef r = v->varData.ref.firstChild; r; r = _jsvGetAddressOf(r)->varData.ref.nextSibling) children++;
  return children;
}

JsVar *jsvGetFirstName(JsVar *v) { return jsvLockSafe(v->varData.ref.firstChild); }

/* ---------------------------------------------------------------- lookup */

static inline bool jsvIsStringName(const JsVar *v) { return jsvTypeIn(v, JSV_NAME_STRING_INT_0, JSV_NAME_STRING_MAX); }

/* Whether a string name whose first word equals name's first four characters
 * (zero padded, headLen of them set) holds exactly `name`. */
static ALWAYS_INLINE bool jsvIsNameRestEqual(const JsVar *child, size_t headLen, const char *name) {
  // The count tells apart what padding makes equal: "ab" and a four character name ending in two
  // NULs have the same word but lengths 2 and 4. A name shorter than four must have no tail; one
  // of four has the rest compared from its fifth character.
  return jsvGetCharactersInVar(child) == headLen &&
         (headLen < 4 ? !child->varData.ref.lastChild : jsvNameTailEquals(child->varData.ref.lastChild, name + 4));
}

bool jsvIsNameOfKey(const JsVar *name, const JsvNameKey *key) {
  // The word is compared first because it rejects nearly everything at once. The type still
  // matters, as an integer name keeps its number in those bytes: element 97 has the same word as
  // the name "a".
  uint32_t word;
  memcpy(&word, name->varData.str, sizeof(word));
  return word == key->word && jsvIsStringName(name) && jsvIsNameRestEqual(name, key->headLen, key->name);
}

/* The slow ends of the lookups, out of line so that a walk of a small
 * container keeps no registers for them. */
static __attribute__((noinline)) JsVar *jsvFindChildFromKeyIndexed(JsVar *parent, const JsvNameKey *key) {
  JsVarRef found;
  unsigned int steps;
  // An entry in the table does not promise an answer, so an index that cannot be used falls back
  // to the walk.
  if (!jsvIndexFindKey(jsvGetRef(parent), key, &found)) found = jsvWalkToKey(parent, key, &steps);
  return jsvLockSafe(found);
}
static __attribute__((noinline)) JsVar *jsvFoundAfterLongWalk(JsVar *parent, JsVarRef found) {
  // The exact number of steps no longer matters, so the smallest count over the limit is passed.
  // Building takes nothing from the pool, so found still names the same block when it is locked
  // afterwards.
  jsvIndexWalked(parent, JSV_INDEX_WALK_LIMIT + 1);
  return jsvLockSafe(found);
}

JsVar *jsvFindChildFromKey(JsVar *parent, const JsvNameKey *key) {
  uint32_t keyWord = key->word;
  if (jsvIsArray(parent)) {
    /* An array's elements come first, in index order, and its other members
     * after them (jsvAddName keeps it so): a member by name is searched from
     * the end, and the first element ends the search. */
    for (JsVarRef r = parent->varData.ref.lastChild; r;) {
      JsVar *child = _jsvGetAddressOf(r);
      if (jsvIsIntegerName(child)) break;
      uint32_t word;
      memcpy(&word, child->varData.str, sizeof(word));
      if (word == keyWord && jsvIsStringName(child) && jsvIsNameRestEqual(child, key->headLen, key->name))
        return jsvLockAgain(child);
      r = child->varData.ref.prevSibling;
    }
  } else {
    if (jsvIndexMayHave(parent)) [[unlikely]]
      return jsvFindChildFromKeyIndexed(parent, key);
    unsigned int steps;
    JsVarRef r = jsvWalkToKey(parent, key, &steps);
    // A long walk leads to an index whether or not the key was found, because misses cost the full
    // list each time.
    if (steps > JSV_INDEX_WALK_LIMIT) [[unlikely]]
      return jsvFoundAfterLongWalk(parent, r);
    return r ? jsvLockAgain(_jsvGetAddressOf(r)) : 0;
  }
  return 0;
}

// A name added here has no value yet; the caller sets it. The result is locked, and it is 0 when
// the name is missing and not wanted, or when no block could be had.
JsVar *jsvFindChildFromString(JsVar *parent, const char *name, bool addIfNotFound) {
  JsvNameKey key;
  jsvNameKeyInit(&key, name);
  JsVar *child = jsvFindChildFromKey(parent, &key);
  if (child || !addIfNotFound) return child;
  child = jsvNewNameFromString(name);
  if (child) jsvAddName(parent, child);
  return child;
}

JsVar *jsvFindChildFromStringI(JsVar *parent, const char *name) {
  // Goes through the list in order without the index, so when several names match the earliest one
  // wins. Integer names are passed over.
  for (JsVarRef r = parent->varData.ref.firstChild; r;) {
    JsVar *child = _jsvGetAddressOf(r);
    if (jsvIsStringName(child) && jsvIsStringEqualOrStartsWithOffset(child, name, false, 0, true))
      return jsvLockAgain(child);
    r = child->varData.ref.nextSibling;
  }
  return 0;
}

/* Whether a member name carries the key `key` (an integer or a string value or name). */
static bool jsvIsKeyEqual(JsVar *name, JsVar *key) {
  if (name == key) return true;
  // Integer and string keys never match each other: 1 does not find a member named "1". A caller
  // that wants them to be the same must convert the key beforehand.
  if (jsvIsSimpleInt(key) || jsvIsIntegerName(key))
    return jsvIsIntegerName(name) && name->varData.integer == key->varData.integer;
  if (jsvIsString(key))
    return jsvIsStringName(name) && jsvIsStringCharsEqual(name, key);
  return jsvIsBasicVarEqual(name, key);
}

/* A member named by a short string, searched by its first word as a name
 * from C text is; false when the text does not fit or holds a NUL, which a
 * C string cannot carry, so the caller compares block by block. */
static bool jsvFindChildFromShortString(JsVar *parent, JsVar *childName, JsVar **found) {
  char buf[32];
  size_t n = jsvGetString(childName, buf, sizeof(buf));
  // The buffer holds 31 characters and a terminator. A result of 31 might be longer text cut to
  // fit, so 30 is the longest key that takes this way.
  if (n >= sizeof(buf) - 1 || strlen(buf) != n) return false;
  JsvNameKey key;
  jsvNameKeyInit(&key, buf);
  *found = jsvFindChildFromKey(parent, &key);
  return true;
}

// Short strings go through the word search, longer strings on arrays search only the named
// members, and the rest use the index or a full walk. The result is locked, or 0.
JsVar *jsvFindChildFromVar(JsVar *parent, JsVar *childName, bool addIfNotFound) {
  JsVar *found;
  if (jsvIsString(childName) && jsvFindChildFromShortString(parent, childName, &found)) {
    if (found || !addIfNotFound) return found;
    // With nothing else referring to childName, the key variable itself becomes the member's name;
    // otherwise a copy does. The caller should not go on treating the key as a plain value after
    // an add.
    JsVar *child = jsvAsName(childName);
    if (child) jsvAddName(parent, child);
    return child;
  }
  if (jsvIsArray(parent) && jsvIsString(childName)) {
    /* A string key never names an element: search the members after them. */
    for (JsVarRef r = parent->varData.ref.lastChild; r;) {
      JsVar *child = _jsvGetAddressOf(r);
      if (jsvIsIntegerName(child)) break;
      if (jsvIsKeyEqual(child, childName)) return jsvLockAgain(child);
      r = child->varData.ref.prevSibling;
    }
    if (!addIfNotFound) return 0;
    JsVar *child = jsvAsName(childName);
    if (child) jsvAddName(parent, child);
    return child;
  }
  JsVarRef indexed;
  if (jsvIndexMayHave(parent) && jsvIndexFindVar(jsvGetRef(parent), childName, &indexed)) {
    // The index has the final word: a zero here means there is no such member, and with adding
    // allowed control drops to the creation below without a walk.
    if (indexed || !addIfNotFound) return jsvLockSafe(indexed);
  } else {
    unsigned int steps = 0;
    for (JsVarRef r = parent->varData.ref.firstChild; r; steps++) {
      JsVar *child = _jsvGetAddressOf(r);
      if (jsvIsKeyEqual(child, childName)) {
        // The index may be built before the child is locked, since that allocates no blocks and
        // frees none.
        jsvIndexWalked(parent, steps);
        return jsvLockAgain(child);
      }
      r = child->varData.ref.nextSibling;
    }
    jsvIndexWalked(parent, steps);
  }
  if (!addIfNotFound) return 0;
  JsVar *child = jsvAsName(childName);
  if (child) jsvAddName(parent, child);
  return child;
}

// createChild serves both as a switch and as the flags of the value to create; 0 means only look.
// The value comes back locked.
JsVar *jsvObjectGetChild(JsVar *obj, const char *name, JsVarFlags createChild) {
  if (!obj || !jsvHasChildren(obj)) return 0;
  JsVar *childName = jsvFindChildFromString(obj, name, createChild != 0);
  // Passing obj lets a getter run on the object it was read from.
  JsVar *child = jsvSkipNameWithParent(childName, true, obj);
  // A name found without a value is filled in the same way as one just added.
  if (!child && createChild && childName) {
    child = jsvNewWithFlags(createChild);
    jsvSetValueOfName(childName, child);
  }
  jsvUnLock(childName);
  return child;
}

JsVar *jsvObjectGetChildI(JsVar *obj, const char *name) {
  if (!obj || !jsvHasChildren(obj)) return 0;
  JsVar *childName = jsvFindChildFromStringI(obj, name);
  JsVar *child = jsvSkipNameWithParent(childName, true, obj);
  jsvUnLock(childName);
  return child;
}

// Returns the pointer passed in without a further lock, so the caller still has a single lock to
// release. A 0 means that nothing was stored, unless child was null to begin with.
JsVar *jsvObjectSetChild(JsVar *obj, const char *name, JsVar *child) {
  if (!jsvHasChildren(obj)) return 0;
  JsVar *childName = jsvFindChildFromString(obj, name, true);
  if (!childName) return 0;
  jsvSetValueOfName(childName, child);
  jsvUnLock(childName);
  return child;
}

void jsvObjectSetChildAndUnLock(JsVar *obj, const char *name, JsVar *child) {
  // The caller's lock is used up whether or not the value could be stored.
  jsvObjectSetChild(obj, name, child);
  jsvUnLock(child);
}

JsVar *jsvObjectSetChildVar(JsVar *obj, JsVar *name, JsVar *child) {
  if (!jsvHasChildren(obj) || !name) return 0;
  JsVar *childName = jsvFindChildFromVar(obj, name, true);
  if (!childName) return 0;
  jsvSetValueOfName(childName, child);
  jsvUnLock(childName);
  return child;
}

void jsvObjectRemoveChild(JsVar *obj, const char *name) {
  if (!jsvHasChildren(obj)) return;
  JsVar *childName = jsvFindChildFromString(obj, name, false);
  if (!childName) return;
  // The name stays locked from the lookup until after the removal, so it is still valid while its
  // links are taken apart.
  jsvRemoveChild(obj, childName);
  jsvUnLock(childName);
}

JsVar *jsvObjectSetOrRemoveChild(JsVar *obj, const char *name, JsVar *child) {
  if (child) jsvObjectSetChild(obj, name, child);
  else jsvObjectRemoveChild(obj, name);
  return child;
}

// Copies members by value into target, overwriting equal keys. Hidden names, __proto__ and
// constructor stay behind. A getter in the source is run and its result stored, not the getter
// itself.
void jsvObjectAppendAll(JsVar *target, JsVar *source) {
  if (!jsvHasChildren(target) || !jsvHasChildren(source)) return;
  JsVar *key = jsvLockSafe(source->varData.ref.firstChild);
  while (key) {
    if (!jsvIsInternalObjectKey(key)) {
      JsVar *value = jsvSkipName(key);
      // The key is referenced by the source list, so jsvAsName copies it if target lacks that
      // member, and the source's own name keeps its links.
      jsvObjectSetChildVar(target, key, value);
      jsvUnLock(value);
    }
    // The next name is locked before this one is let go, so the walk always holds a valid place in
    // the list.
    JsVar *next = jsvLockSafe(key->varData.ref.nextSibling);
    jsvUnLock(key);
    key = next;
  }
}

/* ------------------------------------------------------------ assignment */

/* The key text of a name, for messages. */
static void jsvGetNameText(JsVar *name, char *buf, size_t len) {
  if (jsvIsString(name)) {
    size_t n = jsvGetStringChars(name, 0, buf, len - 1);
    buf[n] = 0;
  } else {
    itostr(name->varData.integer, buf, 10);
  }
}

/* `arr.length = n` resizes the array instead of giving it an own member
 * called length: elements at or past the new length are removed. Returns
 * false when dst is not an array's length. */
static bool jsvAssignArrayLength(JsVar *dst, JsVar *src) {
  // A length that is being assigned arrives as a pending member of the array. A name already
  // linked in some list is an ordinary member and is left to the normal assignment.
  if (!jsvIsNewChild(dst) || !jsvIsStringEqual(dst, "length")) return false;
  JsVar *arr = jsvLock(jsvGetNextSibling(dst));
  if (!jsvIsArray(arr)) {
    jsvUnLock(arr);
    return false;
  }
  JsVarFloat wanted = jsvGetFloat(src);
  // Written so that NaN fails as well, and the range is checked before the cast because converting
  // a float outside it is undefined. 2.5 casts to 2, differs, and is refused; the return is still
  // true, as the assignment has been dealt with.
  if (!(wanted >= 0 && wanted <= 2147483647.0) || wanted != (JsVarFloat)(JsVarInt)wanted) {
    jsExceptionHere(JSET_ERROR, "Invalid array length");
    jsvUnLock(arr);
    return true;
  }
  JsVarInt length = (JsVarInt)wanted;
  JsVarRef ref = jsvGetLastChild(arr);
  while (ref) {
    JsVar *child = jsvLock(ref);
    // Read before the removal, which zeroes the sibling fields.
    ref = jsvGetPrevSibling(child);
    /* indices are sorted and come before named members */
    bool keptIndex = jsvIsInt(child) && child->varData.integer < length;
    if (jsvIsInt(child) && !keptIndex) jsvRemoveChild(arr, child);
    jsvUnLock(child);
    // Setting length 2 on 0, 1, 2, 3, foo passes foo, removes 3 and 2, and stops at 1, since all
    // that lies before it is lower.
    if (keptIndex) break;
  }
  // Must follow the removals, because jsvRemoveChild may set the length from the highest element
  // left. With elements 0 and 9 and a new length of 5, it falls to 1 on the way and ends as 5.
  jsvSetArrayLength(arr, length, false);
  jsvUnLock(arr);
  return true;
}

// Assigns src to whatever dst stands for. The special cases come first: buffer elements, setters
// and array length each take the value in their own way and end the assignment. Otherwise the name
// gets the value, and a pending one is then linked into its parent.
void jsvReplaceWith(JsVar *dst, JsVar *src) {
  if (jsvIsArrayBufferName(dst)) {
    jsvSetValueOfName(dst, src);
    return;
  }
  if (!jsvIsName(dst)) {
    jsExceptionHere(JSET_ERROR, "Unable to assign value to non-reference %t", dst);
    return;
  }
  // A setter has to be found before the value is stored, since storing would replace the getter
  // and setter pair. An inline value is excluded because its firstChild is not a block number.
  if (!jsvIsNameWithValue(dst) && dst->varData.ref.firstChild) {
    JsVar *value = jsvLock(dst->varData.ref.firstChild);
    if (jsvIsGetterOrSetter(value)) {
      JsVar *owner = jsvIsNewChild(dst) ? jsvLock(dst->varData.ref.nextSibling) : 0;
      jsvExecuteSetter(owner, value, src);
      jsvUnLock2(owner, value);
      return;
    }
    jsvUnLock(value);
  }
  if (jsvAssignArrayLength(dst, src)) return;
  jsvSetValueOfName(dst, src);
  if (!jsvIsNewChild(dst)) return;
  JsVar *parent = jsvLock(dst->varData.ref.nextSibling);
  if (jsvIsString(parent)) {
    /* properties assigned to strings vanish */
  } else if (jsvHasChildren(parent)) {
    // Gives back the two references jsvCreateNewChild took. The lock on parent keeps it alive
    // meanwhile, and clearing the sibling fields ends the pending state before the name is linked
    // for real.
    jsvUnRef(parent);
    jsvUnRef(parent);
    dst->varData.ref.nextSibling = 0;
    dst->varData.ref.prevSibling = 0;
    jsvAddName(parent, dst);
  } else {
    char nameText[64];
    jsvGetNameText(dst, nameText, sizeof(nameText));
    jsExceptionHere(JSET_ERROR, "Field or method \"%s\" does not already exist, and can't create it on %t", nameText,
                    parent);
  }
  jsvUnLock(parent);
}

// Stores an integer straight in a name that is already in a list. A false return means nothing was
// changed, and the caller has to take the general way, which copes with buffers, setters and
// pending members.
bool jsvReplaceWithInlineIntSlow(JsVar *dst, JsVarInt value) {
  if (!jsvIsName(dst) || jsvIsArrayBufferName(dst) || jsvIsNewChild(dst) || !jsvGetRefs(dst)) return false;
  unsigned int t = jsvGetType(dst);
  // A name that already holds an inline integer needs no change of type, only the new number
  // further down.
  if (t == JSV_NAME_INT_BOOL) {
    jsvSetType(dst, JSV_NAME_INT_INT);
  } else if (!jsvIsNameWithValue(dst)) {
    JsVarRef old = dst->varData.ref.firstChild;
    if (old) {
      JsVar *oldValue = _jsvGetAddressOf(old);
      // Checked before the old value is released, so that refusing leaves the name intact.
      if (jsvIsGetterOrSetter(oldValue)) return false;
      jsvUnRefAndFreeIfNeeded(oldValue);
    }
    jsvSetType(dst, t == JSV_NAME_INT ? JSV_NAME_INT_INT : JSV_NAME_STRING_INT_0 + (t - JSV_NAME_STRING_0));
  }
  dst->varData.ref.firstChild = (JsVarRef)value;
  return true;
}

void jsvReplaceWithOrAddToRoot(JsVar *dst, JsVar *src) {
  // Assigning to an undeclared name creates a global: a name in no list and pending on no parent
  // is linked into the root first. The assignment after it then finds an ordinary linked name.
  if (jsvIsName(dst) && !jsvIsArrayBufferName(dst) && jsvGetRefs(dst) == 0 && !jsvIsNewChild(dst) && execInfo.root)
    jsvAddName(execInfo.root, dst);
  jsvReplaceWith(dst, src);
}

/* --------------------------------------------------- getters and setters */

void jsvAddGetterOrSetter(JsVar *obj, JsVar *varName, bool isGetter, JsVar *method) {
  JsVar *name = jsvFindChildFromVar(obj, varName, true);
  if (!name) return;
  // An inline value is a number in firstChild and must not be locked as a block; it counts as no
  // pair at all.
  JsVar *getset = jsvIsNameWithValue(name) ? 0 : jsvLockSafe(name->varData.ref.firstChild);
  // An existing pair is kept, so adding a getter and later a setter under one key fills the same
  // object. Any other value is replaced by a new pair.
  if (!jsvIsGetterOrSetter(getset)) {
    jsvUnLock(getset);
    getset = jsvNewWithFlags(JSV_GET_SET);
    if (getset) jsvSetValueOfName(name, getset);
  }
  if (getset) jsvObjectSetChild(getset, isGetter ? "get" : "set", method);
  jsvUnLock2(getset, name);
}

JsVar *jsvExecuteGetter(JsVar *parent, JsVar *getset) {
  if (!jsvIsGetterOrSetter(getset)) return 0;
  JsVar *fn = jsvObjectGetChild(getset, "get", 0);
  // A pair with only a setter reads as undefined, given here as 0.
  JsVar *result = jsvIsFunction(fn) ? jspExecuteFunction(fn, parent, 0, 0) : 0;
  jsvUnLock(fn);
  return result;
}

void jsvExecuteSetter(JsVar *parent, JsVar *getset, JsVar *value) {
  if (!jsvIsGetterOrSetter(getset)) return;
  JsVar *fn = jsvObjectGetChild(getset, "set", 0);
  // Without a set function the value is dropped and no error is raised. Whatever the setter
  // returns is released at once.
  if (jsvIsFunction(fn)) jsvUnLock(jspExecuteFunction(fn, parent, 1, &value));
  jsvUnLock(fn);
}

/* ------------------------------------------------------------- functions */

void jsvAddFunctionParameter(JsVar *fn, JsVar *name, JsVar *value) {
  // A given name is converted in place even if others refer to it, so callers pass one they can
  // give up. Without a name the parameter gets an empty one.
  JsVar *param = name ? jsvLockAgain(name) : jsvNewFromEmptyString();
  if (!param) return;
  jsvMakeFunctionParameter(param);
  jsvSetValueOfName(param, value);
  jsvAddName(fn, param);
  jsvUnLock(param);
}

/* The characters of a string name from `from` on, when at most `room`. */
static ALWAYS_INLINE bool jsvGetNameTail(const JsVar *name, size_t from, char *head, size_t room, size_t *len) {
  if (!jsvIsStringName(name)) return false;
  size_t chars = jsvGetCharactersInVar(name);
  if (!name->varData.ref.lastChild) {
    // Starting past the end gives an empty tail, not a failure. The text is not terminated, so
    // callers must use the length.
    if (from > chars) from = chars;
    if (chars - from > room) return false;
    memcpy(head, name->varData.str + from, chars - from);
    *len = chars - from;
    return true;
  }
  size_t n = 0;
  const JsVar *b = name;
  for (;;) {
    // The part to skip is used up block by block: with from 6 and four characters in the head, the
    // head is passed whole and two more are skipped in the next block.
    size_t i = from < chars ? from : chars;
    from -= i;
    for (; i < chars; i++) {
      // Tested before storing, so a tail of exactly room characters still fits and one more fails
      // without writing past the buffer.
      if (n == room) return false;
      head[n++] = b->varData.str[i];
    }
    if (!b->varData.ref.lastChild) break;
    b = _jsvGetAddressOf(b->varData.ref.lastChild);
    chars = jsvGetCharactersInVar(b);
  }
  *len = n;
  return true;
}

/* Longest parameter name made from its text without an intermediate string. */
#define JSVAR_NAME_TAIL_ROOM 63

/* A parameter whose name is longer still: the same blocks as the string
 * made into a name. */
static NO_INLINE bool jsvAddVeryLongFunctionParameterFrom(JsVar *fn, const JsVar *name, size_t from, JsVar *value) {
  JsVar *param = jsvNewFromStringVar(name, from, JSVAPPENDSTRINGVAR_MAXLENGTH);
  if (!param) return false;
  // An argument may arrive as a name holding an inline integer. Its number is taken out first,
  // otherwise the parameter would refer to a name instead of a value.
  JsVar *number = jsvIsNameInt(value) ? jsvGetValueOfName(value) : 0;
  jsvAddFunctionParameter(fn, param, number ? number : value);
  jsvUnLock2(number, param);
  return true;
}

/* No name stands for an argument past the declared parameters, which gets
 * an empty one. A call names its parameters afresh each time: the name is
 * made straight from the text of the declared one. */
bool jsvAddFunctionParameterFrom(JsVar *fn, const JsVar *name, size_t from, JsVar *value) {
  JsVar *param;
  if (!name || (jsvIsStringName(name) && !name->varData.ref.lastChild)) {
    /* One block, the commonest: its text moves as a word, shifted down past
     * `from` and cut to length, so the unused characters stay zero. */
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a name's text is read as a word in memory order");
    size_t chars = name ? jsvGetCharactersInVar(name) : 0;
    if (from > chars) from = chars;
    size_t n = chars - from;
    uint32_t word = 0;
    // For "xab" from 1 the word 0x626178 shifts to 0x6261, which is "ab". Some text being left
    // means from is at most 3, so the shift stays below the width of the word; the mask is left
    // out at four characters for the same reason.
    if (n) {
      memcpy(&word, name->varData.str, sizeof(word));
      word >>= 8 * from;
      if (n < sizeof(word)) word &= (1u << (8 * n)) - 1;
    }
    param = jsvNewWithFlags((JSV_NAME_STRING_0 + (JsVarFlags)n) | JSV_NATIVE);
    if (!param) return false;
    memcpy(param->varData.str, &word, sizeof(word));
  } else {
    char text[JSVAR_NAME_TAIL_ROOM];
    size_t n;
    if (!jsvGetNameTail(name, from, text, JSVAR_NAME_TAIL_ROOM, &n))
      return jsvAddVeryLongFunctionParameterFrom(fn, name, from, value);
    param = jsvNewNameFromText(text, n, JSV_NATIVE);
    if (!param) return false;
  }
  // The name was just made, in the plain string range and with no old value, so type and value can
  // be set directly where jsvSetValueOfName would first have to clear them.
  if (jsvIsSimpleInt(value)) {
    jsvSetType(param, JSV_NAME_STRING_INT_0 + (jsvGetType(param) - JSV_NAME_STRING_0));
    param->varData.ref.firstChild = (JsVarRef)value->varData.integer;
  } else if (jsvIsNameInt(value)) {
    jsvSetType(param, JSV_NAME_STRING_INT_0 + (jsvGetType(param) - JSV_NAME_STRING_0));
    // The number moves from one inline value to the other without a block being made for it.
    param->varData.ref.firstChild = value->varData.ref.firstChild;
  } else if (value) {
    param->varData.ref.firstChild = jsvGetRef(jsvRef(value));
  }
  /* A function is never an array: the parameter goes last, as jsvAddName puts it. */
  jsvLinkLastChild(fn, jsvRef(param), jsvPoolRef(param));
  if (jsvIndexCount) [[unlikely]]
    jsvIndexAddedIfMarked(fn, param);
  // The list holds its own reference by now, so this gives up only the lock from creation.
  jsvUnLock(param);
  return true;
}

// Returns a new array with the argument values in list order, not a count; the caller must unlock
// it. The whole list is walked, and names that are not parameters are passed over.
JsVar *jsvGetFunctionArgumentLength(JsVar *functionScope) {
  JsVar *args = jsvNewEmptyArray();
  if (!args) return 0;
  JsVar *child = jsvLockSafe(functionScope->varData.ref.firstChild);
  while (child) {
    if (jsvIsFunctionParameter(child)) jsvArrayPushAndUnLock(args, jsvSkipName(child));
    JsVar *next = jsvLockSafe(child->varData.ref.nextSibling);
    jsvUnLock(child);
    child = next;
  }
  return args;
}

bool jsvIsInternalFunctionKey(JsVar *v) { return jsvIsHiddenKey(v) || jsvIsFunctionParameter(v); }

bool jsvIsInternalObjectKey(JsVar *v) {
  return jsvIsHiddenKey(v) || jsvIsStringEqual(v, "__proto__") || jsvIsStringEqual(v, "constructor");
}

// A null result means that nothing needs to be filtered, so callers must test it before calling.
JsvIsInternalChecker jsvGetInternalFunctionCheckerFor(JsVar *v) {
  if (jsvIsFunction(v)) return jsvIsInternalFunctionKey;
  if (jsvIsObject(v)) return jsvIsInternalObjectKey;
  return 0;
}

/* ---------------------------------------------------------------- copying */

/* Appends copies of src's extension blocks to dst (which has none). */
static void jsvCopyExtensions(JsVar *dst, const JsVar *src) {
  JsVar *last = dst;
  for (JsVarRef r = src->varData.ref.lastChild; r;) {
    // The flags carry the number of characters, so the data can be copied whole. If blocks run
    // out, the copy keeps only the text copied so far.
    JsVar *ext = jsvNewWithFlags(_jsvGetAddressOf(r)->flags & JSV_VARIABLEINFOMASK);
    if (!ext) break;
    const JsVar *srcExt = _jsvGetAddressOf(r);
    memcpy(ext->varData.str, srcExt->varData.str, JSVAR_DATA_STRING_MAX_LEN);
    last->varData.ref.lastChild = jsvGetRef(ext);
    // The previous block may lose its lock once its successor is linked, but dst belongs to the
    // caller and is left locked.
    if (last != dst) jsvUnLock(last);
    last = ext;
    r = srcExt->varData.ref.lastChild;
  }
  if (last != dst) jsvUnLock(last);
}

// Returns a locked copy that is in no list. With copyChildren a container gets its own names but
// shares their values, while a name copied by itself gets a copy of its value. Without it, names
// lose their value and containers come out empty.
JsVar *jsvCopy(JsVar *src, bool copyChildren) {
  if (!src) return 0;
  // The text of a flat string lies outside its head block, so it is read out into a new string and
  // not copied as one block.
  if (jsvIsFlatString(src)) return jsvNewFromStringVar(src, 0, JSVAPPENDSTRINGVAR_MAXLENGTH);
  JsVar *dst = jsvNewWithFlags(src->flags & JSV_VARIABLEINFOMASK);
  if (!dst) return 0;
  if (jsvIsBasicString(src) || jsvIsNativeString(src)) {
    memcpy(dst->varData.str, src->varData.str, JSVAR_DATA_STRING_LEN);
  } else if (jsvIsStringExt(src)) {
    memcpy(dst->varData.str, src->varData.str, JSVAR_DATA_STRING_MAX_LEN);
  } else if (jsvIsFloat(src)) {
    memcpy(dst->varData.floating, src->varData.floating, sizeof(JsVarFloat));
  } else if (jsvIsNativeFunction(src)) {
    dst->varData.native = src->varData.native;
  } else if (jsvIsArrayBuffer(src)) {
    /* a copied view shares its backing store */
    dst->varData.arraybuffer = src->varData.arraybuffer;
    if (src->varData.ref.firstChild) dst->varData.ref.firstChild = jsvRefRef(src->varData.ref.firstChild);
  } else {
    // Copies the key or number but none of the links, so the copy does not claim siblings or
    // children that it holds no reference to. For an array this brings the length along.
    memcpy(dst->varData.ref.pad, src->varData.ref.pad, sizeof(dst->varData.ref.pad));
  }
  if (copyChildren && jsvIsName(src)) {
    if (jsvIsNameWithValue(src)) {
      // The number is the value itself, so there is nothing to reference.
      dst->varData.ref.firstChild = src->varData.ref.firstChild;
    } else if (jsvIsArrayBufferName(src)) {
      if (src->varData.ref.firstChild) dst->varData.ref.firstChild = jsvRefRef(src->varData.ref.firstChild);
    } else if (src->varData.ref.firstChild) {
      JsVar *value = jsvLock(src->varData.ref.firstChild);
      JsVar *copied = jsvCopy(value, true);
      jsvUnLock(value);
      if (copied) dst->varData.ref.firstChild = jsvGetRef(jsvRef(copied));
      jsvUnLock(copied);
    }
  }
  // The exclusion of native strings matches jsvFreeCharacterStorage, which does not treat their
  // lastChild as a chain either.
  if (jsvHasStringExt(src) && !jsvIsNativeString(src) && src->varData.ref.lastChild) jsvCopyExtensions(dst, src);
  if (copyChildren && jsvHasChildren(src)) {
    JsVar *child = jsvLockSafe(src->varData.ref.firstChild);
    while (child) {
      JsVar *copied = jsvCopyNameOnly(child, true, true);
      if (copied) {
        // Rebuilds the list in the same order. For an array this can only raise the length already
        // copied, so one of length 10 whose last element is 3 stays at 10.
        jsvAddName(dst, copied);
        jsvUnLock(copied);
      }
      JsVar *next = jsvLockSafe(child->varData.ref.nextSibling);
      jsvUnLock(child);
      child = next;
    }
  }
  return dst;
}

// Copies a member's name without its place in the list. With linkChildren the copy refers to the
// same value block, with a reference of its own. Without keepAsName the result is the bare key, a
// new string or integer.
JsVar *jsvCopyNameOnly(JsVar *src, bool linkChildren, bool keepAsName) {
  if (!src) return 0;
  if (!keepAsName) {
    if (jsvIsString(src)) return jsvNewFromStringVar(src, 0, JSVAPPENDSTRINGVAR_MAXLENGTH);
    return jsvNewFromInteger(src->varData.integer);
  }
  JsVar *dst = jsvNewWithFlags(src->flags & JSV_VARIABLEINFOMASK);
  if (!dst) return 0;
  memcpy(dst->varData.ref.pad, src->varData.ref.pad, sizeof(dst->varData.ref.pad));
  if (jsvHasStringExt(src) && src->varData.ref.lastChild) jsvCopyExtensions(dst, src);
  if (linkChildren && jsvIsName(src)) {
    if (jsvIsNameWithValue(src)) dst->varData.ref.firstChild = src->varData.ref.firstChild;
    else if (src->varData.ref.firstChild) dst->varData.ref.firstChild = jsvRefRef(src->varData.ref.firstChild);
  }
  return dst;
}

/* -------------------------------------------------- configuration objects */

bool jsvReadConfigObject(JsVar *object, jsvConfigObject *configs, int nConfigs) {
  // No options object at all is fine, and the caller's variables keep the defaults they had. The
  // same holds for each option the object does not mention.
  if (!object) return true;
  if (!jsvIsObject(object)) {
    jsExceptionHere(JSET_ERROR, "Expecting an Object, or undefined");
    return false;
  }
  JsVar *key = jsvLockSafe(object->varData.ref.firstChild);
  while (key) {
    int found = -1;
    for (int i = 0; i < nConfigs && found < 0; i++)
      if (jsvIsStringEqual(key, configs[i].name)) found = i;
    // An unknown key stops the reading with an error, but options read before it have already been
    // written to their variables.
    if (found < 0) {
      jsExceptionHere(JSET_ERROR, "Unknown option %q", key);
      jsvUnLock(key);
      return false;
    }
    void *ptr = configs[found].ptr;
    // An entry with a null pointer makes its option known and then ignores it.
    if (ptr) {
      JsVar *value = jsvSkipName(key);
      switch (configs[found].type) {
      case JSV_ARRAY:
      case JSV_OBJECT:
      case JSV_FUNCTION:
      case JSV_STRING_0:
        *(JsVar **)ptr = value;
        // The lock passes to the caller's variable, so the unlock below must not release it. The
        // caller has to unlock it later, also when a following key makes the function return
        // false. The value is stored as it comes, without a check against the type named in the
        // entry.
        value = 0;
        break;
      case JSV_INTEGER: *(JsVarInt *)ptr = jsvGetInteger(value); break;
      case JSV_FLOAT: *(JsVarFloat *)ptr = jsvGetFloat(value); break;
      case JSV_BOOLEAN: *(bool *)ptr = jsvGetBool(value); break;
      case JSV_PIN: *(Pin *)ptr = jshGetPinFromVar(value); break;
      default: break;
      }
      jsvUnLock(value);
    }
    JsVar *next = jsvLockSafe(key->varData.ref.nextSibling);
    jsvUnLock(key);
    key = next;
  }
  return true;
}
