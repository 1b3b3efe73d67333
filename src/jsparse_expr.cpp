/*
 * Expressions: a recursive-descent parser that evaluates while it parses.
 * With execution off the same routines only consume tokens and return NULL.
 *
 * Results are values or names (a member of some object, a new child that
 * joins its parent on first assignment, or an unattached name for an unknown
 * identifier); consumers that need a value skip the name.
 *
 * Also here: member lookup through own members, prototypes (with a bound on
 * the chain, so a `__proto__` cycle cannot hang it) and the built-in tables.
 */
#include "jsparse_internal.h"

#include "jsflags.h"
#include "jsvarindex.h"
#include "jswrapper.h"

/* --------------------------------------------------------- small helpers */

NO_INLINE bool jspeiIsTrueOther(JsVar *v) {
  if (v) {
    unsigned int type = jsvGetType(v);
    if (type >= _JSV_NAME_WITH_VALUE_START && type <= _JSV_NAME_WITH_VALUE_END) return jsvGetFirstChild(v) != 0;
    if ((jsvIsBasicName(v) || type == JSV_NAME_INT) && jsvGetFirstChild(v)) {
      const JsVar *value = _jsvGetAddressOf(jsvGetFirstChild(v));
      if (jsvGetType(value) == JSV_BOOLEAN || jsvGetType(value) == JSV_INTEGER) return value->varData.integer != 0;
    }
  }
  return jsvGetBoolAndUnLock(jsvSkipName(v));
}

/* The raw value of a name, without running a getter. */
static JsVar *jspeiGetRawValue(JsVar *name) {
  if (!jsvIsName(name)) return jsvLockAgainSafe(name);
  return jsvGetValueOfName(name);
}

/* An own member of `object`, locked, or 0. A plain object is walked here,
 * without the calls of the general search, unless it has an index or is long
 * enough to want one. */
static ALWAYS_INLINE JsVar *jspeiFindOwnMember(JsVar *object, const JsvNameKey *key) {
  if (jsvGetType(object) == JSV_OBJECT && !jsvIndexMayHave(object)) {
    unsigned int steps;
    JsVarRef r = jsvWalkToKey(object, key, &steps);
    if (steps <= JSV_INDEX_WALK_LIMIT) [[likely]]
      return r ? jsvLockAgain(_jsvGetAddressOf(r)) : 0;
  }
  return jsvHasChildren(object) ? jsvFindChildFromKey(object, key) : 0;
}

/* Class names the root was last searched for in vain: the built-in classes
 * (Array, Object) live in the tables until a script names them, yet their
 * prototypes are looked for on nearly every member read of a built-in, and
 * each miss searches the whole root. A name joins an object at its end
 * (jsvAddName), and leaving it or replacing the pool moves jsvNameEpoch, so
 * while both the root's last member and the epoch are as they were, the
 * root has gained no name. Keyed by the caller's text pointer. */
typedef struct {
  const char *name;
  JsVarRef rootLast;
  uint32_t epoch;
} JspeiAbsentGlobal;
static JspeiAbsentGlobal jspeiAbsentGlobals[4];
static unsigned int jspeiAbsentGlobalNext;

static bool jspeiIsKnownAbsentGlobal(const char *name) {
  for (const JspeiAbsentGlobal *a = jspeiAbsentGlobals; a < jspeiAbsentGlobals + 4; a++)
    if (a->name == name && a->epoch == jsvNameEpoch && a->rootLast == execInfo.root->varData.ref.lastChild)
      return true;
  return false;
}

/* A global's value without creating anything (NULL when absent). */
static JsVar *jspeiGetGlobal(const char *name) {
  if (jspeiIsKnownAbsentGlobal(name)) return 0;
  JsVar *n = jsvFindChildFromString(execInfo.root, name, false);
  if (!n) {
    JspeiAbsentGlobal *a = &jspeiAbsentGlobals[jspeiAbsentGlobalNext++ & 3];
    a->name = name;
    a->epoch = jsvNameEpoch;
    a->rootLast = execInfo.root->varData.ref.lastChild;
    return 0;
  }
  JsVar *v = jsvGetValueOfName(n);
  jsvUnLock(n);
  return v;
}

JsVar *jspFindPrototypeFor(const char *className) {
  JsVar *obj = jspeiGetGlobal(className);
  if (!obj) return 0;
  JsVar *proto = jsvHasChildren(obj) ? jsvObjectGetChild(obj, JSPARSE_PROTOTYPE_VAR, 0) : 0;
  jsvUnLock(obj);
  return proto;
}

JsVar *jspGetBuiltinPrototype(JsVar *obj) {
  if (jsvIsArray(obj)) {
    JsVar *v = jspFindPrototypeFor("Array");
    if (v) return v;
  }
  if (jsvIsObject(obj) || jsvIsArray(obj)) {
    JsVar *v = jspFindPrototypeFor("Object");
    if (v == obj) {
      jsvUnLock(v);
      v = 0;
    }
    return v;
  }
  return 0;
}

/* Built-in objects and classes are native functions; two values stand for
 * the same built-in when they carry the same native id. */
static bool jspeiIsSameFunction(JsVar *a, JsVar *b) {
  if (a == b) return true;
  return jsvIsNativeFunction(a) && jsvIsNativeFunction(b) && a->varData.native.ptr == b->varData.native.ptr &&
         a->varData.native.argTypes == b->varData.native.argTypes;
}

bool jspIsConstructor(JsVar *constructor, const char *constructorName) {
  JsVar *objFunc = jspeiGetGlobal(constructorName);
  bool isConstructor = objFunc && jspeiIsSameFunction(objFunc, constructor);
  jsvUnLock(objFunc);
  return isConstructor;
}

JsVar *jspGetPrototype(JsVar *object) {
  if (!jsvHasChildren(object)) return 0;
  JsVar *proto = jsvObjectGetChild(object, JSPARSE_INHERITS_VAR, 0);
  return proto;
}

JsVar *jspGetPrototypeOwner(JsVar *proto) {
  if (!jsvIsObject(proto)) return 0;
  return jsvSkipNameAndUnLock(jsvFindChildFromString(proto, JSPARSE_CONSTRUCTOR_VAR, false));
}

JsVar *jspGetConstructor(JsVar *object) {
  JsVar *proto = jspGetPrototype(object);
  JsVar *result = 0;
  if (jsvIsObject(proto)) {
    result = jspGetPrototypeOwner(proto);
    if (!jsvIsFunction(result)) {
      jsvUnLock(result);
      result = 0;
    }
  }
  jsvUnLock(proto);
  return result;
}

/* One step along a `__proto__` link: a class's prototype links to the parent
 * constructor itself, so a function link stands for that function's own
 * `prototype` object (this is how methods of a parent class are found on
 * instances of the child class, and how instanceof sees the parent). */
JsVar *jspeiGetPrototypeStep(JsVar *proto) {
  if (jsvIsFunction(proto)) {
    JsVar *fp = jsvObjectGetChild(proto, JSPARSE_PROTOTYPE_VAR, 0);
    if (jsvIsObject(fp)) {
      jsvUnLock(proto);
      return fp;
    }
    jsvUnLock(fp);
  }
  return proto;
}

/* Whether a name is `__proto__` as a new name is laid out: four characters
 * in its block and the other five in one extension. Other layouts of the
 * same text are left to the general comparison. */
static ALWAYS_INLINE bool jspeiIsPlainInheritsName(const JsVar *name) {
  static_assert(sizeof(JSPARSE_INHERITS_VAR) == 10, "four characters and five");
  if (jsvGetType(name) != JSV_NAME_STRING_0 + 4 || !name->varData.ref.lastChild) return false;
  uint32_t word;
  memcpy(&word, name->varData.str, sizeof(word));
  if (word != jspeiWordOf(JSPARSE_INHERITS_VAR)) return false;
  const JsVar *ext = _jsvGetAddressOf(name->varData.ref.lastChild);
  return jsvGetType(ext) == JSV_STRING_EXT_0 + 5 && !ext->varData.ref.lastChild &&
         !memcmp(ext->varData.str, JSPARSE_INHERITS_VAR + 4, 5);
}

/* The next object to search after `obj`: its `__proto__`, else the global
 * Object.prototype (never obj itself). */
static JsVar *jspeiNextPrototype(JsVar *obj) {
  static JsvNameKey inheritsKey;
  if (!inheritsKey.name) jsvNameKeyInit(&inheritsKey, JSPARSE_INHERITS_VAR);
  JsVar *proto = 0;
  if (jsvHasChildren(obj)) {
    /* `new` makes it an object's first member, and nearly always it holds
     * the prototype object itself. */
    JsVarRef first = obj->varData.ref.firstChild;
    if (first) {
      const JsVar *name = _jsvGetAddressOf(first);
      if (jspeiIsPlainInheritsName(name) && name->varData.ref.firstChild) {
        JsVar *value = _jsvGetAddressOf(name->varData.ref.firstChild);
        if (jsvGetType(value) == JSV_OBJECT && value != obj) return jsvLockAgain(value);
      }
    }
    JsVar *inheritsName = first && jsvIsNameOfKey(_jsvGetAddressOf(first), &inheritsKey)
                              ? jsvLock(first)
                              : jsvFindChildFromKey(obj, &inheritsKey);
    proto = jsvSkipNameWithParent(inheritsName, true, obj);
    jsvUnLock(inheritsName);
  }
  if (!proto) proto = jspFindPrototypeFor("Object");
  proto = jspeiGetPrototypeStep(proto);
  if (proto == obj) {
    jsvUnLock(proto);
    return 0;
  }
  return proto;
}

/* Whether a key is `constructor`; its first word settles nearly every other. */
static inline bool jspeiIsConstructorKey(const JsvNameKey *key) {
  return key->word == jspeiWordOf(JSPARSE_CONSTRUCTOR_VAR) && !strcmp(key->name, JSPARSE_CONSTRUCTOR_VAR);
}

/* The classes met most often (every `.length`, `.push` and `Math.floor`),
 * named by these texts so that a chain is known by their address, without
 * comparing names. */
static const char jspeiArrayClass[] = "Array", jspeiFunctionClass[] = "Function", jspeiStringClass[] = "String",
                  jspeiObjectClass[] = "Object";

static const char *jspeiClassOf(JsVar *value) {
  if (jsvIsArray(value)) return jspeiArrayClass;
  if (jsvIsFunction(value)) return jspeiFunctionClass;
  if (jsvIsString(value)) return jspeiStringClass;
  return jswGetBasicObjectName(value);
}

