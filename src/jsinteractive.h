/*
 * Console output and the event loop entry points.
 *
 * Minimal stand-in: prints to the console device, runs one evaluation with
 * no timers, watches or line editor. The input line is always empty and
 * never on screen, so Ctrl-C handling in jsiLoop only arms the exit.
 */
#pragma once

#include "jsutils.h"
#include "jshardware.h"

IOEventFlags jsiGetConsoleDevice();

void jsiConsolePrintChar(char data);
/* Prints text with every '\n' preceded by '\r'. */
void jsiConsolePrintString(const char *str);
void jsiConsolePrintf(const char *fmt, ...);
void jsiConsolePrintStringVar(JsVar *v);
void jsiConsoleRemoveInputLine();
void jsiConsoleReturnInputLine();
bool jsiEcho();

void jsiInit(bool autoLoad);
void jsiKill();
/* One main-loop iteration; true when the event loop found work. */
bool jsiLoop();
void jsiIdle();
bool jsiHasTimers();
void jsiCheckErrors();
/* Called by the allocator when the pool is exhausted; true if it freed any. */
bool jsiFreeMoreMemory();

/* System-time units since the last handled Ctrl-C, saturating. */
extern uint32_t jsiTimeSinceCtrlC;
