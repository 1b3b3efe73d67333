/*
 * The interactive console (line editor, history, tab completion, password
 * lock, console output) and the event loop (I/O events, timers, pin
 * watches, queued callbacks, error reports), plus the interpreter's
 * start-up and tear-down.
 *
 * Invariants: everything here runs on the main thread except jsiCtrlC,
 * which the input thread calls and which only sets bits of
 * execInfo.execute atomically. Timers and watches live in the hidden root
 * ("timers", "watches"), so they are part of the saved state; timer "time"
 * values count from jsiLastIdleTime.
 */
#pragma once

#include "jsutils.h"
#include "jshardware.h"

typedef enum : uint16_t {
  JSIS_NONE = 0,
  JSIS_ECHO_OFF = 1,
  JSIS_ECHO_OFF_FOR_LINE = 2,
  JSIS_TIMERS_CHANGED = 4,
  JSIS_IN_DEBUGGER = 8,
  JSIS_EXIT_DEBUGGER = 16,
  JSIS_TODO_FLASH_SAVE = 32,
  JSIS_TODO_FLASH_LOAD = 64,
  JSIS_TODO_RESET = 128,
  JSIS_TODO_MASK = 224,
  JSIS_CONSOLE_FORCED = 256,
  JSIS_WATCHDOG_AUTO = 512,
  JSIS_PASSWORD_PROTECTED = 1024,
  JSIS_COMPLETELY_RESET = 2048,
  JSIS_ECHO_OFF_MASK = 3,
  JSIS_SOFTINIT_MASK = 1024,
} JsiStatus;

typedef enum { BUSY_INTERACTIVE = 1, BUSY_TRANSMIT = 2 } JsiBusyDevice;
typedef enum { JSI_SLEEP_AWAKE, JSI_SLEEP_ASLEEP, JSI_SLEEP_DEEP } JsiSleepType;

extern JsiStatus jsiStatus;
static inline void jsiStatusSet(unsigned bits) { jsiStatus = (JsiStatus)(jsiStatus | bits); }
static inline void jsiStatusClear(unsigned bits) { jsiStatus = (JsiStatus)(jsiStatus & ~bits); }

/* System time of the last timer update; timer "time" values count from it. */
extern JsSysTime jsiLastIdleTime;
/* System-time units since the last handled Ctrl-C, saturating. */
extern uint32_t jsiTimeSinceCtrlC;
/* The main loop runs while it is true; quit() clears it. */
extern bool isRunning;
/* Set by the interactive mode: only then are the banner and the prompt
 * printed, so script and -e output is exactly what the program printed. */
extern bool jsiConsoleInteractive;
/* Set by K.setPassword so the line that called it stays out of the history. */
extern bool jsiPasswordWasSet;
extern Pin pinBusyIndicator;
extern Pin pinSleepIndicator;

/* ---------------------------------------------------------------- output */
IOEventFlags jsiGetConsoleDevice();
/* Moves console input and output over a channel the input thread does not
 * serve (telnet), called from running loops now and then so that a Ctrl-C
 * typed there stops a runaway loop, and by the debugger while it waits; 0
 * when there is none. */
extern void (*jsiRunningInputPoll)(void);
/* Set by a library whose open connections keep a script running: while it
 * answers true the loop sleeps on input instead of ending. */
extern bool (*jsiWaitingForInput)(void);
bool jsiIsConsoleDeviceForced();
IOEventFlags jsiGetPreferredConsoleDevice();
void jsiSetConsoleDevice(IOEventFlags device, bool force);

void jsiConsolePrintChar(char data);
/* Prints text with every '\n' preceded by '\r'. */
void jsiConsolePrintString(const char *str);
void jsiConsolePrintf(const char *fmt, ...);
void jsiConsolePrintStringVar(JsVar *v);
void jsiConsolePrintStringVarWithNewLineChar(JsVar *v, size_t fromCharacter, char newLineCh);
void jsiConsolePrintStringVarUntilEOL(JsVar *v, size_t fromCharacter, size_t maxChars, bool andBackup);
void jsiMoveCursor(size_t oldX, size_t oldY, size_t newX, size_t newY);
void jsiMoveCursorChar(JsVar *v, size_t fromCharacter, size_t toCharacter);
void jsiConsoleEraseAfterCursor();
void jsiConsoleRemoveInputLine();
void jsiConsoleReturnInputLine();
void jsiClearInputLine(bool updateConsole);
bool jsiEcho();
bool jsiPasswordProtected();
bool jsiHasInputLine();