static const char *jspeiClassChainNext(const char *className) {
  if (className == jspeiObjectClass) return 0;
  if (className == jspeiArrayClass || className == jspeiFunctionClass || className == jspeiStringClass)
    return jspeiObjectClass;
  /* Numbers are known without comparing against every typed array's name. */
  switch (className[0]) {
    case 'N':
      if (!strcmp(className, "Number")) return jspeiObjectClass;
      break;
    case 'O':
      if (!strcmp(className, "Object")) return 0;
      break;
  }
  return jswGetBasicObjectPrototypeName(className);
}

/* Search the prototypes of a class name chain ("Uint8Array" ->
 * "ArrayBufferView" -> "Object") for an own member of that name. */
static JsVar *jspeiFindInClassChain(JsVar *value, const JsvNameKey *key) {
  const char *className = jspeiClassOf(value);
  /* `x.constructor` must not depend on whether the class's prototype was
   * already used, so for that name the prototype is made when missing. */
  bool wantsConstructor = jspeiIsConstructorKey(key);
  while (className) {
    JsVar *proto = jspFindPrototypeFor(className);
    if (!proto && wantsConstructor) proto = jsvSkipNameAndUnLock(jspNewPrototype(className));
    if (jsvHasChildren(proto)) {
      JsVar *child = jsvFindChildFromKey(proto, key);
      if (child) {
        jsvUnLock(proto);
        return child;
      }
    }
    jsvUnLock(proto);
    className = jspeiClassChainNext(className);
  }
  return 0;
}

/* jspeiFindChildFromStringInParents with the name's search key made once
 * for every object of the chain. */
static JsVar *jspeiFindChildFromKeyInParents(JsVar *parent, const JsvNameKey *key) {
  if (!jsvIsObject(parent)) return jspeiFindInClassChain(parent, key);
  if (jspeiIsConstructorKey(key)) jsvUnLock(jspNewPrototype("Object"));
  JsVar *obj = jsvLockAgain(parent);
  for (int depth = 0; depth < JSPARSE_MAX_PROTOTYPE_CHAIN; depth++) {
    JsVar *proto = jspeiNextPrototype(obj);
    jsvUnLock(obj);
    if (!proto) return 0;
    if (!jsvIsObject(proto)) {
      JsVar *child = jsvHasChildren(proto) ? jsvFindChildFromKey(proto, key) : 0;
      if (!child) child = jspeiFindInClassChain(proto, key);
      jsvUnLock(proto);
      return child;
    }
    JsVar *child = jspeiFindOwnMember(proto, key);
    if (child) {
      jsvUnLock(proto);
      return child;
    }
    obj = proto;
  }
  jsvUnLock(obj);
  return 0;
}

JsVar *jspeiFindChildFromStringInParents(JsVar *parent, const char *name) {
  JsvNameKey key;
  jsvNameKeyInit(&key, name);
  return jspeiFindChildFromKeyInParents(parent, &key);
}

/* A new child of `object` named `name` that holds `value` (NULL for none). */
static JsVar *jspeiNewChildWithValue(JsVar *object, const char *name, JsVar *value) {
  JsVar *key = jsvNewNameFromString(name);
  if (!key) return 0;
  JsVar *child = jsvCreateNewChild(object, key, value);
  jsvUnLock(key);
  return child;
}

/* An inherited member as a name of `object` itself: a new child holding the
 * value the prototype's member `inheritedName` (named `name`) holds. */
static JsVar *jspeiInheritedAsOwn(JsVar *object, JsVar *inheritedName, const char *name) {
  JsVar *value = jspeiGetRawValue(inheritedName);
  jsvUnLock(inheritedName);
  JsVar *newChild = jspeiNewChildWithValue(object, name, value);
  jsvUnLock(value);
  return newChild;
}

/* How a member asked for as a name was handed over when the caller said it
 * can wait for the token after it: as is, as the prototype's own name (to be
 * copied onto the object by jspeiInheritedAsOwn unless a call takes it), or
 * as the bare value of a built-in such as `length` (to be made a new child by
 * jspeiNewChildWithValue unless the next token only reads it). */
enum { MEMBER_AS_NAME, MEMBER_INHERITED, MEMBER_BUILT_IN };

/* With `deferred` given, a member found in a prototype or among the
 * built-ins comes back without the new child of `object` a name needs, and
 * *deferred says which (see above). */
static JsVar *jspeiGetNamedFieldInParents(JsVar *object, const JsvNameKey *key, bool returnName, int *deferred) {
  const char *name = key->name;
  JsVar *child = jspeiFindChildFromKeyInParents(object, key);
  JsVar *value = 0;
  if (child) {
    if (!returnName) {
      value = jsvSkipNameWithParent(child, true, object);
      jsvUnLock(child);
      return value;
    }
    if (deferred) {
      *deferred = MEMBER_INHERITED;
      return child;
    }
    return jspeiInheritedAsOwn(object, child, name);
  } else {
    /* The length of an array or a string, read on every turn of most loops,
     * comes from the getter the built-in tables would find for it anyway. */
    if ((jsvIsArray(object) || jsvIsString(object)) && !strcmp(name, "length"))
      value = jswrap_object_length(object);
    else
      value = jswFindBuiltInFunction(object, name);
    if (!value && jsvIsFunction(object) && strcmp(name, JSPARSE_PROTOTYPE_VAR) == 0) {
      JsVar *proto = jsvNewObject();
      if (!proto) return 0;
      jsvObjectSetChild(proto, JSPARSE_CONSTRUCTOR_VAR, object);
      JsVar *protoName = jsvAddNamedChild(object, proto, JSPARSE_PROTOTYPE_VAR);
      if (returnName) {
        jsvUnLock(proto);
        return protoName;
      }
      jsvUnLock(protoName);
      return proto;
    }
    if (!value && strcmp(name, JSPARSE_INHERITS_VAR) == 0) {
      const char *className = jswGetBasicObjectName(object);
      if (className) value = jsvSkipNameAndUnLock(jspNewPrototype(className));
    }
    if (!value) return 0;
    if (!returnName) return value;
    if (deferred) {
      *deferred = MEMBER_BUILT_IN;
      return value;
    }
  }
  JsVar *newChild = jspeiNewChildWithValue(object, name, value);
  jsvUnLock(value);
  return newChild;
}

JsVar *jspGetNamedFieldInParents(JsVar *object, const char *name, bool returnName) {
  JsvNameKey key;
  jsvNameKeyInit(&key, name);
  return jspeiGetNamedFieldInParents(object, &key, returnName, 0);
}

static JsVar *jspeiGetNamedField(JsVar *object, const char *name, bool returnName, int *deferred) {
  if (!object) return 0;
  JsvNameKey key;
  jsvNameKeyInit(&key, name);
  JsVar *child = jsvHasChildren(object) ? jsvFindChildFromKey(object, &key) : 0;
  if (!child) return jspeiGetNamedFieldInParents(object, &key, returnName, deferred);
  if (returnName) return child;
  JsVar *value = jsvSkipNameWithParent(child, true, object);
  jsvUnLock(child);
  return value;
}

JsVar *jspGetNamedField(JsVar *object, const char *name, bool returnName) {
  return jspeiGetNamedField(object, name, returnName, 0);
}

/* The element name of an ArrayBuffer or typed array: reads and writes the
 * element in place. */
static JsVar *jspeiNewArrayBufferName(JsVar *arrayBuffer, JsVarInt index) {
  JsVar *name = jsvNewWithFlags(JSV_ARRAYBUFFERNAME);
  if (!name) return 0;
  name->varData.integer = index;
  jsvSetFirstChild(name, jsvGetRef(jsvRef(arrayBuffer)));
  return name;
}

JsVar *jspGetVarNamedField(JsVar *object, JsVar *nameVar, bool returnName) {
  if (!object) return 0;
  JsVar *child;
  /* Elements are kept in index order: search from the nearer end. */
  if (jsvIsArray(object) && jsvIsInt(nameVar))
    child = jsvGetArrayIndex(object, jsvGetInteger(nameVar));
  else
    child = jsvHasChildren(object) ? jsvFindChildFromVar(object, nameVar, false) : 0;
  if (!child) {
    if (jsvIsArrayBuffer(object) && jsvIsInt(nameVar)) {
      child = jspeiNewArrayBufferName(object, jsvGetInteger(nameVar));
    } else if (jsvIsString(object) && jsvIsInt(nameVar)) {
      JsVarInt idx = jsvGetInteger(nameVar);
      if (idx >= 0 && (size_t)idx < jsvGetStringLength(object)) {
        char ch[2] = {jsvGetCharInString(object, (size_t)idx), 0};
        JsVar *s = jsvNewStringOfLength(1, ch);
        return s;
      }
      child = jsvCreateNewChild(object, nameVar, 0);
    } else {
      char buf[JSLEX_MAX_TOKEN_LENGTH];
      jsvGetString(nameVar, buf, sizeof(buf));
      return jspGetNamedFieldInParents(object, buf, returnName);
    }
  }
  if (returnName) return child;
  JsVar *value = jsvSkipNameWithParent(child, true, object);
  jsvUnLock(child);
  return value;
}

/* ------------------------------------------------------ identifier lookup */

/* A name found in no scope: a built-in, or a new unattached name. */
static JsVar *jspeiNamedVariableNotInScope(const char *tokenName) {
  if (jswIsBuiltInObject(tokenName)) {
    JsVar *obj = jswFindBuiltInFunction(0, tokenName);
    if (obj) {
      JsVar *name = jsvAddNamedChild(execInfo.root, obj, tokenName);
      jsvUnLock(obj);
      return name;
    }
  }
  JsVar *a = jswFindBuiltInFunction(0, tokenName);
  if (a) return a;
  return jsvNewNameFromString(tokenName);
}

JsVar *jspGetNamedVariable(const char *tokenName) {
  if (!jspIsExecuting()) return 0;
  JsVar *a = jspeiFindInScopes(tokenName);
  return a ? a : jspeiNamedVariableNotInScope(tokenName);
}

JsVar *jspGetNamedVariableVar(JsVar *tokenName) {
  if (!jspIsExecuting()) return 0;
  JsVar *a = jspeiFindVarInScopes(tokenName);
  if (a) return a;
  JsVar *name = jsvNewFromStringVar(tokenName, 0, JSVAPPENDSTRINGVAR_MAXLENGTH);
  return name ? jsvMakeIntoVariableName(name, 0) : 0;
}

/* The search behind jspeiLookupTokenIdentifier, from scope `first` down to
 * the root; memo, when given, is the token's memo of scope `first`, the
 * innermost, to learn what is found there. */
