/*
 * Executor state: execInfo, the scope chain, exceptions with their stack
 * traces, the native-stack guard and the evaluation entry points through
 * which the rest of the system runs code and calls functions.
 *
 * Invariants: every entry point saves and restores the current lexer and the
 * parts of execInfo it changes; only EXEC_PERSIST bits (errors, interruption,
 * Ctrl-C) flow back from a nested evaluation into its caller.
 */
#include "jsparse_internal.h"

#include <pthread.h>
#include <sys/resource.h>

#include "jsflags.h"
#include "jsinteractive.h"
#include "jswrapper.h"

// Evaluation entry points share one pattern: put a fresh lexer in place or clear the scope chain,
// snapshot execInfo, switch execution on, run, then put everything back. The state they share is
// execInfo, whose scope slots each own a lock while thisVar is only borrowed, and the current
// lexer. Exceptions and their stack trace travel separately, as children of the hidden root, until
// jspGetException or jspGetStackTrace takes them out. jspInit has to come before any evaluation,
// since the scopes, the hidden root and the execute flags are set up there.
JsExecInfo execInfo;

/* ------------------------------------------------------------ stack guard */

/* Room kept below the guard for native code that runs between two checks
 * (built-ins, the exception machinery, the console printing an error).
 * Sanitizer builds have far larger frames. */
#if defined(__SANITIZE_ADDRESS__)
#define JSPARSE_STACK_MARGIN (768 * 1024)
#else
#define JSPARSE_STACK_MARGIN (128 * 1024)
#endif
// Used when the thread's own stack bounds can't be had and the resource limit is unlimited or
// unreadable.
#define JSPARSE_STACK_DEFAULT (8 * 1024 * 1024)
/* An unlimited stack would let a runaway recursion go on until the pool or
 * the lock counts give out: the guard never budgets more than this. */
#define JSPARSE_STACK_MAX (64 * 1024 * 1024)

// Address the stack, which grows downwards, should not pass; 0 until it is first worked out.
char *jspStackLimit;

// Finds the low end of the stack from the thread's attributes, else from the resource limit, and
// sets the limit a margin above it. With 8 MiB of room the margin is the full 128 KiB (without the
// address sanitizer); with 200 KiB, which is not more than twice that, it is half the room, 100
// KiB.
static void jspInitStackLimit(void) {
  char *here = (char *)__builtin_frame_address(0);
  char *low = 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void *addr = 0;
    size_t size = 0;
    // A low end that isn't below the current frame can't belong to the stack in use, so it is
    // ignored and the resource limit decides.
    if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr && (char *)addr < here) low = (char *)addr;
    pthread_attr_destroy(&attr);
  }
  if (!low) {
    struct rlimit rl;
    size_t size = JSPARSE_STACK_DEFAULT;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) size = (size_t)rl.rlim_cur;
    char *base = STACK_BASE ? (char *)STACK_BASE : here;
    low = base - size;
  }
  // The cap is measured down from the current frame, so it also bounds a huge finite limit.
  if ((size_t)(here - low) > JSPARSE_STACK_MAX) low = here - JSPARSE_STACK_MAX;
  size_t room = (size_t)(here - low);
  /* A tiny stack still keeps half of itself as margin. */
  size_t margin = room > 2 * JSPARSE_STACK_MARGIN ? JSPARSE_STACK_MARGIN : room / 2;
  jspStackLimit = low + margin;
}

// Computes the limit on demand, so it also works before jspInit. At or below the limit the answer
// is 0, because the subtraction would otherwise wrap round to a huge size.
size_t jspGetFreeStack(void) {
  if (__builtin_expect(!jspStackLimit, 0)) jspInitStackLimit();
  char *here = (char *)__builtin_frame_address(0);
  return here > jspStackLimit ? (size_t)(here - jspStackLimit) : 0;
}

// Raises the error and also marks the run as interrupted. A caller that gets false must back out
// rather than recurse further.
bool jspCheckStackPositionSlow(void) {
  if (__builtin_expect(jspGetFreeStack() < JSPARSE_MIN_FREE_STACK, 0)) {
    jsExceptionHere(JSET_ERROR, "Too much recursion - the stack is about to overflow");
    jspSetInterrupted(true);
    return false;
  }
  return true;
}

