/*
 * Helpers shared by the executor's source files (state, expressions,
 * functions, statements). Not for use outside the executor.
 *
 * Invariant: every helper keeps the lexer in step with the source whether or
 * not execution is on, and returns locked results (NULL = undefined).
 */
#pragma once

#include "jsparse.h"

/* Whether a name is one of the four-character hidden names of jsparse.h. Such a
 * name lives wholly in its first block, so one 32-bit compare decides. */
static inline bool jspeiIsHiddenName(const JsVar *name, const char *hidden) {
  unsigned int type = jsvGetType(name);
  if ((type != JSV_NAME_STRING_0 + 4 && type != JSV_NAME_STRING_INT_0 + 4) || jsvGetLastChild(name)) return false;
  uint32_t a, b;
  memcpy(&a, name->varData.str, 4);
  memcpy(&b, hidden, 4);
  return a == b;
}

/* The first four characters of a C string literal as one word in memory
 * order, as a name's first block or a JsvNameKey holds them. */
static constexpr uint32_t jspeiWordOf(const char *text) {
  return (uint32_t)(uint8_t)text[0] | (uint32_t)(uint8_t)text[1] << 8 | (uint32_t)(uint8_t)text[2] << 16 |
         (uint32_t)(uint8_t)text[3] << 24;
}

/* jspeiIsTrue past a plain boolean or integer: a name holding one (inline,
 * or as its value's block) is read in place, anything else converted. */
bool jspeiIsTrueOther(JsVar *v);

/* Whether a value or name counts as true. Booleans and integers, what
 * conditions are made of, are read in place. */
static inline bool jspeiIsTrue(JsVar *v) {
  if (v && (jsvGetType(v) == JSV_BOOLEAN || jsvGetType(v) == JSV_INTEGER)) return v->varData.integer != 0;
  return jspeiIsTrueOther(v);
}

/* jspeiFindInScopes in the caller's frame, for identifier lookup. */
static ALWAYS_INLINE JsVar *jspeiFindInScopesInline(const char *name) {
  JsvNameKey key;
  jsvNameKeyInit(&key, name);
  for (int i = execInfo.scopeCount - 1; i >= 0; i--) {
    JsVar *ref = jsvFindChildFromKey(execInfo.scopes[i], &key);
    if (ref) return ref;
  }
  return jsvFindChildFromKey(execInfo.root, &key);
}

/* The innermost script call running: its scope, its number (no two calls
 * share one: jspeiNextCallSerial), the function called, how many parameters
 * its scope starts with, and the scope's last member once set up. While that
 * scope is the innermost, an identifier's token remembers what a search of
 * it found (JslScopeMemo), since the same name is read again at every pass of
 * a loop and at every call of a function. A block body's call (`returns`)
 * keeps what `return` gave in returnValue (locked, 0 for undefined) rather
 * than in a member of its scope: no name is made for it at every call. */
typedef struct {
  JsVar *scope;
  uint32_t serial;
  JsVarRef function;
  uint32_t params;
  JsVarRef setupLast;
  JsVar *returnValue;
  bool returns;
} JspeiCall;
extern JspeiCall jspeiCall;
uint32_t jspeiNextCallSerial(void);

/* Releases the records script calls keep for their next calls. */
void jspeiFreeSpareCallFrames(void);

/* What `return` does with its value: it goes to the running call when a
 * search of the scopes would meet that call's scope first (a `catch` scope
 * may come before it), else into a member "return" the search finds. False
 * when there is none. */
bool jspeiReturnValueSlow(JsVar *value);
static ALWAYS_INLINE bool jspeiReturnValue(JsVar *value) {
  if (jspeiCall.returns && execInfo.scopeCount > 0 && execInfo.scopes[execInfo.scopeCount - 1] == jspeiCall.scope) {
    jsvUnLock(jspeiCall.returnValue);
    jspeiCall.returnValue = jsvLockAgainSafe(value);
    return true;
  }
  return jspeiReturnValueSlow(value);
}

/* The current identifier's memo, when `scope`, the innermost, is the running
 * call's and the token comes from a tape. */
static ALWAYS_INLINE JslScopeMemo *jspeiScopeMemoFor(const JsVar *scope) {
  return scope == jspeiCall.scope ? jslTokenScopeMemo() : 0;
}

/* What the memo knows of the running call's scope: true when it knows, with
 * *found the name (locked) or 0 when the scope holds none. A name found stays
 * the first of its text while nothing leaves (names join at the end), so the
 * `var`s a loop declares on its first pass do not make it stale; a name
 * missing may be among those that joined. */