static NO_INLINE JsVar *jspeiLookupTokenIdentifierFrom(int first, JslScopeMemo *memo) {
  if (!jslIsTokenTruncated()) {
    const char *name = jslGetTokenValueAsString();
    JsvNameKey key;
    jsvNameKeyInit(&key, name);
    for (int i = first; i >= 0; i--) {
      JsVar *ref = jsvFindChildFromKey(execInfo.scopes[i], &key);
      if (memo) {
        jspeiScopeMemoLearn(memo, execInfo.scopes[i], ref);
        memo = 0;
      }
      if (ref) return ref;
    }
    /* The root is the longest scope: the name this token found there stays
     * the answer while no child has left anything but an array. */
    JsVarRef known = jslTokenKnownName(jsvNameEpoch);
    if (known) return jsvLock(known);
    JsVar *a = jsvFindChildFromKey(execInfo.root, &key);
    if (a) jslTokenKnowName(jsvGetRef(a), jsvNameEpoch);
    return a ? a : jspeiNamedVariableNotInScope(name);
  }
  JsVar *tokenName = jslGetTokenValueAsVar();
  JsVar *a = jspGetNamedVariableVar(tokenName);
  jsvUnLock(tokenName);
  return a;
}

/* The variable named by the current identifier token (not consumed), while
 * executing. Inside a call, the token's memo usually answers for the call's
 * own scope, and a name the function lacks is then often a global this token
 * found before. */
static ALWAYS_INLINE JsVar *jspeiLookupTokenIdentifier(void) {
  int top = execInfo.scopeCount - 1;
  if (top >= 0) {
    JsVar *scope = execInfo.scopes[top];
    JslScopeMemo *memo = jspeiScopeMemoFor(scope);
    JsVar *known;
    if (!memo || jslIsTokenTruncated() || !jspeiScopeMemoRecall(memo, scope, &known))
      return jspeiLookupTokenIdentifierFrom(top, memo);
    if (known) return known;
    if (--top >= 0) return jspeiLookupTokenIdentifierFrom(top, 0);
  } else if (!lex->inTape) {
    return jspeiLookupTokenIdentifierFrom(top, 0);
  }
  const JslNameMemo *m = jslTokenMemo();
  if (m->knownName && m->nameEpoch == jsvNameEpoch) return jsvLock(m->knownName);
  return jspeiLookupTokenIdentifierFrom(-1, 0);
}

/* ------------------------------------------------------------ member chain */

/* The search key of the current identifier token (text `name`): a name
 * read from a tape has its length at hand, and one of four characters or
 * more fills the key's first word in one load. */
static ALWAYS_INLINE void jspeiTokenNameKey(JsvNameKey *key, const char *name) {
  if (lex->inTape && lex->tapeTok->tokenl >= 4) {
    memcpy(&key->word, name, sizeof(key->word));
    key->headLen = 4;
    key->name = name;
  } else {
    jsvNameKeyInit(key, name);
  }
}

/* `.name` on `aVar` when it has no own member of that name: the name found
 * in a prototype or among the built-ins, else a new child of aVar, or NULL
 * after raising the undefined-property error. `deferred` as for
 * jspeiGetNamedFieldInParents. */
static NO_INLINE JsVar *jspeiMemberNotOwn(JsVar *aVar, const JsvNameKey *key, int *deferred) {
  if (!aVar) {
    jsExceptionHere(JSET_ERROR, "Cannot read property '%s' of undefined", key->name);
    return 0;
  }
  JsVar *child = jspeiGetNamedFieldInParents(aVar, key, true, deferred);
  return child ? child : jspeiNewChildWithValue(aVar, key->name, 0);
}

/* `.name` on `aVar` (with its parent): the member's name, or NULL after
 * raising the undefined-property error. */
static ALWAYS_INLINE JsVar *jspeiMemberByKey(JsVar *aVar, const JsvNameKey *key, int *deferred) {
  JsVar *child = aVar ? jspeiFindOwnMember(aVar, key) : 0;
  return child ? child : jspeiMemberNotOwn(aVar, key, deferred);
}

/* Tokens after which a member is only read: a comparison, arithmetic or the
 * end of the statement makes a new value of it, so its name is never used
 * (assignment, calls, parentheses, destructuring and `in`/`of` heads may all
 * still need the name, and are not here). */
static constexpr auto jspeMakeReadOnlyTable() {
  struct { bool v[256]; } t{};
  for (int tk : {(int)'<', (int)'>', (int)LEX_LEQUAL, (int)LEX_GEQUAL, (int)LEX_EQUAL, (int)LEX_NEQUAL,
                 (int)LEX_TYPEEQUAL, (int)LEX_NTYPEEQUAL, (int)'+', (int)'-', (int)'*', (int)'/', (int)'%', (int)'&',
                 (int)'|', (int)'^', (int)LEX_LSHIFT, (int)LEX_RSHIFT, (int)LEX_RSHIFTUNSIGNED, (int)';'})
    t.v[tk] = true;
  return t;
}
static constexpr auto jspeReadOnlyTable = jspeMakeReadOnlyTable();

static ALWAYS_INLINE bool jspeiIsReadOnlyToken(int tk) { return (unsigned)tk < 256 && jspeReadOnlyTable.v[tk]; }

/* A member of a temporary (a call's result, `arguments`) outlives it when
 * the temporary's last lock goes; a name left without value or parent would
 * then read as an undeclared variable, so such a member is handed on as the
 * undefined it holds. */
static ALWAYS_INLINE JsVar *jspeiMemberOutlivingParent(JsVar *parent, JsVar *a) {
  if (jsvGetRefs(parent) || jsvGetLocks(parent) != 1 || !jsvIsName(a) || jsvIsNameWithValue(a) ||
      jsvIsArrayBufferName(a) || jsvIsNewChild(a) || jsvGetFirstChild(a))
    return a;
  jsvUnLock(a);
  return 0;
}

/* The integer a value or a name holds in place (without running a getter). */
static ALWAYS_INLINE bool jspeiPeekInt(const JsVar *v, JsVarInt *value) {
  if (!v) return false;
  if (jsvIsNameInt(v)) {
    *value = (JsVarInt)jsvGetFirstChild(v);
    return true;
  }
  if (jsvIsBasicName(v) || jsvGetType(v) == JSV_NAME_INT) {
    if (!jsvGetFirstChild(v)) return false;
    v = _jsvGetAddressOf(jsvGetFirstChild(v));
  }
  if (!jsvIsSimpleInt(v)) return false;
  *value = v->varData.integer;
  return true;
}

/* What a member chain goes on from: nearly always a name holding an object
 * or array itself, read without the general walk over names and getters. */
static ALWAYS_INLINE JsVar *jspeiSkipToValue(JsVar *a, JsVar *parent) {
  if (a && (jsvIsBasicName(a) || jsvGetType(a) == JSV_NAME_INT) && a->varData.ref.firstChild) {
    JsVar *value = _jsvGetAddressOf(a->varData.ref.firstChild);
    if (!jsvIsName(value) && !jsvIsGetterOrSetter(value)) return jsvLockAgain(value);
  }
  return jsvSkipNameWithParent(a, true, parent);
}

/* What a member chain goes on from, when `*a` is that value itself rather
 * than a name: its lock passes to the result and *a becomes 0, instead of a
 * lock taken here and *a's dropped when the step is done. */
static ALWAYS_INLINE JsVar *jspeiTakeValue(JsVar **a, JsVar *parent) {
  JsVar *v = *a;
  if (v && !jsvIsName(v) && !jsvIsGetterOrSetter(v)) {
    *a = 0;
    return v;
  }
  return jspeiSkipToValue(v, parent);
}

/* The kind of the token after the current one, when read from a tape (else 0). */
static ALWAYS_INLINE int jspeiNextTokenKind(void) {
  return lex->inTape && lex->tapeTok->tk != LEX_EOF ? lex->tapeTok[1].tk : 0;
}

/* What is inside `[...]`, not skipped to its value. A lone identifier, the
 * usual index, is looked up at once: the whole expression path would come to
 * the same. */
static JsVar *jspeiElementIndex(void) {
  if (lex->tk == LEX_ID && jspeiNextTokenKind() == ']' && jspIsExecuting()) {
    JsVar *name = jspeiLookupTokenIdentifier();
    jslGetNextToken();
    return name;
  }
  jspCheckStackPosition();  // on failure execution stops; the index is still read
  return jspeAssignmentExpression();
}

/* The member chain; callFollows when a call tail or an operator takes the
 * result. A member inherited and called at once is handed over as the
 * prototype's own name instead of being copied onto the object; a built-in
 * one only read or called is handed over as its value, without the name. */