/* ----------------------------------------------------------------- input */
void jsiHandleIOEventForConsole(IOEvent *event);
void jsiHandleChar(char ch);
/* Replaces the line being edited (edit(), history). */
void jsiReplaceInputLine(JsVar *newLine);
int jsiCountBracketsInInput();
void jsiHistoryAddLine(JsVar *newLine);
/* Called by the allocator when the pool is exhausted; true if it freed any. */
bool jsiFreeMoreMemory();
/* The input thread's Ctrl-C on the console device; true if locked. */
bool jsiCtrlC();
/* Ctrl-C handling of one main-loop pass (clears the line or arms exit). */
void jsiHandleCtrlCPending();

void jsiSetBusy(JsiBusyDevice device, bool isBusy);

/* ------------------------------------------------------------- password */
/* Digest of a password text, stored in the hidden root as "pwd". */
JsVar *jsiPasswordDigest(JsVar *password);
/* Longest password the console accepts at its prompt. */
#define JSI_MAX_PASSWORD_LENGTH 20

/* --------------------------------------------------------------- debugger */
/* Runs debugger commands at the executor's current position until one
 * resumes or ends execution; nothing when the debugger is already active,
 * for a line run with echo off, or without an interactive console. */
void jsiDebuggerLoop();
/* One command line typed while JSIS_IN_DEBUGGER is set. */
void jsiDebuggerLine(JsVar *line);
/* The variables of one scope object, one a line. */
void jsiDebuggerPrintScope(JsVar *scope);

/* --------------------------------------------------------------- lifecycle */
void jsiInit(bool autoLoad);
void jsiSemiInit(bool autoLoad);
void jsiSoftInit(bool hasBeenReset);
void jsiSoftKill();
void jsiKill();
/* One main-loop iteration; true when the event loop found work. */
bool jsiLoop();

/* ------------------------------------------------------------------ events */
void jsiIdle();
void jsiCheckErrors();
/* Set once jsiCheckErrors has reported an uncaught exception. */
extern bool jsiUncaughtReported;
bool jsiHasTimers();
void jsiTimersChanged();
JsVarInt jsiTimerAdd(JsVar *timer);
JsVar *jsiGetTimerArray();  ///< locked, or null
JsVar *jsiGetWatchArray();  ///< locked, or null
bool jsiIsWatchingPin(Pin pin);
bool jsiShouldExecuteWatch(JsVar *watchPtr, bool pinIsHigh);
void jsiQueueEvents(JsVar *object, JsVar *callback, JsVar **args, int argCount);
void jsiQueueObjectCallbacks(JsVar *object, const char *callbackName, JsVar **args, int argCount);
bool jsiObjectHasCallbacks(JsVar *object, const char *callbackName);
void jsiExecuteObjectCallbacks(JsVar *object, const char *callbackName, JsVar **args, int argCount);
bool jsiExecuteEventCallback(JsVar *thisVar, JsVar *callbackVar, unsigned int argCount, JsVar **argPtr);
bool jsiExecuteEventCallbackArgsArray(JsVar *thisVar, JsVar *callbackVar, JsVar *argsArray);
void jsiExecuteEvents();
JsVar *jsiGetClassNameFromDevice(IOEventFlags device);
IOEventFlags jsiGetDeviceFromClass(JsVar *deviceClass);

/* Internal to the console and event-loop files. */
void jsiEventsSoftInit();
void jsiAppendStringToInputLine(const char *str);
void jsiEventsSoftKill();
/* Puts every watch's pin back under polling (after a load or soft init). */
void jsiRearmWatches();
/* Turns the hardware watch of every pin in the watch list on or off. */
void jsiSetWatchedPins(bool watching);
extern uint8_t loopsIdling;
