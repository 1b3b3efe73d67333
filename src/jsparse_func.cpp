/*
 * Functions and calls: defining functions (body text copied out of the
 * source, plain or tokenised), calling script and native functions, `new`,
 * built-in instances, arrow functions and classes.
 *
 * Invariants: a call always restores the caller's scope chain, `this`, lexer
 * and loop/switch flags; arguments evaluated from the token stream for a
 * native call are held in a bounded native array and spill into the heap
 * beyond it, so a long argument list never grows the native stack. A script
 * call's lexer and what it restores sit in a record off the native stack
 * (JspeiCallFrame), and what its `return` gave beside the call (jspeiCall),
 * not in its scope.
 */
#include "jsparse_internal.h"

#include <stdlib.h>

#include "jsdevices.h"
#include "jsflags.h"
#include "jsinteractive.h"
#include "jslextape.h"
#include "jsvar_internal.h"
#include "jsvarindex.h"
#include "jswrap_json.h"
#include "jswrapper.h"


/* ------------------------------------------------------------ definitions */

JsVar *jspeAddNamedFunctionParameter(JsVar *funcVar, JsVar *name) {
  if (!funcVar) {
    funcVar = jsvNewWithFlags(JSV_FUNCTION);
    if (!funcVar) {
      jspSetError(false);
      return 0;
    }
  }
  char buf[JSLEX_MAX_TOKEN_LENGTH + 1];
  buf[0] = '\xFF';
  jsvGetString(name, &buf[1], JSLEX_MAX_TOKEN_LENGTH);
  JsVar *param = jsvNewFromString(buf);
  if (!param) {
    jspSetError(false);
    return funcVar;
  }
  jsvAddFunctionParameter(funcVar, param, 0);
  jsvUnLock(param);
  return funcVar;
}

bool jspeFunctionArguments(JsVar *funcVar) {
  if (!jslMatch('(')) return false;
  while (lex->tk != ')') {
    if (funcVar && lex->tk == LEX_ID) {
      JsVar *param = jsvNewFromString("\xFF");
      JsVar *name = jslGetTokenValueAsVar();
      if (param && name) jsvAppendStringVarComplete(param, name);
      jsvUnLock(name);
      if (!param) {
        jspSetError(false);
        return false;
      }
      jsvAddFunctionParameter(funcVar, param, 0);
      jsvUnLock(param);
    }
    if (!jslMatch(LEX_ID)) return false;
    if (lex->tk != ')' && !jslMatch(',')) return false;
  }
  jslMatch(')');
  return true;
}

/* Source index just past the token that starts at `start` (re-lexed on a
 * throw-away lexer: the main lexer only remembers where tokens begin). */
static size_t jspeiTokenEndAt(size_t start) {
  JsLex tmpLex;
  JsLex *oldLex = jslSetLex(&tmpLex);
  jslInit(oldLex->sourceVar);
  jslSeekTo(start);
  size_t end = jslGetTokenEndIndex();
  jslKill();
  jslSetLex(oldLex);
  return end;
}

/* The stored body text between two source positions. */
static JsVar *jspeiNewCodeString(JslCharPos *from, size_t to) {
  size_t start = jslCharPosGetIndex(from);
  if (jsvIsNativeString(lex->sourceVar)) {
    char *src = jsvGetNativeStringPtr(lex->sourceVar);
    if (src) return jsvNewNativeString(src + start, to - start);
  }
  if (jsfGetFlag(JSF_PRETOKENISE)) return jslNewTokenisedStringFromLexer(from, to);
  return jslNewStringFromLexer(from, to);
}

bool jspeFunctionDefinitionInternal(JsVar *funcVar, bool expressionOnly) {
  if (expressionOnly) {
    if (funcVar) funcVar->flags = (funcVar->flags & ~(JsVarFlags)JSV_VARTYPEMASK) | JSV_FUNCTION_RETURN;
  } else {
    jslMatch('{');
    if (lex->tk == LEX_STR && lex->tokenValue && jsvIsStringEqual(lex->tokenValue, "compiled"))
      jsWarn("Function marked with \"compiled\" uploaded in source form");
    if (lex->tk == LEX_R_RETURN) {
      if (funcVar) funcVar->flags = (funcVar->flags & ~(JsVarFlags)JSV_VARTYPEMASK) | JSV_FUNCTION_RETURN;
      jslGetNextToken();
    }
  }
  /* Where the body starts in its file: the line, and above 16 bits the column
   * when that is not the first. */
  JsVarInt lineNumber = 0;
  if (funcVar && lex->lineNumberOffset) {
    size_t line, col;
    jslGetFilePosition(jslGetTokenStartIndex(), &line, &col);
    lineNumber = (JsVarInt)(line & 0xFFFF) | (col > 1 && col <= 0x7FFF ? (JsVarInt)col << 16 : 0);
  }

  JslCharPos funcBegin;
  jslCharPosClone(&funcBegin, &lex->tokenStart);
  size_t beginIndex = jslGetTokenStartIndex();
  size_t lastTokenEnd = beginIndex;
  if (expressionOnly) {
    uint32_t old = jspGetExecute();
    jspExecuteClearBits(EXEC_RUN_MASK | EXEC_FOR_INIT);
    jsvUnLock(jspeAssignmentExpression());
    jspRestoreExecuteAfterStretch(old);
    if (jslGetTokenStartIndex() > beginIndex) lastTokenEnd = jspeiTokenEndAt(lex->tokenLastStart);
  } else {
    int brackets = 0;
    while (lex->tk && (brackets || lex->tk != '}')) {
      if (lex->tk == '{') brackets++;
      if (lex->tk == '}') brackets--;
      lastTokenEnd = jslGetTokenEndIndex();
      jslGetNextToken();
    }
  }
  if (funcVar && lastTokenEnd > beginIndex) {
    JsVar *code = jspeiNewCodeString(&funcBegin, lastTokenEnd);
    if (code) jsvObjectSetChildAndUnLock(funcVar, JSPARSE_FUNCTION_CODE_NAME, code);
    JsVar *scopes = jspeiGetScopesAsVar();
    if (scopes) jsvObjectSetChildAndUnLock(funcVar, JSPARSE_FUNCTION_SCOPE_NAME, scopes);
    if (lineNumber) jsvObjectSetChildAndUnLock(funcVar, JSPARSE_FUNCTION_LINENUMBER_NAME, jsvNewFromInteger(lineNumber));
  }
  jslCharPosFree(&funcBegin);
  if (!expressionOnly) jslMatch('}');
  return true;
}

