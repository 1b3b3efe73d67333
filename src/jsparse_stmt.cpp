/*
 * Statements, run straight from tokens. Loops repeat by seeking the lexer
 * back to saved positions; code that must not run is still read (parsed with
 * execution off, or skipped by counting braces) so the lexer always ends up
 * after the statement.
 *
 * Invariants: every loop releases its saved positions on every path; a
 * consumed break/continue resets the run state to running and keeps every
 * other bit.
 */
#include "jsparse_internal.h"

#include "jsinteractive.h"
#include "jsvariterator.h"

/* ------------------------------------------------------------- helpers */

/* Run state reset after a consumed break/continue. */
static inline void jspeiResetToRunning(void) { jspExecuteReplaceBits(EXEC_RUN_MASK, EXEC_YES); }

/* Consume a break or continue that ended a loop body; true on break. */
static bool jspeiConsumeLoopControl(void) {
  uint32_t run = jspGetExecute() & EXEC_RUN_MASK;
  if (run == EXEC_CONTINUE) {
    jspeiResetToRunning();
  } else if (run == EXEC_BREAK) {
    jspeiResetToRunning();
    return true;
  }
  return false;
}

/* Run (or parse) a loop body with EXEC_IN_LOOP set, restoring the flag. */
static void jspeiLoopBody(void) {
  bool wasInLoop = (jspGetExecute() & EXEC_IN_LOOP) != 0;
  jspExecuteSetBits(EXEC_IN_LOOP);
  jsvUnLock(jspeBlockOrStatement());
  if (!wasInLoop) jspExecuteClearBits(EXEC_IN_LOOP);
}

/* A pass after the first, the lexer at the body. A braced body on a tape
 * runs its statements alone: the first pass made the stack check at this
 * depth already, and the closing brace is not read past, since the loop
 * seeks away from it (to its end after the last pass). */
static void jspeiLoopPass(void) {
  if (lex->tk != '{' || !lex->inTape) {
    jspeiLoopBody();
    return;
  }
  bool wasInLoop = (jspGetExecute() & EXEC_IN_LOOP) != 0;
  jspExecuteSetBits(EXEC_IN_LOOP);
  jslGetNextToken();
  jspeBlockNoBrackets();
  if (lex->tk != '}' && !jspShouldntParse()) jslMatch('}');
  if (!wasInLoop) jspExecuteClearBits(EXEC_IN_LOOP);
}

void jspeSkipBlock(void) {
  jslSkipToBlockEnd();
}

void jspeSkipStretch(JslStretch kind, JsVar *(*parse)(void)) {
  if (jslSkipKnownStretch(kind)) return;
  uint32_t start = jslStretchStart();
  uint32_t old = jspeExecutionOff();
  jsvUnLock(parse());
  bool clean = !(jspGetExecute() & EXEC_ERROR_MASK);
  jspRestoreExecuteAfterStretch(old);
  if (clean) jslStretchFound(start, kind);
}

void jspeSkipBlockOrStatement(void) {
  /* A braced block on a tape (an `if` body not taken) is moved past by its
   * closing brace alone, without turning execution off and on, when the
   * stack check the block would make passes anyway. */
  char *here = (char *)__builtin_frame_address(0);
  if (lex->tk == '{' && lex->inTape && jspStackLimit && here > jspStackLimit + 2 * JSPARSE_MIN_FREE_STACK) {
    jslGetNextToken();
    jspeSkipBlock();
    if (lex->tk == '}' && !jspShouldntParse()) {
      jslGetNextToken();
      return;
    }
    uint32_t old = jspeExecutionOff();
    if (!jspShouldntParse()) jslMatch('}');
    jspRestoreExecuteAfterStretch(old);
    return;
  }
  /* `if (...) break;` not taken: the statement is its keyword and a `;`. */
  if (lex->tk == LEX_R_BREAK || lex->tk == LEX_R_CONTINUE) {
    jslGetNextToken();
    if (lex->tk == ';') jslGetNextToken();
    return;
  }
  uint32_t old = jspeExecutionOff();
  jsvUnLock(jspeBlockOrStatement());
  jspRestoreExecuteAfterStretch(old);
}