/* ------------------------------------------------------ state and flags */

void jspSoftInit(void) {
  // The root is needed first, as the hidden root is looked up as its child.
  execInfo.root = jsvFindOrCreateRoot();
  execInfo.hiddenRoot = jsvObjectGetChild(execInfo.root, "\xFF", JSV_OBJECT);
  execInfo.scopeCount = 0;
  execInfo.thisVar = 0;
  // Stores the whole word rather than setting a bit, so error or interrupt flags left from an
  // earlier run are dropped.
  execInfo.execute.store(EXEC_YES);
}

void jspSoftKill(void) {
  while (execInfo.scopeCount > 0) jsvUnLock(execInfo.scopes[--execInfo.scopeCount]);
  jsvUnLock(execInfo.hiddenRoot);
  execInfo.hiddenRoot = 0;
  jsvUnLock(execInfo.root);
  execInfo.root = 0;
  // No lock is released here because thisVar doesn't own one.
  execInfo.thisVar = 0;
}

void jspInit(void) {
  jspInitStackLimit();
  jspSoftInit();
}

void jspKill(void) {
  // jspSoftKill gives up execInfo's lock and clears the pointer, so a lock of our own keeps the
  // root reachable for the final unreference.
  JsVar *root = execInfo.root ? jsvLockAgain(execInfo.root) : 0;
  jspSoftKill();
  jspeiFreeSpareCallFrames();
  if (root) {
    jsvUnRef(root);  // the root's permanent reference: now the whole pool can go
    jsvUnLock(root);
  }
}

bool jspIsInterrupted(void) { return (jspGetExecute() & EXEC_INTERRUPTED) != 0; }

void jspSetInterrupted(bool interrupt) {
  if (interrupt)
    jspExecuteSetBits(EXEC_INTERRUPTED);
  else
    jspExecuteClearBits(EXEC_INTERRUPTED);
}

// Clears EXEC_YES along with setting the error, so execution stops at once and not just when the
// flag is next looked at.
void jspSetError(bool lineReported) {
  jspExecuteReplaceBits(EXEC_YES, EXEC_ERROR | (lineReported ? (uint32_t)EXEC_ERROR_LINE_REPORTED : 0u));
}

bool jspHasError(void) { return (jspGetExecute() & EXEC_ERROR_MASK) != 0; }

void jspSetNoExecute(void) { jspExecuteClearBits(EXEC_RUN_MASK); }

/* Loop passes between two reads of input the input thread does not see */
#define JSP_RUNNING_POLL_PASSES 4096

// Called from running code to serve input and Ctrl-C. The pass counter is static and advances only
// while a poll function is installed, so short loops add up: the 4096th pass polls and starts the
// count again.
void jspDebuggerLoopIfCtrlC(void) {
  static unsigned int passes = 0;
  if (__builtin_expect(jsiRunningInputPoll != 0, 0) && ++passes >= JSP_RUNNING_POLL_PASSES) {
    passes = 0;
    jsiRunningInputPoll();
  }
  // The debugger is entered only while code is really executing; during skipped code the request
  // stays pending.
  if ((jspGetExecute() & EXEC_CTRL_C_WAIT) && jspIsExecuting()) jsiDebuggerLoop();
}

// Copies the scope pointers without locking them. An evaluation that then sets scopeCount to 0
// leaves the caller's locks to be owned by this copy, so each save must be paired with one
// restore.
void jspSaveExecInfo(JsExecInfoSaved *saved) {
  saved->root = execInfo.root;
  saved->hiddenRoot = execInfo.hiddenRoot;
  for (int i = 0; i < JSPARSE_MAX_SCOPES; i++) saved->scopes[i] = execInfo.scopes[i];
  saved->scopeCount = execInfo.scopeCount;
  saved->thisVar = execInfo.thisVar;
  saved->execute = jspGetExecute();
}