JsVar *jspeFunctionDefinition(bool parseNamedFunction) {
  JsVar *funcVar = 0;
  bool actuallyCreateFunction = jspIsExecuting();
  if (actuallyCreateFunction) {
    funcVar = jsvNewWithFlags(JSV_FUNCTION);
    if (!funcVar) jspSetError(false);
  }
  JsVar *functionInternalName = 0;
  if (parseNamedFunction && lex->tk == LEX_ID) {
    if (funcVar) functionInternalName = jslGetTokenValueAsVar();
    jslGetNextToken();
  }
  if (jspeFunctionArguments(funcVar)) jspeFunctionDefinitionInternal(funcVar, false);
  if (funcVar && functionInternalName)
    jsvObjectSetChild(funcVar, JSPARSE_FUNCTION_NAME_NAME, functionInternalName);
  jsvUnLock(functionInternalName);
  return funcVar;
}

void jspeiReplaceFunction(JsVar *oldFunc, JsVar *newFunc) { jswrap_function_replaceWith(oldFunc, newFunc); }

JsVar *jspeStatementFunctionDecl(bool isClass) {
  jslGetNextToken();
  bool actuallyCreateFunction = jspIsExecuting();
  JsVar *functionName = 0;
  if (actuallyCreateFunction && lex->tk == LEX_ID) functionName = jslGetTokenValueAsVar();
  if (!jslMatch(LEX_ID)) {
    jsvUnLock(functionName);
    return 0;
  }
  JsVar *funcVar = isClass ? jspeClassDefinition(false) : jspeFunctionDefinition(false);
  if (actuallyCreateFunction && functionName && funcVar && jspIsExecuting()) {
    JsVar *existingName = jspeiFindNameOnTop(functionName, true);
    if (!existingName) {
      jspSetError(false);
    } else {
      JsVar *existingFunc = jsvIsNameWithValue(existingName) ? 0 : jsvGetValueOfName(existingName);
      /* Redefining a function in place keeps every reference to it (timers,
       * listeners) running the new code. A class is always rebound: its
       * methods live in its own new prototype. */
      if (!isClass && jsvIsFunction(existingFunc) && !jsvIsNativeFunction(existingFunc)) {
        jspeiReplaceFunction(existingFunc, funcVar);
        jsvUnLock(funcVar);
        funcVar = jsvLockAgain(existingFunc);
      } else {
        jsvReplaceWith(existingName, funcVar);
      }
      jsvUnLock2(existingFunc, existingName);
    }
  }
  jsvUnLock(functionName);
  return funcVar;
}

/* ------------------------------------------------------------------ calls */

bool jspeParseFunctionCallBrackets(void) {
  if (!jslMatch('(')) return false;
  while (!jspShouldntParse() && lex->tk != ')' && lex->tk != LEX_EOF) {
    jsvUnLock(jspeAssignmentExpression());
    if (lex->tk == LEX_ARROW_FUNCTION) jsvUnLock(jspeArrowFunction(0, 0));
    if (lex->tk != ')') jslMatch(',');
  }
  jslMatch(')');
  return true;
}

/* One argument of a call: an identifier or a number standing alone (`f(x,
 * 1)`), the commonest, is read as a factor without the climb through every
 * level of expression above it, which it would pass untouched. */
static ALWAYS_INLINE JsVar *jspeiCallArgument(void) {
  int tk = lex->tk;
  if (tk == LEX_ID || tk == LEX_INT) {
    int next = jslPeekTapeToken();
    if (next == ',' || next == ')') return jspeFactor();
  }
  return jspeAssignmentExpression();
}

/* The native argument list: a fixed native array, spilling to the heap. */
typedef struct {
  JsVar *local[16];
  JsVar **args;
  int count;
  int size;
} JspNativeArgs;

static void jspeiArgsInit(JspNativeArgs *a) {
  a->args = a->local;
  a->count = 0;
  a->size = (int)(sizeof(a->local) / sizeof(a->local[0]));
}

static bool jspeiArgsPush(JspNativeArgs *a, JsVar *v) {
  if (a->count >= a->size) {
    int newSize = a->size * 4;
    JsVar **n = (JsVar **)malloc(sizeof(JsVar *) * (size_t)newSize);
    if (!n) {
      jsExceptionHere(JSET_ERROR, "Insufficient stack for this many arguments");
      jsvUnLock(v);
      return false;
    }
    memcpy(n, a->args, sizeof(JsVar *) * (size_t)a->count);
    if (a->args != a->local) free(a->args);
    a->args = n;
    a->size = newSize;
  }
  a->args[a->count++] = v;
  return true;
}