/* ------------------------------------------------------------ blocks */

void jspeBlockNoBrackets(void) {
  if (!jspIsExecuting()) {
    jspeSkipBlock();
    return;
  }
  while (lex->tk && lex->tk != '}') {
    jspeiDiscardedFrom = lex->inTape ? lex->tapeTok : 0;
    /* Most statements are expressions that start with a name: those go
     * straight to the expression, past the dispatch on the first token,
     * unless the debugger stops at each one. */
    JsVar *value;
    if (lex->tk == LEX_ID && !(jspGetExecute() & EXEC_DEBUGGER_NEXT_LINE))
      value = jspCheckStackPosition() ? jspeExpression() : 0;
    else
      value = jspeStatement();
    jspeiDiscardedFrom = 0;
    jsvUnLock(jspeDiscardable(value));
    uint32_t exec = jspGetExecute();
    /* one test for the usual case: running, no error, nothing pending */
    if (__builtin_expect((exec & (EXEC_RUN_MASK | EXEC_ERROR)) != EXEC_YES, 0)) {
      if ((exec & EXEC_ERROR_MASK) && !(exec & EXEC_ERROR_LINE_REPORTED)) jspeiAppendErrorPosition("at ");
      if (jspShouldntParse()) return;
      if (!jspIsExecuting()) {
        jspeSkipBlock();
        return;
      }
    }
    /* The `;` after an expression is an empty statement of its own: one
     * that changes nothing needs no pass of its own through the checks. */
    if (lex->tk == ';') jslGetNextToken();
  }
}

JsVar *jspeBlock(void) {
  jslMatch('{');
  if (jspIsExecuting())
    jspeBlockNoBrackets();
  else
    jspeSkipBlock();
  if (!jspShouldntParse()) jslMatch('}');
  return 0;
}

JsVar *jspeBlockOrStatement(void) {
  if (lex->tk == '{') {
    if (jspCheckStackPosition()) {
      jspeBlock();
    } else {
      jslGetNextToken();
    }
    return 0;
  }
  JsVar *v = jspeStatement();
  if (lex->tk == ';') jslGetNextToken();
  return v;
}

/* -------------------------------------------------------- declarations */

static JsVar *jspeStatementVar(void) {
  JsVar *lastDefined = 0;
  jslGetNextToken();
  bool hasComma = true;
  while (hasComma && !jspIsInterrupted()) {
    JsVar *a = 0;
    if (lex->tk == LEX_ID && jspIsExecuting()) {
      if (jslIsTokenTruncated()) {
        JsVar *name = jslGetTokenValueAsVar();
        JsVar *nameCopy = name ? jsvNewFromStringVar(name, 0, JSVAPPENDSTRINGVAR_MAXLENGTH) : 0;
        a = nameCopy ? jspeiFindNameOnTop(nameCopy, true) : 0;
        jsvUnLock2(name, nameCopy);
      } else {
        a = jspeiFindTokenOnTop();
      }
      if (!a) jspSetError(false);
    }
    if (!jslMatch(LEX_ID)) {
      jsvUnLock(a);
      break;
    }
    if (lex->tk == '=') {
      jslGetNextToken();
      JsVar *value = jspeAssignmentExpression();
      JsVarInt assigned;
      if (!(jspeiAssignedInt(value, &assigned) && jspIsExecuting() && jsvReplaceWithInlineInt(a, assigned))) {
        value = jsvSkipNameAndUnLock(value);
        if (a && jspIsExecuting()) jsvReplaceWith(a, value);
      }
      jsvUnLock(value);
    }
    jsvUnLock(lastDefined);
    lastDefined = a;
    hasComma = lex->tk == ',';
    if (hasComma) jslGetNextToken();
  }
  return lastDefined;
}

