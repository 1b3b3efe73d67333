/*
 * Helpers shared by the executor's source files (state, expressions,
 * functions, statements). Not for use outside the executor.
 *
 * Invariant: every helper keeps the lexer in step with the source whether or
 * not execution is on, and returns locked results (NULL = undefined).
 */
#pragma once

#include "jsparse.h"

/* Hidden member names (0xFF followed by a tag) */
#define JSPARSE_FUNCTION_CODE_NAME "\xFF" "cod"
#define JSPARSE_FUNCTION_SCOPE_NAME "\xFF" "sco"
#define JSPARSE_FUNCTION_NAME_NAME "\xFF" "nam"
#define JSPARSE_FUNCTION_THIS_NAME "\xFF" "ths"
#define JSPARSE_FUNCTION_LINENUMBER_NAME "\xFF" "lin"
/* The class a method was defined in, so that `super` resolves from the
 * method's own class rather than from `this` (which would loop forever in a
 * three-level hierarchy). Copied into the call scope of the method. */
#define JSPARSE_FUNCTION_CLASS_NAME "\xFF" "cls"
#define JSPARSE_RETURN_VAR "return"
#define JSPARSE_PROTOTYPE_VAR "prototype"
#define JSPARSE_CONSTRUCTOR_VAR "constructor"
#define JSPARSE_INHERITS_VAR "__proto__"
#define JSPARSE_EXCEPTION_VAR "except"
#define JSPARSE_STACKTRACE_VAR "sTrace"

/* Whether a name is one of the four-character hidden names above. Such a
 * name lives wholly in its first block, so one 32-bit compare decides. */
static inline bool jspeiIsHiddenName(const JsVar *name, const char *hidden) {
  unsigned int type = jsvGetType(name);
  if ((type != JSV_NAME_STRING_0 + 4 && type != JSV_NAME_STRING_INT_0 + 4) || jsvGetLastChild(name)) return false;
  uint32_t a, b;
  memcpy(&a, name->varData.str, 4);
  memcpy(&b, hidden, 4);
  return a == b;
}

/* Longest prototype chain walked before giving up: a `__proto__` cycle must
 * end a lookup instead of hanging it. */
#define JSPARSE_MAX_PROTOTYPE_CHAIN 1000

/* Text of the constructor a derived class gets until it declares its own. */
#define JSPARSE_DEFAULT_DERIVED_CONSTRUCTOR "super.constructor.apply(this,arguments)"

/* Debugger entry, provided by the console when it is linked in. */
void jsiDebuggerLoop(void) __attribute__((weak));

/* Remember-and-clear for a stretch parsed with execution off. */
static inline uint32_t jspeExecutionOff(void) {
  uint32_t old = jspGetExecute();
  jspExecuteClearBits(EXEC_RUN_MASK);
  return old;
}

/* True when the current token starts a jslMatch-able identifier; names a
 * long (truncated) identifier by its full value. */
JsVar *jspeiGetTokenName(void);

/* Look up an identifier given as a string var (used for identifiers longer
 * than the lexer's token buffer). */
JsVar *jspeiFindVarInScopes(JsVar *name);
JsVar *jspGetNamedVariableVar(JsVar *name);

/* Statement-level helpers used across files */
JsVar *jspeBinaryExpression(JsVar *a, int lastPrecedence);
JsVar *jspeAssignmentExpressionWith(JsVar *lhs);
void jspeSkipBlockOrStatement(void);
/* Parse a statement list with execution off (used to find the end of a
 * statement that is not taken). */
void jspeParseOff(JsVar *(*parser)(void));

/* Append "at "/" at " plus the current position to the hidden trace. */
void jspeiAppendErrorPosition(const char *prefix);

/* Functions */
JsVar *jspeFunctionCallInternal(JsVar *function, JsVar *functionName, JsVar *thisArg, bool isParsing,
                                int argCount, JsVar **argPtr);
/* Make an existing function take over another's definition in place (its
 * own saved scope and prototype stay). */
void jspeiReplaceFunction(JsVar *oldFunc, JsVar *newFunc);
/* Is the value a built-in object/class (a native function) */
bool jspeiIsBuiltinClass(JsVar *v);

/* Arrow functions while parsing a parenthesised list */
JsVar *jspeArrowFunctionBody(JsVar *funcVar);

/* Member lookup through prototypes, safe on cycles */
JsVar *jspeiGetPrototypeStep(JsVar *proto);