static void jspeiArgsFree(JspNativeArgs *a) {
  jsvUnLockMany((unsigned int)a->count, a->args);
  if (a->args != a->local) free(a->args);
}

/* Out of line: its argument array would otherwise sit in the frame of every
 * script call too, a recursion's every level. */
static NO_INLINE JsVar *jspeiCallNative(JsVar *function, JsVar *thisArg, bool constructing, bool isParsing,
                                        int argCount, JsVar **argPtr) {
  JspNativeArgs args;
  jspeiArgsInit(&args);
  JsVar *boundThis = 0;
  JsVarRef childRef = jsvGetFirstChild(function);
  while (childRef) {
    JsVar *child = jsvLock(childRef);
    if (jsvIsFunctionParameter(child) && jsvIsVariableDefined(child)) {
      jspeiArgsPush(&args, jsvSkipName(child));
    } else if (jspeiIsHiddenName(child, JSPARSE_FUNCTION_THIS_NAME)) {
      jsvUnLock(boundThis);
      boundThis = jsvSkipName(child);
    }
    childRef = jsvGetNextSibling(child);
    jsvUnLock(child);
  }
  if (boundThis && !constructing) thisArg = boundThis;
  if (isParsing) {
    jslMatch('(');
    while (!jspShouldntParse() && lex->tk != ')' && lex->tk != LEX_EOF) {
      JsVar *value = jsvSkipNameAndUnLock(jspeiCallArgument());
      if (jspIsExecuting()) {
        if (!jspeiArgsPush(&args, value)) break;
      } else {
        jsvUnLock(value);
      }
      if (lex->tk != ')') jslMatch(',');
    }
    jslMatch(')');
  } else {
    for (int i = 0; i < argCount; i++)
      if (!jspeiArgsPush(&args, jsvLockAgainSafe(argPtr[i]))) break;
  }

  void (*nativePtr)(void) = jsvGetNativeFunctionPtr(function);
  if (!nativePtr) {
    jsExceptionHere(JSET_INTERNALERROR, "Native function is not available");
    jspeiArgsFree(&args);
    jsvUnLock(boundThis);
    return 0;
  }
  JsVar *oldThisVar = execInfo.thisVar;
  /* `eval` sees the `this` of the code that called it. */
  if (nativePtr != (void (*)(void))jswrap_eval) execInfo.thisVar = thisArg ? thisArg : execInfo.root;
  JsVar *returnVar = 0;
  if (!jspHasError())
    returnVar = jsnCallFunction(nativePtr, function->varData.native.argTypes, thisArg, args.args, args.count);
  jspeiArgsFree(&args);
  execInfo.thisVar = oldThisVar;
  jsvUnLock(boundThis);
  return returnVar;
}

/* The call scope names a parameter without its 0xFF prefix, and an argument
 * past the declared parameters (no paramName) with an empty name. */
static void jspeiAddCallParam(JsVar *functionRoot, JsVar *paramName, JsVar *value) {
  if (!jsvAddFunctionParameterFrom(functionRoot, paramName, 1, value)) jspSetError(false);
}

static void jspeiDebuggerValueReturned(JsVar *returnVar) {
  jsiConsolePrintString("Value returned is =");
  jsfPrintJSON(returnVar, JSON_FLAGS_DEBUGGER);
  jsiConsolePrintString("\n");
}

/* A runaway recursion would otherwise add one frame per level, each append
 * walking the whole trace: the trace stops growing past this length. */
#define JSPARSE_MAX_STACK_TRACE 4096

static void jspeiAppendCallTrace(JsVar *stackTrace, JsVar *knownName) {
  size_t len = jsvGetStringLength(stackTrace);
  if (len > JSPARSE_MAX_STACK_TRACE) {
    if (jsvGetCharInString(stackTrace, len - 2) != '.') jsvAppendString(stackTrace, "...\n");
    return;
  }
  /* A callee that is no name (`(function(){...})()`) is the function itself. */
  if (jsvIsName(knownName) || jsvIsString(knownName))
    jsvAppendPrintf(stackTrace, "in function %q called from ", knownName);
  else
    jsvAppendString(stackTrace, "in function called from ");
  if (lex)
    jspAppendStackTrace(stackTrace);
  else
    jsvAppendString(stackTrace, "system\n");
}

/* The next call argument: parsed from the source (moving past its comma) or
 * taken from argPtr; moreArgs tells whether another one follows. A variable
 * holding an integer inline comes as its name, which a parameter copies
 * without a number made in between. */
static JsVar *jspeiNextCallArgument(bool isParsing, JsVar **argPtr, int argCount, int *argIndex, bool *moreArgs) {
  JsVar *value;
  if (isParsing) {
    value = jspeiCallArgument();
    if (!jsvIsNameInt(value)) value = jsvSkipNameAndUnLock(value);
    if (lex->tk != ')') jslMatch(',');
    *moreArgs = lex->tk != ')' && lex->tk != LEX_EOF && !jspShouldntParse();
  } else {
    value = jsvLockAgainSafe(argPtr[(*argIndex)++]);
    *moreArgs = *argIndex < argCount;
  }
  return value;
}

