/*
 * The debugger: a command loop on the console while script code stands
 * still in the middle of a statement, entered at `debugger`, by stepping
 * (the EXEC_DEBUGGER_* bits the executor tests) and by Ctrl-C while code
 * runs.
 *
 * Invariants: the debugger never nests; while JSIS_IN_DEBUGGER is set the
 * console's lines are commands and only console input is served (timers,
 * watches and other devices wait, and more than DEBUGGER_MAX_WAITING_EVENTS
 * of them are thrown away so console input still finds room). The
 * suspended program's execution state is the same after a command as
 * before, except for the stepping and interruption bits a command sets.
 */
#include "jsinteractive.h"

#include <stdio.h>
#include <string.h>

#include "jsdevices.h"
#include "jslex.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrap_json.h"

/* Values shown by print and info: as the console shows results, in full. */
static const JSONFlags DEBUGGER_JSON_FLAGS = (JSONFlags)(JSON_FLAGS_DEBUGGER | JSON_SHOW_OBJECT_NAMES);
/* From this many waiting events on, the oldest are taken out of the way. */
#define DEBUGGER_MAX_WAITING_EVENTS 128
/* Width of the name column of a scope listing, "param " included. */
#define DEBUGGER_NAME_COLUMN 20
/* Longest nap between two polls when no input came. */
#define DEBUGGER_NAP_MS 10

static const char DEBUGGER_HELP[] =
    "Commands:\n"
    "help / h           - this information\n"
    "quit / q / Ctrl-C  - Quit debug mode, break execution\n"
    "reset              - Soft-reset Kavoro\n"
    "continue / c       - Continue execution\n"
    "next / n           - execute to next line\n"
    "step / s           - execute to next line, or step into function call\n"
    "finish / f         - finish execution of the function call\n"
    "print ... / p ...  - evaluate and print the next argument\n"
    "info ... / i ...   - print information. Type 'info' for help \n";

static const char DEBUGGER_INFO_HELP[] =
    "Unknown command:\n"
    "info locals     (l) - output local variables\n"
    "info scopechain (s) - output all variables in all scopes\n";

static const char DEBUGGER_SCOPE_RULE[] = "--------------------------------\n";

/* ----------------------------------------------------------- scopes */

void jsiDebuggerPrintScope(JsVar *scope) {
  bool any = false;
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, scope);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *name = jsvObjectIteratorGetKey(&it);
    if (!jsvIsStringEqual(name, JSPARSE_RETURN_VAR)) {
      any = true;
      size_t width = jsvGetStringLength(name);
      jsiConsolePrintChar(' ');
      if (jsvIsFunctionParameter(name)) {
        jsiConsolePrintString("param ");
        width += 6;
      }
      jsiConsolePrintStringVar(name);
      for (; width < DEBUGGER_NAME_COLUMN; width++) jsiConsolePrintChar(' ');
      jsiConsolePrintString(" : ");
      JsVar *value = jsvObjectIteratorGetValue(&it);
      jsfPrintJSON(value, DEBUGGER_JSON_FLAGS);
      jsvUnLock(value);
      jsiConsolePrintString("\n");
    }
    jsvUnLock(name);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  if (!any) jsiConsolePrintString(" [No variables]\n");
}

static void debuggerInfo(void) {
  char what[JSLEX_MAX_TOKEN_LENGTH] = "";
  if (lex->tk == LEX_ID) strncpy(what, jslGetTokenValueAsString(), sizeof(what) - 1);
  if (!strcmp(what, "locals") || !strcmp(what, "l")) {
    if (execInfo.scopeCount == 0) {
      jsiConsolePrintString("No locals found\n");
      return;
    }
    jsiConsolePrintf("Locals:\n%s", DEBUGGER_SCOPE_RULE);
    jsiDebuggerPrintScope(execInfo.scopes[execInfo.scopeCount - 1]);
    jsiConsolePrintString("\n\n");
  } else if (!strcmp(what, "scopechain") || !strcmp(what, "s")) {
    if (execInfo.scopeCount == 0) jsiConsolePrintString("No scopes found\n");
    for (int i = 0; i < execInfo.scopeCount; i++) {
      jsiConsolePrintf("Scope %d:\n%s", i, DEBUGGER_SCOPE_RULE);
      jsiDebuggerPrintScope(execInfo.scopes[i]);
      jsiConsolePrintString("\n\n");
    }
  } else {
    jsiConsolePrintString(DEBUGGER_INFO_HELP);
  }
}

/* ------------------------------------------------------------ print */

/* Runs the rest of the command line inside the suspended program's scopes.
 * Whatever the expression does to the run state (an exception, a return,
 * a break) stays with it: only a Ctrl-C typed meanwhile survives. */
static void debuggerPrint(void) {
  JsExecInfoSaved saved;
  jspSaveExecInfo(&saved);
  jspExecuteReplaceBits(~(uint32_t)EXEC_CTRL_C_MASK, EXEC_YES);
  JsVar *value = jsvSkipNameAndUnLock(jspParse());
  JsVar *exception = jspGetException();
  jsvUnLock(jspGetStackTrace());
  jspRestoreExecInfo(&saved);
  jspExecuteReplaceBits(~(uint32_t)EXEC_CTRL_C_MASK, saved.execute);
  if (exception) {
    jsiConsolePrintf("Uncaught %v\n", exception);
  } else {
    jsiConsolePrintChar('=');
    jsfPrintJSON(value, DEBUGGER_JSON_FLAGS);
    jsiConsolePrintString("\n");
  }
  jsvUnLock2(exception, value);
}