// Overwrites the chain without unlocking it: scopes pushed since the save must be released by
// then, or their locks are lost.
void jspRestoreExecInfo(const JsExecInfoSaved *saved) {
  execInfo.root = saved->root;
  execInfo.hiddenRoot = saved->hiddenRoot;
  for (int i = 0; i < JSPARSE_MAX_SCOPES; i++) execInfo.scopes[i] = saved->scopes[i];
  execInfo.scopeCount = saved->scopeCount;
  execInfo.thisVar = saved->thisVar;
  /* An error raised meanwhile stops the caller too: execution stays off. */
  uint32_t old = jspGetExecute();
  // The flags are atomic and may change between the read and the write. A failed exchange reloads
  // `old`, and `next` is worked out again, so a bit set in between is kept.
  uint32_t next;
  do {
    next = saved->execute | (old & EXEC_PERSIST);
    if (old & EXEC_ERROR_MASK) next &= ~(uint32_t)EXEC_YES;
  } while (!execInfo.execute.compare_exchange_weak(old, next, std::memory_order_relaxed));
}

/* ----------------------------------------------------------------- scopes */

bool jspeiAddScope(JsVar *scope) {
  // Nothing is pushed when the chain is full, so a caller that gets false must not balance it with
  // jspeiRemoveScope.
  if (execInfo.scopeCount >= JSPARSE_MAX_SCOPES) {
    jsExceptionHere(JSET_ERROR, "Maximum number of scopes exceeded");
    jspSetError(false);
    return false;
  }
  // The chain takes its own lock; the caller still has to release the one it came with.
  execInfo.scopes[execInfo.scopeCount++] = jsvLockAgain(scope);
  return true;
}

void jspeiRemoveScope(void) {
  if (execInfo.scopeCount <= 0) {
    jsExceptionHere(JSET_INTERNALERROR, "Too many scopes removed");
    jspSetError(false);
    return;
  }
  jsvUnLock(execInfo.scopes[--execInfo.scopeCount]);
}

JspeiCall jspeiCall;
static uint32_t jspeiCallSerialsIssued;

uint32_t jspeiNextCallSerial(void) {
  /* After 2^32 calls the numbers come round again: moving the epoch first
   * makes every memo made under an old number stale. */
  if (__builtin_expect(++jspeiCallSerialsIssued == 0, 0)) {
    jsvEverythingChanged();
    // Restarting at 1 keeps 0 unissued, and 0 is the serial a memo has when its tape is new.
    jspeiCallSerialsIssued = 1;
  }
  return jspeiCallSerialsIssued;
}

// Finds where a return value belongs, from the innermost scope outwards. With two scopes, i runs
// 2, 1, 0, for scopes[1], scopes[0] and the root. The current call's scope keeps its value in
// jspeiCall; other scopes count only if they hold the return variable. False means the value was
// stored nowhere.
bool jspeiReturnValueSlow(JsVar *value) {
  JsvNameKey key;
  jsvNameKeyInit(&key, JSPARSE_RETURN_VAR);
  for (int i = execInfo.scopeCount; i >= 0; i--) {
    JsVar *scope = i ? execInfo.scopes[i - 1] : execInfo.root;
    if (scope == jspeiCall.scope && jspeiCall.returns) {
      // A value set by an earlier return in the same call is released before it is replaced.
      jsvUnLock(jspeiCall.returnValue);
      jspeiCall.returnValue = jsvLockAgainSafe(value);
      return true;
    }
    JsVar *name = jsvFindChildFromKey(scope, &key);
    if (name) {
      jsvReplaceWith(name, value);
      jsvUnLock(name);
      return true;
    }
  }
  return false;
}

JsVar *jspeiFindInScopes(const char *name) { return jspeiFindInScopesInline(name); }

// Searches from the innermost scope outwards and the root last, so an inner name hides an outer
// one. Nothing is created when the name is missing.
JsVar *jspeiFindVarInScopes(JsVar *name) {
  for (int i = execInfo.scopeCount - 1; i >= 0; i--) {
    JsVar *ref = jsvFindChildFromVar(execInfo.scopes[i], name, false);
    if (ref) return ref;
  }
  return jsvFindChildFromVar(execInfo.root, name, false);
}