/* A hidden member's name as one word (its four characters in memory order),
 * or 0 for any other name. */
static ALWAYS_INLINE uint32_t jspeiHiddenNameWord(const JsVar *name) {
  unsigned int type = jsvGetType(name);
  if ((type != JSV_NAME_STRING_0 + 4 && type != JSV_NAME_STRING_INT_0 + 4) || name->varData.ref.lastChild) return 0;
  uint32_t word;
  memcpy(&word, name->varData.str, sizeof(word));
  return word;
}

/* Any other hidden member's value may come from a getter, which could remove
 * the member: it stays locked until its next sibling is read. */
static NO_INLINE JsVar *jspeiHiddenValueSlow(JsVar *name, JsVarRef *next) {
  jsvLockAgain(name);
  JsVar *value = jsvSkipName(name);
  *next = jsvGetNextSibling(name);
  jsvUnLock(name);
  return value;
}

/* A hidden member's value, locked; next is the member after it. The value is
 * nearly always a plain reference, taken without the general walk over names
 * and with nothing run meanwhile. */
static ALWAYS_INLINE JsVar *jspeiHiddenValue(JsVar *name, JsVarRef *next) {
  if (jsvIsBasicName(name) && name->varData.ref.firstChild) {
    JsVar *value = _jsvGetAddressOf(name->varData.ref.firstChild);
    if (!jsvIsName(value) && !jsvIsGetterOrSetter(value)) return jsvLockAgain(value);
  }
  return jspeiHiddenValueSlow(name, next);
}

/* A call scope nobody kept (no closure refers to it, nothing holds it) goes
 * back to the pool here: each name, with its text's blocks, is freed
 * outright instead of being queued for the general free, and the value it
 * referred to loses that reference (and goes too when nothing else holds
 * it). A member that something else holds, and all after it, are left to
 * the general free. */
static void jspeiFreeCallScope(JsVar *scope) {
  if ((scope->flags & JSV_LOCK_MASK) != JSV_LOCK_ONE || scope->varData.ref.refs) {
    jsvUnLock(scope);
    return;
  }
  jsvIndexDropIfAny(jsvPoolRef(scope));
  JsVarRef childRef = scope->varData.ref.firstChild;
  while (childRef) {
    JsVar *child = _jsvGetAddressOf(childRef);
    unsigned int type = jsvGetType(child);
    if (type < JSV_NAME_STRING_INT_0 || type > JSV_NAME_STRING_MAX || (child->flags & JSV_LOCK_MASK) ||
        child->varData.ref.refs != 1)
      break;
    JsVarRef next = child->varData.ref.nextSibling;
    JsVarRef valueRef = type >= JSV_NAME_STRING_0 ? child->varData.ref.firstChild : 0;
    if (child->varData.ref.lastChild) jsvFreeStringChain(child);
    jsvFreeBlock(child, childRef);
    jslTapeOnFree(childRef);
    childRef = next;
    /* Freeing the value may run the general free, which must find the
     * scope without the name just freed. */
    scope->varData.ref.firstChild = childRef;
    if (valueRef) jsvUnRefAndFreeIfNeeded(_jsvGetAddressOf(valueRef));
  }
  if (!childRef) {
    JsVarRef scopeRef = jsvPoolRef(scope);
    jsvFreeBlock(scope, scopeRef);
    jslTapeOnFree(scopeRef);
    return;
  }
  _jsvGetAddressOf(childRef)->varData.ref.prevSibling = 0;
  jsvUnLock(scope);
}

/* What a script call sets aside while its body runs: the lexer reading the
 * body, and the caller's scope chain and call state to put back. Kept off
 * the native stack, so that a recursion goes deeper on the same stack. A
 * record freed is kept for the next call (the one freed last is used first):
 * as many stay as the deepest chain of calls so far took, as the stack keeps
 * the pages such a chain touched, until the interpreter is reset. A record's
 * lexer keeps the tape of the body it read last (jslInitCall), so that a
 * function called again and again from one place, or a recursion, where each
 * depth takes the same record, sets up its lexer in a few stores. */
typedef struct JspeiCallFrame {
  JsLex lex;
  JsVar *oldScopes[JSPARSE_MAX_SCOPES];
  JspeiCall oldCall;
  struct JspeiCallFrame *nextSpare;
} JspeiCallFrame;

static JspeiCallFrame *jspeiSpareFrames;

static ALWAYS_INLINE JspeiCallFrame *jspeiTakeCallFrame(void) {
  JspeiCallFrame *f = jspeiSpareFrames;
  if (__builtin_expect(!f, 0)) {
    f = (JspeiCallFrame *)malloc(sizeof(JspeiCallFrame));
    if (f) f->lex.tape = 0;
    return f;
  }
  jspeiSpareFrames = f->nextSpare;
  return f;
}

static ALWAYS_INLINE void jspeiGiveBackCallFrame(JspeiCallFrame *f) {
  f->nextSpare = jspeiSpareFrames;
  jspeiSpareFrames = f;
}

void jspeiFreeSpareCallFrames(void) {
  while (jspeiSpareFrames) {
    JspeiCallFrame *f = jspeiSpareFrames;
    jspeiSpareFrames = f->nextSpare;
    free(f);
  }
}

/* One atomic step into a body: the flags in `carried` stay, the rest are
 * cleared and EXEC_YES set. Returns the flags as they were. */