static ALWAYS_INLINE bool jspeiScopeMemoRecall(const JslScopeMemo *m, const JsVar *scope, JsVar **found) {
  uint32_t epoch = jsvNameEpoch;
  if (m->serial == jspeiCall.serial && m->epoch == epoch && (m->found || m->last == scope->varData.ref.lastChild)) {
    *found = m->found ? jsvLock(m->found) : 0;
    return true;
  }
  if (m->function != jspeiCall.function || m->functionEpoch != epoch || !m->place) return false;
  if (m->place == JSL_SCOPE_ABSENT) {
    if (scope->varData.ref.lastChild != jspeiCall.setupLast) return false;
    *found = 0;
    return true;
  }
  if (m->place > jspeiCall.params) return false;
  JsVarRef r = scope->varData.ref.firstChild;
  for (uint32_t k = 1; k < m->place; k++) r = _jsvGetAddressOf(r)->varData.ref.nextSibling;
  *found = jsvLock(r);
  return true;
}

/* Notes what a search of the running call's scope found (found, or 0). */
static ALWAYS_INLINE void jspeiScopeMemoLearn(JslScopeMemo *m, const JsVar *scope, const JsVar *found) {
  uint32_t epoch = jsvNameEpoch;
  m->serial = jspeiCall.serial;
  m->last = scope->varData.ref.lastChild;
  m->epoch = epoch;
  m->found = found ? jsvGetRef(found) : 0;
  uint32_t place = 0;
  if (!found) {
    if (m->last == jspeiCall.setupLast) place = JSL_SCOPE_ABSENT;
  } else {
    JsVarRef r = scope->varData.ref.firstChild;
    for (uint32_t k = 1; k <= jspeiCall.params && r; k++, r = _jsvGetAddressOf(r)->varData.ref.nextSibling)
      if (r == m->found) {
        place = k;
        break;
      }
  }
  if (place) {
    m->function = jspeiCall.function;
    m->functionEpoch = epoch;
    m->place = place;
  }
}

/* The innermost scope's member named by the current identifier (not
 * truncated), added there when missing: what `var` declares. */
JsVar *jspeiFindTokenOnTop(void);

/* Longest prototype chain walked before giving up: a `__proto__` cycle must
 * end a lookup instead of hanging it. */
#define JSPARSE_MAX_PROTOTYPE_CHAIN 1000

/* Text of the constructor a derived class gets until it declares its own. */
#define JSPARSE_DEFAULT_DERIVED_CONSTRUCTOR "super.constructor.apply(this,arguments)"

/* Remember-and-clear for a stretch parsed with execution off. */
static inline uint32_t jspeExecutionOff(void) {
  uint32_t old = jspGetExecute();
  jspExecuteClearBits(EXEC_RUN_MASK);
  return old;
}

/* Look up an identifier given as a string var (used for identifiers longer
 * than the lexer's token buffer). */
JsVar *jspeiFindVarInScopes(JsVar *name);
JsVar *jspGetNamedVariableVar(JsVar *name);

JsVar *jspeBinaryExpression(JsVar *a, int lastPrecedence);
/* The tape token where an expression whose value is thrown away starts,
 * while it runs (a statement in a block, a for loop's step), else 0: `i++`
 * as all of it makes no block for the old value. */
extern const JslTapeToken *jspeiDiscardedFrom;
/* An expression read as a condition: whether it counts as true (false when
 * execution is off). A comparison in it makes no boolean block. */
bool jspeCondition(void);
/* The getter a discarded member may hold runs (jspeDiscardable). */
JsVar *jspeDiscardableMember(JsVar *a);

/* What an expression whose value is thrown away still does: an undefined
 * name raises its ReferenceError and a member holding a getter runs it.
 * Takes over a; returns it, or the getter's result in its place. Only a
 * member bound to its object can hold a getter, so the rest pass at once. */
static ALWAYS_INLINE JsVar *jspeDiscardable(JsVar *a) {
  jsvCheckReferenceError(a);
  if (__builtin_expect(a && a->varData.ref.nextSibling == a->varData.ref.prevSibling, 0) && jsvIsNewChild(a))
    return jspeDiscardableMember(a);
  return a;
}
JsVar *jspeAssignmentExpressionWith(JsVar *lhs);

/* The integer an assigned value holds, when it is a plain number or a name
 * holding one inline: such a value is stored without a number block. */
static ALWAYS_INLINE bool jspeiAssignedInt(const JsVar *v, JsVarInt *value) {
  if (jsvIsNameInt(v)) {
    *value = (JsVarInt)jsvGetFirstChild(v);
    return true;
  }
  if (!jsvIsSimpleInt(v)) return false;
  *value = v->varData.integer;
  return true;
}
/* A block or statement parsed with execution off (a branch not taken). */
void jspeSkipBlockOrStatement(void);
/* Parses a stretch with execution off; one parsed cleanly from the same token
 * before is moved past at once. */
void jspeSkipStretch(JslStretch kind, JsVar *(*parse)(void));

/* Append a prefix ("at " or " at ") and the current position to the
 * hidden stack trace, and note that the position is recorded. */
void jspeiAppendErrorPosition(const char *prefix);

/* Make an existing function take over another's definition in place (its
 * own saved scope and prototype stay). */
void jspeiReplaceFunction(JsVar *oldFunc, JsVar *newFunc);

/* One step along a `__proto__` link: a function link (a class's parent)
 * stands for that function's `prototype` object. */
JsVar *jspeiGetPrototypeStep(JsVar *proto);