static ALWAYS_INLINE JsVar *jspeiMemberChainHere(JsVar *a, JsVar **parentResult, bool callFollows) {
  JsVar *parent = 0;
  while (lex->tk == '.' || lex->tk == '[') {
    if (lex->tk == '.') {
      jslGetNextToken();
      if (!jslIsIDOrReservedWord()) {
        jslMatch(LEX_ID);
        break;
      }
      int deferred = MEMBER_AS_NAME;
      char deferredCopy[JSLEX_MAX_TOKEN_LENGTH + 1];
      const char *deferredName = 0;
      if (jspIsExecuting()) {
        JsVar *aVar = jspeiTakeValue(&a, parent);
        JsVar *child;
        if (jslIsTokenTruncated()) {
          JsVar *nameVar = jslGetTokenValueAsVar();
          child = aVar ? jspGetVarNamedField(aVar, nameVar, true) : 0;
          if (!child && aVar && jsvHasChildren(aVar)) child = jsvCreateNewChild(aVar, nameVar, 0);
          if (!child && !aVar) jsExceptionHere(JSET_ERROR, "Cannot read property '%v' of undefined", nameVar);
          jsvUnLock(nameVar);
        } else {
          const char *name = jslGetTokenValueAsString();
          JsvNameKey key;
          jspeiTokenNameKey(&key, name);
          child = jspeiMemberByKey(aVar, &key, callFollows ? &deferred : 0);
          /* The name is needed after the next token is read: text on the
           * tape this lexer reads stays while it reads it, the lexer's own
           * buffer does not. */
          if (deferred != MEMBER_AS_NAME) deferredName = lex->inTape ? name : strcpy(deferredCopy, name);
        }
        jsvUnLock2(parent, a);
        parent = aVar;
        a = child;
      }
      jslGetNextToken();
      if (deferred == MEMBER_INHERITED && lex->tk != '(') {
        a = jspeiInheritedAsOwn(parent, a, deferredName);
      } else if (deferred == MEMBER_BUILT_IN && !jspeiIsReadOnlyToken(lex->tk) && lex->tk != '(') {
        JsVar *value = a;
        a = jspeiNewChildWithValue(parent, deferredName, value);
        jsvUnLock(value);
      }
    } else {
      jslGetNextToken();
      JsVar *index = jspeiElementIndex();
      /* An integer held inline is read in place below, without a number. */
      if (!jsvIsNameInt(index)) index = jsvSkipNameAndUnLock(index);
      jslMatch(']');
      if (jspIsExecuting()) {
        JsVarInt at;
        bool intIndex = jspeiPeekInt(index, &at);
        if (!intIndex) index = jsvAsArrayIndexAndUnLock(index);
        JsVar *aVar = jspeiTakeValue(&a, parent);
        JsVar *child = intIndex && jsvIsArray(aVar) ? jsvGetArrayIndex(aVar, at) : 0;
        /* A typed array element only read is its value: no element name is
         * made and freed for it (out of range it is undefined). */
        bool elementValue = false;
        if (!child) {
          if (intIndex) index = jsvSkipNameAndUnLock(index);
          elementValue = jsvIsArrayBuffer(aVar) && jsvIsInt(index) && jspeiIsReadOnlyToken(lex->tk);
          child = elementValue ? jsvArrayBufferGet(aVar, (size_t)(JsVarIntUnsigned)jsvGetInteger(index))
                  : aVar      ? jspGetVarNamedField(aVar, index, true)
                              : 0;
        }
        if (!child && !elementValue) {
          if (jsvHasChildren(aVar))
            child = jsvCreateNewChild(aVar, index, 0);
          else
            jsExceptionHere(JSET_ERROR, "Field or method %q does not already exist, and can't create it on %t",
                            index, aVar);
        }
        jsvUnLock2(parent, a);
        parent = aVar;
        a = child;
      }
      jsvUnLock(index);
    }
  }
  if (parentResult) {
    *parentResult = parent;
  } else if (parent) {
    a = jspeiMemberOutlivingParent(parent, a);
    jsvUnLock(parent);
  }
  return a;
}

/* The member chain in a frame of its own, for the readers other than an operand's. */
static NO_INLINE JsVar *jspeiMemberChain(JsVar *a, JsVar **parentResult, bool callFollows) {
  return jspeiMemberChainHere(a, parentResult, callFollows);
}

JsVar *jspeFactorMember(JsVar *a, JsVar **parentResult) { return jspeiMemberChain(a, parentResult, false); }

/* ----------------------------------------------------------------- super */

/* The parent constructor for `super`, or NULL (after an error when there is
 * no class around). */
static JsVar *jspeiFindSuperConstructor(void) {
  JsVar *thisVar = execInfo.thisVar;
  JsVar *homeName = jspeiFindInScopes(JSPARSE_FUNCTION_CLASS_NAME);
  if (homeName) {
    JsVar *home = jsvSkipNameAndUnLock(homeName);
    JsVar *proto = jsvIsFunction(home) ? jsvObjectGetChild(home, JSPARSE_PROTOTYPE_VAR, 0) : 0;
    JsVar *parent = jsvIsObject(proto) ? jsvObjectGetChild(proto, JSPARSE_INHERITS_VAR, 0) : 0;
    jsvUnLock2(home, proto);
    return parent;
  }
  if (jsvIsObject(thisVar)) {
    JsVar *proto = jsvObjectGetChild(thisVar, JSPARSE_INHERITS_VAR, 0);
    JsVar *parent = jsvHasChildren(proto) ? jsvObjectGetChild(proto, JSPARSE_INHERITS_VAR, 0) : 0;
    jsvUnLock(proto);
    return parent;
  }
  if (jsvIsFunction(thisVar)) {
    JsVar *proto = jsvObjectGetChild(thisVar, JSPARSE_PROTOTYPE_VAR, 0);
    JsVar *parent = jsvHasChildren(proto) ? jsvObjectGetChild(proto, JSPARSE_INHERITS_VAR, 0) : 0;
    jsvUnLock(proto);
    return parent;
  }
  return 0;
}

/* Without a parent class there is nothing `super` could mean. */
static JsVar *jspeiGetSuperConstructor(void) {
  JsVar *parent = jspeiFindSuperConstructor();
  if (!parent) jsExceptionHere(JSET_SYNTAXERROR, "Calling 'super' outside of class");
  return parent;
}

/* `super`, `super(...)` and `super.name`: the value, and (through
 * parentResult) the `this` a following call must use. */
static JsVar *jspeSuper(JsVar **parentResult) {
  jslMatch(LEX_R_SUPER);
  *parentResult = 0;
  if (!jspIsExecuting()) return 0;
  JsVar *parentClass = jspeiGetSuperConstructor();
  JsVar *thisVar = execInfo.thisVar ? execInfo.thisVar : execInfo.root;
  if (lex->tk == '(') {
    if (parentClass) *parentResult = jsvLockAgain(thisVar);
    return parentClass;
  }
  /* In a static method `this` is the class itself and `super.m` is the
   * parent class's own member; elsewhere it is a member of its prototype. */
  JsVar *proto;
  if (jsvIsFunction(thisVar)) {
    proto = parentClass;
    parentClass = 0;
  } else {
    proto = jsvIsFunction(parentClass) ? jspGetNamedField(parentClass, JSPARSE_PROTOTYPE_VAR, false) : 0;
    if (!jsvHasChildren(proto)) {
      jsvUnLock(proto);
      proto = 0;
    }
  }
  if (lex->tk == '.' && (proto || parentClass)) {
    jslGetNextToken();
    JsVar *child = 0;
    if (jslIsIDOrReservedWord()) {
      /* `super.constructor` is the parent itself, also when its prototype
       * is built in or was replaced: the default constructor relies on it. */
      const char *name = jslGetTokenValueAsString();
      if (parentClass && strcmp(name, "constructor") == 0)
        child = jsvLockAgain(parentClass);
      else if (proto) {
        JsvNameKey key;
        jsvNameKeyInit(&key, name);
        child = jspeiMemberByKey(proto, &key, 0);
      } else
        jsExceptionHere(JSET_ERROR, "Cannot read property '%s' of undefined", name);
      jslGetNextToken();
    } else {
      jslMatch(LEX_ID);
    }
    jsvUnLock2(proto, parentClass);
    *parentResult = jsvLockAgain(thisVar);
    return child;
  }
  jsvUnLock(parentClass);
  return proto;
}

/* ------------------------------------------------------------------ calls */

/* The function value behind a callee, without raising a ReferenceError for
 * an undeclared name (the call reports "Function %q not found!" instead). */
static JsVar *jspeiGetCallee(JsVar *a, JsVar *parent) {
  /* Nearly always a plain name holding the function itself. */
  if (jsvIsBasicName(a) && a->varData.ref.firstChild) {
    JsVar *value = _jsvGetAddressOf(a->varData.ref.firstChild);
    if (!jsvIsName(value) && !jsvIsGetterOrSetter(value)) return jsvLockAgain(value);
  }
  if (jsvIsName(a) && !jsvIsVariableDefined(a)) return 0;
  return jsvSkipNameWithParent(a, true, parent);
}

/* An existing member holding a getter/setter pair is handed on as a new
 * child bound to its object, so reading runs the getter and assigning runs
 * the setter, each with that object as `this`. */
static NO_INLINE JsVar *jspeiBindGetterOrSetter(JsVar *a, JsVar *parent) {
  JsVar *value = jsvLock(jsvGetFirstChild(a));
  JsVar *nameCopy = jsvCopyNameOnly(a, false, true);
  JsVar *bound = nameCopy ? jsvCreateNewChild(parent, nameCopy, value) : 0;
  jsvUnLock(nameCopy);
  if (bound) {
    jsvUnLock(a);
    a = bound;
  }
  jsvUnLock(value);
  return a;
}

/* What a member chain with no call after it gives its reader, from its last
 * name and that name's object (both taken over). */
static ALWAYS_INLINE JsVar *jspeiMemberResult(JsVar *a, JsVar *parent) {
  if (!parent) return a;
  if (jsvIsName(a) && !jsvIsNameWithValue(a) && !jsvIsArrayBufferName(a) && !jsvIsNewChild(a) &&
      jsvGetFirstChild(a) && jsvIsGetterOrSetter(_jsvGetAddressOf(jsvGetFirstChild(a))))
    a = jspeiBindGetterOrSetter(a, parent);
  a = jspeiMemberOutlivingParent(parent, a);
  jsvUnLock(parent);
  return a;
}

/* Most factors have no member chain: skip the call for them. */
static ALWAYS_INLINE JsVar *jspeiFactorMemberIfAny(JsVar *a, JsVar **parentResult) {
  if (lex->tk != '.' && lex->tk != '[') {
    *parentResult = 0;
    return a;
  }
  return jspeiMemberChain(a, parentResult, true);
}

static JsVar *jspeiFactorCallTail(JsVar *a, JsVar *parent, bool isConstructor);

JsVar *jspeFactorFunctionCall(void) {
  bool isConstructor = false;
  if (lex->tk == LEX_R_NEW) {
    jslGetNextToken();
    isConstructor = true;
    if (lex->tk == LEX_R_NEW) {
      jsExceptionHere(JSET_ERROR, "Nesting 'new' operators is unsupported");
      jspSetError(false);
      return 0;
    }
  }
  JsVar *parent = 0;
  JsVar *a;
  if (lex->tk == LEX_R_SUPER) {
    a = jspeSuper(&parent);
    JsVar *chainParent = 0;
    a = jspeiMemberChain(a, &chainParent, true);
    if (chainParent) {
      jsvUnLock(parent);
      parent = chainParent;
    }
  } else {
    a = jspeiFactorMemberIfAny(jspeFactor(), &parent);
  }
  return jspeiFactorCallTail(a, parent, isConstructor);
}

/* After a factor and its member chain: the calls (and `new`) that follow,
 * each with its own member chain. Takes over a and parent. */
static JsVar *jspeiFactorCallTail(JsVar *a, JsVar *parent, bool isConstructor) {
  while ((lex->tk == '(' || (isConstructor && jspIsExecuting())) && !jspIsInterrupted()) {
    JsVar *funcName = a;
    JsVar *func = jspIsExecuting() ? jspeiGetCallee(a, parent) : 0;
    if (isConstructor && jspIsExecuting()) {
      a = jspeConstruct(func, funcName, lex->tk == '(');
      isConstructor = false;
    } else {
      a = jspeFunctionCall(func, funcName, parent, true, 0, 0);
    }
    jsvUnLock3(funcName, func, parent);
    parent = 0;
    a = jspeiFactorMemberIfAny(a, &parent);
  }
  return jspeiMemberResult(a, parent);
}