static ALWAYS_INLINE uint32_t jspeiExecuteEnterBody(uint32_t carried) {
  uint32_t old = execInfo.execute.load(std::memory_order_relaxed);
  while (!execInfo.execute.compare_exchange_weak(old, (old & carried) | EXEC_YES, std::memory_order_relaxed)) {}
  return old;
}

static JsVar *jspeiCallScript(JsVar *function, JsVar *functionName, JsVar *thisArg, bool constructing, bool isParsing,
                              int argCount, JsVar **argPtr) {
  JsVar *functionRoot = jsvNewWithFlags(JSV_FUNCTION);
  if (!functionRoot) {
    jspSetError(false);
    if (isParsing) {
      uint32_t old = jspeExecutionOff();
      jspeParseFunctionCallBrackets();
      jspRestoreExecuteAfterStretch(old);
    }
    return 0;
  }
  JsVar *functionScope = 0, *functionCode = 0, *functionInternalName = 0, *functionClass = 0;
  JsVar *boundThis = 0;
  uint32_t functionPosition = 0;
  uint32_t params = 0;
  /* A parameter named "return" (`new Function("return", ...)`) is what a
   * search for that name meets first: `return` then stores into it. */
  bool returnParam = false;

  if (isParsing) jslMatch('(');
  int argIndex = 0;
  bool moreArgs = isParsing ? (lex->tk != ')') : (argCount > 0);
  JsVarRef childRef = jsvGetFirstChild(function);
  while (childRef) {
    JsVar *member = _jsvGetAddressOf(childRef);
    if (jsvIsFunctionParameter(member)) {
      /* Evaluating an argument runs script: the parameter stays locked. */
      JsVar *param = jsvLockAgain(member);
      params++;
      if (param->varData.ref.lastChild && jsvIsStringEqual(param, "\xFF" JSPARSE_RETURN_VAR)) returnParam = true;
      if (jsvIsVariableDefined(param)) {
        JsVar *value = jsvSkipName(param);
        jspeiAddCallParam(functionRoot, param, value);
        jsvUnLock(value);
      } else if (moreArgs) {
        JsVar *value = jspeiNextCallArgument(isParsing, argPtr, argCount, &argIndex, &moreArgs);
        jspeiAddCallParam(functionRoot, param, value);
        jsvUnLock(value);
      } else {
        jspeiAddCallParam(functionRoot, param, 0);
      }
      childRef = jsvGetNextSibling(param);
      jsvUnLock(param);
      continue;
    }
    childRef = jsvGetNextSibling(member);
    switch (jspeiHiddenNameWord(member)) {
      case jspeiWordOf(JSPARSE_FUNCTION_SCOPE_NAME):
        functionScope = jspeiHiddenValue(member, &childRef);
        break;
      case jspeiWordOf(JSPARSE_FUNCTION_CODE_NAME):
        functionCode = jspeiHiddenValue(member, &childRef);
        break;
      case jspeiWordOf(JSPARSE_FUNCTION_NAME_NAME):
        functionInternalName = jspeiHiddenValue(member, &childRef);
        break;
      case jspeiWordOf(JSPARSE_FUNCTION_THIS_NAME):
        boundThis = jspeiHiddenValue(member, &childRef);
        break;
      case jspeiWordOf(JSPARSE_FUNCTION_LINENUMBER_NAME):
        /* Every function of a file has one: read in place when held inline. */
        if (jsvIsNameInt(member))
          functionPosition = (uint32_t)member->varData.ref.firstChild;
        else
          functionPosition = (uint32_t)jsvGetIntegerAndUnLock(jspeiHiddenValue(member, &childRef));
        break;
      case jspeiWordOf(JSPARSE_FUNCTION_CLASS_NAME):
        functionClass = jspeiHiddenValue(member, &childRef);
        break;
      default:
        break;
    }
  }
  /* Arguments beyond the declared parameters get empty names. */
  while (moreArgs) {
    JsVar *value = jspeiNextCallArgument(isParsing, argPtr, argCount, &argIndex, &moreArgs);
    if (jspIsExecuting()) jspeiAddCallParam(functionRoot, 0, value);
    jsvUnLock(value);
  }
  if (isParsing) jslMatch(')');
  if (boundThis && !constructing) thisArg = boundThis;
  if (functionInternalName) {
    JsVar *name = jsvNewFromStringVar(functionInternalName, 0, JSVAPPENDSTRINGVAR_MAXLENGTH);
    if (name) {
      name = jsvMakeIntoVariableName(name, function);
      jsvAddName(functionRoot, name);
      jsvUnLock(name);
    }
  }
  if (functionClass) jsvObjectSetChild(functionRoot, JSPARSE_FUNCTION_CLASS_NAME, functionClass);

  JsVar *returnVar = 0;
  JspeiCallFrame *frame = 0;
  if (!(jspGetExecute() & EXEC_ERROR_MASK)) {
    frame = jspeiTakeCallFrame();
    if (!frame) {
      jsErrorFlags |= JSERR_MEMORY;
      jspSetError(false);
    }
  }
  if (frame) {
    /* The whole array, a fixed size, copies in a few moves. */
    int oldScopeCount = execInfo.scopeCount;
    memcpy(frame->oldScopes, execInfo.scopes, sizeof(frame->oldScopes));
    jspeiLoadScopesFromVar(functionScope);
    bool scoped = false;
    if (execInfo.scopeCount >= JSPARSE_MAX_SCOPES) {
      jsExceptionHere(JSET_ERROR, "Maximum number of scopes exceeded");
      jspSetError(false);
    } else {
      execInfo.scopes[execInfo.scopeCount++] = jsvLockAgain(functionRoot);
      scoped = true;
    }
    JsVar *oldThisVar = execInfo.thisVar;
    execInfo.thisVar = thisArg ? thisArg : execInfo.root;
    frame->oldCall = jspeiCall;
    if (scoped) {
      jspeiCall.scope = functionRoot;
      jspeiCall.serial = jspeiNextCallSerial();
      jspeiCall.function = jsvPoolRef(function);
      jspeiCall.params = params;
      jspeiCall.setupLast = functionRoot->varData.ref.lastChild;
      jspeiCall.returnValue = 0;
      jspeiCall.returns = !returnParam && !jsvIsFunctionReturn(function);
    }

    if (scoped && functionCode) {
      bool hadDebuggerNextLine = false;
      /* The body runs afresh: only errors, interruption, Ctrl-C and a step
       * into it carry over. */
      uint32_t carried = EXEC_INTERRUPTED | EXEC_EXCEPTION | EXEC_ERROR | EXEC_CTRL_C | EXEC_CTRL_C_WAIT;
      uint32_t exec = jspGetExecute();
      if (__builtin_expect(exec & EXEC_DEBUGGER_STEP_INTO, 0)) {
        carried |= EXEC_DEBUGGER_NEXT_LINE;
        if (functionName)
          jsiConsolePrintf("Stepping into %v\n", functionName);
        else
          jsiConsolePrintf("Stepping into function\n");
      } else {
        hadDebuggerNextLine = (exec & EXEC_DEBUGGER_NEXT_LINE) != 0;
      }

      JsLex *oldLex = jslSetLex(&frame->lex);
      jslInitCall(functionCode);
      frame->lex.lineNumberOffset = (uint16_t)functionPosition;
      frame->lex.columnOffset = (uint16_t)(functionPosition >> 16);

      uint32_t oldExecute = jspeiExecuteEnterBody(carried);
      if (jsvIsFunctionReturn(function)) {
        if ((jspGetExecute() & EXEC_DEBUGGER_NEXT_LINE) && jspIsExecuting()) {
          lex->tokenLastStart = jslGetTokenStartIndex();
          jsiDebuggerLoop();
        }
        if (lex->tk != ';' && lex->tk != '}') returnVar = jsvSkipNameAndUnLock(jspeExpression());
      } else {
        jspeBlockNoBrackets();
        returnVar = jspeiCall.returnValue;
        jspeiCall.returnValue = 0;
      }
      uint32_t after = jspRestoreExecuteAfterStretch(oldExecute);
      jslKillCall();
      jslSetLex(oldLex);

      if (__builtin_expect(after & EXEC_ERROR_MASK, 0)) {
        JsVar *stackTrace = execInfo.hiddenRoot
                                ? jsvObjectGetChild(execInfo.hiddenRoot, JSPARSE_STACKTRACE_VAR, JSV_STRING_0)
                                : 0;
        if (stackTrace) {
          jspeiAppendCallTrace(stackTrace, functionName ? functionName : functionInternalName);
          jsvUnLock(stackTrace);
        }
      }
      if (__builtin_expect(after & EXEC_DEBUGGER_MASK, 0)) {
        jspeiDebuggerValueReturned(returnVar);
        if (jspGetExecute() & EXEC_DEBUGGER_FINISH_FUNCTION) {
          jsiDebuggerLoop();
        } else if (hadDebuggerNextLine) {
          jspExecuteSetBits(EXEC_DEBUGGER_NEXT_LINE);
        }
      } else if (hadDebuggerNextLine) {
        jspExecuteSetBits(EXEC_DEBUGGER_NEXT_LINE);
      }
      /* A caller being finished still stops at its own return, not at the
       * return of the first function it calls. */
      if (oldExecute & EXEC_DEBUGGER_FINISH_FUNCTION) jspExecuteSetBits(EXEC_DEBUGGER_FINISH_FUNCTION);
    }

    execInfo.thisVar = oldThisVar;
    jspeiCall = frame->oldCall;
    while (execInfo.scopeCount > 0) jsvUnLock(execInfo.scopes[--execInfo.scopeCount]);
    memcpy(execInfo.scopes, frame->oldScopes, sizeof(frame->oldScopes));
    execInfo.scopeCount = oldScopeCount;
    jspeiGiveBackCallFrame(frame);
  }
  jsvUnLock4(functionScope, functionCode, functionInternalName, functionClass);
  jsvUnLock(boundThis);
  jspeiFreeCallScope(functionRoot);
  return returnVar;
}

