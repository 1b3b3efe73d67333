/*
 * Promise for native code: make one, and settle it later from C++ (a
 * socket that connected, a request that answered). Settling only queues the
 * step; handlers always run from the event loop's callback queue.
 */
#pragma once

#include "jsutils.h"

/* A new, unsettled promise (locked), or undefined when memory ran out. */
JsVar *jspromise_create(void);
void jspromise_resolve(JsVar *promise, JsVar *value);
void jspromise_reject(JsVar *promise, JsVar *value);
