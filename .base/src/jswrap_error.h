/*
 * The error classes Error, SyntaxError, TypeError, InternalError and
 * ReferenceError. Their constructors (declared from their annotations in
 * jswrap_decls.h) also make the interpreter's own exceptions.
 */
#pragma once

#include "jsutils.h"

/* A new error object of class type ("Error", "TypeError", ...) whose
 * "message" is msg as a string (none when msg is undefined). */
JsVar *_jswrap_error_constructor(JsVar *msg, const char *type);