/* Set by `new` for the one call it makes: the new object then stays `this`
 * even for a bound function, whose bound `this` applies to plain calls only. */
static bool jspeiConstructCall = false;

JsVar *jspeFunctionCall(JsVar *function, JsVar *functionName, JsVar *thisArg, bool isParsing, int argCount,
                        JsVar **argPtr) {
  bool constructing = jspeiConstructCall;
  jspeiConstructCall = false;
  bool callable = jspIsExecuting();
  if (callable) {
    if (!function) {
      if (functionName)
        jsExceptionHere(JSET_ERROR, "Function %q not found!", functionName);
      else
        jsExceptionHere(JSET_ERROR, "Function not found!");
      callable = false;
    } else if (!jspCheckStackPosition()) {
      callable = false;
    } else if (!jsvIsFunction(function)) {
      jsExceptionHere(JSET_ERROR, "Expecting a function to call, got %t", function);
      callable = false;
    }
  }
  if (!callable) {
    /* execution is off now: the argument list is only read */
    if (isParsing) jspeParseFunctionCallBrackets();
    return 0;
  }
  JsVar *thisLocked = jsvLockAgainSafe(thisArg);
  JsVar *result;
  if (jsvIsNative(function))
    result = jspeiCallNative(function, thisLocked, constructing, isParsing, argCount, argPtr);
  else
    result = jspeiCallScript(function, functionName, thisLocked, constructing, isParsing, argCount, argPtr);
  jsvUnLock(thisLocked);
  return result;
}