// Finds or creates the current token's name in the innermost scope alone. The memo gives three
// outcomes: known and present returns at once; known to be absent skips the search and goes
// straight to adding; unknown searches and learns the answer. The result is 0 if the name can't be
// allocated.
JsVar *jspeiFindTokenOnTop(void) {
  JsVar *scope = execInfo.scopeCount > 0 ? execInfo.scopes[execInfo.scopeCount - 1] : execInfo.root;
  JslScopeMemo *memo = jspeiScopeMemoFor(scope);
  JsVar *name;
  bool known = memo && jspeiScopeMemoRecall(memo, scope, &name);
  if (known && name) return name;
  const char *text = jslGetTokenValueAsString();
  if (!known) {
    name = jsvFindChildFromString(scope, text, false);
    if (name) {
      if (memo) jspeiScopeMemoLearn(memo, scope, name);
      return name;
    }
    /* What the scope lacked is remembered first: a `var` declaring it at
     * every call then adds it without a search. */
    if (memo) jspeiScopeMemoLearn(memo, scope, 0);
  }
  name = jsvNewNameFromString(text);
  if (name) jsvAddName(scope, name);
  // Replaces the absence just remembered, which stopped being true when the name was added.
  if (memo && name) jspeiScopeMemoLearn(memo, scope, name);
  return name;
}

// Outer scopes are not consulted, even when one of them holds the name.
JsVar *jspeiFindNameOnTop(JsVar *childName, bool createIfNotFound) {
  JsVar *scope = execInfo.scopeCount > 0 ? execInfo.scopes[execInfo.scopeCount - 1] : execInfo.root;
  return jsvFindChildFromVar(scope, childName, createIfNotFound);
}

// Gives 0 for no scopes, the scope itself for one, and for more an array with the outermost at
// index 0, the order jspeiLoadScopesFromVar reads back. If memory runs out midway, the error is
// set and the shorter array is returned.
JsVar *jspeiGetScopesAsVar(void) {
  if (execInfo.scopeCount == 0) return 0;
  if (execInfo.scopeCount == 1) return jsvLockAgain(execInfo.scopes[0]);
  JsVar *arr = jsvNewEmptyArray();
  if (!arr) {
    jspSetError(false);
    return 0;
  }
  for (int i = 0; i < execInfo.scopeCount; i++) {
    JsVar *idx = jsvNewFromInteger(i);
    JsVar *name = idx ? jsvMakeIntoVariableName(idx, execInfo.scopes[i]) : 0;
    if (!name) {
      jsvUnLock(idx);
      jspSetError(false);
      return arr;
    }
    jsvAddName(arr, name);
    jsvUnLock(name);
  }
  return arr;
}

void jspeiLoadScopesFromVar(JsVar *arr) {
  // The old entries are not unlocked, so their locks must already be held elsewhere, as by a
  // jspSaveExecInfo copy.
  execInfo.scopeCount = 0;
  if (jsvIsArray(arr)) {
    JsVarRef childRef = jsvGetFirstChild(arr);
    while (childRef && execInfo.scopeCount < JSPARSE_MAX_SCOPES) {
      JsVar *child = jsvLock(childRef);
      JsVar *scope = jsvSkipName(child);
      // The lock that jsvSkipName returns passes to the chain, so it is not released here.
      if (scope) execInfo.scopes[execInfo.scopeCount++] = scope;
      childRef = jsvGetNextSibling(child);
      jsvUnLock(child);
    }
  } else if (arr) {
    execInfo.scopes[execInfo.scopeCount++] = jsvLockAgain(arr);
  }
}

/* ------------------------------------------------------------- exceptions */

void jspAppendStackTrace(JsVar *stackTrace) {
  if (!lex || !stackTrace) return;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, stackTrace, 0);
  jsvStringIteratorGotoEnd(&it);
  jslPrintPosition(jsvStringIteratorPrintfCallback, &it, lex->tokenLastStart);
  jslPrintTokenLineMarker(jsvStringIteratorPrintfCallback, &it, lex->tokenLastStart, 0);
  jsvStringIteratorFree(&it);
}

static JsVar *jspeiGetStackTraceVar(void) {
  // The string is created on first use and then grows with each position added, until
  // jspGetStackTrace detaches it.
  return execInfo.hiddenRoot ? jsvObjectGetChild(execInfo.hiddenRoot, JSPARSE_STACKTRACE_VAR, JSV_STRING_0) : 0;
}

