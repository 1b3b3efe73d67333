/*
 * Kavoro executor: runs JavaScript straight from the token stream.
 *
 * Every parsing routine evaluates while it parses when execution is on, and
 * only consumes tokens when it is off. Control flow (break, continue, return,
 * exceptions, interruption) travels as bits of execInfo.execute, never as
 * native exceptions, so each routine always parses to the end of its
 * construct and the lexer stays in step with the source.
 *
 * Invariants:
 *  - every function returning JsVar* returns it locked (or NULL = undefined);
 *  - execInfo.execute is shared with the input thread and the SIGINT
 *    handler: change it only through the atomic helpers below (or the
 *    atomic's own |=, &=), never by a plain read-then-write;
 *  - between top-level evaluations scopeCount is 0 and thisVar is NULL.
 */
#pragma once

#include <atomic>
#include <cstdint>

#include "jsutils.h"
#include "jsvar.h"
#include "jslex.h"

/* Execution state bits of execInfo.execute */
enum JsExecFlags : uint32_t {
  EXEC_NO = 0,
  EXEC_YES = 1,
  EXEC_BREAK = 2,
  EXEC_CONTINUE = 4,
  EXEC_RETURN = 8,
  EXEC_INTERRUPTED = 16,
  EXEC_EXCEPTION = 32,
  EXEC_ERROR = 64,
  EXEC_ERROR_LINE_REPORTED = 128,
  EXEC_FOR_INIT = 256,
  EXEC_IN_LOOP = 512,
  EXEC_IN_SWITCH = 1024,
  EXEC_CTRL_C = 2048,
  EXEC_CTRL_C_WAIT = 4096,
  EXEC_DEBUGGER_NEXT_LINE = 8192,
  EXEC_DEBUGGER_STEP_INTO = 16384,
  EXEC_DEBUGGER_FINISH_FUNCTION = 32768,

  EXEC_DEBUGGER_MASK = EXEC_DEBUGGER_NEXT_LINE | EXEC_DEBUGGER_STEP_INTO | EXEC_DEBUGGER_FINISH_FUNCTION,
  EXEC_RUN_MASK = EXEC_YES | EXEC_BREAK | EXEC_CONTINUE | EXEC_RETURN | EXEC_INTERRUPTED | EXEC_EXCEPTION,
  EXEC_ERROR_MASK = EXEC_INTERRUPTED | EXEC_ERROR | EXEC_EXCEPTION,
  EXEC_NO_PARSE_MASK = EXEC_INTERRUPTED | EXEC_ERROR,
  EXEC_SAVE_RESTORE_MASK = EXEC_YES | EXEC_BREAK | EXEC_CONTINUE | EXEC_RETURN | EXEC_INTERRUPTED |
                           EXEC_EXCEPTION | EXEC_ERROR | EXEC_IN_LOOP | EXEC_IN_SWITCH,
  EXEC_CTRL_C_MASK = EXEC_CTRL_C | EXEC_CTRL_C_WAIT,
  EXEC_PERSIST = EXEC_ERROR_MASK | EXEC_CTRL_C_MASK,
};
static_assert(EXEC_DEBUGGER_MASK == 57344 && EXEC_RUN_MASK == 63 && EXEC_ERROR_MASK == 112 &&
              EXEC_NO_PARSE_MASK == 80 && EXEC_SAVE_RESTORE_MASK == 1663 &&
              EXEC_CTRL_C_MASK == 6144 && EXEC_PERSIST == 6256, "execution flag masks");

/* Member names the executor gives meaning to; hidden ones are 0xFF and a tag */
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

#define JSPARSE_MAX_SCOPES 8
/* A function call refuses to start with less native stack than this. */
#define JSPARSE_MIN_FREE_STACK 512

typedef struct {
  JsVar *root;                         ///< the global object (locked)
  JsVar *hiddenRoot;                   ///< root's member "\xFF" (locked): exception, trace, system state
  JsVar *scopes[JSPARSE_MAX_SCOPES];   ///< scope chain, innermost last (each locked)
  int scopeCount;                      ///< entries in use, 0..JSPARSE_MAX_SCOPES
  JsVar *thisVar;                      ///< `this`; NULL at top level (then it means root)
  std::atomic<uint32_t> execute;       ///< JsExecFlags; shared with the input thread
} JsExecInfo;