/* --------------------------------------------------------- conditionals */

static JsVar *jspeStatementIf(void) {
  jslGetNextToken();
  jslMatch('(');
  bool cond = jspeCondition();
  if (jspShouldntParse()) return 0;
  jslMatch(')');
  JsVar *result = 0;
  if (cond)
    result = jspeBlockOrStatement();
  else
    jspeSkipBlockOrStatement();
  if (lex->tk == LEX_R_ELSE) {
    jslGetNextToken();
    if (cond) {
      jspeSkipBlockOrStatement();
    } else {
      jsvUnLock(result);
      result = jspeBlockOrStatement();
    }
  }
  return result;
}

/* Bits a switch keeps while it turns execution on and off. */
#define JSP_SWITCH_KEEP (EXEC_CTRL_C_MASK | EXEC_INTERRUPTED | EXEC_DEBUGGER_MASK)
/* Bits a switch collects from its cases and hands back to its caller. */
#define JSP_SWITCH_COLLECT (EXEC_RETURN | EXEC_EXCEPTION | EXEC_ERROR | EXEC_INTERRUPTED | EXEC_ERROR_LINE_REPORTED)

static void jspeiSwitchState(bool on) {
  jspExecuteReplaceBits(~(uint32_t)JSP_SWITCH_KEEP, EXEC_IN_SWITCH | (on ? (uint32_t)EXEC_YES : 0u));
}

/* Statements of one case, up to the next case, default or `}`; returns
 * whether a break ended them. */
static bool jspeiSwitchStatements(uint32_t *collected) {
  while (!jspShouldntParse() && lex->tk != LEX_EOF && lex->tk != LEX_R_CASE && lex->tk != LEX_R_DEFAULT &&
         lex->tk != '}')
    jsvUnLock(jspeBlockOrStatement());
  uint32_t exec = jspGetExecute();
  *collected |= exec & JSP_SWITCH_COLLECT;
  return (exec & EXEC_RUN_MASK) == EXEC_BREAK;
}

static JsVar *jspeStatementSwitch(void) {
  jslGetNextToken();
  jslMatch('(');
  JsVar *switchOn = jspeExpression();
  jslMatch(')');
  if (!jspIsExecuting()) {
    jsvUnLock(switchOn);
    jslMatch('{');
    jspeSkipBlock();
    jslMatch('}');
    return 0;
  }
  switchOn = jsvSkipNameAndUnLock(switchOn);
  jslMatch('{');
  uint32_t savedExecute = jspGetExecute();
  uint32_t collected = 0;
  bool matched = false, broke = false;
  jspeiSwitchState(false);
  while (lex->tk == LEX_R_CASE && !jspShouldntParse()) {
    jslGetNextToken();
    if (!matched && !collected) {
      jspeiSwitchState(true);
      JsVar *test = jsvSkipNameAndUnLock(jspeExpression());
      collected |= jspGetExecute() & JSP_SWITCH_COLLECT;
      if (!collected && jsvMathsOpTypeEqual(switchOn, test)) matched = true;
      jsvUnLock(test);
      jspeiSwitchState(false);
    } else {
      jsvUnLock(jspeExpression());
    }
    jslMatch(':');
    if (matched && !broke && !collected) jspeiSwitchState(true);
    if (jspeiSwitchStatements(&collected)) broke = true;
    jspeiSwitchState(false);
  }
  if (lex->tk == LEX_R_DEFAULT) {
    jslGetNextToken();
    jslMatch(':');
    if (!broke && !collected) jspeiSwitchState(true);
    jspeiSwitchStatements(&collected);
    jspeiSwitchState(false);
  }
  jsvUnLock(switchOn);
  jslMatch('}');
  jspRestoreExecuteAfterStretch(savedExecute);
  if (collected & (EXEC_EXCEPTION | EXEC_ERROR | EXEC_INTERRUPTED))
    jspExecuteReplaceBits(EXEC_YES, collected & (EXEC_EXCEPTION | EXEC_ERROR | EXEC_INTERRUPTED |
                                                 EXEC_ERROR_LINE_REPORTED));
  else if (collected & EXEC_RETURN)
    jspExecuteReplaceBits(EXEC_YES, EXEC_RETURN);
  return 0;
}