/* --------------------------------------------------------------- new */

void jspEnsureIsPrototype(JsVar *instanceOf, JsVar *prototypeName) {
  if (!prototypeName) return;
  JsVar *prototypeVar = jsvSkipName(prototypeName);
  if (!jsvIsObject(prototypeVar)) {
    if (!jsvIsUndefined(prototypeVar))
      jsExceptionHere(JSET_TYPEERROR, "Prototype should be an object, got %t", prototypeVar);
    jsvUnLock(prototypeVar);
    prototypeVar = jsvNewObject();
    if (!prototypeVar) return;
    jsvReplaceWith(prototypeName, prototypeVar);
  }
  JsVar *constructor = jsvFindChildFromString(prototypeVar, JSPARSE_CONSTRUCTOR_VAR, true);
  if (constructor) jsvSetValueOfName(constructor, instanceOf);
  jsvUnLock2(constructor, prototypeVar);
}

JsVar *jspeConstruct(JsVar *func, JsVar *funcName, bool hasArgs) {
  if (!jsvIsFunction(func)) {
    jsExceptionHere(JSET_ERROR, "Constructor should be a function, but is %t", func);
    if (hasArgs) jspeParseFunctionCallBrackets();
    return 0;
  }
  JsVar *thisObj = jsvNewObject();
  if (!thisObj) {
    jspSetError(false);
    return 0;
  }
  JsVar *prototypeName = jspGetNamedField(func, JSPARSE_PROTOTYPE_VAR, true);
  jspEnsureIsPrototype(func, prototypeName);
  JsVar *prototypeVar = jsvSkipName(prototypeName);
  jsvUnLock(prototypeName);
  /* The new object has no members yet: nothing to search before adding. */
  if (prototypeVar) jsvUnLock(jsvAddNamedChild(thisObj, prototypeVar, JSPARSE_INHERITS_VAR));
  jsvUnLock(prototypeVar);
  jspeiConstructCall = true;
  JsVar *a = jspeFunctionCall(func, funcName, thisObj, hasArgs, 0, 0);
  if (a) {
    jsvUnLock(thisObj);
    thisObj = a;
  }
  return thisObj;
}

JsVar *jspNewBuiltin(const char *instanceOf) { return jswFindBuiltInFunction(0, instanceOf); }

JsVar *jspNewPrototype(const char *instanceOf) {
  JsVar *objFuncName = jsvFindChildFromString(execInfo.root, instanceOf, true);
  if (!objFuncName) return 0;
  JsVar *objFunc = jsvSkipName(objFuncName);
  if (!objFunc) {
    objFunc = jspNewBuiltin(instanceOf);
    if (!objFunc) objFunc = jsvNewWithFlags(JSV_FUNCTION);
    if (!objFunc) {
      jsvUnLock(objFuncName);
      return 0;
    }
    jsvSetValueOfName(objFuncName, objFunc);
  }
  JsVar *prototypeName = jsvFindChildFromString(objFunc, JSPARSE_PROTOTYPE_VAR, true);
  jspEnsureIsPrototype(objFunc, prototypeName);
  jsvUnLock2(objFunc, objFuncName);
  return prototypeName;
}

JsVar *jspNewObject(const char *name, const char *instanceOf) {
  JsVar *prototypeName = jspNewPrototype(instanceOf);
  JsVar *obj = jsvNewObject();
  if (!obj) {
    jsvUnLock(prototypeName);
    return 0;
  }
  if (name) {
    IOEventFlags device = jshFromDeviceString(name);
    if (device != EV_NONE) {
      obj->varData.str[0] = 'D';
      obj->varData.str[1] = 'E';
      obj->varData.str[2] = 'V';
      obj->varData.str[3] = (char)device;
    }
  }
  if (prototypeName) {
    JsVar *prototypeVar = jsvSkipName(prototypeName);
    jsvObjectSetChild(obj, JSPARSE_INHERITS_VAR, prototypeVar);
    jsvUnLock2(prototypeVar, prototypeName);
  }
  if (!name) return obj;
  JsVar *objName = jsvFindChildFromString(execInfo.root, name, true);
  if (objName) jsvSetValueOfName(objName, obj);
  jsvUnLock(obj);
  return objName;
}

JsVar *jspGetArguments(void) {
  if (execInfo.scopeCount > 0) {
    JsVar *scope = execInfo.scopes[execInfo.scopeCount - 1];
    if (jsvIsFunction(scope)) return jsvGetFunctionArgumentLength(scope);
  }
  jsExceptionHere(JSET_ERROR, "Can only use 'arguments' variable inside a function");
  return 0;
}

/* ------------------------------------------------- arrows and classes */