extern JsExecInfo execInfo;

/* A full copy of execInfo's interpreter-owned state, used by nested
 * evaluations (and the debugger) to put everything back afterwards. */
typedef struct {
  JsVar *root;
  JsVar *hiddenRoot;
  JsVar *scopes[JSPARSE_MAX_SCOPES];
  int scopeCount;
  JsVar *thisVar;
  uint32_t execute;
} JsExecInfoSaved;

/* Copies pointers only (no locks taken): the saved chain stays locked by
 * whoever owns it while the copy is out. */
void jspSaveExecInfo(JsExecInfoSaved *saved);
/* Puts the saved fields back; execute becomes saved.execute OR (the current
 * value AND EXEC_PERSIST), so interruption, errors and Ctrl-C flow back. */
void jspRestoreExecInfo(const JsExecInfoSaved *saved);

/* ---- atomic access to execInfo.execute -------------------------------- */
static inline uint32_t jspGetExecute(void) { return execInfo.execute.load(std::memory_order_relaxed); }
static inline void jspExecuteSetBits(uint32_t bits) { execInfo.execute.fetch_or(bits, std::memory_order_relaxed); }
static inline void jspExecuteClearBits(uint32_t bits) { execInfo.execute.fetch_and(~bits, std::memory_order_relaxed); }
/* Atomically: execute = (execute & ~clearMask) | setBits */
static inline void jspExecuteReplaceBits(uint32_t clearMask, uint32_t setBits) {
  uint32_t old = execInfo.execute.load(std::memory_order_relaxed);
  while (!execInfo.execute.compare_exchange_weak(old, (old & ~clearMask) | setBits, std::memory_order_relaxed)) {}
}
/* The end of a "turn execution off for a stretch" pattern: restore the
 * EXEC_SAVE_RESTORE_MASK bits from `remembered`, keep the rest, and keep any
 * error or interruption raised meanwhile. Returns the flags it left. */
static inline uint32_t jspRestoreExecuteAfterStretch(uint32_t remembered) {
  uint32_t old = execInfo.execute.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    uint32_t raised = old & EXEC_ERROR_MASK;
    next = (remembered & EXEC_SAVE_RESTORE_MASK) | (old & ~EXEC_SAVE_RESTORE_MASK) | raised;
    if (raised) next &= ~(uint32_t)EXEC_YES;
  } while (!execInfo.execute.compare_exchange_weak(old, next, std::memory_order_relaxed));
  return next;
}

static inline bool jspIsExecuting(void) { return (jspGetExecute() & EXEC_RUN_MASK) == EXEC_YES; }
static inline bool jspShouldntParse(void) { return (jspGetExecute() & EXEC_NO_PARSE_MASK) != 0; }

/* ---- state and flags --------------------------------------------------- */
void jspInit(void);
void jspKill(void);
void jspSoftInit(void);
void jspSoftKill(void);

bool jspIsInterrupted(void);
void jspSetInterrupted(bool interrupt);  ///< safe from a signal handler
void jspSetError(bool lineReported);
bool jspHasError(void);
void jspSetNoExecute(void);
/* Lowest usable stack address (margin included); null until first measured. */
extern char *jspStackLimit;
/* The measuring half of jspCheckStackPosition. */
bool jspCheckStackPositionSlow(void);
/* True when enough native stack remains for one more level; otherwise raises
 * "Too much recursion - the stack is about to overflow", interrupts and
 * returns false. The budget comes from the real stack limit. */
static inline bool jspCheckStackPosition(void) {
  char *here = (char *)__builtin_frame_address(0);
  if (__builtin_expect(jspStackLimit && here > jspStackLimit + JSPARSE_MIN_FREE_STACK, 1)) return true;
  return jspCheckStackPositionSlow();
}
/* Free native stack in bytes, measured against the real stack limit. */
size_t jspGetFreeStack(void);
void jspDebuggerLoopIfCtrlC(void);

/* ---- scopes ------------------------------------------------------------- */
bool jspeiAddScope(JsVar *scope);
void jspeiRemoveScope(void);
JsVar *jspeiFindInScopes(const char *name);
JsVar *jspeiFindNameOnTop(JsVar *childName, bool createIfNotFound);
JsVar *jspeiGetScopesAsVar(void);
void jspeiLoadScopesFromVar(JsVar *arr);