void jspeiAppendErrorPosition(const char *prefix) {
  JsVar *stackTrace = jspeiGetStackTraceVar();
  if (stackTrace) {
    jsvAppendString(stackTrace, prefix);
    jspAppendStackTrace(stackTrace);
    jsvUnLock(stackTrace);
  }
  jspExecuteSetBits(EXEC_ERROR_LINE_REPORTED);
}

void jspSetException(JsVar *value) {
  if (!execInfo.hiddenRoot) return;
  JsVar *exception = jsvFindChildFromString(execInfo.hiddenRoot, JSPARSE_EXCEPTION_VAR, true);
  if (exception) {
    jsvSetValueOfName(exception, value);
    jsvUnLock(exception);
  }
  // The flag is set even if the name couldn't be created, so the code still stops when the
  // exception's value is lost.
  jspExecuteSetBits(EXEC_EXCEPTION);
  if (lex) jspeiAppendErrorPosition(" at ");
}

// Takes the exception out of the hidden root, so a second call returns 0. The execute flags are
// left as they are, for the caller to clear.
JsVar *jspGetException(void) {
  if (!execInfo.hiddenRoot) return 0;
  JsVar *exceptionName = jsvFindChildFromString(execInfo.hiddenRoot, JSPARSE_EXCEPTION_VAR, false);
  if (!exceptionName) return 0;
  JsVar *exception = jsvSkipName(exceptionName);
  jsvRemoveChild(execInfo.hiddenRoot, exceptionName);
  jsvUnLock(exceptionName);
  JsVar *stack = jspGetStackTrace();
  // Only a value that can have children gets the trace. For others, such as a thrown number, it is
  // still removed, so that it doesn't run into the trace of the next exception.
  if (stack && jsvHasChildren(exception)) jsvObjectSetChild(exception, "stack", stack);
  jsvUnLock(stack);
  return exception;
}

JsVar *jspGetStackTrace(void) {
  if (!execInfo.hiddenRoot) return 0;
  JsVar *stackTraceName = jsvFindChildFromString(execInfo.hiddenRoot, JSPARSE_STACKTRACE_VAR, false);
  if (!stackTraceName) return 0;
  JsVar *stackTrace = jsvSkipName(stackTraceName);
  jsvRemoveChild(execInfo.hiddenRoot, stackTraceName);
  jsvUnLock(stackTraceName);
  return stackTrace;
}

/* ------------------------------------------------------ evaluation entry */

JsVar *jspParse(void) {
  JsVar *v = 0;
  while (!jspShouldntParse() && lex->tk != LEX_EOF) {
    // Only the last statement's value is kept; each earlier one is released when the next
    // statement starts.
    jsvUnLock(v);
    v = jspeDiscardable(jspeBlockOrStatement());
  }
  return v;
}

// Runs a source string in `scope` alone, or in the caller's current chain when `scope` is 0. The
// caller gets a plain value, with any name around it already resolved.
JsVar *jspEvaluateVar(JsVar *str, JsVar *scope, uint16_t lineNumberOffset) {
  JsLex newLex;
  JsLex *oldLex = jslSetLex(&newLex);
  jslInitWithTape(str, JSLT_OWN);
  newLex.lineNumberOffset = lineNumberOffset;

  JsExecInfoSaved saved;
  jspSaveExecInfo(&saved);
  // Starts with clean flags apart from Ctrl-C, so an error already pending in the caller doesn't
  // stop this code; the restore brings the caller's flags back.
  jspExecuteReplaceBits(~(uint32_t)EXEC_CTRL_C_MASK, EXEC_YES);
  if (scope) {
    execInfo.scopeCount = 0;  // the saved copy keeps the caller's chain locked
    jspeiAddScope(scope);
  }

  JsVar *v = jspParse();
  v = jsvSkipNameAndUnLock(v);

  while (execInfo.scopeCount > (scope ? 0 : saved.scopeCount)) jsvUnLock(execInfo.scopes[--execInfo.scopeCount]);
  // jslKill works on the current lexer, so it has to run before the old one is put back.
  jslKill();
  jslSetLex(oldLex);
  jspRestoreExecInfo(&saved);
  return v;
}