/* --------------------------------------------------------------- literals */

static JsVar *jspeFactorObject(void) {
  if (!jspIsExecuting()) {
    jslMatch('{');
    jspeSkipBlock();
    jslMatch('}');
    return 0;
  }
  JsVar *contents = jsvNewObject();
  if (!contents) {
    jspSetError(false);
    return 0;
  }
  jslMatch('{');
  while (!jspShouldntParse() && lex->tk != '}' && lex->tk != LEX_EOF) {
    JsVar *varName = 0;
    bool isIdentifier = false;
    /* A word key is kept as text and named straight from it: it can never be
     * an array index, so no string block is made only to be converted. */
    char keyText[JSLEX_MAX_TOKEN_LENGTH + 1];
    bool textKey = false;
    if (jslIsIDOrReservedWord()) {
      isIdentifier = lex->tk == LEX_ID;
      if (jslIsTokenTruncated()) {
        varName = jslGetTokenValueAsVar();
      } else {
        strcpy(keyText, jslGetTokenValueAsString());
        textKey = true;
      }
      jslGetNextToken();
    } else if (lex->tk == LEX_STR || lex->tk == LEX_TEMPLATE_LITERAL || lex->tk == LEX_INT ||
               lex->tk == LEX_FLOAT) {
      varName = jsvSkipNameAndUnLock(jspeFactor());
      if (jsvIsString(varName)) varName = jsvAsStringAndUnLock(jsvAsArrayIndexAndUnLock(varName));
    } else {
      jslMatch(LEX_ID);
      break;
    }
    if (isIdentifier && textKey && (lex->tk == LEX_ID || jslIsIDOrReservedWord()) &&
        (!strcmp(keyText, "get") || !strcmp(keyText, "set"))) {
      bool isGetter = !strcmp(keyText, "get");
      varName = jslIsTokenTruncated() ? jslGetTokenValueAsVar() : jsvNewFromString(jslGetTokenValueAsString());
      jslGetNextToken();
      JsVar *method = jspeFunctionDefinition(false);
      if (jspIsExecuting() && varName && method) jsvAddGetterOrSetter(contents, varName, isGetter, method);
      jsvUnLock(method);
    } else {
      jslMatch(':');
      JsVar *value = jsvSkipNameAndUnLock(jspeAssignmentExpression());
      if (jspIsExecuting() && (varName || textKey)) {
        JsVar *contentsName;
        if (textKey) {
          contentsName = jsvFindChildFromString(contents, keyText, true);
        } else {
          varName = jsvAsArrayIndexAndUnLock(varName);
          contentsName = jsvFindChildFromVar(contents, varName, true);
        }
        if (contentsName) {
          jsvSetValueOfName(contentsName, value);
          jsvUnLock(contentsName);
        }
      }
      jsvUnLock(value);
    }
    jsvUnLock(varName);
    if (lex->tk != '}' && !jslMatch(',')) break;
  }
  jslMatch('}');
  return contents;
}

static JsVar *jspeFactorArray(void) {
  JsVar *contents = 0;
  if (jspIsExecuting()) {
    contents = jsvNewEmptyArray();
    if (!contents) jspSetError(false);
  }
  jslMatch('[');
  JsVarInt idx = 0;
  while (!jspShouldntParse() && lex->tk != ']' && lex->tk != LEX_EOF) {
    if (lex->tk != ',') {
      JsVar *a = jsvSkipNameAndUnLock(jspeAssignmentExpression());
      if (contents && a && jspIsExecuting()) {
        JsVar *indexName = jsvNewFromInteger(idx);
        if (indexName) {
          indexName = jsvMakeIntoVariableName(indexName, a);
          jsvAddName(contents, indexName);
          jsvUnLock(indexName);
        }
      }
      jsvUnLock(a);
    }
    if (lex->tk != ']') jslMatch(',');
    idx++;
  }
  if (contents) jsvSetArrayLength(contents, idx, false);
  jslMatch(']');
  return contents;
}

/* Template literal: the token text with each `${...}` replaced by the text
 * of the expression inside (nested braces counted). */
static JsVar *jspeTemplateLiteral(void) {
  JsVar *a = 0;
  if (jspIsExecuting()) {
    JsVar *template_ = jslGetTokenValueAsVar();
    a = jsvNewFromEmptyString();
    if (template_ && a) {
      JsvStringIterator dst, it;
      jsvStringIteratorNew(&dst, a, 0);
      jsvStringIteratorGotoEnd(&dst);
      jsvStringIteratorNew(&it, template_, 0);
      while (jsvStringIteratorHasChar(&it)) {
        char ch = jsvStringIteratorGetChar(&it);
        jsvStringIteratorNext(&it);
        if (ch == '$' && jsvStringIteratorGetChar(&it) == '{') {
          jsvStringIteratorNext(&it);
          size_t exprStart = jsvStringIteratorGetIndex(&it);
          int brackets = 1;
          while (jsvStringIteratorHasChar(&it)) {
            char c = jsvStringIteratorGetChar(&it);
            if (c == '{') brackets++;
            if (c == '}' && --brackets == 0) break;
            jsvStringIteratorNext(&it);
          }
          size_t exprEnd = jsvStringIteratorGetIndex(&it);
          jsvStringIteratorNext(&it);
          JsVar *expr = jsvNewFromStringVar(template_, exprStart, exprEnd - exprStart);
          JsVar *result = expr ? jsvAsStringAndUnLock(jspEvaluateExpressionVar(expr)) : 0;
          jsvUnLock(expr);
          if (result) jsvStringIteratorAppendString(&dst, result, 0);
          jsvUnLock(result);
        } else {
          jsvStringIteratorAppend(&dst, ch);
        }
      }
      jsvStringIteratorFree(&it);
      jsvStringIteratorFree(&dst);
    }
    jsvUnLock(template_);
  }
  jslGetNextToken();
  return a;
}

/* A regular-expression literal: "/body/flags" handed to the RegExp constructor. */
static JsVar *jspeRegexLiteral(void) {
  JsVar *result = 0;
  if (jspIsExecuting()) {
    JsVar *regex = jslGetTokenValueAsVar();
    size_t len = jsvGetStringLength(regex);
    size_t lastSlash = len;
    for (size_t i = len; i > 1; i--) {
      if (jsvGetCharInString(regex, i - 1) == '/') {
        lastSlash = i - 1;
        break;
      }
    }
    JsVar *args[2] = {0, 0};
    args[0] = jsvNewFromStringVar(regex, 1, lastSlash > 1 ? lastSlash - 1 : 0);
    if (lastSlash + 1 < len) args[1] = jsvNewFromStringVar(regex, lastSlash + 1, JSVAPPENDSTRINGVAR_MAXLENGTH);
    JsVar *ctor = jsvSkipNameAndUnLock(jspGetNamedVariable("RegExp"));
    if (jsvIsFunction(ctor)) result = jspeFunctionCall(ctor, 0, 0, false, args[1] ? 2 : 1, args);
    jsvUnLock4(ctor, args[0], args[1], regex);
  }
  jslGetNextToken();
  return result;
}

/* The value of the current LEX_INT token when it is a short decimal literal,
 * the common case (it fits in 32 bits). */
static ALWAYS_INLINE bool jspeiShortIntLiteral(JsVarInt *value) {
  /* On a tape, as nearly always, the token's text and length are read in place. */
  const JslTapeToken *t = lex->inTape ? lex->tapeTok : 0;
  const char *text = t ? lex->tape->text + t->text : jslGetTokenValueAsString();
  if (!((text[0] >= '1' && text[0] <= '9' && (t ? t->tokenl : jslGetTokenLength()) <= 9) || (text[0] == '0' && !text[1])))
    return false;
  JsVarInt v = 0;
  for (const char *c = text; *c; c++) v = v * 10 + (*c - '0');
  *value = v;
  return true;
}

static JsVar *jspeFactorNumber(void) {
  JsVar *v = 0;
  if (jspIsExecuting()) {
    const char *text = jslGetTokenValueAsString();
    JsVarInt value;
    if (lex->tk == LEX_FLOAT) {
      v = jsvNewFromFloat(stringToFloat(text));
    } else if (jspeiShortIntLiteral(&value)) {
      v = jsvNewFromInteger(value);
    } else {
      /* A literal past 64 bits keeps its value as a double instead of wrapping. */
      JsVarFloat asFloat = 0;
      long long asInt = stringToIntWithFlags(text, 0, 0, 0, 0, &asFloat);
      if (asFloat > -9.2e18 && asFloat < 9.2e18)
        v = jsvNewFromLongInteger(asInt);
      else
        v = jsvNewFromFloat(asFloat);
    }
  }
  jslGetNextToken();
  return v;
}

/* ------------------------------------------------------------- factors */

static JsVar *jspeFactorTypeof(void) {
  jslGetNextToken();
  JsVar *a = jspeUnaryExpression();
  JsVar *result = 0;
  if (jspIsExecuting()) {
    if (jsvIsName(a) && !jsvIsVariableDefined(a)) {
      result = jsvNewFromString("undefined");
    } else {
      JsVar *v = jsvSkipName(a);
      result = jsvNewFromString(jsvGetTypeOf(v));
      jsvUnLock(v);
    }
  }
  jsvUnLock(a);
  return result;
}

static JsVar *jspeFactorDelete(void) {
  jslGetNextToken();
  JsVar *parent = 0;
  JsVar *a = jspeFactorMember(jspeFactor(), &parent);
  JsVar *result = 0;
  if (jspIsExecuting()) {
    bool ok = false;
    if (jsvIsName(a) && !jsvIsNewChild(a)) {
      if (!parent && jsvIsChild(execInfo.root, a)) parent = jsvLockAgain(execInfo.root);
      if (parent && !jsvIsFunction(parent) && jsvHasChildren(parent) && jsvIsChild(parent, a)) {
        if (jsvIsArray(parent)) {
          JsVarInt len = jsvGetArrayLength(parent);
          jsvRemoveChild(parent, a);
          jsvSetArrayLength(parent, len, false);
        } else {
          jsvRemoveChild(parent, a);
        }
        ok = true;
      }
    }
    result = jsvNewFromBool(ok);
  }
  jsvUnLock2(a, parent);
  return result;
}