/* -------------------------------------------------------------- loops */

static JsVar *jspeStatementWhile(void) {
  jslGetNextToken();
  jslMatch('(');
  JslCharPos whileCondStart;
  jslCharPosClone(&whileCondStart, &lex->tokenStart);
  bool loopCond = jspeCondition();
  jslMatch(')');
  JslCharPos whileBodyStart;
  jslCharPosClone(&whileBodyStart, &lex->tokenStart);
  bool wasOff = !loopCond;
  uint32_t oldExecute = wasOff ? jspeExecutionOff() : 0;
  jspeiLoopBody();
  bool hasHadBreak = jspeiConsumeLoopControl();
  if (wasOff) jspRestoreExecuteAfterStretch(oldExecute);
  JslCharPos whileBodyEnd;
  jslCharPosClone(&whileBodyEnd, &lex->tokenStart);

  while (!hasHadBreak && loopCond && jspIsExecuting()) {
    jslSeekToP(&whileCondStart);
    loopCond = jspeCondition();
    if (!loopCond) break;
    jslSeekToP(&whileBodyStart);
    jspDebuggerLoopIfCtrlC();
    jspeiLoopPass();
    hasHadBreak = jspeiConsumeLoopControl();
  }
  jslSeekToP(&whileBodyEnd);
  jslCharPosFree(&whileCondStart);
  jslCharPosFree(&whileBodyStart);
  jslCharPosFree(&whileBodyEnd);
  return 0;
}

static JsVar *jspeStatementDo(void) {
  jslGetNextToken();
  JslCharPos doBodyStart;
  jslCharPosClone(&doBodyStart, &lex->tokenStart);
  jspeiLoopBody();
  bool hasHadBreak = jspeiConsumeLoopControl();
  jslMatch(LEX_R_WHILE);
  jslMatch('(');
  JslCharPos doCondStart;
  jslCharPosClone(&doCondStart, &lex->tokenStart);
  bool loopCond;
  if (hasHadBreak) {
    uint32_t old = jspeExecutionOff();
    jsvUnLock(jspeExpression());
    jspRestoreExecuteAfterStretch(old);
    loopCond = false;
  } else {
    loopCond = jspeCondition();
  }
  jslMatch(')');
  JslCharPos doEnd;
  jslCharPosClone(&doEnd, &lex->tokenStart);

  while (!hasHadBreak && loopCond && jspIsExecuting()) {
    jslSeekToP(&doBodyStart);
    jspDebuggerLoopIfCtrlC();
    jspeiLoopPass();
    hasHadBreak = jspeiConsumeLoopControl();
    if (hasHadBreak || !jspIsExecuting()) break;
    jslSeekToP(&doCondStart);
    loopCond = jspeCondition();
  }
  jslSeekToP(&doEnd);
  jslCharPosFree(&doBodyStart);
  jslCharPosFree(&doCondStart);
  jslCharPosFree(&doEnd);
  return 0;
}

/* for-in / for-of over an iterable collection, then (for-in) its prototypes. */
/* The loop body may remove the member the loop stands on; its links are then
 * cleared and a plain step would end the loop. The name after it is held
 * across the body so that the walk can go on from there. */
static JsVar **jspeiIteratorName(JsvIterator *it) {
  return it->type == JSVI_OBJECT || it->type == JSVI_FULLARRAY ? &it->it.obj.it.var : 0;
}

