/*
 * The interpreter's state as a whole: loading the saved state and running
 * boot code and onInit at start-up, carrying flags and hardware settings
 * across a soft kill, the reset/save/load sequences the event loop performs
 * on request, and the state dump (JavaScript that rebuilds the state).
 *
 * The console's lifecycle functions call in here at fixed points:
 *   jsiSemiInit:  after jspInit()         loaded = jsiStateLoadAtStartup(autoLoad)
 *                 (no banner when a state was loaded)
 *   jsiSoftInit:  before jswInit()        jsiStateRestoreFlags()
 *                 at the end              jsiStateRunStartupCode(hasBeenReset)
 *   jsiSoftKill:  after the kill hooks    jsiStateSoftKill()
 *   jsiIdle:      after queued callbacks  jsiStateHandlePending()
 */
#pragma once

#include "jsutils.h"

/* Start-up: when autoLoad and the flash holds code, loads the saved state
 * over the pool. True when a state was loaded (a refused or damaged one
 * leaves an empty start, which shows the banner). */
bool jsiStateLoadAtStartup(bool autoLoad);
/* Takes the interpreter flags stored by the last soft kill. */
void jsiStateRestoreFlags(void);
/* Boot code, the stored hardware-restore code, K's "init" handlers and the
 * global onInit, in that order. */
void jsiStateRunStartupCode(bool hasBeenReset);
/* Stores the flags and the hardware-restore code in the hidden root. */
void jsiStateSoftKill(void);
/* Carries out a pending reset, save or load (JSIS_TODO_*); true if it did. */
bool jsiStateHandlePending(void);

void jsiStateReset(void);
void jsiStateSave(void);
void jsiStateLoad(void);

void jsiDumpState(vcbprintf_callback cb, void *data);
void jsiDumpHardwareInitialisation(vcbprintf_callback cb, void *data, bool humanReadableDump);
void jsiDumpSerialInitialisation(vcbprintf_callback cb, void *data, const char *serialName, bool humanReadableDump);
void jsiDumpDeviceInitialisation(vcbprintf_callback cb, void *data, const char *deviceName);
void jsiDumpObjectState(vcbprintf_callback cb, void *data, JsVar *parentName, JsVar *parent);
void jsiDumpEvent(vcbprintf_callback cb, void *data, JsVar *parentName, JsVar *eventKeyName, JsVar *eventFn);
void jsiDumpJSON(vcbprintf_callback cb, void *data, JsVar *value, JsVar *existingName);