/* What may follow an identifier factor besides an operator. */
static JsVar *jspeiAfterIdentifier(JsVar *a) {
  if (lex->tk == LEX_TEMPLATE_LITERAL) {
    jsExceptionHere(JSET_SYNTAXERROR, "Tagged template literals not supported");
  } else if (lex->tk == LEX_ARROW_FUNCTION && (jsvIsName(a) || !jspIsExecuting())) {
    JsVar *funcVar = jspeArrowFunction(0, a);
    jsvUnLock(a);
    a = funcVar;
  }
  return a;
}

/* `this`, the operand of nearly every member read in a method. */
static ALWAYS_INLINE JsVar *jspeiFactorThis(void) {
  jslGetNextToken();
  if (!jspIsExecuting()) return 0;
  return jsvLockAgain(execInfo.thisVar ? execInfo.thisVar : execInfo.root);
}

static ALWAYS_INLINE JsVar *jspeiFactorIdentifier(void) {
  JsVar *a = jspIsExecuting() ? jspeiLookupTokenIdentifier() : 0;
  jslGetNextToken();
  if (lex->tk == LEX_TEMPLATE_LITERAL || lex->tk == LEX_ARROW_FUNCTION) a = jspeiAfterIdentifier(a);
  return a;
}

JsVar *jspeFactor(void) {
  switch (lex->tk) {
    case LEX_ID:
      return jspeiFactorIdentifier();
    case LEX_INT:
    case LEX_FLOAT:
      return jspeFactorNumber();
    case LEX_STR: {
      JsVar *a = jspIsExecuting() ? jslGetTokenValueAsVar() : 0;
      jslGetNextToken();
      return a;
    }
    case LEX_TEMPLATE_LITERAL:
      return jspeTemplateLiteral();
    case LEX_REGEX:
      return jspeRegexLiteral();
    case '{':
      if (!jspCheckStackPosition()) {
        jslGetNextToken();
        return 0;
      }
      return jspeFactorObject();
    case '[':
      if (!jspCheckStackPosition()) {
        jslGetNextToken();
        return 0;
      }
      return jspeFactorArray();
    case '(': {
      if (!jspCheckStackPosition()) {
        jslGetNextToken();
        return 0;
      }
      jslGetNextToken();
      return jspeExpressionOrArrowFunction();
    }
    case LEX_R_FUNCTION:
      jslGetNextToken();
      if (!jspCheckStackPosition()) return 0;
      return jspeFunctionDefinition(true);
    case LEX_R_CLASS:
      jslGetNextToken();
      if (!jspCheckStackPosition()) return 0;
      return jspeClassDefinition(true);
    case LEX_R_THIS:
      return jspeiFactorThis();
    case LEX_R_TRUE:
    case LEX_R_FALSE: {
      bool value = lex->tk == LEX_R_TRUE;
      jslGetNextToken();
      return jspIsExecuting() ? jsvNewFromBool(value) : 0;
    }
    case LEX_R_NULL:
      jslGetNextToken();
      return jspIsExecuting() ? jsvNewWithFlags(JSV_NULL) : 0;
    case LEX_R_UNDEFINED:
      jslGetNextToken();
      return 0;
    case LEX_R_DELETE:
      if (!jspCheckStackPosition()) return 0;
      return jspeFactorDelete();
    case LEX_R_TYPEOF:
      if (!jspCheckStackPosition()) return 0;
      return jspeFactorTypeof();
    case LEX_R_VOID:
      if (!jspCheckStackPosition()) return 0;
      jslGetNextToken();
      jsvUnLock(jspeDiscardable(jspeUnaryExpression()));
      return 0;
    case LEX_R_SUPER: {
      JsVar *parent = 0;
      JsVar *a = jspeSuper(&parent);
      jsvUnLock(parent);
      return a;
    }
    default:
      if (lex->tk == LEX_EOF) {
        jsExceptionHere(JSET_SYNTAXERROR, "Unexpected end of Input\n");
      } else {
        jslMatch(LEX_EOF);
      }
      return 0;
  }
}

/* `(` already consumed: a parenthesised comma expression, or the parameter
 * list of an arrow function when every item is a plain name and `=>`
 * follows the `)`. */
JsVar *jspeExpressionOrArrowFunction(void) {
  JsVar *a = 0;
  JsVar *funcVar = 0;
  bool allNames = true;
  while (lex->tk != ')' && lex->tk != LEX_EOF && !jspShouldntParse()) {
    if (allNames && a && jspIsExecuting()) funcVar = jspeAddNamedFunctionParameter(funcVar, a);
    jsvUnLock(a);
    a = jspeAssignmentExpression();
    if (!(jsvIsName(a) && jsvIsString(a))) allNames = false;
    if (lex->tk != ')') jslMatch(',');
  }
  jslMatch(')');
  if (lex->tk == LEX_ARROW_FUNCTION && (allNames || !jspIsExecuting())) {
    funcVar = jspeArrowFunction(funcVar, a);
    jsvUnLock(a);
    return funcVar;
  }
  jsvUnLock(funcVar);
  return a;
}

/* -------------------------------------------------------------- operators */

/* `x++` and friends on a member that holds a small integer inline: the
 * value is changed in place, without making any block. */
static bool jspeiStepInlineInteger(JsVar *a, int delta, JsVarInt *oldValue) {
  if (!jsvIsNameInt(a) || jsvIsNewChild(a)) return false;
  JsVarInt v = (JsVarInt)jsvGetFirstChild(a);
  if ((delta > 0 && v == JSVARINT_MAX) || (delta < 0 && v == JSVARINT_MIN)) return false;
  jsvSetFirstChild(a, (JsVarRef)(v + delta));
  *oldValue = v;
  return true;
}

static JsVar *jspeiPostfixOperators(JsVar *a);

JsVar *jspePostfixExpression(void) {
  if (lex->tk == LEX_PLUSPLUS || lex->tk == LEX_MINUSMINUS) {
    if (!jspCheckStackPosition()) return 0;
    int op = lex->tk;
    jslGetNextToken();
    JsVar *a = jspePostfixExpression();
    JsVarInt old;
    if (jspIsExecuting() && !jspeiStepInlineInteger(a, op == LEX_PLUSPLUS ? 1 : -1, &old)) {
      JsVar *one = jsvNewFromInteger(1);
      JsVar *res = jsvMathsOpSkipNames(a, one, op == LEX_PLUSPLUS ? '+' : '-');
      jsvUnLock(one);
      jsvReplaceWith(a, res);
      jsvUnLock(res);
    }
    return a;
  }
  JsVar *a = jspeFactorFunctionCall();
  if (lex->tk == LEX_PLUSPLUS || lex->tk == LEX_MINUSMINUS) a = jspeiPostfixOperators(a);
  return a;
}

const JslTapeToken *jspeiDiscardedFrom;

/* Whether the postfix operator that is the current token follows a lone
 * name that starts an expression whose value is thrown away (the step of
 * `for (...; i++)`, a statement `n++;` in a block), so that the two make all
 * of it when the next token ends it. */
static ALWAYS_INLINE bool jspeiPostfixOfDiscardedName(void) {
  const JslTapeToken *name = lex->inTape ? lex->tapeTok - 1 : 0;
  return name && name == jspeiDiscardedFrom && name->tk == LEX_ID;
}

static ALWAYS_INLINE bool jspeiEndsExpression(int tk) {
  return tk == ';' || tk == ')' || tk == '}' || tk == ',' || tk == LEX_EOF;
}

/* `x++` and `x--` after an operand: the operand's old value (none when it
 * would be thrown away). */
static JsVar *jspeiPostfixOperators(JsVar *a) {
  while (lex->tk == LEX_PLUSPLUS || lex->tk == LEX_MINUSMINUS) {
    int op = lex->tk;
    bool discardable = jspeiPostfixOfDiscardedName();
    jslGetNextToken();
    JsVarInt old;
    if (jspIsExecuting() && jspeiStepInlineInteger(a, op == LEX_PLUSPLUS ? 1 : -1, &old)) {
      jsvUnLock(a);
      a = discardable && jspeiEndsExpression(lex->tk) ? 0 : jsvNewFromInteger(old);
    } else if (jspIsExecuting()) {
      JsVar *oldValue = jsvAsNumberAndUnLock(jsvSkipName(a));
      JsVar *one = jsvNewFromInteger(1);
      JsVar *res = jsvMathsOp(oldValue, one, op == LEX_PLUSPLUS ? '+' : '-');
      jsvUnLock(one);
      jsvReplaceWith(a, res);
      jsvUnLock2(res, a);
      a = oldValue;
    }
  }
  return a;
}

JsVar *jspeUnaryExpression(void) {
  int op = lex->tk;
  if (op != '!' && op != '~' && op != '-' && op != '+') return jspePostfixExpression();
  if (!jspCheckStackPosition()) return 0;
  jslGetNextToken();
  JsVar *a = jspeUnaryExpression();
  if (!jspIsExecuting()) {
    jsvUnLock(a);
    return 0;
  }
  JsVar *v = jsvSkipNameAndUnLock(a);
  switch (op) {
    case '!':
      return jsvNewFromBool(!jsvGetBoolAndUnLock(v));
    case '~':
      return jsvNewFromInteger(~jsvGetIntegerAndUnLock(v));
    case '-':
      return jsvNegateAndUnLock(v);
    default: {
      JsVar *value = jsvGetValueOf(v);
      jsvUnLock(v);
      return jsvAsNumberAndUnLock(value);
    }
  }
}

/* Tokens by what they mean around an operand: OPERAND_PREFIX ones start an
 * operand the full unary path has to read, OPERAND_SUFFIX ones continue the
 * factor before them (members, calls, postfix operators), OPERAND_AFTER_NAME
 * ones make more of an identifier (an arrow function, a tagged template). */
enum { OPERAND_PREFIX = 1, OPERAND_SUFFIX = 2, OPERAND_AFTER_NAME = 4 };
static constexpr auto jspeMakeOperandTable() {
  struct { uint8_t v[256]; } t{};
  for (int tk : {(int)'!', (int)'~', (int)'-', (int)'+', (int)LEX_PLUSPLUS, (int)LEX_MINUSMINUS, (int)LEX_R_NEW,
                 (int)LEX_R_SUPER})
    t.v[tk] |= OPERAND_PREFIX;
  for (int tk : {(int)'.', (int)'[', (int)'(', (int)LEX_PLUSPLUS, (int)LEX_MINUSMINUS}) t.v[tk] |= OPERAND_SUFFIX;
  for (int tk : {(int)LEX_TEMPLATE_LITERAL, (int)LEX_ARROW_FUNCTION}) t.v[tk] |= OPERAND_AFTER_NAME;
  return t;
}
static constexpr auto jspeOperandTable = jspeMakeOperandTable();
static_assert(LEX_R_SUPER < 256 && LEX_R_NEW < 256 && LEX_MINUSMINUS < 256 && LEX_ARROW_FUNCTION < 256 &&
                  LEX_TEMPLATE_LITERAL < 256,
              "operand tokens index the table");