static bool jspeiIsUnlinked(JsVar *collection, JsVar *name) {
  return !jsvGetNextSibling(name) && !jsvGetPrevSibling(name) && jsvGetFirstChild(collection) != jsvGetRef(name);
}

/* Steps the iterator after a loop body; `following` is the name that came
 * after the current one before the body ran. */
static void jspeiForInOfStep(JsvIterator *it, JsVar *collection, JsVar *following) {
  JsVar **current = jspeiIteratorName(it);
  if (current && *current && jspeiIsUnlinked(collection, *current)) {
    jsvUnLock(*current);
    *current = following && !jspeiIsUnlinked(collection, following) ? jsvLockAgain(following) : 0;
    /* a member walk now stands on the next member already; an element walk
     * counts indices, and the removal renumbered the elements after it */
    if (it->type == JSVI_OBJECT) return;
  }
  jsvIteratorNext(it);
}

static void jspeiForInOf(JsVar *forStatement, JsVar *array, bool isForOf, JslCharPos *forBodyStart) {
  JsVar *collection = jsvLockAgain(array);
  JsvIterator it;
  jsvIteratorNew(&it, collection, isForOf ? JSIF_EVERY_ARRAY_ELEMENT : JSIF_DEFINED_ARRAY_ElEMENTS);
  JsvIsInternalChecker checkerFunction = jsvGetInternalFunctionCheckerFor(collection);
  JsVar *foundPrototype = 0;
  bool hasHadBreak = false;
  int prototypeDepth = 0;
  for (;;) {
    while (jsvIteratorHasElement(&it) && !hasHadBreak && jspIsExecuting()) {
      JsVar *loopIndexVar = jsvIteratorGetKey(&it);
      bool ignore = false;
      if (checkerFunction && checkerFunction(loopIndexVar)) {
        ignore = true;
        if (jsvIsString(loopIndexVar) && jsvIsStringEqual(loopIndexVar, JSPARSE_INHERITS_VAR)) {
          jsvUnLock(foundPrototype);
          foundPrototype = jsvSkipName(loopIndexVar);
        }
      }
      JsVar **current = jspeiIteratorName(&it);
      JsVar *following = current && *current ? jsvLockSafe(jsvGetNextSibling(*current)) : 0;
      if (!ignore) {
        JsVar *iteratorValue;
        if (isForOf)
          iteratorValue = jsvIteratorGetValue(&it);
        else if (jsvIsName(loopIndexVar))
          iteratorValue = jsvCopyNameOnly(loopIndexVar, false, false);
        else
          iteratorValue = jsvLockAgainSafe(loopIndexVar);
        jsvReplaceWithOrAddToRoot(forStatement, iteratorValue);
        jsvUnLock(iteratorValue);
        jslSeekToP(forBodyStart);
        jspDebuggerLoopIfCtrlC();
        jspeiLoopPass();
        hasHadBreak = jspeiConsumeLoopControl();
      }
      jsvUnLock(loopIndexVar);
      jspeiForInOfStep(&it, collection, following);
      jsvUnLock(following);
    }
    if (isForOf || hasHadBreak || !jspIsExecuting() || ++prototypeDepth > JSPARSE_MAX_PROTOTYPE_CHAIN) break;
    JsVar *next = foundPrototype ? foundPrototype : jspGetBuiltinPrototype(collection);
    foundPrototype = 0;
    next = jspeiGetPrototypeStep(next);
    if (!jsvHasChildren(next) || next == collection) {
      jsvUnLock(next);
      break;
    }
    jsvIteratorFree(&it);
    jsvUnLock(collection);
    collection = next;
    jsvIteratorNew(&it, collection, JSIF_DEFINED_ARRAY_ElEMENTS);
    checkerFunction = jsvGetInternalFunctionCheckerFor(collection);
  }
  jsvIteratorFree(&it);
  jsvUnLock2(foundPrototype, collection);
}