JsVar *jspeArrowFunction(JsVar *funcVar, JsVar *a) {
  jslMatch(LEX_ARROW_FUNCTION);
  if (jspIsExecuting()) {
    if (a) {
      funcVar = jspeAddNamedFunctionParameter(funcVar, a);
    } else if (!funcVar) {
      funcVar = jsvNewWithFlags(JSV_FUNCTION);
      if (!funcVar) jspSetError(false);
    }
  }
  bool expressionOnly = lex->tk != '{';
  jspeFunctionDefinitionInternal(funcVar, expressionOnly);
  if (funcVar && execInfo.thisVar) jsvObjectSetChild(funcVar, JSPARSE_FUNCTION_THIS_NAME, execInfo.thisVar);
  return funcVar;
}

JsVar *jspeClassDefinition(bool parseNamedClass) {
  JsVar *classFunction = 0, *classPrototype = 0, *classInternalName = 0;
  bool actuallyCreateClass = jspIsExecuting();
  if (actuallyCreateClass) {
    classFunction = jsvNewWithFlags(JSV_FUNCTION);
    classPrototype = jsvNewObject();
    if (!classFunction || !classPrototype) {
      jspSetError(false);
    } else {
      /* The constructor method gives up its own saved scope when the class
       * takes it over, so the class keeps the scope it was defined in. */
      JsVar *scopes = jspeiGetScopesAsVar();
      if (scopes) jsvObjectSetChildAndUnLock(classFunction, JSPARSE_FUNCTION_SCOPE_NAME, scopes);
      JsVar *prototypeName = jsvFindChildFromString(classFunction, JSPARSE_PROTOTYPE_VAR, true);
      if (prototypeName) {
        jsvSetValueOfName(prototypeName, classPrototype);
        jspEnsureIsPrototype(classFunction, prototypeName);
        jsvUnLock(prototypeName);
      }
    }
  }
  if (parseNamedClass && lex->tk == LEX_ID) {
    if (classFunction) classInternalName = jslGetTokenValueAsVar();
    jslGetNextToken();
  }
  bool hasParent = false;
  if (lex->tk == LEX_R_EXTENDS) {
    jslGetNextToken();
    /* Usually a class name, but any member chain or call (`ns.Base`,
     * `mixin(Base)`) names the parent as well. */
    JsVar *parentName = jspeFactorFunctionCall();
    JsVar *extendsFrom = 0;
    if (jsvIsName(parentName) && !jsvIsVariableDefined(parentName))
      jsvUnLock(parentName);
    else
      extendsFrom = jsvSkipNameAndUnLock(parentName);
    if (classPrototype && actuallyCreateClass) {
      if (jsvIsFunction(extendsFrom)) {
        hasParent = true;
        jsvObjectSetChild(classPrototype, JSPARSE_INHERITS_VAR, extendsFrom);
        jsvObjectSetChildAndUnLock(classFunction, JSPARSE_FUNCTION_CODE_NAME,
                                   jsvNewFromString(JSPARSE_DEFAULT_DERIVED_CONSTRUCTOR));
      } else {
        jsExceptionHere(JSET_SYNTAXERROR, "'extends' argument should be a function, got %t", extendsFrom);
      }
    }
    jsvUnLock(extendsFrom);
  }
  jslMatch('{');
  while ((lex->tk == LEX_ID || lex->tk == LEX_R_STATIC) && !jspIsInterrupted()) {
    bool isStatic = lex->tk == LEX_R_STATIC;
    if (isStatic) jslGetNextToken();
    JsVar *funcName = 0;
    bool isGetter = false, isSetter = false;
    if (lex->tk == LEX_ID) {
      bool maybeAccessor = false;
      const char *text = jslGetTokenValueAsString();
      if (strcmp(text, "get") == 0) maybeAccessor = isGetter = true;
      if (strcmp(text, "set") == 0) maybeAccessor = isSetter = true;
      if (classFunction) funcName = jslGetTokenValueAsVar();
      jslGetNextToken();
      if (maybeAccessor && lex->tk == LEX_ID) {
        jsvUnLock(funcName);
        funcName = classFunction ? jslGetTokenValueAsVar() : 0;
        jslGetNextToken();
      } else {
        isGetter = isSetter = false;
      }
    } else {
      jslMatch(LEX_ID);
      break;
    }
    JsVar *method = jspeFunctionDefinition(false);
    if (classFunction && funcName && method && jspIsExecuting()) {
      if (hasParent) jsvObjectSetChild(method, JSPARSE_FUNCTION_CLASS_NAME, classFunction);
      JsVar *target = isStatic ? classFunction : classPrototype;
      if (isGetter || isSetter) {
        jsvAddGetterOrSetter(target, funcName, isGetter, method);
      } else if (!isStatic && jsvIsStringEqual(funcName, "constructor")) {
        jspeiReplaceFunction(classFunction, method);
      } else {
        JsVar *member = jsvFindChildFromVar(target, funcName, true);
        if (member) {
          jsvSetValueOfName(member, method);
          jsvUnLock(member);
        }
      }
    }
    jsvUnLock2(method, funcName);
  }
  if (classFunction && hasParent) jsvObjectSetChild(classFunction, JSPARSE_FUNCTION_CLASS_NAME, classFunction);
  if (classFunction && classInternalName)
    jsvObjectSetChild(classFunction, JSPARSE_FUNCTION_NAME_NAME, classInternalName);
  jsvUnLock2(classInternalName, classPrototype);
  jslMatch('}');
  return classFunction;
}