static ALWAYS_INLINE bool jspeiIsOperandToken(int tk, uint8_t kind) {
  return (unsigned)tk < 256 && (jspeOperandTable.v[tk] & kind);
}

/* The member chain after a factor and the calls after it: the commonest
 * member chain, read in this frame. */
static NO_INLINE JsVar *jspeiMembersAndCalls(JsVar *a) {
  JsVar *parent = 0;
  a = jspeiMemberChainHere(a, &parent, true);
  return lex->tk == '(' ? jspeiFactorCallTail(a, parent, false) : jspeiMemberResult(a, parent);
}

/* The members, calls and postfix operators after a factor. */
static JsVar *jspeiOperandSuffixes(JsVar *a) {
  int tk = lex->tk;
  if (tk == '(') {
    a = jspeiFactorCallTail(a, 0, false);
    tk = lex->tk;
  } else if (tk == '.' || tk == '[') {
    a = jspeiMembersAndCalls(a);
    tk = lex->tk;
  }
  if (tk == LEX_PLUSPLUS || tk == LEX_MINUSMINUS) a = jspeiPostfixOperators(a);
  return a;
}

/* What jspeUnaryExpression reads, with the usual case (a factor with its
 * members, calls and postfix operators) in this one frame instead of four. */
static JsVar *jspeiOperand(void) {
  int tk = lex->tk;
  if (jspeiIsOperandToken(tk, OPERAND_PREFIX)) return jspeUnaryExpression();
  JsVar *a;
  if (tk == LEX_ID) {
    /* jspeiFactorIdentifier, with one look at what follows the name */
    a = jspIsExecuting() ? jspeiLookupTokenIdentifier() : 0;
    jslGetNextToken();
    if (!jspeiIsOperandToken(lex->tk, OPERAND_SUFFIX | OPERAND_AFTER_NAME)) return a;
    if (jspeiIsOperandToken(lex->tk, OPERAND_AFTER_NAME)) a = jspeiAfterIdentifier(a);
  } else {
    a = tk == LEX_R_THIS ? jspeiFactorThis() : jspeFactor();
  }
  if (!jspeiIsOperandToken(lex->tk, OPERAND_SUFFIX)) return a;
  return jspeiOperandSuffixes(a);
}

/* Precedence by token code; `in` is looked up separately (it is no operator
 * in a for-in head). */
static constexpr auto jspeMakePrecedenceTable() {
  struct { uint8_t v[256]; } t{};
  t.v[LEX_OROR] = 1;
  t.v[LEX_ANDAND] = 2;
  t.v['|'] = 3;
  t.v['^'] = 4;
  t.v['&'] = 5;
  for (int op : {LEX_EQUAL, LEX_NEQUAL, LEX_TYPEEQUAL, LEX_NTYPEEQUAL}) t.v[op] = 6;
  for (int op : {(int)LEX_LEQUAL, (int)LEX_GEQUAL, (int)'<', (int)'>', (int)LEX_R_INSTANCEOF, (int)LEX_R_IN}) t.v[op] = 7;
  for (int op : {LEX_LSHIFT, LEX_RSHIFT, LEX_RSHIFTUNSIGNED}) t.v[op] = 8;
  t.v['+'] = t.v['-'] = 9;
  t.v['*'] = t.v['/'] = t.v['%'] = 10;
  return t;
}
static constexpr auto jspePrecedence = jspeMakePrecedenceTable();

static ALWAYS_INLINE int jspeiPrecedence(int op) {
  if ((unsigned)op > 255) return 0;
  if (__builtin_expect(op == LEX_R_IN, 0)) return (jspGetExecute() & EXEC_FOR_INIT) ? 0 : 7;
  return jspePrecedence.v[op];
}

int jspeGetBinaryExpressionPrecedence(int op) { return jspeiPrecedence(op); }

static JsVar *jspeOperatorIn(JsVar *av, JsVar *bv) {
  if (!jsvIsArray(bv) && !jsvIsObject(bv)) {
    jsExceptionHere(JSET_ERROR, "Cannot use 'in' operator to search a %t", bv);
    return 0;
  }
  JsVar *index = jsvAsArrayIndex(av);
  JsVar *found = index ? jspGetVarNamedField(bv, index, true) : 0;
  bool result = found != 0;
  jsvUnLock2(found, index);
  return jsvNewFromBool(result);
}

static JsVar *jspeOperatorInstanceof(JsVar *av, JsVar *bv) {
  if (!jsvIsFunction(bv)) {
    jsExceptionHere(JSET_ERROR, "Expecting a function on RHS in instanceof check, got %t", bv);
    return jsvNewFromBool(false);
  }
  bool inst = false;
  if (jsvIsObject(av) || jsvIsFunction(av)) {
    JsVar *bproto = jspGetNamedField(bv, JSPARSE_PROTOTYPE_VAR, false);
    JsVar *proto = jspeiGetPrototypeStep(jsvObjectGetChild(av, JSPARSE_INHERITS_VAR, 0));
    for (int depth = 0; proto && depth < JSPARSE_MAX_PROTOTYPE_CHAIN && !inst; depth++) {
      if (proto == bproto) {
        inst = true;
        break;
      }
      JsVar *next = jsvHasChildren(proto) ? jsvObjectGetChild(proto, JSPARSE_INHERITS_VAR, 0) : 0;
      next = jspeiGetPrototypeStep(next);
      if (next == proto) {
        jsvUnLock(next);
        next = 0;
      }
      jsvUnLock(proto);
      proto = next;
    }
    jsvUnLock2(proto, bproto);
    if (!inst && jspIsConstructor(bv, "Object")) inst = true;
  }
  if (!inst) {
    const char *className = jswGetBasicObjectName(av);
    if (className && jspIsConstructor(bv, className)) inst = true;
    if ((jsvIsArray(av) || jsvIsArrayBuffer(av)) && jspIsConstructor(bv, "Object")) inst = true;
  }
  return jsvNewFromBool(inst);
}

static ALWAYS_INLINE bool jspeiIsComparison(int op) {
  switch (op) {
    case '<':
    case '>':
    case LEX_LEQUAL:
    case LEX_GEQUAL:
    case LEX_EQUAL:
    case LEX_NEQUAL:
    case LEX_TYPEEQUAL:
    case LEX_NTYPEEQUAL: return true;
    default: return false;
  }
}

/* `a op value` for an integer literal value: a comparison of a number gives
 * its truth (*truth, 0 returned) and arithmetic makes no block for the value.
 * Takes over a. */
static JsVar *jspeiMathsOpIntLiteral(JsVar *a, JsVarInt value, int op, int *truth) {
  if (jspeiIsComparison(op)) {
    int t = jsvCompareNumberWithInt(a, value, op);
    if (t >= 0) {
      jsvUnLock(a);
      *truth = t;
      return 0;
    }
  }
  return jsvMathsOpWithIntAndUnLock(a, value, op);
}

/* `a op b` of two operands read (both taken over): a comparison of two
 * numbers leaves its truth (*truth, 0 returned) instead of a boolean block. */
static ALWAYS_INLINE JsVar *jspeiMathsOp(JsVar *a, JsVar *b, int op, int *truth) {
  if (jspeiIsComparison(op)) {
    int t = jsvCompareNumbers(a, b, op);
    if (t >= 0) {
      jsvUnLock2(a, b);
      *truth = t;
      return 0;
    }
  }
  return jsvMathsOpSkipNamesAndUnLock(a, b, op);
}

static JsVar *jspeiBinaryTruth(JsVar *a, int lastPrecedence, int *truth);

/* `!` and its operand: the operand's truth turned over, no block made. */
static JsVar *jspeiNotTruth(int *truth) {
  if (!jspCheckStackPosition()) return 0;
  jslGetNextToken();
  int t = -1;
  JsVar *a = lex->tk == '!' ? jspeiNotTruth(&t) : jspeiOperand();
  if (jspIsExecuting()) *truth = !(t >= 0 ? t : jspeiIsTrue(a));
  jsvUnLock(a);
  return 0;
}

/* jspeiOperand where a truth may stand for the value (see jspeiBinaryTruth). */
static ALWAYS_INLINE JsVar *jspeiOperandTruth(int *truth) {
  if (__builtin_expect(lex->tk == '!', 0)) return jspeiNotTruth(truth);
  return jspeiOperand();
}

/* An operand and whatever binds tighter than lastPrecedence after it; a
 * truth may stand for the value (see jspeiBinaryTruth). */
static ALWAYS_INLINE JsVar *jspeiBinaryOperandTruth(int lastPrecedence, int *truth) {
  JsVar *a = jspeiOperandTruth(truth);
  if (jspeiPrecedence(lex->tk) > lastPrecedence) a = jspeiBinaryTruth(a, lastPrecedence, truth);
  return a;
}

/* The value a truth stands for, made when something needs it as a value. */
static ALWAYS_INLINE JsVar *jspeiTruthValue(JsVar *a, int *truth) {
  if (__builtin_expect(*truth < 0, 1)) return a;
  a = jsvNewFromBool(*truth);
  *truth = -1;
  return a;
}

/* An operand and whatever binds tighter than lastPrecedence after it. */
static ALWAYS_INLINE JsVar *jspeiBinaryOperand(int lastPrecedence) {
  int truth = -1;
  JsVar *a = jspeiBinaryOperandTruth(lastPrecedence, &truth);
  return jspeiTruthValue(a, &truth);
}

static JsVar *jspeiAndOperand(void) { return jspeiBinaryOperand(jspePrecedence.v[LEX_ANDAND]); }
static JsVar *jspeiOrOperand(void) { return jspeiBinaryOperand(jspePrecedence.v[LEX_OROR]); }

JsVar *jspeBinaryExpression(JsVar *a, int lastPrecedence) {
  int truth = -1;
  a = jspeiBinaryTruth(a, lastPrecedence, &truth);
  return jspeiTruthValue(a, &truth);
}

/* The operators after operand a that bind tighter than lastPrecedence.
 * A comparison of numbers, a `!` or `=== null` gives a C truth: 0 is
 * returned with *truth 0 or 1 standing for the boolean, which is made only
 * when an operator after it needs it as a value; conditions read the truth
 * as it is. *truth is -1 when the result is a value (a may come in as a
 * truth too). */