/* A for loop's step, its value thrown away. */
static void jspeiForStep(void) {
  jspeiDiscardedFrom = lex->inTape ? lex->tapeTok : 0;
  JsVar *value = jspeExpression();
  jspeiDiscardedFrom = 0;
  jsvUnLock(value);
}

static JsVar *jspeStatementFor(void) {
  jslGetNextToken();
  jslMatch('(');
  jspExecuteSetBits(EXEC_FOR_INIT);
  JsVar *forStatement = 0;
  if (lex->tk != ';') forStatement = jspeStatement();
  jspExecuteClearBits(EXEC_FOR_INIT);
  if (jspIsInterrupted()) {
    jsvUnLock(forStatement);
    return 0;
  }

  if (lex->tk == LEX_R_IN || lex->tk == LEX_R_OF) {
    bool isForOf = lex->tk == LEX_R_OF;
    if (jspIsExecuting() && !jsvIsName(forStatement))
      jsExceptionHere(JSET_ERROR, "for(a %s b) - 'a' must be a variable name, not %t", isForOf ? "of" : "in",
                      forStatement);
    jslGetNextToken();
    JsVar *array = jsvSkipNameAndUnLock(jspeExpression());
    jslMatch(')');
    JslCharPos forBodyStart;
    jslCharPosClone(&forBodyStart, &lex->tokenStart);
    uint32_t old = jspeExecutionOff();
    jspeiLoopBody();
    jspRestoreExecuteAfterStretch(old);
    JslCharPos forBodyEnd;
    jslCharPosClone(&forBodyEnd, &lex->tokenStart);
    if (jspIsExecuting()) {
      if (jsvIsIterable(array))
        jspeiForInOf(forStatement, array, isForOf, &forBodyStart);
      else if (array)
        jsExceptionHere(JSET_ERROR, "FOR loop can only iterate over Arrays, Strings or Objects, not %t", array);
    }
    jslSeekToP(&forBodyEnd);
    jslCharPosFree(&forBodyStart);
    jslCharPosFree(&forBodyEnd);
    jsvUnLock2(forStatement, array);
    return 0;
  }

  jsvUnLock(forStatement);
  jslMatch(';');
  JslCharPos forCondStart;
  jslCharPosClone(&forCondStart, &lex->tokenStart);
  bool loopCond = true;
  /* `for (;;)` has no condition and no step to seek back to at every pass. */
  bool hasCond = lex->tk != ';';
  if (hasCond) loopCond = jspeCondition();
  if (!jspIsExecuting()) loopCond = false;
  jslMatch(';');
  JslCharPos forIterStart;
  jslCharPosClone(&forIterStart, &lex->tokenStart);
  bool hasStep = lex->tk != ')';
  if (hasStep) {
    uint32_t old = jspeExecutionOff();
    jsvUnLock(jspeExpression());
    jspRestoreExecuteAfterStretch(old);
  }
  jslMatch(')');
  JslCharPos forBodyStart;
  jslCharPosClone(&forBodyStart, &lex->tokenStart);
  bool wasOff = !loopCond;
  uint32_t oldExecute = wasOff ? jspeExecutionOff() : 0;
  jspeiLoopBody();
  JslCharPos forBodyEnd;
  jslCharPosClone(&forBodyEnd, &lex->tokenStart);
  bool hasHadBreak = jspeiConsumeLoopControl();
  if (wasOff) jspRestoreExecuteAfterStretch(oldExecute);
  if (loopCond && !hasHadBreak && jspIsExecuting() && hasStep) {
    jslSeekToP(&forIterStart);
    jspeiForStep();
  }
  while (!hasHadBreak && loopCond && jspIsExecuting()) {
    if (hasCond) {
      jslSeekToP(&forCondStart);
      loopCond = jspeCondition();
      if (!loopCond || !jspIsExecuting()) break;
    }
    jslSeekToP(&forBodyStart);
    jspDebuggerLoopIfCtrlC();
    jspeiLoopPass();
    hasHadBreak = jspeiConsumeLoopControl();
    if (hasHadBreak || !jspIsExecuting()) break;
    if (hasStep) {
      jslSeekToP(&forIterStart);
      jspeiForStep();
    }
  }
  jslSeekToP(&forBodyEnd);
  jslCharPosFree(&forCondStart);
  jslCharPosFree(&forIterStart);
  jslCharPosFree(&forBodyStart);
  jslCharPosFree(&forBodyEnd);
  return 0;
}