JsVar *jspEvaluate(const char *str, bool stringIsStatic) {
  size_t len = strlen(str);
  JsVar *evCode = 0;
  // Only text the caller declares static, and shorter than 65536 bytes, takes this path; longer
  // text, or a failure here, falls through to an ordinary string.
  if (stringIsStatic && len < 65536) evCode = jsvNewNativeString((char *)str, len);
  if (!evCode) evCode = jsvNewStringOfLength((unsigned int)len, str);
  if (!evCode) return 0;
  JsVar *v = 0;
  if (!jsvIsMemoryFull()) v = jspEvaluateVar(evCode, 0, 0);
  jsvUnLock(evCode);
  return v;
}

// Reads one expression in the caller's scopes and with its flags. No execInfo is saved, so an
// error raised here stays set for the caller, and text after the expression is not looked at.
JsVar *jspEvaluateExpressionVar(JsVar *str) {
  JsLex newLex;
  // Read before the lexer is switched, so that positions in the new text are reported with the
  // caller's line offset.
  uint16_t lineNumberOffset = lex ? lex->lineNumberOffset : 0;
  JsLex *oldLex = jslSetLex(&newLex);
  jslInit(str);
  newLex.lineNumberOffset = lineNumberOffset;
  JsVar *v = jspeExpression();
  v = jsvSkipNameAndUnLock(v);
  jslKill();
  jslSetLex(oldLex);
  return v;
}

JsVar *jspExecuteFunction(JsVar *func, JsVar *thisArg, int argCount, JsVar **argPtr) {
  JsExecInfoSaved saved;
  jspSaveExecInfo(&saved);
  // The function starts without the scopes of whatever code was running; `saved` keeps their locks
  // until the restore.
  execInfo.scopeCount = 0;
  execInfo.thisVar = 0;
  jspExecuteReplaceBits(~(uint32_t)EXEC_CTRL_C_MASK, EXEC_YES);
  JsVar *result = jspeFunctionCall(func, 0, thisArg, false, argCount, argPtr);
  jspRestoreExecInfo(&saved);
  return result;
}

// Runs a module's text, or the code of a function given in its place, in a new scope and returns
// its exports.
JsVar *jspEvaluateModule(JsVar *moduleContents) {
  JsVar *code = 0;
  if (jsvIsFunction(moduleContents)) {
    code = jsvObjectGetChild(moduleContents, JSPARSE_FUNCTION_CODE_NAME, 0);
    if (!jsvIsString(code)) {
      jsvUnLock(code);
      return 0;
    }
  } else {
    code = jsvLockAgainSafe(moduleContents);
  }
  JsVar *scope = jsvNewObject();
  JsVar *scopeExports = jsvNewObject();
  if (!scope || !scopeExports || !code) {
    jsvUnLock3(code, scope, scopeExports);
    return 0;
  }
  jsvObjectSetChild(scope, "exports", scopeExports);
  // With `module` being the scope itself, assigning `module.exports` replaces the scope's
  // `exports` child. That is why the result is read back from the scope afterwards rather than
  // taken from scopeExports.
  jsvObjectSetChild(scope, "module", scope);
  JsVar *oldThis = execInfo.thisVar;
  // Borrowed without a lock of its own: scopeExports has to stay locked until the old value is
  // back.
  execInfo.thisVar = scopeExports;
  jsvUnLock(jspEvaluateVar(code, scope, 0));
  execInfo.thisVar = oldThis;
  jsvUnLock2(code, scopeExports);
  JsVar *result = jsvObjectGetChild(scope, "exports", 0);
  /* `module` refers to the scope itself: break that cycle now so the scope
   * is freed by counting rather than waiting for the collector. */
  jsvObjectRemoveChild(scope, "module");
  jsvUnLock(scope);
  return result;
}

// A result of 0 can mean that the field is missing or not a function, as well as that the call
// gave nothing.
JsVar *jspCallNamedFunction(JsVar *object, const char *name, int argCount, JsVar **argPtr) {
  JsVar *child = jspGetNamedField(object, name, false);
  JsVar *r = 0;
  if (jsvIsFunction(child)) r = jspExecuteFunction(child, object, argCount, argPtr);
  jsvUnLock(child);
  return r;
}