static JsVar *jspeiBinaryTruth(JsVar *a, int lastPrecedence, int *truth) {
  int precedence = jspeiPrecedence(lex->tk);
  while (precedence && precedence > lastPrecedence) {
    int op = lex->tk;
    jslGetNextToken();
    if (op == LEX_ANDAND || op == LEX_OROR) {
      bool aValue = jspIsExecuting() && (*truth >= 0 ? *truth != 0 : jspeiIsTrue(a));
      bool decided = jspIsExecuting() && (op == LEX_ANDAND ? !aValue : aValue);
      if (decided) {
        jspeSkipStretch(JSLS_OPERAND, op == LEX_ANDAND ? jspeiAndOperand : jspeiOrOperand);
      } else {
        jsvUnLock(a);
        *truth = -1;
        a = jspeiBinaryOperandTruth(precedence, truth);
      }
    } else {
      a = jspeiTruthValue(a, truth);
      JsVar *b;
      JsVarInt literal;
      if (lex->tk == LEX_INT && op != LEX_R_IN && op != LEX_R_INSTANCEOF && jspIsExecuting() &&
          jspeiShortIntLiteral(&literal)) {
        jslGetNextToken();
        if (!jspeiIsOperandToken(lex->tk, OPERAND_SUFFIX) && jspeiPrecedence(lex->tk) <= precedence) {
          /* The literal is the whole right operand, as in `n - 1`. */
          a = jspIsExecuting() ? jspeiMathsOpIntLiteral(a, literal, op, truth) : (jsvUnLock(a), (JsVar *)0);
          precedence = jspeiPrecedence(lex->tk);
          continue;
        }
        b = jspeiOperandSuffixes(jsvNewFromInteger(literal));
        if (jspeiPrecedence(lex->tk) > precedence) b = jspeBinaryExpression(b, precedence);
      } else if (lex->tk == LEX_R_NULL && (op == LEX_TYPEEQUAL || op == LEX_NTYPEEQUAL) && jspIsExecuting()) {
        jslGetNextToken();
        if (!jspeiIsOperandToken(lex->tk, OPERAND_SUFFIX) && jspeiPrecedence(lex->tk) <= precedence) {
          /* `x === null` as a whole: only whether x is null matters. */
          JsVar *av = jsvSkipName(a);
          if (jspIsExecuting()) *truth = jsvIsNull(av) == (op == LEX_TYPEEQUAL);
          jsvUnLock2(av, a);
          a = 0;
          precedence = jspeiPrecedence(lex->tk);
          continue;
        }
        b = jspeiOperandSuffixes(jsvNewNull());
        if (jspeiPrecedence(lex->tk) > precedence) b = jspeBinaryExpression(b, precedence);
      } else {
        b = jspeiBinaryOperand(precedence);
      }
      if (!jspIsExecuting()) {
        jsvUnLock2(a, b);
        a = 0;
      } else if (op == LEX_R_IN || op == LEX_R_INSTANCEOF) {
        JsVar *av = jsvSkipName(a);
        JsVar *bv = jsvSkipName(b);
        JsVar *res = op == LEX_R_IN ? jspeOperatorIn(av, bv) : jspeOperatorInstanceof(av, bv);
        jsvUnLock2(av, bv);
        jsvUnLock2(a, b);
        a = res;
      } else {
        a = jspeiMathsOp(a, b, op, truth);
      }
    }
    precedence = jspeiPrecedence(lex->tk);
  }
  return a;
}

/* `? a : b` after its condition (lhs, or the truth standing for it). */
static NO_INLINE JsVar *jspeiConditionalTail(JsVar *lhs, int truth) {
  jslGetNextToken();
  if (!jspIsExecuting()) {
    jsvUnLock(jspeAssignmentExpression());
    jslMatch(':');
    jsvUnLock(jspeAssignmentExpression());
    return lhs;
  }
  bool first = truth >= 0 ? truth != 0 : jspeiIsTrue(lhs);
  jsvUnLock(lhs);
  JsVar *result;
  if (first) {
    result = jspeAssignmentExpression();
    jslMatch(':');
    jspeSkipStretch(JSLS_EXPRESSION, jspeAssignmentExpression);
  } else {
    jspeSkipStretch(JSLS_EXPRESSION, jspeAssignmentExpression);
    jslMatch(':');
    result = jspeAssignmentExpression();
  }
  return result;
}

JsVar *jspeConditionalExpression(void) {
  int truth = -1;
  JsVar *lhs = jspeiBinaryOperandTruth(0, &truth);
  if (lex->tk == '?') return jspeiConditionalTail(lhs, truth);
  return jspeiTruthValue(lhs, &truth);
}

/* `+=` may append in place only to an ordinary string that this one name
 * alone refers to and nobody else holds (an iterator, a for-of, the lexer). */
static bool jspeiCanAppendInPlace(JsVar *lhs, JsVar *rhs) {
  if (!jsvIsName(lhs) || jsvIsNameWithValue(lhs) || jsvIsArrayBufferName(lhs) || jsvIsNewChild(lhs)) return false;
  JsVarRef ref = jsvGetFirstChild(lhs);
  if (!ref) return false;
  JsVar *str = _jsvGetAddressOf(ref);
  return str != rhs && jsvIsBasicString(str) && jsvGetRefs(str) == 1 && jsvGetLocks(str) == 0;
}

/* `x += n` on a member holding a small integer inline, when the sum still
 * fits: no block is made. */
static bool jspeiAddInlineInteger(JsVar *lhs, long long delta) {
  long long sum = (long long)(JsVarInt)jsvGetFirstChild(lhs) + delta;
  if (sum < JSVARINT_MIN || sum > JSVARINT_MAX) return false;
  jsvSetFirstChild(lhs, (JsVarRef)(JsVarInt)sum);
  return true;
}

static int jspeiCompoundOperator(int tk) {
  switch (tk) {
    case LEX_PLUSEQUAL: return '+';
    case LEX_MINUSEQUAL: return '-';
    case LEX_MULEQUAL: return '*';
    case LEX_DIVEQUAL: return '/';
    case LEX_MODEQUAL: return '%';
    case LEX_LSHIFTEQUAL: return LEX_LSHIFT;
    case LEX_RSHIFTEQUAL: return LEX_RSHIFT;
    case LEX_RSHIFTUNSIGNEDEQUAL: return LEX_RSHIFTUNSIGNED;
    case LEX_ANDEQUAL: return '&';
    case LEX_OREQUAL: return '|';
    case LEX_XOREQUAL: return '^';
    default: return 0;
  }
}

JsVar *jspeAssignmentExpressionWith(JsVar *lhs) {
  int tk = lex->tk;
  if (tk != '=' && !jspeiCompoundOperator(tk)) return lhs;
  jslGetNextToken();
  JsVar *rhs = jspeAssignmentExpression();
  JsVarInt assigned;
  if (jspeiAssignedInt(rhs, &assigned) && jspIsExecuting() &&
      (tk == '=' ? jsvReplaceWithInlineInt(lhs, assigned)
                 : (tk == LEX_PLUSEQUAL || tk == LEX_MINUSEQUAL) && jsvIsNameInt(lhs) && !jsvIsNewChild(lhs) &&
                       jspeiAddInlineInteger(lhs, tk == LEX_PLUSEQUAL ? assigned : -(long long)assigned))) {
    /* done in place, no number made for the value */
    jsvUnLock(rhs);
    return lhs;
  }
  rhs = jsvSkipNameAndUnLock(rhs);
  if (jspIsExecuting() && lhs) {
    if (tk == '=') {
      jsvReplaceWithOrAddToRoot(lhs, rhs);
    } else if (tk == LEX_PLUSEQUAL && jspeiCanAppendInPlace(lhs, rhs)) {
      JsVar *str = jsvLock(jsvGetFirstChild(lhs));
      JsVar *text = jsvAsString(rhs);
      if (text) jsvAppendStringVarComplete(str, text);
      jsvUnLock2(text, str);
    } else {
      JsVar *res = jsvMathsOpSkipNames(lhs, rhs, jspeiCompoundOperator(tk));
      jsvReplaceWith(lhs, res);
      jsvUnLock(res);
    }
  }
  /* A member still new after the assignment went to a setter: the value of
   * the expression is what was assigned, and reading the name would run the
   * getter. */
  if (__builtin_expect(lhs && lhs->varData.ref.nextSibling == lhs->varData.ref.prevSibling, 0) &&
      jsvIsNewChild(lhs)) {
    jsvUnLock(lhs);
    return rhs;
  }
  jsvUnLock(rhs);
  return lhs;
}

/* jspeAssignmentExpression, where a truth may stand for the value (see
 * jspeiBinaryTruth). Every nesting path of expressions (`a=b=...`,
 * `a?b:c?...`, parentheses, literals) passes through here, so one stack check
 * bounds them all. */
static ALWAYS_INLINE JsVar *jspeiAssignmentTruth(int *truth) {
  if (!jspCheckStackPosition()) return 0;
  /* jspeConditionalExpression, in this frame */
  JsVar *lhs = jspeiBinaryOperandTruth(0, truth);
  if (lex->tk == '?') {
    lhs = jspeiConditionalTail(lhs, *truth);
    *truth = -1;
  }
  if (lex->tk != '=' && !jspeiCompoundOperator(lex->tk)) return lhs;
  return jspeAssignmentExpressionWith(jspeiTruthValue(lhs, truth));
}

JsVar *jspeAssignmentExpression(void) {
  int truth = -1;
  JsVar *a = jspeiAssignmentTruth(&truth);
  return jspeiTruthValue(a, &truth);
}

JsVar *jspeDiscardableMember(JsVar *a) {
  if (jsvIsNameWithValue(a) || jsvIsArrayBufferName(a) || !jsvGetFirstChild(a)) return a;
  JsVar *value = jsvLock(jsvGetFirstChild(a));
  bool isGetter = jsvIsGetterOrSetter(value);
  jsvUnLock(value);
  return isGetter ? jsvSkipNameAndUnLock(a) : a;
}

bool jspeCondition(void) {
  while (!jspShouldntParse()) {
    int truth = -1;
    JsVar *a = jspeiAssignmentTruth(&truth);
    if (lex->tk != ',') {
      bool result = jspIsExecuting() && (truth >= 0 ? truth != 0 : jspeiIsTrue(a));
      jsvUnLock(a);
      return result;
    }
    jsvUnLock(jspeDiscardable(a));
    jslGetNextToken();
  }
  return false;
}

JsVar *jspeExpression(void) {
  while (!jspShouldntParse()) {
    JsVar *a = jspeAssignmentExpression();
    if (lex->tk != ',') return a;
    jsvUnLock(jspeDiscardable(a));
    jslGetNextToken();
  }
  return 0;
}