/* -------------------------------------------------------- exceptions */

static JsVar *jspeStatementTry(void) {
  jslGetNextToken();
  bool shouldExecuteBefore = jspIsExecuting();
  jspeBlock();
  bool hadException = shouldExecuteBefore && (jspGetExecute() & EXEC_EXCEPTION);
  if (lex->tk == LEX_R_CATCH) {
    jslGetNextToken();
    jslMatch('(');
    JsVar *scope = 0, *exceptionVar = 0;
    if (hadException && !jspShouldntParse()) {
      scope = jsvNewObject();
      if (scope && lex->tk == LEX_ID) {
        JsVar *name = jslGetTokenValueAsVar();
        if (name) exceptionVar = jsvFindChildFromVar(scope, name, true);
        jsvUnLock(name);
      }
    }
    jslMatch(LEX_ID);
    jslMatch(')');
    if (exceptionVar) {
      JsVar *exception = jspGetException();
      if (exception) {
        jsvSetValueOfName(exceptionVar, exception);
        jsvUnLock(exception);
      }
      jspExecuteReplaceBits(EXEC_EXCEPTION | EXEC_ERROR_LINE_REPORTED, EXEC_YES);
      jsvUnLock(exceptionVar);
      if (jspeiAddScope(scope)) {
        jspeBlock();
        jspeiRemoveScope();
      } else {
        jspeBlock();
      }
    } else if (jspHasError()) {
      /* A fault in the catch head itself: skipping the block with execution
       * merely off would let a later fault replace that first one. */
      jspeBlock();
    } else {
      uint32_t old = jspeExecutionOff();
      jspeBlock();
      jspRestoreExecuteAfterStretch(old);
    }
    jsvUnLock(scope);
  }
  if (lex->tk == LEX_R_FINALLY) {
    jslGetNextToken();
    /* Covers the exception of a catch-less try and one thrown again from
     * inside the catch: the finally block runs, then it propagates. */
    bool pending = shouldExecuteBefore && (jspGetExecute() & EXEC_EXCEPTION) && !jspShouldntParse();
    if (!pending) {
      jspeBlock();
      return 0;
    }
    /* Set aside while the block runs, which may throw and catch its own; one
     * the block lets out replaces it. */
    JsVar *trace = jspGetStackTrace();
    JsVar *exception = jspGetException();
    jspExecuteReplaceBits(EXEC_EXCEPTION, EXEC_YES);
    jspeBlock();
    if (!(jspGetExecute() & EXEC_EXCEPTION) && execInfo.hiddenRoot) {
      jsvObjectSetChild(execInfo.hiddenRoot, JSPARSE_EXCEPTION_VAR, exception);
      if (trace) jsvObjectSetChild(execInfo.hiddenRoot, JSPARSE_STACKTRACE_VAR, trace);
    }
    jsvUnLock2(trace, exception);
    jspExecuteReplaceBits(EXEC_YES, EXEC_EXCEPTION);
  }
  return 0;
}

static JsVar *jspeStatementThrow(void) {
  jslGetNextToken();
  JsVar *a = jsvSkipNameAndUnLock(jspeExpression());
  if (jspIsExecuting()) jspSetException(a);
  jsvUnLock(a);
  return 0;
}