/* --------------------------------------------------------- commands */

static void debuggerLeave(uint32_t execBits) {
  jsiStatusSet(JSIS_EXIT_DEBUGGER);
  jspExecuteSetBits(execBits);
}

static bool isCommand(const char *id, const char *name, const char *shortName) {
  return !strcmp(id, name) || (shortName && !strcmp(id, shortName));
}

void jsiDebuggerLine(JsVar *line) {
  JsLex commandLex;
  JsLex *oldLex = jslSetLex(&commandLex);
  jslInit(line);
  char id[JSLEX_MAX_TOKEN_LENGTH] = "";
  bool known = true;
  if (lex->tk == LEX_R_CONTINUE) strcpy(id, "continue");
  else if (lex->tk == LEX_ID) strncpy(id, jslGetTokenValueAsString(), sizeof(id) - 1);
  else known = false;
  if (known) jslGetNextToken();

  if (!known) {
  } else if (isCommand(id, "help", "h")) {
    jsiConsolePrintString(DEBUGGER_HELP);
  } else if (isCommand(id, "quit", "q")) {
    debuggerLeave(EXEC_INTERRUPTED);
  } else if (isCommand(id, "reset", 0)) {
    jsiStatusClear(JSIS_TODO_MASK);
    jsiStatusSet(JSIS_TODO_RESET);
    debuggerLeave(EXEC_INTERRUPTED);
  } else if (isCommand(id, "continue", "c")) {
    debuggerLeave(0);
  } else if (isCommand(id, "next", "n")) {
    debuggerLeave(EXEC_DEBUGGER_NEXT_LINE);
  } else if (isCommand(id, "step", "s")) {
    debuggerLeave(EXEC_DEBUGGER_NEXT_LINE | EXEC_DEBUGGER_STEP_INTO);
  } else if (isCommand(id, "finish", "f")) {
    debuggerLeave(EXEC_DEBUGGER_FINISH_FUNCTION);
  } else if (isCommand(id, "print", "p")) {
    debuggerPrint();
  } else if (isCommand(id, "info", "i")) {
    debuggerInfo();
  } else {
    known = false;
  }
  if (!known) jsiConsolePrintString("In debug mode: Expected a simple ID, type 'help' for more info.\n");
  jslKill();
  jslSetLex(oldLex);
}

/* ------------------------------------------------------------- loop */

static void printToConsole(const char *str, void *userData) {
  NOT_USED(userData);
  jsiConsolePrintString(str);
}

/* The source line with a marker under the token just consumed, behind its
 * file line number when the code knows where it came from. */
static void debuggerShowPosition(void) {
  char prefix[9] = "        ";
  if (lex->lineNumberOffset)
    snprintf(prefix, sizeof(prefix), "%-8u", jslGetLineNumber() + lex->lineNumberOffset - 1);
  jslPrintTokenLineMarker(printToConsole, 0, lex->tokenLastStart, prefix);
}

static bool debuggerShouldStop(void) {
  return (jsiStatus & JSIS_EXIT_DEBUGGER) || (jspGetExecute() & EXEC_CTRL_C_MASK) || jspIsInterrupted();
}

/* One pass over waiting input; true when any console input was handled. */
static bool debuggerServeConsole(void) {
  bool served = false;
  IOEvent event;
  while (jshGetEventsUsed() >= DEBUGGER_MAX_WAITING_EVENTS && !debuggerShouldStop() && jshPopIOEvent(&event)) {
    if (IOEVENTFLAGS_GETTYPE(event.flags) != jsiGetConsoleDevice()) continue;
    jsiHandleIOEventForConsole(&event);
    served = true;
  }
  while (!debuggerShouldStop() && jshPopIOEventOfType(jsiGetConsoleDevice(), &event)) {
    jsiHandleIOEventForConsole(&event);
    served = true;
  }
  return served;
}

void jsiDebuggerLoop(void) {
  if (jsiStatus & (JSIS_ECHO_OFF_FOR_LINE | JSIS_IN_DEBUGGER)) return;
  /* Without an interactive console nobody can answer the prompt. */
  if (!jsiConsoleInteractive) return;
  bool echoWasOff = (jsiStatus & JSIS_ECHO_OFF) != 0;
  jspExecuteClearBits(EXEC_CTRL_C_MASK | EXEC_DEBUGGER_MASK);
  jsiClearInputLine(true);
  jsiConsoleRemoveInputLine();
  jsiStatusClear(JSIS_ECHO_OFF_MASK);
  jsiStatusSet(JSIS_IN_DEBUGGER);
  if (lex) debuggerShowPosition();

  while (!debuggerShouldStop()) {
    jsiConsoleReturnInputLine();
    jshIdle();
    /* Console input and output that travel through the event loop's
     * hooks (telnet) are moved here instead. */
    if (jsiRunningInputPoll) jsiRunningInputPoll();
    jshConsoleFlush();
    if (!debuggerServeConsole() && !debuggerShouldStop())
      jshSleep(jshGetTimeFromMilliseconds(DEBUGGER_NAP_MS));
  }

  jsiConsoleRemoveInputLine();
  if (jspGetExecute() & EXEC_CTRL_C_MASK) {
    jspExecuteClearBits(EXEC_CTRL_C_MASK);
    jspSetInterrupted(true);
  }
  if (echoWasOff) jsiStatusSet(JSIS_ECHO_OFF);
  jsiStatusClear(JSIS_IN_DEBUGGER | JSIS_EXIT_DEBUGGER);
  if (jsiRunningInputPoll) jsiRunningInputPoll();
  jshConsoleFlush();
}