/* ---- exceptions ---------------------------------------------------------- */
void jspSetException(JsVar *value);
JsVar *jspGetException(void);
JsVar *jspGetStackTrace(void);
void jspAppendStackTrace(JsVar *stackTrace);

/* ---- evaluation entry points (each saves and restores the lexer) ------- */
JsVar *jspParse(void);
JsVar *jspEvaluateVar(JsVar *str, JsVar *scope, uint16_t lineNumberOffset);
JsVar *jspEvaluate(const char *str, bool stringIsStatic);
JsVar *jspEvaluateExpressionVar(JsVar *str);
JsVar *jspExecuteFunction(JsVar *func, JsVar *thisArg, int argCount, JsVar **argPtr);
JsVar *jspEvaluateModule(JsVar *moduleContents);
JsVar *jspCallNamedFunction(JsVar *object, const char *name, int argCount, JsVar **argPtr);

/* ---- member lookup ------------------------------------------------------- */
JsVar *jspGetNamedVariable(const char *tokenName);
JsVar *jspGetNamedField(JsVar *object, const char *name, bool returnName);
JsVar *jspGetVarNamedField(JsVar *object, JsVar *nameVar, bool returnName);
JsVar *jspGetNamedFieldInParents(JsVar *object, const char *name, bool returnName);
JsVar *jspeiFindChildFromStringInParents(JsVar *parent, const char *name);
JsVar *jspGetBuiltinPrototype(JsVar *obj);

/* ---- expressions (used by the statement and function code) ------------- */
JsVar *jspeExpression(void);
JsVar *jspeAssignmentExpression(void);
JsVar *jspeConditionalExpression(void);
JsVar *jspeUnaryExpression(void);
JsVar *jspePostfixExpression(void);
JsVar *jspeFactorFunctionCall(void);
JsVar *jspeFactorMember(JsVar *a, JsVar **parentResult);
JsVar *jspeFactor(void);
int jspeGetBinaryExpressionPrecedence(int op);

/* ---- functions and calls ------------------------------------------------- */
JsVar *jspeFunctionDefinition(bool parseNamedFunction);
bool jspeFunctionArguments(JsVar *funcVar);
bool jspeFunctionDefinitionInternal(JsVar *funcVar, bool expressionOnly);
JsVar *jspeStatementFunctionDecl(bool isClass);
JsVar *jspeFunctionCall(JsVar *function, JsVar *functionName, JsVar *thisArg, bool isParsing, int argCount,
                        JsVar **argPtr);
bool jspeParseFunctionCallBrackets(void);
JsVar *jspeConstruct(JsVar *func, JsVar *funcName, bool hasArgs);

JsVar *jspNewObject(const char *name, const char *instanceOf);
JsVar *jspNewPrototype(const char *instanceOf);
JsVar *jspNewBuiltin(const char *instanceOf);
void jspEnsureIsPrototype(JsVar *instanceOf, JsVar *prototypeName);
JsVar *jspGetConstructor(JsVar *object);
JsVar *jspGetPrototypeOwner(JsVar *proto);
/* The object's own `__proto__` value, or NULL */
JsVar *jspGetPrototype(JsVar *object);
bool jspIsConstructor(JsVar *constructor, const char *constructorName);
JsVar *jspFindPrototypeFor(const char *className);
/* The `arguments` value inside a function call (a new array), or an error. */
JsVar *jspGetArguments(void);

/* ---- statements ------------------------------------------------------------ */
JsVar *jspeStatement(void);
JsVar *jspeBlock(void);
void jspeBlockNoBrackets(void);
JsVar *jspeBlockOrStatement(void);
void jspeSkipBlock(void);

/* ---- classes and arrow functions --------------------------------------- */
JsVar *jspeClassDefinition(bool parseNamedClass);
JsVar *jspeArrowFunction(JsVar *funcVar, JsVar *a);
JsVar *jspeAddNamedFunctionParameter(JsVar *funcVar, JsVar *name);
JsVar *jspeExpressionOrArrowFunction(void);