static JsVar *jspeStatementReturn(void) {
  jslGetNextToken();
  JsVar *result = 0;
  if (lex->tk != ';' && lex->tk != '}') result = jsvSkipNameAndUnLock(jspeExpression());
  if (jspIsExecuting()) {
    if (jspeiReturnValue(result)) {
      jspExecuteReplaceBits(EXEC_YES, EXEC_RETURN);
    } else {
      jsExceptionHere(JSET_SYNTAXERROR, "RETURN statement, but not in a function.\n");
    }
  }
  jsvUnLock(result);
  return 0;
}

/* ---------------------------------------------------------- dispatch */

JsVar *jspeStatement(void) {
  /* Statements nest through if/else, loops and labels without a brace. */
  if (!jspCheckStackPosition()) return 0;
  if (jspGetExecute() & EXEC_DEBUGGER_NEXT_LINE) {
    if (lex->tk == ';') {
      jslGetNextToken();
      return 0;
    }
    if (jspIsExecuting()) {
      lex->tokenLastStart = jslGetTokenStartIndex();
      jsiDebuggerLoop();
    }
  }
  switch (lex->tk) {
    case LEX_ID:
    case LEX_INT:
    case LEX_FLOAT:
    case LEX_STR:
    case LEX_TEMPLATE_LITERAL:
    case LEX_REGEX:
    case LEX_R_NEW:
    case LEX_R_NULL:
    case LEX_R_UNDEFINED:
    case LEX_R_TRUE:
    case LEX_R_FALSE:
    case LEX_R_THIS:
    case LEX_R_DELETE:
    case LEX_R_TYPEOF:
    case LEX_R_VOID:
    case LEX_R_SUPER:
    case LEX_PLUSPLUS:
    case LEX_MINUSMINUS:
    case '!':
    case '-':
    case '+':
    case '~':
    case '[':
    case '(':
      return jspeExpression();
    case ';':
      jslGetNextToken();
      return 0;
    case '{':
      if (jspCheckStackPosition())
        jspeBlock();
      else
        jslGetNextToken();
      return 0;
    case LEX_R_VAR:
    case LEX_R_LET:
    case LEX_R_CONST:
      return jspeStatementVar();
    case LEX_R_IF:
      return jspeStatementIf();
    case LEX_R_DO:
      return jspeStatementDo();
    case LEX_R_WHILE:
      return jspeStatementWhile();
    case LEX_R_FOR:
      return jspeStatementFor();
    case LEX_R_TRY:
      return jspeStatementTry();
    case LEX_R_RETURN:
      return jspeStatementReturn();
    case LEX_R_THROW:
      return jspeStatementThrow();
    case LEX_R_SWITCH:
      return jspeStatementSwitch();
    case LEX_R_FUNCTION:
      return jspeStatementFunctionDecl(false);
    case LEX_R_CLASS:
      return jspeStatementFunctionDecl(true);
    case LEX_R_BREAK:
      jslGetNextToken();
      if (jspIsExecuting()) {
        if (jspGetExecute() & (EXEC_IN_LOOP | EXEC_IN_SWITCH))
          jspExecuteReplaceBits(EXEC_YES, EXEC_BREAK);
        else
          jsExceptionHere(JSET_SYNTAXERROR, "BREAK statement outside of SWITCH, FOR or WHILE loop");
      }
      return 0;
    case LEX_R_CONTINUE:
      jslGetNextToken();
      if (jspIsExecuting()) {
        if (jspGetExecute() & EXEC_IN_LOOP)
          jspExecuteReplaceBits(EXEC_YES, EXEC_CONTINUE);
        else
          jsExceptionHere(JSET_SYNTAXERROR, "CONTINUE statement outside of FOR or WHILE loop");
      }
      return 0;
    case LEX_R_DEBUGGER:
      jslGetNextToken();
      if (jspIsExecuting()) jsiDebuggerLoop();
      return 0;
    default:
      jslMatch(LEX_EOF);
      return 0;
  }
}
